/*
 * Decides from the log's contents and the current filter which filter rows show, changes the
 * selection in place and builds the Italian texts of the entries. Nothing is kept between calls.
 */
#include "app/filter_rules.h"

#include "util/numbers.h"

namespace vel {

FilterRows visible_filter_rows(const Log* log, const QsoFilter& filter) {
    FilterRows rows;
    if (log) {
        rows.station_call = log->station_calls.size() >= 2;
        rows.bands = !log->bands.empty();
        rows.modes = !log->modes.empty();
        rows.duplicates = log->duplicates > 0;
    }
    // Asked outside the log test, so a filter still active with no log open keeps its clearing
    // button.
    rows.clear_all = filter_is_active(filter);
    return rows;
}

void clear_all_filters(QsoFilter& filter) {
    filter.station_call.clear();
    filter.search.clear();
    filter.bands.clear();
    filter.modes.clear();
    filter.skip_duplicates = false;
    filter.confirm = ConfirmFilter::All;
}

void toggle_member(std::set<std::string>& set, const std::string& text) {
    // erase returns how many entries it removed: 0 means the text was absent and is now added, so
    // two clicks give back the same set.
    if (set.erase(text) == 0) set.insert(text);
}

std::string station_call_shown(const QsoFilter& filter) {
    return filter.station_call.empty() ? std::string(kAllStationCalls) : filter.station_call;
}

std::string station_call_entry(const TextCount& call) {
    return call.text + "  (" + format_thousands(call.count) + ")";
}

std::string duplicates_label(uint64_t duplicates) {
    return "Togli i QSO ripetuti (" + format_thousands(duplicates) + ")";
}

std::string qso_count_hint(uint64_t count) { return format_thousands(count) + " QSO"; }

}  // namespace vel
