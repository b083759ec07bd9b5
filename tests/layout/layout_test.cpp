// The whole layout: selection and order, heading texts and counts, the
// document's fixed fields, and determinism.
#include <gtest/gtest.h>

#include <algorithm>

#include "layout/document.h"
#include "layout/heading.h"
#include "layout/painter.h"
#include "layout/selection.h"
#include "layout_fixture.h"
#include "log/filter.h"

namespace vel {
namespace {

using namespace vel::test;

// Maps each entry of rows, an index into the log's QSOs, to its call. A QSO without CALL gives an
// empty string.
std::vector<std::string> calls_in_order(const Document& d) {
    std::vector<std::string> out;
    for (uint32_t r : d.rows) out.emplace_back(d.log->qsos[r].value(fid::CALL));
    return out;
}

TEST(Layout, EmptySelectionGivesOnePageWithTitleRow) {
    auto log = make_log(plain_records(5));
    QsoFilter f;
    // The records are all from 2024, so the year 1990 selects nothing.
    f.period = PeriodKind::Year;
    f.year = 1990;
    Settings s = settings_default();
    s.summary = true;
    auto d = lay(log, s, f);
    EXPECT_TRUE(d->rows.empty());
    EXPECT_EQ(d->qso_count, 0u);
    ASSERT_EQ(d->pages.size(), 1u);
    const Page& p = d->pages[0];
    EXPECT_EQ(p.has_title_row, 1u);
    EXPECT_FALSE(p.row_range);
    EXPECT_TRUE(p.blocks.empty());
    // 12 mm of top margin at 2.8346457 points per mm is about 34 pt; the heading above the title
    // row takes 52 more.
    EXPECT_FLOAT_EQ(p.title_y, 12 * 2.8346457f + 52);

    // The signature space is still placed, below the message that the
    // period holds no QSO.
    s.signature = true;
    auto g = lay(log, s, f);
    ASSERT_EQ(g->pages.size(), 1u);
    ASSERT_EQ(g->pages[0].blocks.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SignatureSpaceBlock>(g->pages[0].blocks[0].kind));
    // The 40 pt under the title row are the room for the message; without them the signature texts
    // would be drawn over it.
    EXPECT_FLOAT_EQ(g->pages[0].blocks[0].y, g->pages[0].title_y + g->title_row_height + 40.0f);
    EXPECT_EQ(g->pages[0].blocks[0].height, 46.0f);
}

// Where the texts of an empty page are drawn: the message, then each text
// of the signature space wholly below it (its top, a cap height above the
// baseline, under the message's lowest descender).
TEST(Layout, EmptySelectionPrintsTheSignatureSpaceBelowTheMessage) {
    auto log = make_log(plain_records(3));
    QsoFilter f;
    f.period = PeriodKind::Year;
    f.year = 1990;
    // With and without a heading the title row starts at a different height, and the distance to
    // the message must hold in both cases.
    for (Heading heading : {Heading::First, Heading::None}) {
        Settings s = settings_default();
        s.signature = true;
        s.heading = heading;
        auto d = lay(log, s, f);
        const DrawList items = paint_page(*d, 0);
        const DrawText* message = nullptr;
        std::vector<const DrawText*> signature;
        for (const DrawItem& i : items)
            if (const DrawText* t = std::get_if<DrawText>(&i)) {
                if (t->text == "Nessun collegamento in questo periodo.") message = t;
                // "Data" is also a column title: only what stands below
                // the title row.
                const bool below = t->y > d->pages[0].title_y + d->title_row_height;
                if (below && (t->text == "Data" || t->text == "Firma dell'operatore")) signature.push_back(t);
            }
        // Stops here if a text is not found, since the loop below dereferences message.
        ASSERT_TRUE(message);
        ASSERT_EQ(signature.size(), 2u);
        // y is the baseline and grows down the page. Taking off the whole size, more than a cap
        // height, makes the check stricter than what the eye would need.
        for (const DrawText* t : signature) EXPECT_GT(t->y - t->size, message->y + 0.3f * message->size);
    }

    // A page with rows keeps its signature space right after them.
    Settings s = settings_default();
    s.signature = true;
    // Totals and summary would stand between the last row and the signature space, so both are
    // switched off.
    s.totals = false;
    s.summary = false;
    auto d = lay(log, s, QsoFilter{});
    ASSERT_EQ(d->rows.size(), 3u);
    const auto& blocks = d->pages[0].blocks;
    ASSERT_TRUE(std::holds_alternative<SignatureSpaceBlock>(blocks.back().kind));
    const PageBlock& last_row = blocks[blocks.size() - 2];
    ASSERT_TRUE(std::holds_alternative<QsoRowBlock>(last_row.kind));
    EXPECT_FLOAT_EQ(blocks.back().y, last_row.y + last_row.height);
}

TEST(Layout, EmptyLogHeadingNoneStartsAtTheTopMargin) {
    auto log = make_log(plain_records(1));
    QsoFilter f;
    f.period = PeriodKind::Year;
    f.year = 1990;
    Settings s = settings_default();
    s.heading = Heading::None;
    auto d = lay(log, s, f);
    ASSERT_EQ(d->pages.size(), 1u);
    // The same 12 mm as with a heading, without the 52 pt for it.
    EXPECT_FLOAT_EQ(d->pages[0].title_y, 12 * 2.8346457f);
}

TEST(Layout, SummaryOffGivesThreeEmptyTables) {
    auto d = lay(make_log(plain_records(10)), settings_default());
    // The tables are left without even a header, so an empty header tells that the summary was not
    // asked for.
    for (const SummaryTable* t : {&d->band_mode_table, &d->period_table, &d->country_table}) {
        EXPECT_TRUE(t->header.empty());
        EXPECT_TRUE(t->rows.empty());
    }
}

TEST(Layout, SummaryOnFillsTablesAndPlacesBlocksAfterTotals) {
    auto records = plain_records(10);
    records[0]["COUNTRY"] = "Italy";
    records[1]["COUNTRY"] = "Italy";
    records[1]["LOTW_QSL_RCVD"] = "Y";
    records[2].erase("BAND");
    records[2]["QSO_DATE"] = "";  // undated: in band and country tables, not in the period table
    records[2]["COUNTRY"] = "Spain";
    Settings s = settings_default();
    s.summary = true;
    auto d = lay(make_log(records), s);
    EXPECT_EQ(d->band_mode_table.header, (std::vector<std::string>{"Banda", "CW", "Totale"}));
    ASSERT_EQ(d->band_mode_table.rows.size(), 3u);
    // Nine records keep their band. The one without BAND gets a row of its own under a dash, and
    // it still counts in the total of 10.
    EXPECT_EQ(d->band_mode_table.rows[0], (std::vector<std::string>{"20m", "9", "9"}));
    EXPECT_EQ(d->band_mode_table.rows[1][0], "\xE2\x80\x94");
    EXPECT_EQ(d->band_mode_table.rows[2], (std::vector<std::string>{"Totale", "10", "10"}));
    ASSERT_EQ(d->period_table.rows.size(), 1u);
    // A count of zero is shown as a middle dot. The undated record is missing here, hence 9 and
    // not 10.
    EXPECT_EQ(d->period_table.rows[0], (std::vector<std::string>{"Marzo 2024", "9", "1", "\xC2\xB7"}));
    // The seven records without COUNTRY add no row.
    ASSERT_EQ(d->country_table.rows.size(), 2u);
    EXPECT_EQ(d->country_table.rows[0], (std::vector<std::string>{"Italy", "2", "1"}));
    EXPECT_EQ(d->country_table.rows[1], (std::vector<std::string>{"Spain", "1", "\xC2\xB7"}));

    ASSERT_EQ(d->pages.size(), 1u);
    const auto& b = d->pages[0].blocks;
    // n is unsigned, so the indexes from n - 4 on need at least four blocks.
    ASSERT_GE(b.size(), 4u);
    const size_t n = b.size();
    EXPECT_TRUE(std::holds_alternative<TotalsBlock>(b[n - 4].kind));
    EXPECT_TRUE(std::holds_alternative<SummaryTitleBlock>(b[n - 3].kind));
    EXPECT_TRUE(std::holds_alternative<BandModeSummaryBlock>(b[n - 2].kind));
    EXPECT_TRUE(std::holds_alternative<PeriodCountrySummaryBlock>(b[n - 1].kind));
    EXPECT_EQ(b[n - 4].height, 26.0f);
    EXPECT_EQ(b[n - 3].height, 30.0f);
    // A header and three rows make four lines: 4 x 13 + 14 = 66. The next block holds two tables
    // side by side and takes the height of the longer one: the period table has 2 lines, the
    // country table 3, so 3 x 13 + 14 = 53.
    EXPECT_FLOAT_EQ(b[n - 2].height, 4 * 13.0f + 14);
    EXPECT_FLOAT_EQ(b[n - 1].height, 3 * 13.0f + 14);  // max(2, 3) lines
    EXPECT_FLOAT_EQ(b[n - 3].y, b[n - 4].y + 26);
}

// Log order: a (03-01), b (03-02, no CALL), c (03-03), d (undated).
std::shared_ptr<const Log> sort_log() {
    // The undated record is written third, but the tests below find it at index 3, after the one
    // of 3 March: loading puts the QSOs in order of date with the undated last. Indexes in these
    // tests follow that order, not the order written here.
    return make_log({
        {{"CALL", "dl1abc"}, {"QSO_DATE", "20240301"}, {"TIME_ON", "1000"}, {"BAND", "40m"},
         {"COUNTRY", "Germany"}},
        {{"CALL", ""}, {"QSO_DATE", "20240302"}, {"BAND", "99m"}, {"NAME", "b"}},
        {{"CALL", "DL1ABC"}, {"COUNTRY", "germany"}},
        {{"CALL", "AA1A"}, {"QSO_DATE", "20240303"}, {"BAND", "160M"}, {"COUNTRY", "Austria"}},
    });
}

TEST(Layout, EverySortOrder) {
    auto log = sort_log();
    struct Case {
        SortOrder sort;
        std::vector<std::string> calls;
    } cases[] = {
        {SortOrder::Oldest, {"dl1abc", "", "AA1A", "DL1ABC"}},
        {SortOrder::Newest, {"DL1ABC", "AA1A", "", "dl1abc"}},
        {SortOrder::Call, {"", "AA1A", "dl1abc", "DL1ABC"}},
        {SortOrder::Band, {"AA1A", "dl1abc", "", "DL1ABC"}},
        {SortOrder::Country, {"AA1A", "dl1abc", "DL1ABC", ""}},
    };
    // Newest is the full reverse of Oldest, so the undated QSO comes first. A missing call sorts
    // before all others, a missing country after them. Calls and countries that differ only in
    // case count as equal and keep log order, as dl1abc and DL1ABC show. The unknown band 99m and
    // the missing one come after the known bands.
    for (const auto& c : cases) {
        Settings s = settings_default();
        s.sort = c.sort;
        EXPECT_EQ(calls_in_order(*lay(log, s)), c.calls) << int(c.sort);
    }
}

TEST(Selection, KeysCarryPositions) {
    auto log = sort_log();
    std::vector<uint32_t> rows{3, 0};
    // The position is the start value plus the place in rows, not the index in the log: row 3 gets
    // 10 and row 0 gets 11. Rows with equal keys can thus be kept in their earlier order.
    auto keys = call_sort_keys(rows, *log, 10);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].call, "DL1ABC");
    EXPECT_EQ(keys[0].position, 10u);
    EXPECT_EQ(keys[1].position, 11u);
    auto bands = band_sort_keys(rows, *log, 0);
    // Row 3 has no band and gets 33, beyond the 6 of 40m, which is what sends it to the end.
    EXPECT_EQ(bands[0].band, 33u);
    EXPECT_EQ(bands[1].band, 6u);
    auto countries = country_sort_keys(rows, *log, 0);
    EXPECT_EQ(countries[0].empty, 0);
    EXPECT_EQ(countries[0].country, "GERMANY");
    // The upper case of one letter may be two, so upper_text can return more characters than it
    // was given. The literal is split to keep the e out of the hex escape.
    EXPECT_EQ(upper_text("stra\xC3\x9F" "e"), "STRASSE");
}

