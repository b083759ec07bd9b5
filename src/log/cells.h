// Dates and the text of every printed cell: the one source of the cells of
// the preview, the PDF, the printout and the CSV table. Pure functions;
// safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/columns.h"
#include "log/qso.h"
#include "settings/settings.h"
#include "util/date.h"

namespace vel {

// The content of one cell: a text (possibly empty) or a tick mark, which
// each output renders in its own way.
struct CellValue {
    enum class Kind : uint8_t { Text, TickMark };
    Kind kind = Kind::Text;
    std::string text;  // empty for a tick mark

    static CellValue make_text(std::string t) { return {Kind::Text, std::move(t)}; }
    static CellValue tick_mark() { return {Kind::TickMark, {}}; }
    bool is_tick() const { return kind == Kind::TickMark; }
    friend bool operator==(const CellValue&, const CellValue&) = default;
};

// "Gennaio" ... "Dicembre", index 0 to 11.
extern const std::array<std::string_view, 12> kMonthNames;
// "Gen" ... "Dic", index 0 to 11.
extern const std::array<std::string_view, 12> kMonthAbbreviations;

// The abbreviations of the given month indices (each 0 to 11), in order.
std::vector<std::string> month_abbreviations(std::span<const unsigned> months);

// Italian 05/03/2024, Short 05/03/24, Iso 2024-03-05, Words 5 Mar 2024.
std::string format_date(const Date& date, DateStyle style);

// A time of day (seconds 0 to 86,399): Minutes 09:05, Seconds 09:05:07,
// Plain 0905.
std::string format_time(uint32_t seconds, TimeStyle style);

// The offset in seconds that moves this QSO to local time: 0 unless local
// is on and the QSO is dated and has a TIME_ON.
int64_t qso_local_offset(const Qso& qso, bool local, LocalOffsetCache& cache);

// The content of one cell. row is printed by Number columns (1 for the first
// printed row). The cache only saves time; pass one per thread.
CellValue cell_text(const ResolvedColumn& column, const Qso& qso, uint64_t row, const Settings& settings);
CellValue cell_text(const ResolvedColumn& column, const Qso& qso, uint64_t row, const Settings& settings,
                    LocalOffsetCache& cache);

}  // namespace vel
