// Cell widths, natural column widths and font fitting on real documents.
#include <gtest/gtest.h>

#include <numeric>

#include "fonts/text_measure.h"
#include "layout/geometry.h"
#include "layout/measure.h"
#include "layout_fixture.h"

namespace vel {
namespace {

using namespace vel::test;

// A Document under construction with the given columns over every QSO.
Document building(std::shared_ptr<const Log> log, const Settings& s) {
    Document d;
    d.settings = settings_clone(s);
    d.log = log;
    d.font_set = uniform_fonts();
    for (uint32_t i = 0; i < log->qsos.size(); ++i) d.rows.push_back(i);
    for (const auto& c : s.columns) d.resolved_columns.push_back(resolve_column(*log, c));
    return d;
}

TEST(Measure, CellWidthsAtSizeOne) {
    auto log = make_log({{{"CALL", "ik1abc"}, {"LOTW_QSL_RCVD", "Y"}, {"NAME", ""}},
                         {{"CALL", "K1A"}, {"NAME", "Bob"}}});
    Settings s = settings_with({"CALL", "LOTW_RX", "NAME"});
    Document d = building(log, s);
    EXPECT_EQ(column_cell_widths(d, 0, true, 0, 2), (std::vector<float>{3.0f, 1.5f}));
    EXPECT_EQ(column_cell_widths(d, 1, false, 0, 2), (std::vector<float>{0.9f, 0.0f}));
    EXPECT_EQ(column_cell_widths(d, 2, false, 1, 2), (std::vector<float>{1.5f}));
    auto raw = measure_column_cells(d, 1, false, 0, 2);
    EXPECT_EQ(raw[0], kTickCell);
    EXPECT_EQ(raw[1], kEmptyCell);
}

TEST(Measure, WidthAtSizeOneScalesBitForBit) {
    auto fonts = builtin_fonts();
    const std::string texts[] = {"IK1ABC/P", "Giuseppe Maria", "\xC3\xA0\xC3\xA8 W\xC3\xB6rth", "0"};
    for (const auto& t : texts) {
        const float one = text_width(*fonts, t, 1.0f, false);
        for (float size : {5.0f, 7.25f, 8.5f, 9.0f, 16.0f}) EXPECT_EQ(one * size, text_width(*fonts, t, size, false));
    }
}

TEST(Measure, NaturalWidthsTitleCellsBlankAndMinimum) {
    auto log = make_log({{{"CALL", "AB"}}});
    Settings s = settings_with({"CALL", "BLANK", "BAND", "NAME"});
    s.columns[3].title = "";
    Document d = building(log, s);
    auto n = natural_column_widths(d, 0, 4);
    ASSERT_EQ(n.size(), 4u);
    EXPECT_FLOAT_EQ(n[0], 4 * 0.5f * 0.92f);  // title "Call" wider than the cell "AB"
    EXPECT_EQ(n[1], 12.0f);                   // Blank at least 12
    EXPECT_FLOAT_EQ(n[2], 5 * 0.5f * 0.92f);  // "Banda", empty cells
    EXPECT_EQ(n[3], 1.0f);                    // empty title, empty cells: at least 1
}

TEST(Measure, LongTextPercentileFrom41Rows) {
    auto records = std::vector<Fields>(40, Fields{{"NAME", "abcd"}});
    records.push_back({{"NAME", std::string(200, 'x')}});  // one very long name
    Settings s = settings_with({"NAME", "CALL"});
    // 41 rows: index 39 of the sorted widths, so the long name does not count.
    Document d = building(make_log(records), s);
    EXPECT_FLOAT_EQ(natural_column_widths(d, 0, 1)[0], 2.0f);
    // 40 rows: the widest cell, capped at 40.
    records.erase(records.begin());
    Document e = building(make_log(records), s);
    EXPECT_EQ(natural_column_widths(e, 0, 1)[0], 40.0f);
    // The percentile is capped at 26.
    std::vector<float> raw(50, 100.0f);
    EXPECT_EQ(natural_width_from_cells(0, raw, true, false), 26.0f);
    EXPECT_EQ(natural_width_from_cells(0, raw, false, false), 40.0f);
    // A short column (not long text) with many rows uses its widest cell.
    std::vector<float> mixed(50, 1.0f);
    mixed[7] = 9.0f;
    EXPECT_EQ(natural_width_from_cells(0, mixed, false, false), 9.0f);
    EXPECT_EQ(natural_width_from_cells(0, mixed, true, false), 1.0f);
}

TEST(Measure, BoldCallOnlyWhenAsked) {
    // With bold_call off the Call column is measured regular (both faces
    // of the test fonts are alike, so only the flag is checked).
    auto log = make_log({{{"CALL", "AB"}}});
    Settings s = settings_with({"CALL", "NAME"});
    Document d = building(log, s);
    EXPECT_TRUE(bold_call_column(d, 0));
    d.settings.bold_call = false;
    EXPECT_FALSE(bold_call_column(d, 0));
}

TEST(Measure, ShrinkThroughTheWholeLayout) {
    std::vector<Fields> records(5, Fields{{"NAME", std::string(60, 'n')}, {"QTH", std::string(60, 'q')}});
    Settings s = settings_with({"CALL", "NAME", "QTH", "COMMENT"});
    s.overflow = Overflow::Shrink;
    s.paper = Paper::A5;
    auto d = lay(make_log(records), s);
    EXPECT_EQ(d->font_size, 5.0f);
    float total = std::accumulate(d->column_widths.begin(), d->column_widths.end(), 0.0f);
    EXPECT_NEAR(total, d->printable_width, 0.01f);
    EXPECT_EQ(d->row_height, 1.72f * 5.0f);

    // Room enough at 8.25 but not at 8.5: one step below 8.5.
    s = settings_with({"CALL"});
    s.overflow = Overflow::Shrink;
    s.size = 8.5f;
    s.columns[0].width = std::nullopt;
    std::vector<Fields> one{{{"CALL", std::string(40, 'C')}}};  // natural width 20
    // Make the printable width 20 x 8.4 + 2 x 0.42 x 8.4 by the margins.
    const float want = 20.0f * 8.4f + 2 * 0.42f * 8.4f;
    const float side = (595.27563f - want) / 2 / 2.8346457f;
    s.margins = {12, side, 12, side};
    auto g = lay(make_log(one), s);
    EXPECT_EQ(g->font_size, 8.25f);
}

TEST(Measure, FixedWidthsKeptAndLongTextGivesWayFirst) {
    std::vector<Fields> records(3, Fields{{"NAME", std::string(80, 'n')}, {"QTH", "Roma"}});
    Settings s = settings_with({"CALL", "NAME", "QTH"});
    s.paper = Paper::A5;
    s.columns[0].width = 30.0f;
    auto d = lay(make_log(records), s);
    EXPECT_NEAR(d->column_widths[0], 30 * 2.8346457f, 1e-4);  // fixed, never cut
    float total = std::accumulate(d->column_widths.begin(), d->column_widths.end(), 0.0f);
    EXPECT_NEAR(total, d->printable_width, 0.01f);
    // NAME (40 units wide at most) was cut, QTH kept its natural width.
    const float inset2 = 2 * cell_inset(Density::Normal, 9);
    const float name = 40 * 9 + inset2, qth = 2 * 9 + inset2;
    const float over = 30 * 2.8346457f + name + qth - d->printable_width;
    EXPECT_NEAR(d->column_widths[1], name - over, 0.01f);
    EXPECT_FLOAT_EQ(d->column_widths[2], qth);
    EXPECT_EQ(d->cut_text_count, 3u);
}

}  // namespace
}  // namespace vel