TEST(Selection, FilterAndDateFolds) {
    auto log = sort_log();
    QsoFilter f;
    f.period = PeriodKind::Year;
    f.year = 2024;
    // The last two arguments bound the part of the log that is searched, here the whole of it. The
    // undated QSO at index 3 matches no year.
    auto rows = select_matching_qsos(f, *log, false, 0, uint32_t(log->qsos.size()));
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(earliest_row_datetime(rows, *log, false, std::nullopt), (Date{2024, 3, 1}));
    EXPECT_EQ(latest_row_datetime(rows, *log, false, std::nullopt), (Date{2024, 3, 3}));
    std::vector<uint32_t> undated{3};
    // The last argument is the starting value of the search, and it comes back unchanged when no
    // row has a date.
    EXPECT_EQ(latest_row_datetime(undated, *log, false, Date{2000, 1, 1}), (Date{2000, 1, 1}));
    EXPECT_TRUE(select_matching_qsos(f, *log, false, 0, 0).empty());
}

TEST(Heading, DefaultsFromTheLog) {
    auto log = make_log({
        {{"STATION_CALLSIGN", "IK2B"}, {"MY_CITY", "Torino"}},
        {{"STATION_CALLSIGN", "IK1A"}, {"MY_CITY", "Torino"}},
        {{"STATION_CALLSIGN", "IK2B"}, {"MY_CITY", "Milano"}},
        {{"STATION_CALLSIGN", "IK1A"}},
    });
    std::vector<uint32_t> all{0, 1, 2, 3};
    auto h = header_defaults_from_log(*log, all);
    // Two records each: the tie goes to the call that sorts first as text, although IK2B is
    // written first. A fixed rule for ties keeps the heading the same from one layout to the next.
    EXPECT_EQ(h.call, "IK1A");
    // The record without MY_CITY does not vote, so Torino wins by two to one.
    EXPECT_EQ(h.city, "Torino");
    EXPECT_EQ(h.name, "");

    auto ops = make_log({{{"OPERATOR", "ik3c"}}, {{"OPERATOR", "ik3c"}}, {{"OPERATOR", "IK4D"}}});
    std::vector<uint32_t> three{0, 1, 2};
    // No record has STATION_CALLSIGN, so OPERATOR supplies the call, and it is put in upper case.
    EXPECT_EQ(header_defaults_from_log(*ops, three).call, "IK3C");
    EXPECT_FALSE(most_frequent_value(ops->qsos, three, fid::MY_NAME));
}

