// The decisions of the period choice: the year cells, the months of a newly
// picked year, month clicks with and without Ctrl, the year arrows, the date
// presets from a given today, and which typed dates are marked. Pure
// functions over the print selection and the log's month counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/cells.h"  // kMonthNames
#include "log/filter.h"
#include "util/date.h"

namespace vel {

// Width of a year or month cell in a section W px wide: three to a row,
// 6 px apart.
float period_cell_width(float section_width);
inline constexpr float kPeriodCellHeight = 46.0f;

struct YearEntry {
    int32_t year = 0;
    uint64_t total = 0;
    friend bool operator==(const YearEntry&, const YearEntry&) = default;
};

// The year cells: newest first, each with the sum of its months.
std::vector<YearEntry> year_entries(const MonthCounts& counts);
// The largest total, at least 1.
uint64_t largest_total(const std::vector<YearEntry>& entries);

// The 12 counts of the year, all 0 when the log has none in it.
std::array<uint64_t, 12> counts_of_year(const MonthCounts& counts, int32_t year);

// The months after a year was picked: unchanged when a chosen month has
// QSOs in the new year, else the last month with QSOs there, else January.
uint16_t months_after_year_pick(uint16_t months, const std::array<uint64_t, 12>& new_year_counts);

// The months after a click on month m (0-11): without Ctrl only m; with
// Ctrl m is toggled, except that the only chosen month stays chosen.
uint16_t on_month_click(uint16_t months, unsigned m, bool ctrl);

// Whether a cell can be clicked: it has QSOs or is chosen.
inline bool period_cell_active(uint64_t count, bool selected) { return count > 0 || selected; }

// The year arrows of the months block over the log's years.
struct YearArrows {
    std::optional<int32_t> previous;  // "Anno prima": enabled when present
    std::optional<int32_t> next;      // "Anno dopo"
    friend bool operator==(const YearArrows&, const YearArrows&) = default;
};
YearArrows year_arrows(const MonthCounts& counts, int32_t year);

// The years of the months block's combo, newest first.
std::vector<int32_t> year_combo_entries(const MonthCounts& counts);

struct DatePreset {
    std::string_view label;  // a literal
    std::string from;  // "%d/%m/%Y"
    std::string to;
    friend bool operator==(const DatePreset&, const DatePreset&) = default;
};
// "Oggi", "Ultimi 7 giorni", "Ultimi 30 giorni", "Mese scorso" for that
// today; calendar arithmetic, so no clock change can shift a day.
std::array<DatePreset, 4> date_presets(const Date& today);
// Shown selected when both texts are exactly the preset's.
bool preset_selected(const DatePreset& preset, const QsoFilter& filter);

// A typed date is marked when, trimmed, it is not empty and reads as no date.
bool date_text_invalid(std::string_view text);
// Both texts give a date and "Dal" comes after "Al".
bool date_order_wrong(std::string_view from_text, std::string_view to_text);

// "{n} QSO senza data valida: compaiono solo scegliendo «Tutto»."; "" for 0.
std::string undated_note(uint64_t undated);

}  // namespace vel
