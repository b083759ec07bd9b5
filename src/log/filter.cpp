/*
 * Tests single QSOs against a print selection, puts the selection into Italian words and counts
 * QSOs per month. The period test and the monthly counts both take their dates from qso_date_in,
 * so they agree on the month of a QSO near midnight. parse_user_date reads the typed ends of a
 * range for the test and for describe_period alike, so the text names the limits applied. No state
 * is kept between calls except in the LocalOffsetCache a caller passes in.
 */
#include "log/filter.h"

#include <algorithm>
#include <charconv>

#include "log/bands.h"
#include "log/cells.h"
#include "util/unicode.h"

namespace vel {

namespace {
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The date of a dated QSO in the chosen time base.
Date qso_date_in(const Qso& qso, bool local_time, LocalOffsetCache& cache) {
    // The caller must have checked qso.date, which is dereferenced below without a test.
    const int64_t off = qso_local_offset(qso, local_time, cache);
    if (off == 0) return *qso.date;
    // Seconds from the start of the QSO's own day: 23:30 is 84600, and an offset of 7200 gives
    // 91800, one day on.
    int64_t t = int64_t(qso.time_on) + off;
    int64_t days = days_from_civil(*qso.date);
    if (t >= 86400) days += t / 86400;
    // Division truncates towards zero, so a negative time is rounded up to whole days: 00:30 with
    // an offset of -3600 gives t = -1800, and (1800 + 86399) / 86400 = 1 day back.
    if (t < 0) days -= (-t + 86399) / 86400;
    return civil_from_days(days);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string year_text(int64_t y) {
    char buf[24];
    // to_chars writes no terminator, so the string ends at r.ptr; 24 bytes hold even the longest
    // int64_t, 20 characters with its sign.
    auto r = std::to_chars(buf, buf + sizeof buf, y);
    return std::string(buf, r.ptr);
}
}  // namespace

// Bytes are compared until a mismatch, then the last '*' takes more text and the pattern after it
// starts again. With "A*C" on "ABCC", C fails on B, then fits the first C but leaves text over,
// then fits the last C. An earlier '*' needs no retry, since its shortest fit leaves the most text
// for the rest.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos;  // position of the last '*' seen
    size_t mark = 0;                       // where the text after that '*' is being tried
    while (true) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
            while (mark < text.size() && is_continuation(static_cast<unsigned char>(text[mark]))) ++mark;
            t = mark;
            continue;
        }
        // Both must end together. After a trailing '*' the pattern runs out first, and the retries
        // below move t to the end of the text, where this succeeds.
        if (t == text.size() && p == pattern.size()) return true;
        if (p < pattern.size() && t < text.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
            continue;
        }
        // Mismatch: let the last '*' take one more character.
        if (star == std::string_view::npos || mark >= text.size()) return false;
        ++mark;
        while (mark < text.size() && is_continuation(static_cast<unsigned char>(text[mark]))) ++mark;
        p = star + 1;
        t = mark;
    }
}

// Starts with a new cache on each call; a loop over many QSOs can share one through the other
// overload.
bool qso_matches_filter(const QsoFilter& filter, const Qso& qso, bool local_time) {
    LocalOffsetCache cache;
    return qso_matches_filter(filter, qso, local_time, cache);
}