TEST(Heading, TypedTextsWinAndAreTrimmed) {
    auto log = make_log({{{"STATION_CALLSIGN", "IK1A"}, {"MY_NAME", "Anna"}, {"MY_CITY", "Roma"}}});
    Settings s = settings_default();
    s.station = "   ";
    s.operator_ = " Mario ";
    auto d = lay(log, s);
    // A typed station of nothing but spaces counts as not typed, and the log's call is used.
    EXPECT_EQ(d->heading_call, "IK1A");
    // The typed operator replaces Anna, while the city, which was not typed, still comes from the
    // log.
    EXPECT_EQ(d->header_parts, (std::vector<std::string>{"Mario", "Roma"}));
    s.station = " ik9z ";
    // A typed call is trimmed but keeps its case, unlike the one taken from OPERATOR.
    EXPECT_EQ(lay(log, s)->heading_call, "ik9z");

    auto bare = make_log(plain_records(2));
    EXPECT_TRUE(lay(bare, settings_default())->header_parts.empty());
    // Empty parts are left out, so the list never holds a blank entry in these cases.
    EXPECT_EQ(collect_header_parts("", "Roma", ""), (std::vector<std::string>{"Roma"}));
    EXPECT_TRUE(collect_header_parts("", "", "").empty());
}

TEST(Heading, CountsOverTheSelection) {
    auto log = make_log({
        {{"CALL", "A"}, {"LOTW_QSL_RCVD", "Y"}, {"DXCC", "0291"}},
        {{"CALL", "a"}, {"LOTW_QSL_RCVD", "y"}, {"EQSL_QSL_RCVD", "YES"}, {"DXCC", "291"}},
        {{"CALL", "A"}, {"LOTW_QSL_RCVD", "YES"}, {"QSL_RCVD", "v"}, {"COUNTRY", "Italy"}},
        {{"CALL", ""}, {"EQSL_QSL_RCVD", "V"}, {"COUNTRY", "ITALY"}, {"DXCC", "0248"}},
        {{"CALL", "B"}, {"DXCC", "248"}},
        {{"CALL", "C"}, {"DXCC", "000"}, {"COUNTRY", "Atlantis"}},
        {{"CALL", "D"}, {"COUNTRY", "Mars"}},
    });
    auto d = lay(log, settings_default());
    EXPECT_EQ(d->qso_count, 7u);
    // A confirmation is a single letter in either case: "Y" and "y" count, "YES" does not. For the
    // same reason the eQSL count takes the "V" and leaves out "YES", which gives 1.
    EXPECT_EQ(d->lotw_count, 2u);
    EXPECT_EQ(d->eqsl_count, 1u);
    EXPECT_EQ(d->paper_qsl_count, 1u);
    EXPECT_EQ(d->distinct_calls, 6u);  // A, a, "", B, C, D
    // 291; Italy borrows 0248 = 248 = B's; a DXCC of zeros is none; Mars.
    EXPECT_EQ(d->country_count, 3u);
}

