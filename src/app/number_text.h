// Numbers as the window shows and reads them: one decimal at most, written
// with a decimal comma; typed numbers take a comma or a point. Locale-free:
// the same text in any locale. A typed NaN never reads, so no NaN can reach
// the settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The value rounded to one decimal (halves away from zero, in 32-bit
// arithmetic), in plain notation with the fewest digits that read back the
// same, "," for the point: 12 -> "12", 12.25 -> "12,3", 49.95 -> "50".
// Negative zero is written "0"; infinities "inf" / "-inf".
std::string format_decimal_comma(float value);

// The formatter handed to number fields: narrows to 32 bits first.
std::string format_decimal_comma_f32(double value);

// Reads the whole text as a number after turning every "," into ".": an
// optional sign ("+" or "-"), digits with an optional fraction and exponent,
// or inf / infinity. None when it does not read: white space anywhere, any
// other character, an empty text, and every NaN ("nan" included). A zero
// reads as +0 ("-0" and "-1e-400" too).
std::optional<double> parse_decimal_comma(std::string_view text);

// The same after removing white space at both ends.
std::optional<double> parse_decimal_comma_trimmed(std::string_view text);

// The value brought into [lo, hi] and narrowed to 32 bits; a NaN gives
// `fallback` (itself brought into the range), so no NaN ever gets through.
// A zero comes out as +0.
float clamp_to_range(double value, float lo, float hi, float fallback);

}  // namespace vel
