/*
 * Measures text by adding up glyph advances, and uses those sums to shorten, wrap or filter it for
 * drawing. Decoding goes through next_char, so measuring, cutting and filtering agree on where
 * characters begin and end. Sums are kept in em and scaled by the font size afterwards, except in
 * ellipsize_text, which scales each advance as it goes. wrap_text_lines builds its lines from such
 * sums and then passes each through ellipsize_text, so that pass alone decides what is cut.
 */
#include "fonts/text_measure.h"

#include "util/unicode.h"

namespace vel {

namespace {

// Decodes the character at s[i] and moves i past it; ASCII without a call.
inline char32_t next_char(std::string_view s, size_t& i) {
    // i must be below s.size(); the callers' loop conditions ensure it.
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    return next_utf8(s, i);
}

// Sum of the advances (em) of the text's characters in order, added onto
// `sum`: the same additions text_width makes, so a running sum carried
// across pieces gives the same float as measuring the joined text.
inline float add_advances(const FontSet& set, std::string_view s, bool bold, float sum) {
    for (size_t i = 0; i < s.size();) sum += glyph_advance(set, next_char(s, i), bold);
    return sum;
}

// In points, for the whole-text tests. The word-by-word test in wrap_text_lines goes without it,
// so a line accepted there also passes the final ellipsize_text uncut.
constexpr float kFitTolerance = 0.01f;

}  // namespace

float text_width(const FontSet& set, std::string_view text, float size, bool bold) {
    return add_advances(set, text, bold, 0.0f) * size;
}

std::optional<std::string> ellipsize_text(const FontSet& set, std::string_view text, float size,
                                          bool bold, float max_width) {
    const float w = text_width(set, text, size, bold);
    if (w <= max_width + kFitTolerance) return std::nullopt;
    const float e = glyph_advance(set, U'\u2026', bold);
    // With max_width 50, size 10 and an ellipsis of 1 em, 40 points remain: eight characters of
    // 0.5 em fit exactly and the ninth stops the loop. A negative limit keeps no character,
    // leaving the ellipsis alone.
    const float limit = max_width - e * size;
    float s = 0.0f;
    size_t kept = 0;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = next_char(text, i);
        s += glyph_advance(set, c, bold) * size;
        if (s > limit) break;
        // Moves only after a whole character has fitted, so the cut never splits a UTF-8 sequence.
        kept = i;
    }
    std::string out(trim_white_end(text.substr(0, kept)));
    out += kEllipsis;
    return out;
}

std::vector<std::string> wrap_text_lines(const FontSet& set, std::string_view text, float size,
                                         bool bold, float width, size_t max_lines) {
    std::vector<std::string> lines;
    // Text that fits as a whole keeps its own white space; wrapped text is rejoined with single
    // spaces.
    if (text_width(set, text, size, bold) <= width + kFitTolerance) {
        lines.emplace_back(text);
        return lines;
    }
    const std::vector<std::string_view> words = split_words(text);
    const float space = glyph_advance(set, U' ', bold);
    std::string current;
    float current_sum = 0.0f;  // advances of `current`, summed from its start
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[w];
        if (current.empty()) {
            current.assign(word);
            current_sum = add_advances(set, word, bold, 0.0f);
            continue;
        }
        // Continuing from current_sum avoids measuring the line again for each word.
        const float candidate_sum = add_advances(set, word, bold, current_sum + space);
        if (candidate_sum * size <= width) {
            current += ' ';
            current += word;
            current_sum = candidate_sum;
        } else if (max_lines != 0 && lines.size() + 1 == max_lines) {
            // The last allowed line takes the remaining words whatever their width; the closing
            // loop shortens it.
            for (size_t r = w; r < words.size(); ++r) {
                current += ' ';
                current += words[r];
            }
            break;
        } else {
            lines.push_back(std::move(current));
            current.assign(word);
            current_sum = add_advances(set, word, bold, 0.0f);
        }
    }
    // Also runs when there were no words, so the result has at least one line.
    lines.push_back(std::move(current));
    for (std::string& line : lines) {
        if (auto cut = ellipsize_text(set, line, size, bold, width)) line = std::move(*cut);
    }
    return lines;
}

void append_drawable_text(std::string_view text, const FontSet& set, bool bold, std::string& out) {
    // May reallocate, so text must not view out's own buffer.
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t c = next_char(text, i);
        if (!font_set_has_glyph(set, c, bold)) {
            out += '?';
        } else if (c == U'\uFFFD' && i - start == 1) {
            append_utf8(out, c);  // a stray byte: write the replacement character whole
        } else {
            out.append(text.substr(start, i - start));
        }
    }
}

std::string drawable_text(const FontSet& set, std::string_view text, bool bold) {
    std::string out;
    append_drawable_text(text, set, bold, out);
    return out;
}

}  // namespace vel