TEST(Heading, AllZeroDxccCountsNothing) {
    auto log = make_log({{{"DXCC", "0"}, {"COUNTRY", "Italy"}}, {{"DXCC", "00"}, {"COUNTRY", "Spain"}}});
    // A DXCC of zeros is not replaced by the country name: both records name a country, and
    // neither counts.
    EXPECT_EQ(lay(log, settings_default())->country_count, 0u);
    // Borrowed through the country name, zeros still give no country.
    auto borrowed = make_log({{{"DXCC", "000"}, {"COUNTRY", "Italy"}}, {{"COUNTRY", "italy"}}});
    EXPECT_EQ(lay(borrowed, settings_default())->country_count, 0u);
    // Leading zeros are stripped, so "0291" and "291" are one country. Nothing is left of "000",
    // which is therefore no identity at all.
    EXPECT_EQ(dxcc_identity("0291"), std::optional<std::string_view>("291"));
    EXPECT_FALSE(dxcc_identity("000"));
    EXPECT_FALSE(dxcc_identity(""));
}

TEST(Heading, PeriodAndFilterTexts) {
    auto log = make_log({
        {{"QSO_DATE", "20240609"}, {"MODE", "CW"}},
        {{"QSO_DATE", "20240303"}, {"MODE", "SSB"}},
        {{"MODE", "CW"}},
    });
    auto d = lay(log, settings_default());
    // The dates come from the earliest and latest QSO, whatever the order written. The undated one
    // is passed over.
    EXPECT_EQ(d->period_text, "03/03/2024 \xE2\x80\x93 09/06/2024");
    EXPECT_EQ(d->filter_text, "");
    Settings iso = settings_default();
    iso.date_style = DateStyle::Iso;
    EXPECT_EQ(lay(log, iso)->period_text, "2024-03-03 \xE2\x80\x93 2024-06-09");

    QsoFilter f;
    f.modes = {"CW"};
    auto g = lay(log, settings_default(), f);
    EXPECT_EQ(g->filter_text, describe_filter(f));
    EXPECT_FALSE(g->filter_text.empty());
    // The June QSO and the undated one: a filter on the mode alone does not drop a QSO for lacking
    // a date.
    EXPECT_EQ(g->qso_count, 2u);

    auto undated = make_log({{{"MODE", "CW"}}});
    // With no date in the selection there is no range to print, so a fixed text stands in its
    // place.
    EXPECT_EQ(lay(undated, settings_default())->period_text, "Log completo");
    f = {};
    f.period = PeriodKind::Year;
    f.year = 2024;
    // A chosen year is named as such instead of being spelled out as the first and last date
    // found.
    EXPECT_EQ(lay(log, settings_default(), f)->period_text, "Anno 2024");
}

