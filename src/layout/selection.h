// Which QSOs of the Log are printed and in which order, the date range of
// the selection, and the group key of every row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/document.h"
#include "log/filter.h"
#include "log/log.h"

namespace vel {

// The indices i, first <= i < end, ascending, of the QSOs that pass the
// filter (end must not exceed the number of QSOs).
std::vector<uint32_t> select_matching_qsos(const QsoFilter& filter, const Log& log, bool local_time,
                                           uint32_t first, uint32_t end);

struct CallKey {
    std::string call;  // CALL upper-cased, empty when absent
    uint64_t position = 0;
    auto operator<=>(const CallKey&) const = default;
};
struct BandKey {
    uint64_t band = 0;  // band table row, 33 when unknown or missing
    uint64_t position = 0;
    auto operator<=>(const BandKey&) const = default;
};
struct CountryKey {
    uint8_t empty = 0;     // 1 when the QSO has no COUNTRY
    std::string country;   // COUNTRY upper-cased
    uint64_t position = 0;
    auto operator<=>(const CountryKey&) const = default;
};

// One key per row, in row order; the k-th carries first_position + k.
std::vector<CallKey> call_sort_keys(std::span<const uint32_t> rows, const Log& log,
                                    uint64_t first_position);
std::vector<BandKey> band_sort_keys(std::span<const uint32_t> rows, const Log& log,
                                    uint64_t first_position);
std::vector<CountryKey> country_sort_keys(std::span<const uint32_t> rows, const Log& log,
                                          uint64_t first_position);

// Puts the selected rows (in log order) into the print order of `sort`.
void order_rows(std::vector<uint32_t>& rows, const Log& log, SortOrder sort);

// The earliest (latest) calendar date among the rows and `start`; undated
// rows change nothing.
std::optional<Date> earliest_row_datetime(std::span<const uint32_t> rows, const Log& log,
                                          bool local_time, std::optional<Date> start);
std::optional<Date> latest_row_datetime(std::span<const uint32_t> rows, const Log& log,
                                        bool local_time, std::optional<Date> start);

// The group of a date and time under a Grouping; none for an undated QSO or
// Grouping None.
std::optional<GroupKey> group_key_of(const std::optional<DateTime>& when, Grouping grouping);

// group_key_of_row for every row position first <= r < end.
std::vector<std::optional<GroupKey>> collect_row_group_keys(const Document& document, uint64_t first,
                                                            uint64_t end);
void row_group_keys_fold(const Document& document, uint64_t first, uint64_t end,
                         std::vector<std::optional<GroupKey>>& out);

// Upper case by the full Unicode rules (ASCII texts take a quick path that
// gives the same result).
std::string upper_text(std::string_view s);

}  // namespace vel
