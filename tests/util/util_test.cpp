#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include "util/date.h"
#include "util/hash.h"
#include "util/unicode.h"
#include "support/scoped_zone.h"

using namespace vel;

TEST(SipHash13, KnownVectors) {
    EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
    EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13("abc"), 0xc03bc3a0042630f2ULL);
    EXPECT_EQ(siphash13("12345678"), 0x3489982430560a87ULL);
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes.push_back(char(i));
    EXPECT_EQ(siphash13(bytes), 0x75e05fd5bbc870c6ULL);
}

TEST(SipHash13, IncrementalEqualsWhole) {
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes.push_back(char(i));
    for (size_t cut = 0; cut <= bytes.size(); cut += 7) {
        SipHasher13 h;
        h.write(bytes.substr(0, cut));
        h.write(bytes.substr(cut));
        EXPECT_EQ(h.finish(), siphash13(bytes)) << cut;
    }
}

TEST(Unicode, Utf8Validation) {
    struct Case { std::string bytes; bool valid; };
    const Case cases[] = {
        {"", true}, {"abc", true}, {"D\xC3\xBCsseldorf", true}, {"\xE6\xA8\xAA\xE6\xB5\x9C", true},
        {"\xF0\x9F\x98\x80", true}, {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false}, {"\xC3", false}, {"\x80", false}, {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Unicode, NextNonAsciiFromAnyStart) {
    // One byte from 0x80 up at every place of a text longer than a few
    // eight-byte words, looked for from every place up to it.
    const std::string ascii(37, 'a');
    for (size_t at = 0; at <= ascii.size(); ++at) {
        std::string s = ascii;
        if (at < s.size()) s[at] = '\xE8';
        for (size_t from = 0; from <= at; ++from) ASSERT_EQ(next_non_ascii(s, from), at) << at << " " << from;
    }
    EXPECT_EQ(next_non_ascii("", 0), 0u);
    EXPECT_EQ(next_non_ascii("\x7F\x80", 0), 1u);
}

TEST(Unicode, DecodeAndEncodeRoundTrip) {
    std::string s;
    for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'}) append_utf8(s, c);
    size_t pos = 0;
    EXPECT_EQ(next_utf8(s, pos), U'A');
    EXPECT_EQ(next_utf8(s, pos), U'\u00E9');
    EXPECT_EQ(next_utf8(s, pos), U'\u20AC');
    EXPECT_EQ(next_utf8(s, pos), U'\U0001F600');
    EXPECT_EQ(pos, s.size());
    std::string bad = "\xC3(";
    pos = 0;
    EXPECT_EQ(next_utf8(bad, pos), 0xFFFDu);
    EXPECT_EQ(pos, 1u);
}

TEST(Unicode, ToValidUtf8ReplacesEachStrayByte) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case { std::string bytes, text; };
    const Case cases[] = {
        {"", ""},
        {"D\xC3\xBCsseldorf \xF0\x9F\x98\x80", "D\xC3\xBCsseldorf \xF0\x9F\x98\x80"},
        {"Citt\xE0.adi", "Citt" + fffd + ".adi"},
        // A sequence cut short, an overlong form and a surrogate: one U+FFFD per byte.
        {"\xE2\x82 ok", fffd + fffd + " ok"},
        {"\xC0\xAF", fffd + fffd},
        {"\xED\xA0\x80" "a", fffd + fffd + fffd + "a"},
        // Well-formed sequences next to stray bytes are kept.
        {"\xFF\xC3\xA8\x80", fffd + "\xC3\xA8" + fffd},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
    }
}

TEST(Unicode, WhiteSpaceAndWords) {
    EXPECT_EQ(trim_white("\u3000 a b\u00A0\t"), "a b");
    EXPECT_EQ(trim_white(" \u2028 "), "");
    EXPECT_EQ(trim_ascii_white("\v a \f"), "\v a");
    auto w = split_words("  uno\u2003due\ttre  ");
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "uno");
    EXPECT_EQ(w[1], "due");
    EXPECT_EQ(w[2], "tre");
    EXPECT_TRUE(split_words(" \u00A0 ").empty());
    EXPECT_FALSE(is_ascii_white('\v'));
    EXPECT_TRUE(is_white_space(U'\v'));
}

TEST(Unicode, FullCaseMapping) {
    EXPECT_EQ(unicode_upper("straße"), "STRASSE");
    EXPECT_EQ(unicode_upper("львів"), "ЛЬВІВ");
    EXPECT_EQ(unicode_lower("ÀÉÎ"), "àéî");
    EXPECT_EQ(unicode_upper("ik1abc/p"), "IK1ABC/P");
    EXPECT_EQ(ascii_upper("straße"), "STRAßE");
}

