/*
 * Turns one QSO and one resolved column into the content of a table cell. cell_text chooses the
 * rule by column kind and hands over to small helpers for frequencies, confirmations and further
 * fields. Dates and times first get one offset per QSO from qso_local_offset, are moved by it, and
 * are then rendered by format_date or format_time in the style from the settings. A date, time or
 * frequency that cannot be read is shown as the raw text of the log. The LocalOffsetCache handed
 * in is the only state carried from one cell to the next.
 */
#include "log/cells.h"

#include <charconv>

#include "log/bands.h"
#include "log/log.h"
#include "util/unicode.h"

namespace vel {

const std::array<std::string_view, 12> kMonthNames = {
    "Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
    "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre",
};
const std::array<std::string_view, 12> kMonthAbbreviations = {
    "Gen", "Feb", "Mar", "Apr", "Mag", "Giu", "Lug", "Ago", "Set", "Ott", "Nov", "Dic",
};

// Indices count from 0 here, while Date.month counts from 1, so a caller holding a Date must
// subtract 1 first. The bounds-checked at() throws std::out_of_range for 12 or more.
std::vector<std::string> month_abbreviations(std::span<const unsigned> months) {
    std::vector<std::string> out;
    out.reserve(months.size());
    for (unsigned m : months) out.emplace_back(kMonthAbbreviations.at(m));
    return out;
}

namespace {
// Appends v in decimal with at least width digits (zeros in front); a
// negative value gets its '-' before the zeros.
void append_padded(std::string& out, int64_t v, int width) {
    // An int64_t has at most 19 digits, so 32 bytes always suffice and the error code of to_chars
    // needs no test.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    // The sign is not counted in the width: -5 with width 2 becomes "-05", three characters.
    int digits = int(r.ptr - buf);
    if (v < 0) out.push_back('-');
    for (int i = digits; i < width; ++i) out.push_back('0');
    out.append(buf, r.ptr);
}
}  // namespace

std::string format_date(const Date& date, DateStyle style) {
    std::string out;
    const int64_t y = date.year;
    switch (style) {
        case DateStyle::Italian:
        case DateStyle::Short:
            append_padded(out, date.day, 2);
            out.push_back('/');
            append_padded(out, date.month, 2);
            out.push_back('/');
            if (style == DateStyle::Italian) {
                append_padded(out, y, 4);
            } else {
                // The last two digits of the year, like strftime's %y.
                int64_t yy = y % 100;
                // The C++ remainder takes the sign of the year: year -1 gives -1, which becomes 99
                // here and prints without a minus sign.
                if (yy < 0) yy += 100;
                append_padded(out, yy, 2);
            }
            break;
        case DateStyle::Iso:
            append_padded(out, y, 4);
            out.push_back('-');
            append_padded(out, date.month, 2);
            out.push_back('-');
            append_padded(out, date.day, 2);
            break;
        case DateStyle::Words:
            append_padded(out, date.day, 1);
            out.push_back(' ');
            // The range test guards the array index; a month outside 1 to 12 prints "?" instead of
            // reading past the table.
            out.append(date.month >= 1 && date.month <= 12 ? kMonthAbbreviations[date.month - 1] : "?");
            out.push_back(' ');
            append_padded(out, y, 1);
            break;
    }
    return out;
}

std::string format_time(uint32_t seconds, TimeStyle style) {
    std::string out;
    // For example 32,707 seconds give h = 9, m = 545 % 60 = 5 and s = 7. The hour is not wrapped,
    // so the caller must keep seconds below 86,400.
    const uint32_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    append_padded(out, h, 2);
    if (style != TimeStyle::Plain) out.push_back(':');
    append_padded(out, m, 2);
    if (style == TimeStyle::Seconds) {
        out.push_back(':');
        append_padded(out, s, 2);
    }
    return out;
}

int64_t qso_local_offset(const Qso& qso, bool local, LocalOffsetCache& cache) {
    if (!local || !qso.date || !qso.has_time) return 0;
    // The offset is looked up at the start of the QSO, and the end time uses it too. Date, start
    // and end thus stay consistent even when the clocks change during the contact.
    return cache.offset_at(to_epoch_seconds(DateTime{*qso.date, qso.time_on}));
}

namespace {
// The date and time of day moved by off seconds (less than a day either way).
DateTime shift(const Date& date, uint32_t seconds, int64_t off) {
    // Without an offset the date is returned as it came, with no trip through the day count.
    if (off == 0) return DateTime{date, seconds};
    int64_t t = int64_t(seconds) + off;
    int64_t days = days_from_civil(date);
    // 23:30 is 84,600; with an offset of 7,200 it becomes 91,800, so one day is taken off and
    // added to the date, leaving 5,400, or 01:30 of the next day.
    while (t >= 86400) {
        t -= 86400;
        ++days;
    }
    while (t < 0) {
        t += 86400;
        --days;
    }
    return DateTime{civil_from_days(days), uint32_t(t)};
}

uint32_t shift_time(uint32_t seconds, int64_t off) {
    // The remainder can be negative, hence the correction below: 00:30 with an offset of -3,600
    // gives -1,800, then 84,600, or 23:30. The change of day is dropped because time cells show no
    // date.
    int64_t t = (int64_t(seconds) + off) % 86400;
    if (t < 0) t += 86400;
    return uint32_t(t);
}

// Accepts a decimal comma as well as a point, so "14,074" prints as 14.074. The replacement is
// made on a copy, so text that does not parse comes back with its own commas.
std::string freq_text(std::string_view value) {
    std::string v(value);
    for (char& c : v)
        if (c == ',') c = '.';
    auto mhz = parse_frequency_mhz(v);
    if (!mhz) return std::string(value);
    // Fixed notation writes out every integer digit, up to 309 for a double, so the buffer is far
    // longer than a usual frequency needs.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, *mhz, std::chars_format::fixed, 3);
    if (r.ec != std::errc()) return std::string(value);
    return std::string(buf, r.ptr);
}

// A number with a decimal point and no exponent loses its trailing zeros
// and then its trailing point (100.0 -> 100, 1.50 -> 1.5); anything else is
// kept, since 1.0e10 without its zero would be another value.
std::string extra_text(std::string_view v) {
    // Without a decimal point the zeros count: stripping "100" would leave "1". The number test
    // keeps ordinary text that merely contains a point and ends in a zero.
    if (v.find('.') == std::string_view::npos || v.find_first_of("eE") != std::string_view::npos ||
        !parse_frequency_mhz(v))
        return std::string(v);
    while (!v.empty() && v.back() == '0') v.remove_suffix(1);
    while (!v.empty() && v.back() == '.') v.remove_suffix(1);
    return std::string(v);
}

CellValue confirmation_cell(const ResolvedColumn& col, const Qso& qso, const Settings& settings) {
    std::string_view flag = qso.value(col.field);
    // Letter shows the flag itself in capitals, whatever it means, so it is handled before the
    // flag is reduced to confirmed or not. Its case in the switch below only completes the list.
    if (col.confirm == ConfirmStyle::Letter) return CellValue::make_text(unicode_upper(flag));
    const bool confirmed = is_confirmed_value(flag);
    switch (col.confirm) {
        case ConfirmStyle::Tick:
            return confirmed ? CellValue::tick_mark() : CellValue::make_text({});
        case ConfirmStyle::YesNo:
            return CellValue::make_text(confirmed ? "S\xC3\xAC" : "No");
        case ConfirmStyle::Date: {
            if (!confirmed) return CellValue::make_text({});
            if (auto d = parse_qso_date(qso.value(col.paired_field)))
                return CellValue::make_text(format_date(*d, settings.date_style));
            // Confirmed, but the paired date is absent or unreadable: a tick still tells the
            // reader that the confirmation exists.
            return CellValue::tick_mark();
        }
        case ConfirmStyle::Letter: break;
    }
    return CellValue::make_text({});
}
}  // namespace

CellValue cell_text(const ResolvedColumn& column, const Qso& qso, uint64_t row, const Settings& settings) {
    // This cache lives for a single cell, so a caller that fills a whole table gains by using the
    // overload with its own cache.
    LocalOffsetCache cache;
    return cell_text(column, qso, row, settings, cache);
}

CellValue cell_text(const ResolvedColumn& column, const Qso& qso, uint64_t row, const Settings& settings,
                    LocalOffsetCache& cache) {
    switch (column.kind) {
        case ColumnKind::Number: {
            // The largest uint64_t has 20 digits, so 24 bytes are enough.
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, row);
            return CellValue::make_text(std::string(buf, r.ptr));
        }
        case ColumnKind::Date: {
            if (!qso.date) return CellValue::make_text(std::string(qso.value(fid::QSO_DATE)));
            const int64_t off = qso_local_offset(qso, settings.local_time, cache);
            // A dated QSO without a start time gets offset 0, so its date is never moved.
            return CellValue::make_text(format_date(shift(*qso.date, qso.time_on, off).date, settings.date_style));
        }
        case ColumnKind::TimeOn: {
            // Without a date there is no day for which to find the local offset, so the log's own
            // text is shown and time_style does not apply.
            if (!qso.date || !qso.has_time) return CellValue::make_text(std::string(qso.value(fid::TIME_ON)));
            const int64_t off = qso_local_offset(qso, settings.local_time, cache);
            return CellValue::make_text(format_time(shift_time(qso.time_on, off), settings.time_style));
        }
        case ColumnKind::TimeOff: {
            std::string_view raw = qso.value(fid::TIME_OFF);
            auto t = parse_qso_time(raw);
            // Unlike the start time, the end time is parsed here for each cell. Once parsed it is
            // formatted even for an undated QSO, then with offset 0.
            if (!t) return CellValue::make_text(std::string(raw));
            const int64_t off = qso_local_offset(qso, settings.local_time, cache);
            return CellValue::make_text(format_time(shift_time(*t, off), settings.time_style));
        }
        case ColumnKind::Call: return CellValue::make_text(unicode_upper(qso.value(fid::CALL)));
        case ColumnKind::Band: return CellValue::make_text(qso_band(qso));
        case ColumnKind::Mode: return CellValue::make_text(qso_mode(qso));
        case ColumnKind::Freq: return CellValue::make_text(freq_text(qso.value(fid::FREQ)));
        case ColumnKind::Field: return CellValue::make_text(std::string(qso.value(column.field)));
        case ColumnKind::FieldIntl: {
            std::string_view intl = qso.value(column.paired_field);
            return CellValue::make_text(std::string(intl.empty() ? qso.value(column.field) : intl));
        }
        case ColumnKind::Confirmation: return confirmation_cell(column, qso, settings);
        case ColumnKind::Extra:
            // The id is absent when the log's dictionary does not hold the column key as a field
            // name; the cell is then empty.
            if (!column.field_id) return CellValue::make_text({});
            return CellValue::make_text(extra_text(qso.value(*column.field_id)));
        case ColumnKind::Blank: return CellValue::make_text({});
    }
    return CellValue::make_text({});
}

}  // namespace vel
