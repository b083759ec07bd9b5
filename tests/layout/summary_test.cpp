// Summary tables built from counting maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/summary.h"

namespace vel {
namespace {

// Feeds small hand-made counts to the summary functions and compares the finished text cells,
// which pins sorting, folding and number format together. make_summary_tables turns SummaryCounts
// and a row limit into the band/mode, period and country tables; other tests call the sorting and
// row helpers directly. Mode totals and counts per band are filled in separately, so a test must
// keep the two in step for its expected totals to add up. kDot is the cell for a zero count, and
// kDash is a band name that sorts last.
const std::string kDot = "\xC2\xB7";
const std::string kDash = "\xE2\x80\x94";

TEST(SummaryCountCell, DotForZeroAndThousands) {
    EXPECT_EQ(summary_count_cell(0), kDot);
    EXPECT_EQ(summary_count_cell(7), "7");
    EXPECT_EQ(summary_count_cell(1000), "1.000");
}

TEST(SummaryOrder, ModesBandsCountries) {
    // CW and FT8 tie at 5, so the name decides between them.
    std::vector<ModeEntry> modes{{"FT8", 5}, {"CW", 5}, {"SSB", 9}};
    sort_summary_modes(modes);
    EXPECT_EQ(modes[0].mode, "SSB");
    EXPECT_EQ(modes[1].mode, "CW");
    EXPECT_EQ(modes[2].mode, "FT8");

    std::vector<std::string> bands{"2m", kDash, "20m", "99m", "160m"};
    // Bands do not sort by their number alone: 99m comes after 2m, behind the bands with a known
    // place, and only the dash follows it.
    sort_summary_bands(bands);
    EXPECT_EQ(bands, (std::vector<std::string>{"160m", "20m", "2m", "99m", kDash}));

    // The larger first number wins, then the larger second, then the name: Q leads with 9 despite
    // its 0, z beats a by 2 to 1, and a precedes b on a full tie.
    std::vector<CountryEntry> c{{"b", 3, 1}, {"a", 3, 1}, {"z", 3, 2}, {"Q", 9, 0}};
    sort_summary_countries(c);
    EXPECT_EQ(c[0].country, "Q");
    EXPECT_EQ(c[1].country, "z");
    EXPECT_EQ(c[2].country, "a");
    EXPECT_EQ(c[3].country, "b");
}

SummaryCounts counts_with_modes(int n_modes) {
    SummaryCounts c;
    for (int i = 0; i < n_modes; ++i) {
        std::string mode = "M" + std::to_string(i);
        // Counts fall as i grows (M0 has 100, M8 has 92), so sorting by count keeps the index
        // order and the highest indexes are the ones folded.
        c.modes[mode] = uint64_t(100 - i);
        c.bands["20m"][mode] = uint64_t(100 - i);
    }
    return c;
}

TEST(BandModeTable, EightModesNoAltri) {
    auto t = make_summary_tables(counts_with_modes(8), 10);
    ASSERT_EQ(t.band_mode.header.size(), 10u);  // Banda, 8 modes, Totale
    EXPECT_EQ(t.band_mode.header.front(), "Banda");
    EXPECT_EQ(t.band_mode.header.back(), "Totale");
    for (const auto& h : t.band_mode.header) EXPECT_NE(h, "Altri");
}

TEST(BandModeTable, NineModesSevenColumnsAndAltri) {
    // The ninth mode does not just add a column: the two smallest, M7 and M8, share Altri, so the
    // table stays at 10 columns.
    auto t = make_summary_tables(counts_with_modes(9), 10);
    ASSERT_EQ(t.band_mode.header.size(), 10u);  // Banda, 7 modes, Altri, Totale
    EXPECT_EQ(t.band_mode.header[8], "Altri");
    ASSERT_EQ(t.band_mode.rows.size(), 2u);  // 20m and Totale
    const auto& row = t.band_mode.rows[0];
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], "20m");
    EXPECT_EQ(row[1], "100");
    EXPECT_EQ(row[8], "185");  // 93 + 92
    EXPECT_EQ(row[9], std::to_string(100 + 99 + 98 + 97 + 96 + 95 + 94 + 93 + 92));
    EXPECT_EQ(t.band_mode.rows[1][0], "Totale");
    EXPECT_EQ(t.band_mode.rows[1], (SummaryRow{"Totale", "100", "99", "98", "97", "96", "95", "94",
                                               "185", row[9]}));
}