TEST(Unicode, ComposedForm) {
    struct Case { std::string text, composed; };
    const Case cases[] = {
        {"Jose\xCC\x81 Mun\xCC\x83oz", "Jos\xC3\xA9 Mu\xC3\xB1oz"},
        {"Nicolo\xCC\x80", "Nicol\xC3\xB2"},
        {"Zoe\xCC\x88 A\xCC\x8Angstro\xCC\x88m", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m"},
        // Composed already, or nothing to compose: the same bytes.
        {"Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m"},
        {"IK0ABC/P", "IK0ABC/P"},
        {"\xE2\x80\xA6 \xCE\xA9 \xD0\x96 \xE6\xA8\xAA", "\xE2\x80\xA6 \xCE\xA9 \xD0\x96 \xE6\xA8\xAA"},
        // Marks without a composed form with their letter stay as they are.
        {"q\xCC\x81", "q\xCC\x81"},
        {"\xCC\x81x", "\xCC\x81x"},
        // Two marks, in either order, become the one letter that has both.
        {"a\xCC\xA3\xCC\x82", "\xE1\xBA\xAD"},
        {"a\xCC\x82\xCC\xA3", "\xE1\xBA\xAD"},
        // Decomposed Hangul: the jamo join into their syllable.
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81"},
        // A character that no mark follows stays as written, beside one
        // composed: a CJK compatibility ideograph, the Ohm and Angstrom
        // signs, a Devanagari letter and a Hebrew one with marks of its own.
        {"\xEF\xA4\x9D e\xCC\x81", "\xEF\xA4\x9D \xC3\xA9"},
        {"\xE2\x84\xA6 \xE2\x84\xAB e\xCC\x81", "\xE2\x84\xA6 \xE2\x84\xAB \xC3\xA9"},
        {"\xE0\xA5\x98\xEF\xAC\xAC e\xCC\x81", "\xE0\xA5\x98\xEF\xAC\xAC \xC3\xA9"},
        // A stray byte in a text to compose is read as U+FFFD.
        {"e\xCC\x81\xFF", "\xC3\xA9\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composed_text(c.text), c.composed) << c.text;
        std::string in_place = c.text;
        compose_in_place(in_place);
        EXPECT_EQ(in_place, c.composed) << c.text;
    }
}

TEST(Unicode, OnlyTextsWithAByteFromCCOnMayNeedComposing) {
    // Every place of the eight-byte steps and of the tail.
    for (size_t at = 0; at < 20; ++at) {
        for (std::string_view c : {"\xCC\x81", "\xE2\x80\xA6", "\xF0\x9F\x98\x80", "\xCC"}) {
            std::string s = std::string(at, 'a') + std::string(c) + std::string(at % 5, 'b');
            EXPECT_TRUE(may_need_composing(s)) << at << " " << c;
        }
        for (std::string_view c : {"\xC3\xA9", "\xCB\xBF", "\xC2\x80", "\x7F", "\x80\xBF"}) {
            std::string s = std::string(at, 'a') + std::string(c) + std::string(at % 5, 'b');
            EXPECT_FALSE(may_need_composing(s)) << at << " " << c;
        }
    }
    // What makes the shortcut right: every character below U+0300 passes
    // the composed form's quick check and combines with nothing before it.
    for (UChar32 c = 0; c < 0x300; ++c) {
        EXPECT_EQ(u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK), UNORM_YES) << c;
        EXPECT_EQ(u_getCombiningClass(c), 0) << c;
    }
}

TEST(Unicode, AlphabeticOrNumeric) {
    EXPECT_TRUE(is_alphabetic_or_numeric(U'a'));
    EXPECT_TRUE(is_alphabetic_or_numeric(U'7'));
    EXPECT_TRUE(is_alphabetic_or_numeric(U'\u00FC'));
    EXPECT_TRUE(is_alphabetic_or_numeric(U'\u6A2A'));
    EXPECT_TRUE(is_alphabetic_or_numeric(U'\u0663'));  // Arabic-Indic three
    EXPECT_FALSE(is_alphabetic_or_numeric(U'<'));
    EXPECT_FALSE(is_alphabetic_or_numeric(U'\u00B7'));
}

TEST(Date, CivilRoundTrip) {
    EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
    EXPECT_EQ(days_from_civil({2000, 3, 1}), 11017);
    for (int64_t d : {-1000000000LL, -719468LL, -1LL, 0LL, 19000LL, 700000000LL}) {
        EXPECT_EQ(days_from_civil(civil_from_days(d)), d);
    }
    EXPECT_EQ(civil_from_days(days_from_civil({-40000, 2, 29})), (Date{-40000, 2, 29}));
    EXPECT_TRUE(is_valid_date(2024, 2, 29));
    EXPECT_FALSE(is_valid_date(2023, 2, 29));
    EXPECT_FALSE(is_valid_date(1900, 2, 29));
    EXPECT_TRUE(is_valid_date(2000, 2, 29));
    EXPECT_EQ(weekday({2024, 3, 31}), 6u);  // a Sunday
}

TEST(Date, LocalTimeFollowsTheZone) {
    vel::test::ScopedZone zone("<+02>-2");
    DateTime utc{{2024, 3, 31}, 23 * 3600 + 30 * 60};
    DateTime local = utc_to_local(utc);
    EXPECT_EQ(local.date, (Date{2024, 4, 1}));
    EXPECT_EQ(local.seconds, 1u * 3600 + 30 * 60);
    LocalOffsetCache cache;
    EXPECT_EQ(cache.to_local(utc), local);
    EXPECT_EQ(cache.offset_at(to_epoch_seconds(utc)), 7200);

    vel::test::ScopedZone cet_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Summer time starts 2024-03-31 at 01:00 UTC.
    LocalOffsetCache cet;
    int64_t before = to_epoch_seconds({{2024, 3, 31}, 3599});
    EXPECT_EQ(cet.offset_at(before), 3600);
    EXPECT_EQ(cet.offset_at(before + 1), 7200);
}
