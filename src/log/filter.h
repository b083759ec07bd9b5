// The print selection: which QSOs pass, the Italian texts that describe the
// selection, the dates the user types for a range, and the QSOs per month.
// Plain data and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "log/qso.h"
#include "util/date.h"

namespace vel {

enum class PeriodKind : uint8_t { All, Year, Months, Range };

enum class ConfirmFilter : uint8_t { All, Confirmed, Lotw, Eqsl, Paper, Unconfirmed };

struct QsoFilter {
    PeriodKind period = PeriodKind::All;
    int32_t year = 0;        // for Year and Months
    uint16_t months = 0;     // bit m (0 to 11) = month m + 1; bits 12 to 15 are ignored
    std::string from_text;   // a Range's first day as typed; unreadable = open
    std::string to_text;     // a Range's last day as typed; unreadable = open
    std::string station_call;  // empty = every station
    std::string search;        // empty = no search
    std::set<std::string> bands;  // lower-case band names; empty = every band
    std::set<std::string> modes;  // normalised modes; empty = every mode
    bool skip_duplicates = false;
    ConfirmFilter confirm = ConfirmFilter::All;
    friend bool operator==(const QsoFilter&, const QsoFilter&) = default;
};

// Dated QSOs per year and month (index 0 = January); only years with QSOs.
using MonthCounts = std::map<int32_t, std::array<uint64_t, 12>>;

// Whether the QSO passes the period, duplicate, station, confirmation,
// band, mode and search tests, in that order. With local_time the QSO's date
// is taken in local time. Undated QSOs pass only the whole-log period.
bool qso_matches_filter(const QsoFilter& filter, const Qso& qso, bool local_time);
bool qso_matches_filter(const QsoFilter& filter, const Qso& qso, bool local_time, LocalOffsetCache& cache);

// True when describe_filter is not empty, or a station call or the skipping
// of duplicates is set.
bool filter_is_active(const QsoFilter& filter);

// "Solo 40m, 20m · FT8 · confermati LoTW · «dl*»", or "" without such
// restrictions (the period, station and duplicates are not described).
std::string describe_filter(const QsoFilter& filter);

// "Log completo", "Anno 2024", "Marzo – Maggio 2024", "Dal 05/03/2024", ...
std::string describe_period(const QsoFilter& filter);

// A date typed by the user: DDMMYYYY, day/month/year (two-digit years:
// below 45 are 20xx, else 19xx) or year-month-day; none when it is no date.
std::optional<Date> parse_user_date(std::string_view text);

MonthCounts count_qsos_per_month(const Log& log, bool local_time);

// The indices i in [first, end) whose bit i % 16 is set in months.
std::vector<unsigned> set_bit_indices(const QsoFilter& filter, unsigned first, unsigned end);
bool month_selected(const QsoFilter& filter, unsigned month_index);

// Whether the whole text matches the pattern; '*' stands for any run of
// characters (none included), every other byte for itself; a '*' never
// ends its run inside a multi-byte character. Iterative: only the last '*'
// is ever retried, so the time is at most pattern length x text length.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace vel