TEST(Heading, LocalTimeMovesThePeriodAndGroups) {
    // Winter time is one hour ahead of UTC, so 23:30 on 31 December becomes 00:30 on 1 January
    // 2024. The object must outlive both layouts.
    ScopedZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    auto log = make_log({{{"QSO_DATE", "20231231"}, {"TIME_ON", "2330"}}});
    Settings s = settings_default();
    s.group = Grouping::Year;
    auto utc = lay(log, s);
    // A single day is still printed as a range, with both ends equal.
    EXPECT_EQ(utc->period_text, "31/12/2023 \xE2\x80\x93 31/12/2023");
    s.local_time = true;
    auto local = lay(log, s);
    EXPECT_EQ(local->period_text, "01/01/2024 \xE2\x80\x93 01/01/2024");
    auto headings = blocks_of<GroupHeadingBlock>(local->pages[0]);
    ASSERT_EQ(headings.size(), 1u);
    EXPECT_EQ(headings[0]->title, "Anno 2024");
    // Grouping by year leaves the other two numbers of the key at zero, so QSOs of different
    // months fall into one group.
    EXPECT_EQ(group_key_of_row(*local, 0), (GroupKey{2024, 0, 0}));
}

TEST(Layout, DocumentFieldsAndRowCellText) {
    auto log = make_log(plain_records(3));
    Settings s = settings_with({"NUM", "CALL", "LOTW_RX"});
    s.paper = Paper::Letter;
    s.landscape = true;
    auto d = lay(log, s);
    // Letter is 612 x 792 pt upright; landscape swaps the two sides.
    EXPECT_EQ(d->page_width, 792.0f);
    EXPECT_EQ(d->page_height, 612.0f);
    // The 24 is the left and right margins together, 12 mm each.
    EXPECT_FLOAT_EQ(d->printable_width, 792.0f - 24 * 2.8346457f);
    EXPECT_EQ(d->font_size, 9.0f);
    EXPECT_EQ(d->title_row_height, 18.0f);
    EXPECT_EQ(d->row_height, 1.72f * 9.0f);
    EXPECT_EQ(d->extra_line_height, 1.22f * 9.0f);
    EXPECT_EQ(d->summary_line_height, 13.0f);
    EXPECT_EQ(d->today, kToday);
    ASSERT_EQ(d->resolved_columns.size(), 3u);
    ASSERT_EQ(d->column_widths.size(), 3u);
    float total = 0;
    for (float w : d->column_widths) total += w;
    // The columns share out the printable width, about 724 pt here. The tolerance covers the
    // rounding of the float sum.
    EXPECT_NEAR(total, d->printable_width, 0.01f);
    // Row indexes start at 0 and the printed numbers at 1.
    EXPECT_EQ(row_cell_text(*d, 2, 0).text, "3");
    EXPECT_EQ(row_cell_text(*d, 0, 1).text, "IK0");
    EXPECT_TRUE(bold_call_column(*d, 1));
    EXPECT_FALSE(bold_call_column(*d, 0));
    EXPECT_EQ(d->settings.paper, Paper::Letter);
    EXPECT_FALSE(d->seal);
    EXPECT_FALSE(d->seal_error);
}

