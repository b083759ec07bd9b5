/*
 * Turns the raw band, frequency, mode and submode texts of a QSO into normalised names. An
 * explicit band wins and is only lowered; otherwise the frequency text goes through comma
 * replacement, parse_frequency_mhz and band_of_frequency, and a failure on that path ends in an
 * empty text. Modes are raised to upper case and may be replaced by their submode, which gives the
 * form mode_group expects. The only shared state is the constant band table, whose row order
 * doubles as the band order.
 */
#include "log/bands.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vel {

const std::array<BandRow, kBandCount> kBandTable = {{
    {"2190m", 0.1357, 0.1378},
    {"630m", 0.472, 0.479},
    {"560m", 0.501, 0.504},
    {"160m", 1.8, 2.0},
    {"80m", 3.5, 4.0},
    {"60m", 5.06, 5.45},
    {"40m", 7.0, 7.3},
    {"30m", 10.1, 10.15},
    {"20m", 14.0, 14.35},
    {"17m", 18.068, 18.168},
    {"15m", 21.0, 21.45},
    {"12m", 24.89, 24.99},
    {"11m", 26.9, 27.5},
    {"10m", 28.0, 29.7},
    {"8m", 40.0, 45.0},
    {"6m", 50.0, 54.0},
    {"5m", 54.000001, 69.9},
    {"4m", 70.0, 71.0},
    {"2m", 144.0, 148.0},
    {"1.25m", 222.0, 225.0},
    {"70cm", 420.0, 450.0},
    {"33cm", 902.0, 928.0},
    {"23cm", 1240.0, 1300.0},
    {"13cm", 2300.0, 2450.0},
    {"9cm", 3300.0, 3500.0},
    {"6cm", 5650.0, 5925.0},
    {"3cm", 10000.0, 10500.0},
    {"1.25cm", 24000.0, 24250.0},
    {"6mm", 47000.0, 47200.0},
    {"4mm", 75500.0, 81000.0},
    {"2.5mm", 119980.0, 123000.0},
    {"2mm", 134000.0, 149000.0},
    {"1mm", 241000.0, 250000.0},
}};

// The not-found result is one past the last row, so test for it before indexing kBandTable.
size_t band_index(std::string_view band) {
    for (size_t i = 0; i < kBandCount; ++i)
        if (kBandTable[i].name == band) return i;
    return kBandCount;
}

// The first matching row wins. NaN fails both comparisons and infinity exceeds every upper limit,
// so both give the empty text, as do gaps between bands.
std::string_view band_of_frequency(double mhz) {
    for (const BandRow& row : kBandTable)
        if (row.low_mhz <= mhz && mhz <= row.high_mhz) return row.name;
    return {};
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a number already
// checked against the grammar (without sign), for values from_chars cannot
// represent: positive means too large, otherwise too small.
int64_t decimal_magnitude(std::string_view s) {
    int64_t position = 0;  // of the first significant digit, 0 = units
    bool found = false, after_point = false;
    int64_t int_digits = 0, frac_zeros = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        char c = s[i];
        if (c == '.') {
            after_point = true;
        } else if (!after_point) {
            // Leading zeros are skipped, so 007 counts as one digit; zeros after the first
            // significant digit do count.
            if (found || c != '0') {
                found = true;
                ++int_digits;
            }
        } else if (!found) {
            if (c == '0') {
                ++frac_zeros;
            } else {
                found = true;
            }
        }
    }
    if (!found) return INT64_MIN / 2;  // zero
    // 123 has three integer digits and gives 2; 0.004 has two zeros after the point and gives -3.
    position = int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1);
    int64_t exponent = 0;
    if (i < s.size()) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        for (; i < s.size(); ++i) {
            // Digits are dropped once the exponent reaches 1000000000, so a very long exponent
            // cannot overflow int64_t while its sign still decides the result.
            if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (neg) exponent = -exponent;
    }
    return position + exponent;
}

}  // namespace