bool qso_matches_filter(const QsoFilter& f, const Qso& qso, bool local_time, LocalOffsetCache& cache) {
    // 1. Period.
    if (f.period != PeriodKind::All) {
        // Must come before qso_date_in, which needs a date.
        if (!qso.date) return false;
        const Date d = qso_date_in(qso, local_time, cache);
        switch (f.period) {
            case PeriodKind::All: break;
            case PeriodKind::Year:
                if (d.year != f.year) return false;
                break;
            case PeriodKind::Months:
                // Months count from 1 and bits from 0: March tests bit 2, value 4. With no bit set
                // no QSO passes.
                if (d.year != f.year || !(f.months & (1u << (d.month - 1)))) return false;
                break;
            case PeriodKind::Range: {
                // Both ends are inclusive, and an end that cannot be read sets no limit. If the
                // first day is after the last, no QSO passes.
                if (auto from = parse_user_date(f.from_text); from && d < *from) return false;
                if (auto to = parse_user_date(f.to_text); to && d > *to) return false;
                break;
            }
        }
    }
    // 2. Duplicates.
    if (f.skip_duplicates && qso.duplicate) return false;
    // 3. Station call sign, ASCII letters without case.
    if (!f.station_call.empty() && !ascii_iequals(qso.value(fid::STATION_CALLSIGN), f.station_call)) return false;
    // 4. Confirmation.
    switch (f.confirm) {
        case ConfirmFilter::All: break;
        case ConfirmFilter::Confirmed:
            if (!is_lotw_confirmed(qso) && !is_eqsl_confirmed(qso) && !is_paper_qsl_received(qso)) return false;
            break;
        case ConfirmFilter::Lotw:
            if (!is_lotw_confirmed(qso)) return false;
            break;
        case ConfirmFilter::Eqsl:
            if (!is_eqsl_confirmed(qso)) return false;
            break;
        case ConfirmFilter::Paper:
            if (!is_paper_qsl_received(qso)) return false;
            break;
        case ConfirmFilter::Unconfirmed:
            // The exact opposite of Confirmed, so a QSO passes one of the two and not the other.
            if (is_lotw_confirmed(qso) || is_eqsl_confirmed(qso) || is_paper_qsl_received(qso)) return false;
            break;
    }
    // 5, 6. Bands and modes.
    if (!f.bands.empty() && !f.bands.contains(qso_band(qso))) return false;
    if (!f.modes.empty() && !f.modes.contains(qso_mode(qso))) return false;
    // 7. Search.
    std::string_view trimmed = trim_white(f.search);
    if (trimmed.empty()) return true;
    // Upper-casing both sides makes the search ignore case beyond ASCII too.
    const std::string s = unicode_upper(trimmed);
    const std::string call = unicode_upper(qso.value(fid::CALL));
    // A '*' turns the search into a pattern for the whole call sign, and name and country are not
    // tried: "DL*" needs the call to start with DL, while "DL" may stand anywhere in the three
    // fields.
    if (s.find('*') != std::string::npos) return wildcard_match(s, call);
    if (contains(call, s)) return true;
    if (contains(unicode_upper(qso.value(fid::NAME)), s)) return true;
    return contains(unicode_upper(qso.value(fid::COUNTRY)), s);
}

std::string describe_filter(const QsoFilter& f) {
    std::vector<std::string> parts;
    auto join = [](const std::vector<std::string_view>& items, std::string_view sep) {
        std::string out;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += sep;
            out += items[i];
        }
        return out;
    };
    if (!f.bands.empty()) {
        std::vector<std::string_view> bands(f.bands.begin(), f.bands.end());
        // The set yields text order, with "20m" before "40m", so the bands are sorted again by
        // band_index; those of equal index keep their text order.
        std::stable_sort(bands.begin(), bands.end(),
                         [](std::string_view a, std::string_view b) { return band_index(a) < band_index(b); });
        parts.push_back(join(bands, ", "));
    }
    if (!f.modes.empty()) parts.push_back(join({f.modes.begin(), f.modes.end()}, ", "));
    switch (f.confirm) {
        case ConfirmFilter::All: break;
        case ConfirmFilter::Confirmed: parts.emplace_back("confermati"); break;
        case ConfirmFilter::Lotw: parts.emplace_back("confermati LoTW"); break;
        case ConfirmFilter::Eqsl: parts.emplace_back("confermati eQSL"); break;
        case ConfirmFilter::Paper: parts.emplace_back("QSL cartacea ricevuta"); break;
        case ConfirmFilter::Unconfirmed: parts.emplace_back("da confermare"); break;
    }
    std::string_view search = trim_white(f.search);
    if (!search.empty()) parts.push_back("\xC2\xAB" + std::string(search) + "\xC2\xBB");
    // filter_is_active relies on this empty result, so "Solo " must not be returned alone.
    if (parts.empty()) return {};
    std::string out = "Solo ";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " \xC2\xB7 ";
        out += parts[i];
    }
    return out;
}

// The period does not count: a filter that only sets a period is inactive.
bool filter_is_active(const QsoFilter& f) {
    return !describe_filter(f).empty() || !f.station_call.empty() || f.skip_duplicates;
}

std::vector<unsigned> set_bit_indices(const QsoFilter& f, unsigned first, unsigned end) {
    std::vector<unsigned> out;
    for (unsigned i = first; i < end; ++i)
        if (f.months & (1u << (i % 16))) out.push_back(i);
    return out;
}

