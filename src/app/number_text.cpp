#include "app/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace vel {

std::string format_decimal_comma(float value) {
    float tenths = std::round(value * 10.0f);  // halves away from zero
    float rounded = tenths / 10.0f;
    if (rounded == 0.0f) rounded = 0.0f;  // no "-0"
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed);
    if (ec != std::errc()) {
        // A float in fixed notation needs at most 48 characters.
        std::abort();
    }
    std::string out(buf, end);
    for (char& c : out)
        if (c == '.') c = ',';
    return out;
}

std::string format_decimal_comma_f32(double value) { return format_decimal_comma(static_cast<float>(value)); }

std::optional<double> parse_decimal_comma(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == ',') c = '.';
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes "-" but not "+"; one leading "+" is a sign too.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+')) return std::nullopt;
    }
    if (first == last) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // A huge exponent: the nearest end of the doubles; a tiny one: zero.
        // from_chars leaves the value alone then, so read the sign again.
        bool negative = *first == '-';
        bool huge = false;
        {
            // The magnitude overflows when strtod-style reading says so; tell
            // overflow from underflow by the exponent's sign.
            std::string_view rest(first, static_cast<size_t>(last - first));
            size_t e = rest.find_first_of("eE");
            huge = e == std::string_view::npos || e + 1 >= rest.size() || rest[e + 1] != '-';
        }
        if (huge) return negative ? -HUGE_VAL : HUGE_VAL;
        return 0.0;
    }
    if (ec != std::errc()) return std::nullopt;
    if (std::isnan(value)) return std::nullopt;
    if (value == 0.0) return 0.0;  // "-0" is a plain zero
    return value;
}

std::optional<double> parse_decimal_comma_trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    size_t a = text.find_first_not_of(blanks);
    if (a == std::string_view::npos) return std::nullopt;
    size_t b = text.find_last_not_of(blanks);
    return parse_decimal_comma(text.substr(a, b - a + 1));
}

float clamp_to_range(double value, float lo, float hi, float fallback) {
    if (std::isnan(value)) value = std::isnan(fallback) ? lo : fallback;
    if (value < lo) return lo;
    if (value > hi) return hi;
    if (value == 0.0) return 0.0f;  // never a negative zero
    return static_cast<float>(value);
}

}  // namespace vel