TEST(BandModeTable, AltreFoldsBandsBeyondTheLimitAndKeepsHeaderWidth) {
    SummaryCounts c;
    // Listed in sorted order with counts 1 to 6, so a limit of 3 keeps the first three. The
    // pointer from kDash stays valid because kDash outlives the test.
    const char* bands[] = {"160m", "80m", "40m", "20m", "15m", kDash.c_str()};
    uint64_t i = 1;
    for (const char* b : bands) {
        c.bands[b]["CW"] = i;
        c.modes["CW"] += i;
        ++i;
    }
    c.bands["20m"]["SSB"] = 1000;
    c.modes["SSB"] = 1000;
    // The limit counts bands only; Altre and Totale come on top of it. SSB leads the columns with
    // 1000 against 21 for CW (1+2+3+4+5+6).
    auto t = make_summary_tables(c, 3);
    EXPECT_EQ(t.band_mode.header, (std::vector<std::string>{"Banda", "SSB", "CW", "Totale"}));
    ASSERT_EQ(t.band_mode.rows.size(), 5u);  // 3 bands, Altre, Totale
    EXPECT_EQ(t.band_mode.rows[0], (SummaryRow{"160m", kDot, "1", "1"}));
    EXPECT_EQ(t.band_mode.rows[2], (SummaryRow{"40m", kDot, "3", "3"}));
    // 20m (4 CW + 1000 SSB), 15m (5), em dash (6)
    EXPECT_EQ(t.band_mode.rows[3], (SummaryRow{"Altre", "1.000", "15", "1.015"}));
    EXPECT_EQ(t.band_mode.rows[4], (SummaryRow{"Totale", "1.000", "21", "1.021"}));
    for (const auto& r : t.band_mode.rows) EXPECT_EQ(r.size(), t.band_mode.header.size());
}

TEST(BandModeTable, AltreAndTotaleWithAltriColumn) {
    SummaryCounts c = counts_with_modes(9);
    // The comma puts both updates in the loop body, so the M8 total grows with each new band, from
    // 92 to 97.
    for (int b = 0; b < 5; ++b) c.bands["x" + std::to_string(b)]["M8"] = 1, c.modes["M8"] += 1;
    auto t = make_summary_tables(c, 3);
    for (const auto& r : t.band_mode.rows) EXPECT_EQ(r.size(), t.band_mode.header.size());
    EXPECT_EQ(t.band_mode.rows[3][0], "Altre");
    EXPECT_EQ(t.band_mode.rows.back()[0], "Totale");
}

TEST(BandModeTable, Empty) {
    auto t = make_summary_tables(SummaryCounts{}, 5);
    // With no counts the band table still has its Totale row and the period table its header,
    // while the country table loses even the header.
    EXPECT_EQ(t.band_mode.header, (std::vector<std::string>{"Banda", "Totale"}));
    ASSERT_EQ(t.band_mode.rows.size(), 1u);
    EXPECT_EQ(t.band_mode.rows[0], (SummaryRow{"Totale", kDot}));
    EXPECT_EQ(t.period.header, (std::vector<std::string>{"Mese", "QSO", "LoTW", "eQSL"}));
    EXPECT_TRUE(t.period.rows.empty());
    EXPECT_TRUE(t.country.header.empty());
    EXPECT_TRUE(t.country.rows.empty());
}

TEST(BandModeHelpers, CountsAndAliases) {
    BandModeCounts m;
    m["20m"]["CW"] = 3;
    m["40m"]["CW"] = 2;
    m["40m"]["FT8"] = 1;
    std::vector<std::string> bands{"20m", "40m"};
    EXPECT_EQ(band_mode_count(m, "20m", "FT8"), 0u);
    // The index is the first band to add: from 0 the sum is 3 + 2, from 1 only the 2 of 40m.
    EXPECT_EQ(sum_counts_from(m, bands, 0, "CW"), 5u);
    EXPECT_EQ(sum_counts_from_shim(m, bands, 1, "CW"), 2u);
    std::vector<ModeEntry> modes{{"CW", 5}, {"FT8", 1}};
    EXPECT_EQ(lookup_by_name(modes, "FT8"), 1u);
    EXPECT_EQ(name_position(modes, "SSB"), 0u);
    auto rows = band_mode_summary_rows(bands, modes, 2, m);
    EXPECT_EQ(rows[0], (SummaryRow{"20m", "3", kDot, "3"}));
    EXPECT_EQ(rows[1], (SummaryRow{"40m", "2", "1", "3"}));
}

SummaryCounts months(int first_year, int last_year, int months_per_year) {
    SummaryCounts c;
    // Each month gets one QSO, one LoTW and no eQSL, so yearly sums equal the number of months and
    // the eQSL cell is a dot.
    for (int y = first_year; y <= last_year; ++y)
        for (int m = 1; m <= months_per_year; ++m) c.months[{y, uint32_t(m)}] = {1, 1, 0};
    return c;
}

TEST(PeriodTable, TwelveMonthsStayMonths) {
    auto t = make_summary_tables(months(2024, 2024, 12), 12);
    EXPECT_EQ(t.period.header[0], "Mese");
    ASSERT_EQ(t.period.rows.size(), 12u);
    EXPECT_EQ(t.period.rows[0], (SummaryRow{"Gennaio 2024", "1", "1", kDot}));
    EXPECT_EQ(t.period.rows[11][0], "Dicembre 2024");
}

