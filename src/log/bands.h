// Bands and modes: the band table and band order, the normalised band and
// mode of a QSO, and the grouping of modes into CW, voice and other modes.
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/qso.h"

namespace vel {

struct BandRow {
    std::string_view name;  // lower case, e.g. "20m"
    double low_mhz;         // inclusive
    double high_mhz;        // inclusive
};

inline constexpr size_t kBandCount = 33;

// The 33 bands from 2190m to 1mm; the row number is the band order used by
// every list, sort and summary.
extern const std::array<BandRow, kBandCount> kBandTable;

// The row of the band name (compared byte for byte), or kBandCount (33) when
// the name is not in the table.
size_t band_index(std::string_view band);

// The band name whose limits hold the frequency in MHz, or the empty text.
std::string_view band_of_frequency(double mhz);

// A FREQ value read as a number of MHz: optional sign, digits with at most
// one decimal point, optional exponent; also inf, infinity and nan in any
// case. ',' is NOT accepted here (qso_band turns it into '.' first). None
// for anything else, white space included.
std::optional<double> parse_frequency_mhz(std::string_view text);

// The band of the QSO: its BAND value with A-Z lowered, else the band of its
// FREQ, else the empty text.
std::string qso_band(const Qso& qso);

// The normalised mode of the QSO (upper case), possibly empty.
std::string qso_mode(const Qso& qso);

// The same from the first BAND and FREQ values, and from the first MODE and
// SUBMODE values (empty when absent), for callers that already hold them.
std::string band_from_values(std::string_view band, std::string_view freq);
std::string mode_from_values(std::string_view mode, std::string_view submode);

enum class ModeGroup : uint8_t { Cw, Voice, Other };

// The group of a normalised mode text, compared exactly.
ModeGroup mode_group(std::string_view mode);

}  // namespace vel
