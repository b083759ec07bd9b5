// The decisions of the side panel, the period choice, the filters and the
// bottom bar, as plain functions.
#include <gtest/gtest.h>

#include <cmath>

#include "app/choice_rules.h"
#include "app/filter_rules.h"
#include "app/navigation_rules.h"
#include "app/period_rules.h"

namespace vel {
namespace {

// --- choice controls ---

TEST(ChoiceRules, LabelLookupAndAccessibilityLabel) {
    EXPECT_EQ(choice_label(confirmations_options(), 0), "Tutti, confermati o no");
    EXPECT_EQ(combo_widget_label("Conferme", confirmations_options(), 0), "Conferme: Tutti, confermati o no");
    EXPECT_EQ(choice_label(sort_order_options(), 3), "Banda, poi data");
    // The second argument is an option's value, not a row number.
    EXPECT_EQ(choice_label(sort_order_options(), 9), "");  // no row: empty label
    EXPECT_EQ(combo_widget_label("Ordine", sort_order_options(), 9), "Ordine: ");
    EXPECT_EQ(choice_label({}, 0), "");
}

// The row order differs from the values: "Nessuna" is third but has value 0, so a segment's index
// must not be stored as the choice.
TEST(ChoiceRules, HeadingBarShowsNessunaLastWithValueZero) {
    ChoiceTable t = heading_options();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_STREQ(t[0].label, "Solo sul primo");
    EXPECT_STREQ(t[1].label, "Su tutti");
    EXPECT_STREQ(t[2].label, "Nessuna");
    EXPECT_EQ(t[2].value, 0);
}

TEST(ChoiceRules, SegmentGeometry) {
    Rect bar{10, 100, 310, 129};
    Rect s0 = segment_rect(bar, 4, 0), s1 = segment_rect(bar, 4, 1), s3 = segment_rect(bar, 4, 3);
    // The bar is 300 wide. An inset of 2 at each end leaves 296, three gaps of 4 leave 284, and a
    // quarter of that is 71, so the first segment runs from 12 to 83.
    EXPECT_EQ(s0, (Rect{12, 102, 83, 127}));
    EXPECT_FLOAT_EQ(s1.width(), 71.0f);
    EXPECT_FLOAT_EQ(s1.left - s0.right, 4.0f);
    EXPECT_FLOAT_EQ(s3.right, 308.0f);
    // No segments gives an empty rectangle instead of a division by zero.
    EXPECT_EQ(segment_rect(bar, 0, 0), Rect{});
}

// An empty result means nothing to change. It has to differ from 0, which is itself a valid
// choice.
TEST(ChoiceRules, ClickOnTheSelectedSegmentChangesNothing) {
    EXPECT_EQ(segment_click(2, 2), std::nullopt);
    EXPECT_EQ(segment_click(2, 0), std::optional<uint8_t>(0));
}

TEST(ChoiceRules, LongLabelIsCutWithAnEllipsis) {
    // Every byte 7 px wide, the ellipsis (three bytes) 21 px.
    auto measure = [](std::string_view s) { return 7.0f * static_cast<float>(s.size()); };
    // Six bytes at 7 px are exactly 42, so a label as wide as its room is left whole.
    EXPECT_EQ(fit_with_ellipsis("Spazio", 42, measure), "Spazio");
    // 84 less 21 for the ellipsis leaves 63 px, which is nine bytes: "Alternato".
    EXPECT_EQ(fit_with_ellipsis("Alternato, per fronte-retro", 84, measure), "Alternato\xE2\x80\xA6");
    // The blank before the cut is dropped.
    EXPECT_EQ(fit_with_ellipsis("Alternato, per fronte-retro", 98, measure), "Alternato,\xE2\x80\xA6");
    // The ellipsis is returned even where it is itself wider than the room, here 21 px in 10.
    EXPECT_EQ(fit_with_ellipsis("Alternato", 10, measure), "\xE2\x80\xA6");
    // Never cut inside a character: "più" has a two-byte "ù".
    EXPECT_EQ(fit_with_ellipsis("pi\xC3\xB9xx", 7 * 5, measure), "pi\xE2\x80\xA6");
}

// --- page summary ---

TEST(SummaryTexts, CountsSheetsPaperAndCutTexts) {
    EXPECT_EQ(summary_count_text(1234, 1), "1.234 QSO su 1 foglio");
    EXPECT_EQ(summary_count_text(1234, 12), "1.234 QSO su 12 fogli");
    EXPECT_EQ(summary_count_text(0, 1), "0 QSO su 1 foglio");
    // No cut texts gives an empty string, so zero never reads as a warning.
    EXPECT_EQ(cut_text_warning(0), "");
    EXPECT_EQ(cut_text_warning(1), "1 testo non ci sta ed \xC3\xA8 accorciato.");
    EXPECT_EQ(cut_text_warning(2), "2 testi non ci stanno e sono accorciati.");
    EXPECT_EQ(cut_text_warning(1500), "1.500 testi non ci stanno e sono accorciati.");
    Settings s;
    s.paper = Paper::Letter;
    s.landscape = true;
    EXPECT_EQ(summary_paper_text(s, "Anno 2024"), "Letter orizzontale \xC2\xB7 Anno 2024");
    s.paper = Paper::A4;
    s.landscape = false;
    EXPECT_EQ(summary_paper_text(s, "Log completo"), "A4 verticale \xC2\xB7 Log completo");
}

// The first hint, turning the sheet, shows while it is upright; the second, wrapping, shows while
// texts are not wrapped. With Wrap set both go, and Shrink still offers wrapping.
TEST(SummaryTexts, RemedyButtonsFollowTheCurrentSettings) {
    Settings s;
    s.landscape = false;
    s.overflow = Overflow::Cut;
    EXPECT_EQ(long_text_hints(s), (LongTextHints{true, true}));
    s.landscape = true;
    EXPECT_EQ(long_text_hints(s), (LongTextHints{false, true}));
    s.overflow = Overflow::Wrap;
    EXPECT_EQ(long_text_hints(s), (LongTextHints{false, false}));
    s.overflow = Overflow::Shrink;
    EXPECT_EQ(long_text_hints(s).wrap, true);
}

// --- period choice ---

MonthCounts counts_2022_to_2024() {
    // Twelve counts per year, January first. 2022 has QSOs in March alone and 2024 in June alone,
    // while 2023 has 1 to 12, which add up to 78.
    MonthCounts c;
    c[2022] = {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    c[2023] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    c[2024] = {0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
    return c;
}

TEST(PeriodRules, YearsNewestFirstWithTotals) {
    MonthCounts c = counts_2022_to_2024();
    auto e = year_entries(c);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0], (YearEntry{2024, 3}));
    EXPECT_EQ(e[1], (YearEntry{2023, 78}));
    EXPECT_EQ(e[2], (YearEntry{2022, 5}));
    EXPECT_EQ(largest_total(e), 78u);
    // An empty list gives 1 rather than 0, so the result can be used as a divisor.
    EXPECT_EQ(largest_total({}), 1u);
    EXPECT_TRUE(year_entries({}).empty());
    // 109.33333 is (340 - 12) / 3.
    EXPECT_FLOAT_EQ(period_cell_width(340), 109.33333f);
    EXPECT_EQ(year_combo_entries(c), (std::vector<int32_t>{2024, 2023, 2022}));
}

// Months are a bit mask with January as bit 0. The choice is kept whole as soon as one of its
// months has QSOs in the new year, which is why June and March both stay when March alone has
// some. Otherwise it falls to the last month with QSOs, or to January in an empty year.
TEST(PeriodRules, MonthsOfANewlyPickedYear) {
    const uint16_t june = 1 << 5, march = 1 << 2;
    std::array<uint64_t, 12> only_march{0, 0, 5};
    std::array<uint64_t, 12> june_and_oct{0, 0, 0, 0, 0, 3, 0, 0, 0, 1};
    std::array<uint64_t, 12> none{};
    EXPECT_EQ(months_after_year_pick(june, only_march), march);
    EXPECT_EQ(months_after_year_pick(june, june_and_oct), june);
    EXPECT_EQ(months_after_year_pick(march, june_and_oct), 1 << 9);  // the last month with QSOs
    EXPECT_EQ(months_after_year_pick(june, none), 1);                // January
    EXPECT_EQ(months_after_year_pick(june | march, only_march), june | march);
}

// A click can never leave the choice without a month. In the last row March is the one real month,
// so Ctrl does not remove it even though bit 14 is set too.
TEST(PeriodRules, MonthClicksWithAndWithoutCtrl) {
    struct Case {
        uint16_t months;
        unsigned m;
        bool ctrl;
        uint16_t after;
    } cases[] = {
        {1 << 3, 3, true, 1 << 3},                // Ctrl on the only chosen month keeps it
        {1 << 3, 5, true, (1 << 3) | (1 << 5)},   // Ctrl adds
        {(1 << 3) | (1 << 5), 5, true, 1 << 3},   // Ctrl removes
        {(1 << 3) | (1 << 5), 7, false, 1 << 7},  // a plain click replaces
        {1 << 3, 3, false, 1 << 3},
        {0, 4, true, 1 << 4},
        {(1 << 14) | (1 << 2), 2, true, (1 << 14) | (1 << 2)},  // bits above 11 are no month
    };
    for (const Case& c : cases)
        EXPECT_EQ(on_month_click(c.months, c.m, c.ctrl), c.after) << c.months << " " << c.m;
}

TEST(PeriodRules, ActiveCellsAndYearArrows) {
    EXPECT_FALSE(period_cell_active(0, false));
    // A cell with a count of 0 is still active when the second argument is true.
    EXPECT_TRUE(period_cell_active(0, true));
    EXPECT_TRUE(period_cell_active(3, false));
    MonthCounts c = counts_2022_to_2024();
    // The pair holds the year before and the year after among those with counts; an empty side
    // means there is none.
    EXPECT_EQ(year_arrows(c, 2022), (YearArrows{std::nullopt, 2023}));
    EXPECT_EQ(year_arrows(c, 2023), (YearArrows{2022, 2024}));
    EXPECT_EQ(year_arrows(c, 2024), (YearArrows{2023, std::nullopt}));
    // A year missing from the counts gets no arrows at all, although later years exist.
    EXPECT_EQ(year_arrows(c, 2019), (YearArrows{}));
    EXPECT_EQ(counts_of_year(c, 2019), (std::array<uint64_t, 12>{}));
}

// Both ends of a range count, so "Ultimi 30 giorni" goes back 29 days: from 15 January to 17
// December. In January the previous month also lies in the previous year.
TEST(PeriodRules, DatePresetsFromAFixedToday) {
    auto p = date_presets(Date{2025, 1, 15});
    EXPECT_EQ(p[3], (DatePreset{"Mese scorso", "01/12/2024", "31/12/2024"}));
    EXPECT_EQ(p[0], (DatePreset{"Oggi", "15/01/2025", "15/01/2025"}));
    EXPECT_EQ(p[2], (DatePreset{"Ultimi 30 giorni", "17/12/2024", "15/01/2025"}));
    auto q = date_presets(Date{2024, 3, 10});
    EXPECT_EQ(q[1], (DatePreset{"Ultimi 7 giorni", "04/03/2024", "10/03/2024"}));
    // Across the end of February in a leap year, and the month before March.
    auto r = date_presets(Date{2024, 3, 1});
    // Six days back from 1 March: the 29th of February is the first step, the 24th the sixth.
    EXPECT_EQ(r[1].from, "24/02/2024");
    EXPECT_EQ(r[3].from, "01/02/2024");
    EXPECT_EQ(r[3].to, "29/02/2024");
    QsoFilter f;
    f.from_text = "04/03/2024";
    f.to_text = "10/03/2024";
    EXPECT_TRUE(preset_selected(q[1], f));
    EXPECT_FALSE(preset_selected(q[0], f));
    f.to_text = "10/03/2024 ";
    // The comparison is on the exact text, so a trailing blank is enough to unselect the preset,
    // though the date itself is still valid with blanks around it.
    EXPECT_FALSE(preset_selected(q[1], f));
}

TEST(PeriodRules, DatePresetsIgnoreDaylightSaving) {
    // The last Sunday of March and October, where a day is 23 or 25 hours.
    auto spring = date_presets(Date{2024, 4, 1});
    // Six days back from 1 April crosses 31 March, a 23-hour day in much of Europe. Counting
    // calendar days gives the 26th whatever the length of the days between.
    EXPECT_EQ(spring[1].from, "26/03/2024");
    auto autumn = date_presets(Date{2024, 10, 28});
    EXPECT_EQ(autumn[1].from, "22/10/2024");
    EXPECT_EQ(autumn[2].from, "29/09/2024");
}

TEST(PeriodRules, TypedDatesAndTheOrderWarning) {
    // An empty or blank field is not an error.
    EXPECT_FALSE(date_text_invalid(""));
    EXPECT_FALSE(date_text_invalid("   "));
    EXPECT_FALSE(date_text_invalid("10/03/2024"));
    EXPECT_FALSE(date_text_invalid(" 10/03/2024 "));
    // Well formed, but February has no 31st: the day is checked against the calendar, not just the
    // pattern.
    EXPECT_TRUE(date_text_invalid("31/02/2024"));
    EXPECT_TRUE(date_text_invalid("ieri"));
    // The warning needs two readable dates with the first one later. Equal dates are a valid range
    // of one day.
    EXPECT_TRUE(date_order_wrong("10/03/2024", "01/03/2024"));
    EXPECT_FALSE(date_order_wrong("01/03/2024", "10/03/2024"));
    EXPECT_FALSE(date_order_wrong("10/03/2024", "10/03/2024"));
    EXPECT_FALSE(date_order_wrong("10/03/2024", "xx"));  // only the field's own error
    EXPECT_FALSE(date_order_wrong("", "01/03/2024"));
}

TEST(PeriodRules, UndatedNote) {
    EXPECT_EQ(undated_note(0), "");
    EXPECT_EQ(undated_note(3), "3 QSO senza data valida: compaiono solo scegliendo \xC2\xABTutto\xC2\xBB.");
    EXPECT_EQ(undated_note(1234).substr(0, 9), "1.234 QSO");
}

// --- filters ---

Log log_with(size_t calls, size_t bands, size_t modes, uint64_t dups) {
    // Builds a log with just the lists and the duplicate count that the filter rows depend on.
    // Call i gets 10 - i QSOs in unsigned arithmetic, so keep the number of calls at 10 or below.
    Log log;
    for (size_t i = 0; i < calls; ++i) log.station_calls.push_back({"IK1AA" + std::to_string(i), 10 - i});
    for (size_t i = 0; i < bands; ++i) log.bands.push_back({std::to_string(20 * (i + 1)) + "m", 3});
    for (size_t i = 0; i < modes; ++i) log.modes.push_back({"FT8", 3});
    log.duplicates = dups;
    return log;
}

// One station call leaves nothing to choose, so its row needs two, whereas a single band or mode
// is enough for theirs. Without a log no row shows.
TEST(FilterRules, RowsFollowWhatTheLogHolds) {
    QsoFilter f;
    Log one = log_with(1, 0, 0, 0), two = log_with(2, 1, 1, 4);
    EXPECT_EQ(visible_filter_rows(&one, f), FilterRows{});
    EXPECT_EQ(visible_filter_rows(&two, f), (FilterRows{true, true, true, true, false}));
    EXPECT_EQ(visible_filter_rows(nullptr, f), FilterRows{});
    // Duplicates skipped from before, in a log without duplicates: the
    // clearing button still shows.
    f.skip_duplicates = true;
    EXPECT_EQ(visible_filter_rows(&one, f), (FilterRows{false, false, false, false, true}));
}

TEST(FilterRules, ClearAllKeepsThePeriod) {
    QsoFilter f;
    f.period = PeriodKind::Range;
    f.year = 2024;
    f.months = 0x30;
    f.from_text = "01/03/2024";
    f.to_text = "10/03/2024";
    // Copied once the period is set and before any other filter is, so comparing with it later
    // proves both that the period survived and that the rest went back to its defaults.
    QsoFilter period_only = f;
    f.station_call = "IK1AAA";
    f.search = "dl*";
    f.bands = {"20m"};
    f.modes = {"FT8"};
    f.skip_duplicates = true;
    f.confirm = ConfirmFilter::Lotw;
    // The clearing button depends on the filter alone, so it shows even without a log.
    EXPECT_TRUE(visible_filter_rows(nullptr, f).clear_all);
    clear_all_filters(f);
    EXPECT_EQ(f, period_only);
    EXPECT_FALSE(visible_filter_rows(nullptr, f).clear_all);
}

TEST(FilterRules, TogglesAndTexts) {
    std::set<std::string> bands;
    // The first call adds the band, the second takes it out again.
    toggle_member(bands, "20m");
    EXPECT_EQ(bands, (std::set<std::string>{"20m"}));
    QsoFilter f;
    f.bands = bands;
    EXPECT_TRUE(visible_filter_rows(nullptr, f).clear_all);
    toggle_member(bands, "20m");
    EXPECT_TRUE(bands.empty());
    EXPECT_EQ(station_call_entry({"IK1ABC", 1234}), "IK1ABC  (1.234)");
    // An empty station call stands for all of them, and is shown as words instead of a blank.
    EXPECT_EQ(station_call_shown(f), "Tutti quelli usati");
    f.station_call = "IK1ABC";
    EXPECT_EQ(station_call_shown(f), "IK1ABC");
    EXPECT_EQ(duplicates_label(1234), "Togli i QSO ripetuti (1.234)");
    EXPECT_EQ(qso_count_hint(1), "1 QSO");
}

// --- bottom bar ---

TEST(NavigationRules, SheetArrowsAndLabel) {
    // Sheets are counted from 0 here, so index 11 of 12 is the last. With no sheets the next arrow
    // must stay off too, which a test against an unsigned count - 1 would get wrong.
    EXPECT_FALSE(previous_sheet_enabled(0));
    EXPECT_FALSE(next_sheet_enabled(0, 1));
    EXPECT_TRUE(previous_sheet_enabled(3));
    EXPECT_TRUE(next_sheet_enabled(10, 12));
    EXPECT_FALSE(next_sheet_enabled(11, 12));
    EXPECT_FALSE(next_sheet_enabled(0, 0));
    EXPECT_EQ(sheet_count_label(1), "di 1 foglio");
    EXPECT_EQ(sheet_count_label(1234), "di 1.234 fogli");
}

// The field counts from 1 and the result from 0: typing 3 gives index 2. Fractions are cut, not
// rounded, so 3.7 is still sheet 3.
TEST(NavigationRules, SheetFieldStaysWithinTheSheets) {
    EXPECT_EQ(sheet_from_field(3, 12), 2u);
    EXPECT_EQ(sheet_from_field(3.7, 12), 2u);
    EXPECT_EQ(sheet_from_field(40, 12), 11u);
    EXPECT_EQ(sheet_from_field(0, 12), 0u);
    EXPECT_EQ(sheet_from_field(-5, 12), 0u);
    // Infinity has to be limited before the conversion to an integer, which is undefined for
    // values out of range.
    EXPECT_EQ(sheet_from_field(HUGE_VAL, 12), 11u);
    // With no sheets there is no valid index, not even 0.
    EXPECT_EQ(sheet_from_field(5, 0), std::nullopt);
}

// A step multiplies or divides by 1.2 and then stops at 0.15 and 4: 3.5 would become 4.2 and gives
// 4, and 0.16 would become 0.133 and gives 0.15.
TEST(NavigationRules, ZoomStepsAndLimits) {
    EXPECT_FLOAT_EQ(zoom_in_factor(3.5f), 4.0f);
    EXPECT_FLOAT_EQ(zoom_out_factor(0.16f), 0.15f);
    EXPECT_NEAR(zoom_in_factor(1.58f), 1.896f, 1e-5);
    EXPECT_NEAR(zoom_out_factor(1.2f), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(zoom_in_factor(4.0f), 4.0f);
    EXPECT_FLOAT_EQ(zoom_out_factor(0.15f), 0.15f);
    EXPECT_EQ(zoom_percent_text(1.58f), "158%");
    // 189.6 is rounded to the nearest whole per cent, not cut to 189.
    EXPECT_EQ(zoom_percent_text(1.896f), "190%");
    EXPECT_EQ(zoom_percent_text(0.15f), "15%");
}

}  // namespace
}  // namespace vel
