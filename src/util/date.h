// Calendar dates and times of day, and the local time zone's offset.
// Years are signed 32-bit: far beyond what std::chrono::year holds.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace vel {

struct Date {
    int32_t year = 1970;
    uint8_t month = 1;  // 1 to 12
    uint8_t day = 1;    // 1 to days_in_month
    auto operator<=>(const Date&) const = default;
};

// A date with a time of day at whole seconds.
struct DateTime {
    Date date;
    uint32_t seconds = 0;  // since midnight, 0 to 86,399
    uint32_t hour() const { return seconds / 3600; }
    uint32_t minute() const { return seconds / 60 % 60; }
    uint32_t second() const { return seconds % 60; }
    auto operator<=>(const DateTime&) const = default;
};

constexpr bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
uint8_t days_in_month(int64_t year, unsigned month);
bool is_valid_date(int64_t year, unsigned month, unsigned day);
std::optional<Date> make_date(int64_t year, unsigned month, unsigned day);

// Days since 1970-01-01 (proleptic Gregorian calendar), and back.
int64_t days_from_civil(const Date& d);
Date civil_from_days(int64_t days);

// 0 = Monday ... 6 = Sunday.
unsigned weekday(const Date& d);

// Seconds since 1970-01-01 00:00:00 for a date-time taken as UTC, and back.
int64_t to_epoch_seconds(const DateTime& dt);
DateTime from_epoch_seconds(int64_t t);

// The local time zone's offset from UTC, in seconds, in force at the UTC
// instant t (daylight saving included). Reads the zone set by TZ / tzset.
int64_t local_offset_at(int64_t utc_epoch_seconds);

// The UTC date-time moved to local time by local_offset_at.
DateTime utc_to_local(const DateTime& utc);

// Today's date in the local time zone.
Date today_local();

// Remembers offsets per hour of UTC time, so a caller converting many QSOs
// asks the C library (which takes a global lock) about once per distinct hour.
// Not thread-safe: keep one per thread or per job.
class LocalOffsetCache {
public:
    int64_t offset_at(int64_t utc_epoch_seconds);
    DateTime to_local(const DateTime& utc);

private:
    static constexpr int kSlots = 256;
    struct Slot {
        int64_t hour = INT64_MIN;
        int64_t offset = 0;
    };
    Slot slots_[kSlots];
};

}  // namespace vel