TEST(Layout, StampWithoutCallGivesSealError) {
    auto log = make_log(plain_records(2));
    Settings s = settings_default();
    s.seal = SealKind::Stamp;
    // The log has no station call and none is typed, so there is nothing to put in the stamp. The
    // layout reports this in seal_error and still returns a document.
    auto d = lay(log, s);
    EXPECT_FALSE(d->seal);
    ASSERT_TRUE(d->seal_error);
    EXPECT_EQ(*d->seal_error, "Scrivi il nominativo da mettere nel timbro.");
    // Laid out as without a seal.
    for (const auto& p : d->pages) EXPECT_TRUE(blocks_of<SealBlock>(p).empty());
}

// Compares with EXPECT, so one run lists every field that differs.
void expect_same(const Document& a, const Document& b) {
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.pages, b.pages);
    EXPECT_EQ(a.column_widths, b.column_widths);
    EXPECT_EQ(a.band_mode_table, b.band_mode_table);
    EXPECT_EQ(a.period_table, b.period_table);
    EXPECT_EQ(a.country_table, b.country_table);
    EXPECT_EQ(a.period_text, b.period_text);
    EXPECT_EQ(a.heading_call, b.heading_call);
    EXPECT_EQ(a.header_parts, b.header_parts);
    EXPECT_EQ(a.country_count, b.country_count);
    EXPECT_EQ(a.distinct_calls, b.distinct_calls);
    EXPECT_EQ(a.cut_text_count, b.cut_text_count);
    EXPECT_EQ(a.font_size, b.font_size);
    EXPECT_TRUE(settings_equal(a.settings, b.settings));
}

TEST(Layout, TwoLayoutsOfTheSameInputsAreEqual) {
    std::vector<Fields> records;
    const char* modes[] = {"CW", "SSB", "FT8", "FT4", "RTTY", "AM", "FM", "PSK31", "JT65", "SSTV"};
    const char* bands[] = {"160m", "80m", "40m", "20m", "15m", "10m", "6m", "2m", "70cm", "x"};
    for (int i = 0; i < 300; ++i) {
        char date[16];
        // Days stop at 28 so that every month has them. Year, month and day repeat together only
        // after 1092 records, so the 300 dates are all different.
        std::snprintf(date, sizeof date, "20%02d%02d%02d", 10 + i % 13, 1 + i % 12, 1 + i % 28);
        records.push_back({{"CALL", "K" + std::to_string(i % 37)}, {"QSO_DATE", date},
                           {"MODE", modes[i % 10]}, {"BAND", bands[i % 10]},
                           {"COUNTRY", "C" + std::to_string(i % 23)},
                           {"STATION_CALLSIGN", i % 2 ? "IK1A" : "IK2B"}});
    }
    auto log = make_log(records);
    Settings s = settings_default();
    s.summary = true;
    s.group = Grouping::Month;
    auto a = lay(log, s);
    auto b = lay(log, s);
    expect_same(*a, *b);
    // 150 records for each call: the tie must go the same way in every layout.
    EXPECT_EQ(a->heading_call, "IK1A");
    // Ten modes are too many for the table. After the band column come seven modes, and the rest
    // are gathered under index 8.
    EXPECT_EQ(a->band_mode_table.header[8], "Altri");
}