TEST(PeriodTable, ThirteenMonthsBecomeYears) {
    auto c = months(2023, 2023, 12);
    c.months[{2024, 1}] = {5, 0, 2};
    // Thirteen months would fit in 20 rows, yet they become years: more than twelve months is
    // enough for the switch, whatever the limit.
    auto t = make_summary_tables(c, 20);
    EXPECT_EQ(t.period.header, (std::vector<std::string>{"Anno", "QSO", "LoTW", "eQSL"}));
    ASSERT_EQ(t.period.rows.size(), 2u);
    EXPECT_EQ(t.period.rows[0], (SummaryRow{"2023", "12", "12", kDot}));
    EXPECT_EQ(t.period.rows[1], (SummaryRow{"2024", "5", kDot, "2"}));
}

TEST(PeriodTable, OldYearsFoldIntoFinoAl) {
    // Ten months exceed the limit of 3, so years are used here too. The newest three stay and 2015
    // to 2021 fold into one extra row, 7 QSOs in all.
    auto t = make_summary_tables(months(2015, 2024, 1), 3);
    ASSERT_EQ(t.period.rows.size(), 4u);
    EXPECT_EQ(t.period.rows[0], (SummaryRow{"Fino al 2021", "7", "7", kDot}));
    EXPECT_EQ(t.period.rows[1][0], "2022");
    EXPECT_EQ(t.period.rows[3][0], "2024");
}

TEST(PeriodRows, SkipAndNegativeYear) {
    // A month of 0 marks a key for a whole year, printed without a month name.
    std::vector<std::pair<PeriodKey, PeriodCount>> e{{{-5, 0}, {1, 0, 0}}, {{2024, 3}, {2, 0, 0}}};
    std::vector<SummaryRow> out;
    period_summary_rows(e, 0, out);
    EXPECT_EQ(out[0][0], "-5");
    EXPECT_EQ(out[1][0], "Marzo 2024");
    out.clear();
    // Skipping as many entries as there are leaves no rows.
    period_summary_rows(e, 2, out);
    EXPECT_TRUE(out.empty());
}

TEST(CountryTable, LimitAndAltriPaesi) {
    SummaryCounts c;
    // C100 to C119 have 1000 to 1019 QSOs, so the last name comes first in the table.
    for (int i = 0; i < 20; ++i) c.countries["C" + std::to_string(100 + i)] = {uint64_t(1000 + i), 1};
    auto t = make_summary_tables(c, 30);
    EXPECT_EQ(t.country.header, (std::vector<std::string>{"Paese", "QSO", "Confermati"}));
    // At most 15 countries are listed even when the limit is 30. The five smallest, 1000 to 1004,
    // add up to 5010 with one confirmation each.
    ASSERT_EQ(t.country.rows.size(), 16u);  // 15 + Altri
    EXPECT_EQ(t.country.rows[0], (SummaryRow{"C119", "1.019", "1"}));
    EXPECT_EQ(t.country.rows[15], (SummaryRow{"Altri 5 paesi", "5.010", "5"}));

    auto small = make_summary_tables(c, 3);
    ASSERT_EQ(small.country.rows.size(), 4u);
    EXPECT_EQ(small.country.rows[3][0], "Altri 17 paesi");
}

TEST(CountryTable, LetterCaseGivesTwoRows) {
    SummaryCounts c;
    // Names that differ only in case are not merged. With equal counts the byte order decides, and
    // capital T sorts before small t.
    c.countries["Italy"] = {2, 0};
    c.countries["ITALY"] = {2, 0};
    auto t = make_summary_tables(c, 5);
    ASSERT_EQ(t.country.rows.size(), 2u);
    EXPECT_EQ(t.country.rows[0][0], "ITALY");
    EXPECT_EQ(t.country.rows[1][0], "Italy");
    EXPECT_EQ(country_summary_rows({}, 5).size(), 0u);
}

TEST(SummaryRowLimit, NeverBelowThree) {
    // A4 portrait, 12 mm margins, footer 16, no seal, heading.
    const float h = 841.88977f - 24.0f * 2.8346457f;
    // About 773.9 points remain inside the margins; less 128 that is 645.9, or 49 rows of 13, and
    // the limit is two fewer, 47.
    const size_t n = size_t((h - 16 - 52 - 60) / 13);
    EXPECT_EQ(summary_row_limit(841.88977f, 12, 12, 16, 0, true), n - 2);
    // Margins of 50 mm each are taller than this 100-point page, so the space is negative and the
    // minimum of 3 applies.
    EXPECT_EQ(summary_row_limit(100.0f, 50, 50, 16, 40, true), 3u);
    // Without a heading the 52 points are not taken off: 1130.55 / 13 gives 86 rows, so the limit
    // is 84.
    EXPECT_EQ(summary_row_limit(1190.55127f, 0, 0, 0, 0, false), size_t((1190.55127f - 60) / 13) - 2);
}

}  // namespace
}  // namespace vel
