// The loaded log: loading one ADIF file (with the recognition of LoTW and
// eQSL downloads), the QSO_DATE and TIME_ON parsers, and the analysis that
// orders the QSOs and derives counts, band, mode and station lists and the
// duplicate marks. A Log is not changed once built; share it as
// std::shared_ptr<const Log>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/qso.h"
#include "util/date.h"
#include "util/expected.h"

namespace vel {

enum class LogOrigin : uint8_t { Ordinary = 0, Lotw = 1, Eqsl = 2 };

// A distinct text with its number of QSOs.
struct TextCount {
    std::string text;
    uint64_t count = 0;
    friend bool operator==(const TextCount&, const TextCount&) = default;
};

struct Log {
    FieldDictionary dictionary;
    std::vector<Qso> qsos;              // dated by date and TIME_ON, undated last
    std::vector<std::string> sources;   // one name per file loaded or merged
    std::vector<uint32_t> fill_counts;  // per FieldId: QSOs holding the field
    std::vector<TextCount> station_calls;  // upper case, by count then text
    std::vector<TextCount> bands;          // in band order, unknown ones after
    std::vector<TextCount> modes;          // by count then text
    uint64_t repaired_values = 0;
    uint64_t undated = 0;
    uint64_t duplicates = 0;
    LogOrigin origin = LogOrigin::Ordinary;
};

// The message of a file without any QSO.
inline constexpr std::string_view kNoQsoMessage = "Dentro non c'\xC3\xA8 nessun collegamento in formato ADIF.";

// The whole bytes of one ADIF file as a Log; name is the file's name as it
// goes into sources. Fails only when no record holds a CALL.
Expected<Log> load_adif_log(std::string_view name, std::string_view bytes);

// QSO_DATE: the first 8 digits as YYYYMMDD, when a valid date.
std::optional<Date> parse_qso_date(std::string_view text);
// TIME_ON: HHMM or HHMMSS (3 or 5 digits get a leading 0), in seconds.
std::optional<uint32_t> parse_qso_time(std::string_view text);
// The ASCII digits of a text, in order.
std::string digits_only(std::string_view text);

// Derives the order of qsos, the duplicate flags, undated, fill_counts,
// duplicates, station_calls, bands and modes from the dictionary and the
// QSOs. Leaves sources, repaired_values and origin alone.
void analyse_log(Log& log);

}  // namespace vel
