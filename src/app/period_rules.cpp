/*
 * Turns the log's month counts and the print selection into what the period choice shows. Chosen
 * months travel as a bit mask, bit 0 for January, and the year lists walk the counts backwards so
 * that the newest year comes first. The functions keep no state, and looking up an absent year
 * gives zeros or no arrows instead of adding it to the counts.
 */
#include "app/period_rules.h"

#include <algorithm>

#include "log/cells.h"
#include "util/numbers.h"

namespace vel {

// The 12 is the two 6 px gaps between three cells: a section of 312 px gives cells of 100 px.
float period_cell_width(float section_width) { return (section_width - 12.0f) / 3.0f; }

std::vector<YearEntry> year_entries(const MonthCounts& counts) {
    std::vector<YearEntry> out;
    out.reserve(counts.size());
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) {
        uint64_t total = 0;
        for (uint64_t c : it->second) total += c;
        out.push_back({it->first, total});
    }
    return out;
}

uint64_t largest_total(const std::vector<YearEntry>& entries) {
    // Starting from 1 keeps the result usable as a divisor for an empty or all-zero list.
    uint64_t m = 1;
    for (const YearEntry& e : entries) m = std::max(m, e.total);
    return m;
}

std::array<uint64_t, 12> counts_of_year(const MonthCounts& counts, int32_t year) {
    auto it = counts.find(year);
    if (it == counts.end()) return {};
    return it->second;
}

uint16_t months_after_year_pick(uint16_t months, const std::array<uint64_t, 12>& c) {
    // One chosen month with QSOs is enough to keep the whole mask, its empty months included.
    for (unsigned m = 0; m < 12; ++m)
        if ((months >> m & 1u) && c[m] > 0) return months;
    // The test comes before the decrement, so the unsigned m runs from 11 to 0 and stops without
    // wrapping.
    for (unsigned m = 12; m-- > 0;)
        if (c[m] > 0) return static_cast<uint16_t>(1u << m);
    return 1;
}

uint16_t on_month_click(uint16_t months, unsigned m, bool ctrl) {
    if (m >= 12) return months;
    uint16_t bit = static_cast<uint16_t>(1u << m);
    if (!ctrl) return bit;
    // With Ctrl, mask 0b101 and m = 2 give 0b001; a second click on m = 0 then changes nothing.
    if ((months & 0x0FFF) == bit) return months;
    uint16_t toggled = months ^ bit;
    // Bits 12-15 carry no month: a mask left with none of 0-11 is empty.
    if ((toggled & 0x0FFF) == 0) return months;
    return toggled;
}

YearArrows year_arrows(const MonthCounts& counts, int32_t year) {
    YearArrows a;
    auto it = counts.find(year);
    if (it == counts.end()) return a;
    // The neighbours are years present in the counts: with 2019 and 2022 only, 2022 goes back to
    // 2019.
    if (it != counts.begin()) a.previous = std::prev(it)->first;
    if (std::next(it) != counts.end()) a.next = std::next(it)->first;
    return a;
}

std::vector<int32_t> year_combo_entries(const MonthCounts& counts) {
    std::vector<int32_t> out;
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) out.push_back(it->first);
    return out;
}

std::array<DatePreset, 4> date_presets(const Date& today) {
    auto text = [](const Date& d) { return format_date(d, DateStyle::Italian); };
    int64_t t = days_from_civil(today);
    Date first_this{today.year, today.month, 1};
    // The day before the 1st needs no month lengths: 15 March 2024 gives 29 February, and January
    // goes back to December.
    Date last_prev = civil_from_days(days_from_civil(first_this) - 1);
    Date first_prev{last_prev.year, last_prev.month, 1};
    return {{
        {"Oggi", text(today), text(today)},
        {"Ultimi 7 giorni", text(civil_from_days(t - 6)), text(today)},
        {"Ultimi 30 giorni", text(civil_from_days(t - 29)), text(today)},
        {"Mese scorso", text(first_prev), text(last_prev)},
    }};
}

bool preset_selected(const DatePreset& preset, const QsoFilter& filter) {
    return filter.from_text == preset.from && filter.to_text == preset.to;
}

namespace {
std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    size_t a = s.find_first_not_of(blanks);
    // An all-blank text must stop here, since substr throws on npos.
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}
}  // namespace

bool date_text_invalid(std::string_view text) {
    std::string_view t = trim(text);
    return !t.empty() && !parse_user_date(t);
}

bool date_order_wrong(std::string_view from_text, std::string_view to_text) {
    auto from = parse_user_date(from_text);
    auto to = parse_user_date(to_text);
    // An unreadable end is not an order error, and equal dates are in order.
    return from && to && *from > *to;
}

std::string undated_note(uint64_t undated) {
    if (undated == 0) return {};
    return format_thousands(undated) +
           " QSO senza data valida: compaiono solo scegliendo \xC2\xABTutto\xC2\xBB.";
}

}  // namespace vel
