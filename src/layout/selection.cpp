/*
 * Turns a log into the ordered list of rows to print, handled as indices into log.qsos so that no
 * QSO is copied. Filtering gives the indices, order_rows rearranges them, and the date and group
 * key functions read the result. Several functions take a range, a first position or a starting
 * value, so a long list can be worked through in slices and the results joined.
 */
#include "layout/selection.h"

#include <algorithm>

#include "log/bands.h"
#include "util/unicode.h"

namespace vel {

// The byte is read as unsigned because a signed char would be negative from 0x80 on and the test
// would never succeed. Pure ASCII text takes the simpler conversion.
std::string upper_text(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return unicode_upper(s);
    return ascii_upper(s);
}

std::vector<uint32_t> select_matching_qsos(const QsoFilter& filter, const Log& log, bool local_time,
                                           uint32_t first, uint32_t end) {
    std::vector<uint32_t> out;
    LocalOffsetCache cache;
    // Reserves for every QSO matching and trims afterwards. The comparison matters because the
    // values are unsigned: an end below first would wrap to a huge size.
    out.reserve(end > first ? end - first : 0);
    for (uint32_t i = first; i < end; ++i) {
        if (qso_matches_filter(filter, log.qsos[i], local_time, cache)) out.push_back(i);
    }
    out.shrink_to_fit();
    return out;
}

// first_position is where this slice begins in the whole list: with 1000, the third row of the
// slice gets position 1002.
std::vector<CallKey> call_sort_keys(std::span<const uint32_t> rows, const Log& log,
                                    uint64_t first_position) {
    std::vector<CallKey> keys;
    keys.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        keys.push_back({upper_text(log.qsos[rows[k]].value(fid::CALL)), first_position + k});
    return keys;
}

std::vector<BandKey> band_sort_keys(std::span<const uint32_t> rows, const Log& log,
                                    uint64_t first_position) {
    std::vector<BandKey> keys;
    keys.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        keys.push_back({band_index(qso_band(log.qsos[rows[k]])), first_position + k});
    return keys;
}

std::vector<CountryKey> country_sort_keys(std::span<const uint32_t> rows, const Log& log,
                                          uint64_t first_position) {
    std::vector<CountryKey> keys;
    keys.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string country = upper_text(log.qsos[rows[k]].value(fid::COUNTRY));
        // The flag marks rows without a country, since an empty name by itself would compare
        // before all others. It has to be set before the string is moved into the key.
        const uint8_t empty = country.empty() ? 1 : 0;
        keys.push_back({empty, std::move(country), first_position + k});
    }
    return keys;
}

namespace {

template <class Key>
void apply_key_order(std::vector<uint32_t>& rows, std::vector<Key> keys) {
    std::sort(keys.begin(), keys.end());  // positions are distinct: a total order
    std::vector<uint32_t> sorted(rows.size());
    // Positions index the old order, so they must lie within rows, and the result needs its own
    // vector. Rows {7, 3, 9} with sorted positions 2, 0, 1 become {9, 7, 3}.
    for (size_t k = 0; k < keys.size(); ++k) sorted[k] = rows[keys[k].position];
    rows = std::move(sorted);
}

}  // namespace

// Oldest changes nothing and Newest only reverses, so the rows must arrive oldest first.
void order_rows(std::vector<uint32_t>& rows, const Log& log, SortOrder sort) {
    if (rows.size() < 2) return;
    switch (sort) {
        case SortOrder::Oldest: break;
        case SortOrder::Newest: std::reverse(rows.begin(), rows.end()); break;
        case SortOrder::Call: apply_key_order(rows, call_sort_keys(rows, log, 0)); break;
        case SortOrder::Band: apply_key_order(rows, band_sort_keys(rows, log, 0)); break;
        case SortOrder::Country: apply_key_order(rows, country_sort_keys(rows, log, 0)); break;
    }
}

// `start` carries in the result of an earlier slice. Rows without a date are skipped, and the
// result is empty if neither they nor `start` supply one.
std::optional<Date> earliest_row_datetime(std::span<const uint32_t> rows, const Log& log,
                                          bool local_time, std::optional<Date> start) {
    LocalOffsetCache cache;
    std::optional<Date> result = start;
    for (uint32_t r : rows) {
        auto dt = qso_datetime(log.qsos[r], local_time, cache);
        if (dt && (!result || dt->date < *result)) result = dt->date;
    }
    return result;
}

std::optional<Date> latest_row_datetime(std::span<const uint32_t> rows, const Log& log,
                                        bool local_time, std::optional<Date> start) {
    LocalOffsetCache cache;
    std::optional<Date> result = start;
    for (uint32_t r : rows) {
        auto dt = qso_datetime(log.qsos[r], local_time, cache);
        if (dt && (!result || dt->date > *result)) result = dt->date;
    }
    return result;
}

// Parts finer than the grouping are set to 0, so all rows of one period get equal keys: 5 March
// 2024 gives {2024, 3, 0} by month and {2024, 0, 0} by year.
std::optional<GroupKey> group_key_of(const std::optional<DateTime>& when, Grouping grouping) {
    if (!when) return std::nullopt;
    const Date& d = when->date;
    switch (grouping) {
        case Grouping::None: return std::nullopt;
        case Grouping::Day: return GroupKey{d.year, d.month, d.day};
        case Grouping::Month: return GroupKey{d.year, d.month, 0};
        case Grouping::Year: return GroupKey{d.year, 0, 0};
    }
    return std::nullopt;
}

// Appends without clearing `out`, so consecutive ranges can collect into the same vector, one key
// per row in row order.
void row_group_keys_fold(const Document& document, uint64_t first, uint64_t end,
                         std::vector<std::optional<GroupKey>>& out) {
    for (uint64_t r = first; r < end; ++r) out.push_back(group_key_of_row(document, r));
}

std::vector<std::optional<GroupKey>> collect_row_group_keys(const Document& document, uint64_t first,
                                                            uint64_t end) {
    std::vector<std::optional<GroupKey>> out;
    out.reserve(end > first ? end - first : 0);
    row_group_keys_fold(document, first, end, out);
    return out;
}

}  // namespace vel