// Texts as a log or a settings file may store them, each accent a combining
// mark after its letter, and the same texts composed.
struct TextForms {
    std::string decomposed, composed;
};
// Every combining mark in these texts begins with the byte 0xCC in UTF-8, while the composed
// letters begin with 0xC3. The last check of expect_composed_sheets relies on this, so a new name
// must keep to it.
const TextForms kNames[] = {
    {"Jose\xCC\x81 Mun\xCC\x83oz", "Jos\xC3\xA9 Mu\xC3\xB1oz"},
    {"Nicolo\xCC\x80", "Nicol\xC3\xB2"},
    {"Zoe\xCC\x88 A\xCC\x8Angstro\xCC\x88m", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m"},
};
// Some literals are split after the escape because a following a would be read as a hex digit.
const TextForms kCountries[] = {
    {"Espan\xCC\x83" "a", "Espa\xC3\xB1" "a"},
    {"Co\xCC\x82te d'Ivoire", "C\xC3\xB4te d'Ivoire"},
    {"Curac\xCC\xA7" "ao", "Cura\xC3\xA7" "ao"},
};
const TextForms kCity{"Mu\xCC\x88nchen", "M\xC3\xBCnchen"};
const TextForms kTitle{"Stazione di Nicolo\xCC\x80", "Stazione di Nicol\xC3\xB2"};
const TextForms kNote{"Grazie, Zoe\xCC\x88!", "Grazie, Zo\xC3\xAB!"};
const TextForms kColumnTitle{"Pre\xCC\x81nom", "Pr\xC3\xA9nom"};

const std::string& form(const TextForms& t, bool decomposed) { return decomposed ? t.decomposed : t.composed; }

std::shared_ptr<const Log> names_log(bool decomposed) {
    // Four, three and two QSOs from the countries: their table is in that order.
    std::vector<Fields> records;
    // The minutes run from 10 to 18, always two digits and rising, so the log keeps this order:
    // row 0 has the first name and row 8 the last country.
    for (int i = 0; i < 9; ++i)
        records.push_back({{"CALL", "EA" + std::to_string(i) + "XYZ"}, {"QSO_DATE", "20240301"},
                           {"TIME_ON", "10" + std::to_string(10 + i)}, {"BAND", "20m"}, {"MODE", "SSB"},
                           {"NAME", form(kNames[i % 3], decomposed)},
                           {"COUNTRY", form(kCountries[i < 4 ? 0 : i < 7 ? 1 : 2], decomposed)},
                           {"MY_NAME", form(kNames[2], decomposed)}, {"MY_CITY", form(kCity, decomposed)}});
    return make_log(records);
}

Settings names_settings(bool decomposed, Overflow overflow, std::optional<float> name_mm) {
    Settings s = settings_with({"CALL", "NAME", "COUNTRY"});
    s.overflow = overflow;
    // Column 1 is NAME in the list above. Without a value its width comes from the contents.
    s.columns[1].width = name_mm;
    s.summary = true;
    s.title = form(kTitle, decomposed);
    s.footer_note = form(kNote, decomposed);
    s.columns[1].title = form(kColumnTitle, decomposed);
    return s;
}

// The default comparison is exact, floats included: two sheets agree only if each text has the
// very same place and size. PrintTo makes a failed comparison readable.
struct PlacedText {
    std::string text;
    float x = 0, y = 0, size = 0;
    friend bool operator==(const PlacedText&, const PlacedText&) = default;
    friend void PrintTo(const PlacedText& t, std::ostream* os) {
        *os << '"' << t.text << "\" at (" << t.x << ", " << t.y << ") size " << t.size;
    }
};

// Texts come page by page in the order they are painted, so comparing two lists also compares that
// order. Other drawing items are skipped.
std::vector<PlacedText> placed_texts(const Document& d) {
    std::vector<PlacedText> out;
    for (size_t p = 0; p < d.pages.size(); ++p)
        for (const DrawItem& item : paint_page(d, p))
            if (const auto* t = std::get_if<DrawText>(&item)) out.push_back({t->text, t->x, t->y, t->size});
    return out;
}

// Lays out the same log twice, once with decomposed and once with composed texts, and requires
// equal cells, widths, pages, tables and drawn texts. Settings texts such as the title and the
// note change form along with the log.
void expect_composed_sheets(Overflow overflow, std::optional<float> name_mm) {
    auto written = lay(names_log(true), names_settings(true, overflow, name_mm));
    auto composed = lay(names_log(false), names_settings(false, overflow, name_mm));
    // The log keeps its own bytes.
    EXPECT_EQ(written->log->qsos[0].value(fid::NAME), kNames[0].decomposed);

    // Every cell the sheet shows, and every measure made of the texts, is
    // the composed log's.
    ASSERT_EQ(written->rows, composed->rows);
    for (uint64_t r = 0; r < written->rows.size(); ++r)
        for (size_t c = 0; c < written->resolved_columns.size(); ++c)
            EXPECT_EQ(row_cell_text(*written, r, c), row_cell_text(*composed, r, c)) << r << " " << c;
    // Comparing the two layouts alone would also pass if both were decomposed; these two lines tie
    // them to the composed form.
    EXPECT_EQ(row_cell_text(*written, 0, 1).text, kNames[0].composed);
    EXPECT_EQ(row_cell_text(*written, 8, 2).text, kCountries[2].composed);
    EXPECT_EQ(written->column_widths, composed->column_widths);
    EXPECT_EQ(written->pages, composed->pages);
    EXPECT_EQ(written->cut_text_count, composed->cut_text_count);
    if (name_mm && overflow == Overflow::Cut) {
        // 12 mm is about 34 pt. At size 9 each character is 4.5 pt, so at most seven fit, and the
        // first name with its ten characters must be cut.
        EXPECT_GT(written->cut_text_count, 0u);
    }
    if (overflow == Overflow::Wrap) {
        // The same name takes 45 pt on one line but has a space to break at, so wrapping must give
        // some row more than one line.
        bool wrapped = false;
        for (const QsoRowBlock* row : blocks_of<QsoRowBlock>(written->pages[0])) wrapped |= row->lines > 1;
        EXPECT_TRUE(wrapped);
    }
    // Nothing is typed for name and city, so these parts come from the log and show that its
    // heading values are composed as well.
    EXPECT_EQ(written->header_parts, (std::vector<std::string>{kNames[2].composed, kCity.composed}));
    EXPECT_EQ(written->country_table, composed->country_table);
    EXPECT_EQ(written->band_mode_table, composed->band_mode_table);

    // The sheets: the same texts in the same places.
    const std::vector<PlacedText> drawn = placed_texts(*written);
    EXPECT_EQ(drawn, placed_texts(*composed));
    auto shown = [&](const std::string& text) {
        return std::any_of(drawn.begin(), drawn.end(), [&](const PlacedText& t) { return t.text == text; });
    };
    // In the narrow column the names and the column title may be cut or broken, so they are looked
    // for whole only when the width follows the contents.
    if (!name_mm) {
        for (const TextForms& t : kNames) EXPECT_TRUE(shown(t.composed)) << t.composed;
        EXPECT_TRUE(shown(kColumnTitle.composed));
    }
    for (const TextForms& t : kCountries) EXPECT_TRUE(shown(t.composed)) << t.composed;
    EXPECT_TRUE(shown(kTitle.composed));
    for (const PlacedText& t : drawn) EXPECT_EQ(t.text.find('\xCC'), std::string::npos) << t.text;
}

TEST(Layout, DecomposedTextsAreMeasuredAndDrawnAsTheirComposedForms) {
    // Widths from the contents, and a name column so narrow that the names
    // are cut or wrapped.
    struct Case {
        Overflow overflow;
        std::optional<float> name_mm;
    };
    for (const Case& c : {Case{Overflow::Cut, std::nullopt}, Case{Overflow::Cut, 12.0f},
                          Case{Overflow::Wrap, 12.0f}}) {
        // Names the overflow mode in failures from the helper, whose line numbers are the same for
        // each case.
        SCOPED_TRACE(int(c.overflow));
        expect_composed_sheets(c.overflow, c.name_mm);
    }
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

using namespace vel::test;

TEST(Layout, OddSettingsStillGiveADocument) {
    auto log = make_log(plain_records(30));
    Settings none = settings_default();
    none.columns.clear();
    auto d = lay(log, none);
    // Without columns there is nothing to share the width among, yet the document still has pages.
    EXPECT_TRUE(d->column_widths.empty());
    EXPECT_FALSE(d->pages.empty());

    Settings zero = settings_with({"CALL", "NAME"});
    zero.columns[0].width = 0.0f;
    zero.columns[1].width = 0.0f;
    auto z = lay(log, zero);
    // Widths adding up to zero must stay zero. Scaling them to the page would divide by zero, and
    // a NaN fails this comparison.
    for (float w : z->column_widths) EXPECT_EQ(w, 0.0f);

    Settings tiny = settings_with({"CALL", "NAME", "QTH", "COMMENT", "NOTES", "COUNTRY"});
    tiny.paper = Paper::A5;
    tiny.landscape = false;
    tiny.margins = {50, 50, 50, 50};
    tiny.binding = Binding::Mirrored;
    tiny.binding_mm = 30;
    tiny.overflow = Overflow::Wrap;
    auto t = lay(log, tiny);
    // A5 is 148 mm wide; margins of 50 + 50 and 30 for the binding leave 18 mm, about 51 pt. The
    // width is held at 60 pt instead, and the six columns share that.
    EXPECT_EQ(t->printable_width, 60.0f);
    float total = 0;
    for (float w : t->column_widths) total += w;
    EXPECT_NEAR(total, 60.0f, 0.01f);
    // However narrow the page, no QSO is dropped.
    EXPECT_EQ(t->rows.size(), 30u);
}

}  // namespace
}  // namespace vel