bool month_selected(const QsoFilter& f, unsigned month_index) {
    // The modulo keeps the shift in range for large indices; index 16 reads bit 0 again.
    return (f.months & (1u << (month_index % 16))) != 0;
}

std::string describe_period(const QsoFilter& f) {
    static constexpr std::string_view kDash = " \xE2\x80\x93 ";
    switch (f.period) {
        case PeriodKind::All: return "Log completo";
        case PeriodKind::Year: return "Anno " + year_text(f.year);
        case PeriodKind::Months: {
            const std::vector<unsigned> months = set_bit_indices(f, 0, 12);
            const std::string year = year_text(f.year);
            if (months.empty()) return "Nessun mese del " + year;
            if (months.size() == 1) return std::string(kMonthNames[months[0]]) + " " + year;
            // The indices are ascending and distinct, so the span equals the count only without
            // gaps: 2, 3, 4 gives 3 and 3, but 2, 4 gives 3 and 2 and is listed month by month.
            if (months.back() - months.front() + 1 == months.size())
                return std::string(kMonthNames[months.front()]) + std::string(kDash) +
                       std::string(kMonthNames[months.back()]) + " " + year;
            std::string out;
            for (const std::string& a : month_abbreviations(months)) {
                if (!out.empty()) out += ", ";
                out += a;
            }
            return out + " " + year;
        }
        case PeriodKind::Range: {
            auto from = parse_user_date(f.from_text);
            auto to = parse_user_date(f.to_text);
            if (!from && !to) return "Log completo";
            if (!from) return "Fino al " + format_date(*to, DateStyle::Italian);
            if (!to) return "Dal " + format_date(*from, DateStyle::Italian);
            std::string a = format_date(*from, DateStyle::Italian);
            std::string b = format_date(*to, DateStyle::Italian);
            // A range of one day is shown as a single date.
            if (a == b) return a;
            return a + std::string(kDash) + b;
        }
    }
    return {};
}

std::optional<Date> parse_user_date(std::string_view text) {
    std::vector<uint32_t> numbers;
    size_t i = 0;
    while (i < text.size()) {
        // Anything but a digit separates numbers, so "5.3.2024" and "5/3/2024" read alike.
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        uint32_t v = 0;
        auto r = std::from_chars(text.data() + i, text.data() + j, v);
        if (r.ec != std::errc()) break;  // too large for 32 bits: stop here
        numbers.push_back(v);
        i = j;
    }
    uint64_t day = 0, month = 0, year = 0;
    if (numbers.size() == 1) {
        // The length is checked on the text because the number loses a leading zero: "05032024"
        // becomes 5032024, which splits into day 5, month 3 and year 2024.
        if (trim_white(text).size() != 8) return std::nullopt;
        const uint32_t n = numbers[0];
        day = n / 1000000;
        month = n / 10000 % 100;
        year = n % 10000;
    } else if (numbers.size() == 3) {
        // A first number of 1000 or more is taken as the year. Otherwise the day leads, and a
        // short year is completed: 44 becomes 2044, 45 becomes 1945, and 100 or more stays as
        // typed.
        if (numbers[0] < 1000) {
            day = numbers[0];
            month = numbers[1];
            year = numbers[2];
            if (year < 45)
                year += 2000;
            else if (year < 100)
                year += 1900;
        } else {
            year = numbers[0];
            month = numbers[1];
            day = numbers[2];
        }
    } else {
        return std::nullopt;
    }
    // Only rough limits: 31 April gets past this line, so the length of the month is left to
    // make_date.
    if (year > 262142 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return make_date(int64_t(year), unsigned(month), unsigned(day));
}

MonthCounts count_qsos_per_month(const Log& log, bool local_time) {
    MonthCounts counts;
    LocalOffsetCache cache;
    for (const Qso& qso : log.qsos) {
        if (!qso.date) continue;
        const Date d = qso_date_in(qso, local_time, cache);
        // try_emplace leaves the counts of a year already present alone. In local time a QSO late
        // on 31 December may open the next year's entry.
        auto [it, added] = counts.try_emplace(d.year);
        if (added) it->second.fill(0);
        ++it->second[d.month - 1];
    }
    return counts;
}

}  // namespace vel