std::optional<double> parse_frequency_mhz(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string_view rest = s.substr(i);
    // The words: inf, infinity, nan (any case). They match no band.
    for (std::string_view word : {std::string_view("inf"), std::string_view("infinity"), std::string_view("nan")}) {
        if (rest.size() != word.size()) continue;
        bool same = true;
        for (size_t k = 0; k < word.size(); ++k) {
            char c = rest[k];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != word[k]) same = false;
        }
        if (same) {
            // The sign is ignored for nan.
            if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
    }
    // Digits with at most one point, at least one digit in all.
    size_t j = 0, digits = 0;
    bool point = false;
    // A second point stops the scan here, and the full-length check further down then rejects the
    // text.
    while (j < rest.size()) {
        if (is_digit(rest[j])) {
            ++digits;
        } else if (rest[j] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++j;
    }
    // Rejects the empty text, a lone sign and a lone point; 5. and .5 both pass.
    if (digits == 0) return std::nullopt;
    if (j < rest.size() && (rest[j] == 'e' || rest[j] == 'E')) {
        ++j;
        if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
        size_t exp_digits = 0;
        while (j < rest.size() && is_digit(rest[j])) {
            ++j;
            ++exp_digits;
        }
        // An exponent mark needs digits after it, so 5e and 5e+ are rejected.
        if (exp_digits == 0) return std::nullopt;
    }
    if (j != rest.size()) return std::nullopt;
    // The grammar is checked; std::from_chars (which does not depend on the
    // locale) does the conversion of the unsigned part.
    double value = 0;
    // The sign was removed beforehand because from_chars does not accept a leading plus.
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (ptr != rest.data() + rest.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched when out of range, so the result is chosen here: 1e400
        // has magnitude 400 and becomes infinity, 1e-400 becomes 0.
        value = decimal_magnitude(rest) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string qso_band(const Qso& qso) { return band_from_values(qso.value(fid::BAND), qso.value(fid::FREQ)); }

std::string qso_mode(const Qso& qso) { return mode_from_values(qso.value(fid::MODE), qso.value(fid::SUBMODE)); }

// A non-empty band is returned even when the table does not hold it, and the frequency is then not
// consulted.
std::string band_from_values(std::string_view band, std::string_view freq) {
    if (!band.empty()) {
        std::string out(band);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    if (freq.empty()) return {};
    char buffer[64];
    std::string heap;
    char* p = buffer;
    // The text is copied because commas are replaced in place; only one longer than 64 characters
    // needs the heap string, which must outlive p.
    if (freq.size() > sizeof buffer) {
        heap.assign(freq);
        p = heap.data();
    } else {
        std::copy(freq.begin(), freq.end(), buffer);
    }
    // 14,074 becomes 14.074 and gives 20m, while 1,234.5 ends up with two points and gives no
    // band.
    for (size_t i = 0; i < freq.size(); ++i)
        if (p[i] == ',') p[i] = '.';
    std::optional<double> mhz = parse_frequency_mhz(std::string_view(p, freq.size()));
    if (!mhz) return {};
    return std::string(band_of_frequency(*mhz));
}

std::string mode_from_values(std::string_view mode, std::string_view sub) {
    std::string m(mode);
    for (char& c : m)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // For these five modes the submode is ignored: SSB with USB stays SSB, but MFSK with FT4
    // becomes FT4. An empty mode also yields to the submode.
    if (!sub.empty() && m != "CW" && m != "AM" && m != "FM" && m != "RTTY" && m != "SSB") {
        std::string out(sub);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    }
    // Reached only when the mode itself is kept; a submode of USB was returned unfolded above, so
    // mode_group can still meet it.
    if (m == "USB" || m == "LSB") return "SSB";
    return m;
}

// Expects upper case, as mode_from_values returns it: cw in lower case, like an empty or unlisted
// mode, falls into Other.
ModeGroup mode_group(std::string_view mode) {
    if (mode == "CW") return ModeGroup::Cw;
    static constexpr std::string_view kVoice[] = {"AM",    "FM",   "SSB",   "USB",   "LSB",
                                                  "DMR",   "C4FM", "PHONE", "DSTAR", "DIGITALVOICE"};
    for (std::string_view v : kVoice)
        if (mode == v) return ModeGroup::Voice;
    return ModeGroup::Other;
}

}  // namespace vel
