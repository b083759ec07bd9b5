// Text measuring and fitting with the glyph tables of a FontSet: one glyph
// per character, no shaping or kerning, so every output places text alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_face.h"

namespace vel {

// The ellipsis appended to cut texts (U+2026).
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Width in points: size times the sum of the advances (lookup rule, bold
// face when bold). The empty text has width 0. No allocation.
float text_width(const FontSet& set, std::string_view text, float size, bool bold);

// Nothing when the text fits in max_width (+0.01 pt); otherwise the longest
// prefix that leaves room for "…", trailing white space removed, then "…".
std::optional<std::string> ellipsize_text(const FontSet& set, std::string_view text, float size,
                                          bool bold, float max_width);

// Greedy word wrap at white space into at most max_lines lines (0: no
// limit); the last allowed line takes the rest; too wide lines are cut with
// ellipsize_text. Always at least one line.
std::vector<std::string> wrap_text_lines(const FontSet& set, std::string_view text, float size,
                                         bool bold, float width, size_t max_lines);

// Appends the text to out, with '?' in place of every character that
// neither the chosen face nor the fallback face can draw (and of every
// character above U+FFFF).
void append_drawable_text(std::string_view text, const FontSet& set, bool bold, std::string& out);

// The same, as a new text.
std::string drawable_text(const FontSet& set, std::string_view text, bool bold);

}  // namespace vel
