/*
 * Decodes, checks, repairs, trims, splits and converts UTF-8 text, with ICU supplying full case
 * mapping, composition and character properties. utf8_sequence_length decides what is well formed,
 * and next_utf8 decodes on its verdict; the loops over characters build on next_utf8, so a bad
 * byte reads as U+FFFD and still moves them forward. Case mapping of text beyond ASCII goes
 * through UTF-16 and back, while composing works on the UTF-8 bytes.
 */
#include "util/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <limits>

namespace vel {

size_t utf8_sequence_length(std::string_view s, size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    // Read without a bounds check: pos must be below the size.
    unsigned char b0 = p[pos];
    if (b0 < 0x80) return 1;
    // Tests the bound before the byte, so a sequence cut off by the end of the text counts as
    // malformed.
    auto cont = [&](size_t i) { return pos + i < n && (p[pos + i] & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters, so the range starts at
    // 0xC2.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        unsigned char b1 = p[pos + 1];
        if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        unsigned char b1 = p[pos + 1];
        // A second byte below 0x90 would be an overlong form of a character under U+10000.
        if (b0 == 0xF0 && b1 < 0x90) return 0;
        // F4 90 would already stand for U+110000, past the last code point.
        if (b0 == 0xF4 && b1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

bool is_valid_utf8(std::string_view s) {
    const size_t n = s.size();
    // Each pass starts at a byte of 0x80 or above, or at the end, so ASCII runs skip the sequence
    // check.
    for (size_t i = next_non_ascii(s, 0); i < n; i = next_non_ascii(s, i)) {
        size_t len = utf8_sequence_length(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

char32_t next_utf8(std::string_view s, size_t& pos) {
    // Fixed to the starting position here, so p[0] still means the first byte after pos has moved
    // on.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    if (p[0] < 0x80) {
        ++pos;
        return p[0];
    }
    size_t len = utf8_sequence_length(s, pos);
    // A malformed sequence has length 0 but must still advance one byte, or the callers' loops
    // would never end.
    pos += len ? len : 1;
    switch (len) {
        // C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        case 2: return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
        case 3: return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        case 4:
            return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                   char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        default: return 0xFFFD;
    }
}

size_t utf8_length(std::string_view s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) next_utf8(s, i);
    return count;
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    size_t pos = 0;
    while (pos < s.size()) append_utf8(out, next_utf8(s, pos));
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string_view trim_white_end(std::string_view s) {
    // Walk forward remembering the end of the last non-white character, so
    // that multi-byte white space is recognised whole.
    size_t end = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t c = next_utf8(s, i);
        if (!is_white_space(c)) end = i;
    }
    return s.substr(0, end);
}

std::string_view trim_white(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        // j runs ahead of start, so the first character that is not white space stays in the
        // result.
        size_t j = start;
        if (!is_white_space(next_utf8(s, j))) break;
        start = j;
    }
    return trim_white_end(s.substr(start));
}

std::string_view trim_ascii_white(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_ascii_white(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && is_ascii_white(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::vector<std::string_view> split_words(std::string_view s) {
    // The words are views into s and stay valid only as long as its bytes do.
    std::vector<std::string_view> words;
    size_t i = 0, word_start = 0;
    bool in_word = false;
    while (i < s.size()) {
        // Kept from before decoding, so that a word ends ahead of the white space, however many
        // bytes that takes.
        size_t here = i;
        bool white = is_white_space(next_utf8(s, i));
        if (white && in_word) {
            words.push_back(s.substr(word_start, here - word_start));
            in_word = false;
        } else if (!white && !in_word) {
            word_start = here;
            in_word = true;
        }
    }
    // A word that runs to the end of the text has no white space after it to close it.
    if (in_word) words.push_back(s.substr(word_start));
    return words;
}

std::string ascii_upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = ascii_upper(c);
    return r;
}

std::string ascii_lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = ascii_lower(c);
    return r;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

namespace {

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string icu_case(std::string_view s, bool upper) {
    std::u16string in = utf8_to_utf16(s);
    // Eight spare units cover a few characters that grow, as ß does to SS; a larger growth takes
    // the second attempt.
    std::u16string out(in.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Must start clean on each attempt: ICU functions do nothing when handed an error code
        // that already holds a failure.
        UErrorCode err = U_ZERO_ERROR;
        int32_t len = upper ? u_strToUpper(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                           reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), "", &err)
                            : u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                           reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), "", &err);
        // On overflow ICU still returns the full length needed, so the second attempt has a buffer
        // of the right size.
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(size_t(len) + 1, u'\0');
            continue;
        }
        // Any other failure gives the text back unmapped.
        if (U_FAILURE(err)) return std::string(s);
        return utf16_to_utf8(out.data(), size_t(len));
    }
    return std::string(s);
}

}  // namespace

std::string unicode_upper(std::string_view s) {
    // ASCII letters need no ICU, which saves two conversions; empty text also ends here.
    if (is_ascii(s)) return ascii_upper(s);
    return icu_case(s, true);
}

std::string unicode_lower(std::string_view s) {
    if (is_ascii(s)) return ascii_lower(s);
    return icu_case(s, false);
}

void compose_text_found(std::string& s) {
    if (s.size() > size_t(std::numeric_limits<int32_t>::max())) return;
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) return;
    // Done before the check below, so invalid bytes are replaced even when the text then proves to
    // be composed already.
    if (!is_valid_utf8(s)) s = to_valid_utf8(s);
    const icu::StringPiece text(s.data(), int32_t(s.size()));
    if (nfc->isNormalizedUTF8(text, err) || U_FAILURE(err)) return;
    // Only a character with marks (or jamo) after it that join it is
    // composed: one standing alone is kept as written, although the
    // composed form would swap some (a CJK compatibility ideograph, the
    // Ohm and Angstrom signs) for another character.
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        next_utf8(s, i);
        size_t end = i;
        // Extends end over each following character that can join what precedes it. For "e" U+0301
        // "x", end goes from 1 to 3 and stays there, because x has a boundary before it.
        for (size_t j = end; j < s.size(); end = j)
            if (nfc->hasBoundaryBefore(UChar32(next_utf8(s, j)))) break;
        // Nothing joins this character, so its bytes are copied unchanged.
        if (end == i) {
            out.append(s, start, end - start);
        } else {
            // The sink appends to out, so composed and copied pieces keep their order.
            nfc->normalizeUTF8(0, icu::StringPiece(s.data() + start, int32_t(end - start)), sink, nullptr, err);
            // s is replaced only after the loop, so a failure midway leaves no half-composed text.
            if (U_FAILURE(err)) return;
        }
        i = end;
    }
    s = std::move(out);
}

std::string composed_text(std::string_view s) {
    std::string out(s);
    compose_in_place(out);
    return out;
}

bool is_alphabetic_or_numeric(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return true;
    // The mask takes in all number categories, so "²" counts although it is not alphabetic.
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0;
}

std::string utf16_to_utf8(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t u = units[i];
        // Looks for a high surrogate with a low one right after it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
            // The low surrogate is used up too; the loop's own step passes the high one.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        append_utf8(out, u);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    // Enough for the whole result: no character takes more UTF-16 units than it has UTF-8 bytes,
    // and a bad byte gives one unit.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c = next_utf8(s, i);
        if (c >= 0x10000) {
            // The remaining 20 bits split in two halves: U+1F600 leaves 0xF600, giving 0x3D and
            // 0x200, hence D83D DE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            // next_utf8 never returns a surrogate, so this unit cannot be mistaken for half of a
            // pair.
            out.push_back(char16_t(c));
        }
    }
    return out;
}

}  // namespace vel
