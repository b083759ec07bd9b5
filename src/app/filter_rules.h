// The decisions of the filter and order sections: which rows the open log
// calls for, the texts of their entries, a band or mode button's click, and
// "Togli tutti i filtri". Pure functions over the selection and the log.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "log/filter.h"
#include "log/log.h"

namespace vel {

struct FilterRows {
    bool station_call = false;  // the log has at least two station calls
    bool bands = false;         // at least one band
    bool modes = false;         // at least one mode
    bool duplicates = false;    // the log marks duplicates
    bool clear_all = false;     // the selection restricts beyond the period
    friend bool operator==(const FilterRows&, const FilterRows&) = default;
};
// Without a log only the clearing button can show.
FilterRows visible_filter_rows(const Log* log, const QsoFilter& filter);

// Empties the station call, search, bands and modes, turns the duplicates
// off and the confirmations to all; the period and its dates stay.
void clear_all_filters(QsoFilter& filter);

// Adds the text to the set, or removes it when it was there.
void toggle_member(std::set<std::string>& set, const std::string& text);

inline constexpr std::string_view kAllStationCalls = "Tutti quelli usati";
// The combo shows the call, or "Tutti quelli usati" when empty.
std::string station_call_shown(const QsoFilter& filter);
// "IK1ABC  (1.234)".
std::string station_call_entry(const TextCount& call);
// "Togli i QSO ripetuti (1.234)".
std::string duplicates_label(uint64_t duplicates);
// "1.234 QSO": the hover text of a band or mode button.
std::string qso_count_hint(uint64_t count);

}  // namespace vel
