/*
 * Converts calendar dates to day counts from 1970-01-01 and back, and moves UTC date-times to
 * local time with the C library's offset. Date-times pass through epoch seconds: to_epoch_seconds,
 * plus an offset, then from_epoch_seconds. The day arithmetic checks no ranges, so a date of
 * unknown origin should go through make_date first.
 */
#include "util/date.h"

#include <ctime>

namespace vel {

uint8_t days_in_month(int64_t year, unsigned month) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && is_leap_year(year)) return 29;
    return kDays[month - 1];
}

bool is_valid_date(int64_t year, unsigned month, unsigned day) {
    // The year bounds are those of int32_t, so the casts in make_date lose nothing.
    return year >= INT32_MIN && year <= INT32_MAX && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, month);
}

std::optional<Date> make_date(int64_t year, unsigned month, unsigned day) {
    if (!is_valid_date(year, month, day)) return std::nullopt;
    return Date{int32_t(year), uint8_t(month), uint8_t(day)};
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t days_from_civil(const Date& d) {
    // January and February count as the end of the year before, which puts the leap day last.
    int64_t y = int64_t(d.year) - (d.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives
    // era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = d.month;
    // Months count from March: 1 February is month 11, day (153 * 11 + 2) / 5 = 337.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps day 146096, a leap day,
    // in year 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return Date{int32_t(y + (m <= 2 ? 1 : 0)), uint8_t(m), uint8_t(d)};
}

unsigned weekday(const Date& d) {
    int64_t z = days_from_civil(d);  // 1970-01-01 was a Thursday
    // Day 0 gives 3, Thursday; day -4 gives -1, corrected below to 6, Sunday.
    int64_t w = (z + 3) % 7;
    if (w < 0) w += 7;
    return unsigned(w);
}

int64_t to_epoch_seconds(const DateTime& dt) { return days_from_civil(dt.date) * 86400 + dt.seconds; }

DateTime from_epoch_seconds(int64_t t) {
    int64_t days = t / 86400;
    int64_t rem = t % 86400;
    // t = -1 leaves day 0 and rem -1, which becomes second 86399 of day -1.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    return DateTime{civil_from_days(days), uint32_t(rem)};
}

int64_t local_offset_at(int64_t utc_epoch_seconds) {
    std::time_t t = static_cast<std::time_t>(utc_epoch_seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

DateTime utc_to_local(const DateTime& utc) {
    int64_t t = to_epoch_seconds(utc);
    return from_epoch_seconds(t + local_offset_at(t));
}

Date today_local() {
    std::time_t now = std::time(nullptr);
    return utc_to_local(from_epoch_seconds(int64_t(now))).date;
}

int64_t LocalOffsetCache::offset_at(int64_t t) {
    int64_t hour = t >= 0 ? t / 3600 : (t - 3599) / 3600;
    // Hours 256 apart share a slot, and the newer one replaces the older.
    Slot& s = slots_[uint64_t(hour) % kSlots];
    if (s.hour == hour) return s.offset;
    int64_t start = hour * 3600;
    // One offset may stand for the hour only when its first and last seconds agree.
    int64_t a = local_offset_at(start);
    int64_t b = local_offset_at(start + 3599);
    if (a != b) return local_offset_at(t);  // a change of offset inside this hour
    s.hour = hour;
    s.offset = a;
    return a;
}

DateTime LocalOffsetCache::to_local(const DateTime& utc) {
    int64_t t = to_epoch_seconds(utc);
    return from_epoch_seconds(t + offset_at(t));
}

}  // namespace vel
