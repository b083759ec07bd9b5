/*
 * Checks the rules that turn sheet settings into what is lit, corrected, reported or shown: the
 * margin preset that matches, a number brought into its range and onto its step, the font size
 * after shrinking, and the rows that depend on another choice. Several tests loop over a table of
 * inputs and wanted results, so a new case there is one more row. Floats are compared exactly, so
 * a result that is off by a rounding error fails.
 */
#include "app/sheet_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/document.h"

namespace vel {
namespace {

TEST(MarginPresets, LitSegment) {
    using M = std::array<float, 4>;
    struct Case {
        M margins;
        std::optional<float> lit;
    };
    // NaN is not equal even to itself, so four NaN sides must not pass for four equal ones.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{12, 12, 12, 12}, 12.0f},
        {{8, 8, 8, 8}, 8.0f},
        {{20, 20, 20, 20}, 20.0f},
        {{12, 12, 10, 12}, std::nullopt},
        {{15, 15, 15, 15}, std::nullopt},  // equal, but no preset
        {{nan, nan, nan, nan}, std::nullopt},
        {{-0.0f, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row is tried against every preset: with all sides at 12 only the 12 preset may be
        // lit, and a row with no value must light none.
        for (float p : kMarginPresets)
            EXPECT_EQ(margin_preset_lit(c.margins, p), c.lit && *c.lit == p)
                << c.margins[0] << "," << c.margins[2] << " preset " << p;
    }
    // Equal sides give their value even when it is no preset; -1 stands for sides that differ.
    EXPECT_EQ(common_margin({15, 15, 15, 15}), 15.0f);
    EXPECT_EQ(common_margin({15, 15, 15, 14}), -1.0f);
}

TEST(MarginPresets, Click) {
    std::array<float, 4> m{12, 12, 10, 12};
    click_margin_preset(m, 20.0f);
    EXPECT_EQ(m, (std::array<float, 4>{20, 20, 20, 20}));
    // A second click on the same preset keeps it: it neither switches off nor brings back the
    // earlier 12, 12, 10, 12.
    click_margin_preset(m, 20.0f);
    EXPECT_EQ(m, (std::array<float, 4>{20, 20, 20, 20}));
    click_margin_preset(m, 8.0f);
    EXPECT_EQ(m, (std::array<float, 4>{8, 8, 8, 8}));
}

TEST(NormalizeStep, Table) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, lo, hi, step, want;
    };
    // Values outside the range end at its nearer limit, infinities too. Halves go up: 9.25 is 6.5
    // steps of 0.5 above 6, so it becomes 7 steps, 9.5, and 12.5 becomes 13, not the even 12.
    const Case cases[] = {
        {16.0f, 6, 13, 0.5f, 13.0f},  {5.25f, 6, 13, 0.5f, 6.0f},  {9.3f, 6, 13, 0.5f, 9.5f},
        {9.25f, 6, 13, 0.5f, 9.5f},   {9.2f, 6, 13, 0.5f, 9.0f},   {8.5f, 6, 13, 0.5f, 8.5f},
        {13.0f, 6, 13, 0.5f, 13.0f},  {inf, 6, 13, 0.5f, 13.0f},   {-inf, 6, 13, 0.5f, 6.0f},
        {12.4f, 3, 50, 1, 12.0f},     {12.5f, 3, 50, 1, 13.0f},    {1.0f, 3, 50, 1, 3.0f},
        {8.0f, 10, 60, 1, 10.0f},     {70.0f, 10, 60, 1, 60.0f},   {30.0f, 10, 60, 1, 30.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize_step(c.value, c.lo, c.hi, c.step), c.want) << c.value;
    // Not a number never stays: it would never compare equal and relayout forever.
    EXPECT_EQ(normalize_step(std::nanf(""), 6, 13, 0.5f), 6.0f);
}

TEST(FontSize, NormalizedWhenDrawn) {
    Settings s = settings_default();
    s.size = 16.0f;
    normalize_font_size(s);
    EXPECT_EQ(s.size, 13.0f);
    s.size = 5.25f;
    normalize_font_size(s);
    EXPECT_EQ(s.size, 6.0f);
}

TEST(ShrinkNotice, Table) {
    Document doc;
    doc.font_size = 7.25f;
    struct Case {
        Overflow overflow;
        float size;
        const Document* doc;
        std::optional<float> want;
    };
    // Laid out at the very size that is set, so nothing was shrunk and there is nothing to report.
    Document same;
    same.font_size = 9.0f;
    const Case cases[] = {
        {Overflow::Shrink, 9.0f, &doc, 7.25f},
        {Overflow::Shrink, 9.0f, &same, std::nullopt},
        {Overflow::Shrink, 9.0f, nullptr, std::nullopt},
        {Overflow::Wrap, 9.0f, &doc, std::nullopt},
        {Overflow::Cut, 9.0f, &doc, std::nullopt},
        {Overflow::Shrink, 7.0f, &doc, std::nullopt},  // smaller than laid out (the lag after a change)
    };
    for (const Case& c : cases) {
        Settings s = settings_default();
        s.overflow = c.overflow;
        s.size = c.size;
        EXPECT_EQ(shrink_notice_size(s, c.doc), c.want);
    }
}

TEST(SheetRows, VisibilityAndEnabling) {
    EXPECT_FALSE(binding_space_shown(Binding::None));
    EXPECT_TRUE(binding_space_shown(Binding::Left));
    EXPECT_TRUE(binding_space_shown(Binding::Mirrored));
    const std::pair<SortOrder, bool> sorts[] = {{SortOrder::Oldest, true}, {SortOrder::Newest, true},
                                                {SortOrder::Call, false},  {SortOrder::Band, false},
                                                {SortOrder::Country, false}};
    for (auto [sort, want] : sorts) EXPECT_EQ(sorted_by_date(sort), want);
    EXPECT_FALSE(group_new_page_enabled(Grouping::None));
    EXPECT_TRUE(group_new_page_enabled(Grouping::Month));
}

}  // namespace
}  // namespace vel
