// Unicode helpers shared by every subsystem: UTF-8 decoding and encoding,
// white space, ASCII and full Unicode case mapping, character classes,
// composed form.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Decodes the character starting at s[pos] and moves pos past it. A byte that
// does not start a well-formed sequence gives U+FFFD and moves pos by one.
// pos must be below s.size().
char32_t next_utf8(std::string_view s, size_t& pos);

// The first position at or after pos whose byte is 0x80 or above, or
// s.size() when there is none. ASCII text is passed over eight bytes at a
// time; inline, because decoders call it between every two such bytes.
inline size_t next_non_ascii(std::string_view s, size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    while (pos + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + pos, 8);
        if (w & 0x8080808080808080ULL) break;
        pos += 8;
    }
    while (pos < n && p[pos] < 0x80) ++pos;
    return pos;
}

// Number of bytes of the well-formed sequence starting at s[pos], or 0 when
// none starts there.
size_t utf8_sequence_length(std::string_view s, size_t pos);

// Number of characters of a text (invalid bytes count one each).
size_t utf8_length(std::string_view s);

// The bytes as text: each byte that does not start a well-formed sequence
// becomes one U+FFFD; valid UTF-8 comes back unchanged.
std::string to_valid_utf8(std::string_view s);

// Appends the UTF-8 form of c (a surrogate or a value above U+10FFFF is
// written as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// ASCII white space: TAB, LF, FF, CR and space (not VT).
constexpr bool is_ascii_white(unsigned char b) {
    return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// The Unicode White_Space characters.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The text without Unicode white space at either end.
std::string_view trim_white(std::string_view s);
std::string_view trim_white_end(std::string_view s);
// The text without ASCII white space at either end.
std::string_view trim_ascii_white(std::string_view s);

// The maximal runs of characters that are not white space, in order.
std::vector<std::string_view> split_words(std::string_view s);

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode case mapping with the root locale: one character may become
// several (ß -> SS). Invalid UTF-8 bytes are kept as U+FFFD.
std::string unicode_upper(std::string_view s);
std::string unicode_lower(std::string_view s);

// True when the text holds a byte 0xCC or above, which starts every
// character from U+0300 on (the combining marks among them). A text
// without one is in composed form (NFC) already. Eight bytes at a time;
// inline, because every cell of a sheet goes through it twice.
inline bool may_need_composing(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t high = w & 0x8080808080808080ULL;
        if (!high) continue;
        // A byte of 0x80 or above reaches 0xCC when its low seven bits
        // reach 0x4C: adding 0x34 to them then sets its top bit. The sums
        // stay below 0x100, so no byte carries into the next.
        if (((w & 0x7F7F7F7F7F7F7F7FULL) + 0x3434343434343434ULL) & high) return true;
    }
    for (; i < n; ++i)
        if (p[i] >= 0xCC) return true;
    return false;
}

// The composing of compose_in_place, for a text that may need it.
void compose_text_found(std::string& s);

// Composes each character that marks follow, as Unicode composed form
// (NFC) does: a letter followed by combining marks becomes the one
// character that stands for them, where Unicode has one ("e" U+0301 becomes
// U+00E9; decomposed Hangul jamo become their syllable); a mark without one
// stays. A character without such marks stays as written, also one that
// NFC would swap for another (U+F91D, U+2126).
// A text for which may_need_composing is false is left alone and nothing
// is allocated. In a text that may need composing, each invalid UTF-8 byte
// becomes U+FFFD, as next_utf8 reads it anyway.
inline void compose_in_place(std::string& s) {
    if (may_need_composing(s)) compose_text_found(s);
}

// The same, as a new text.
std::string composed_text(std::string_view s);

// Unicode Alphabetic or Numeric (general category N*) property.
bool is_alphabetic_or_numeric(char32_t c);

// UTF-16 conversions. Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const char16_t* units, size_t count);
std::u16string utf8_to_utf16(std::string_view s);

}  // namespace vel
