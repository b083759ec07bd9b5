/*
 * Pins down how text is measured, shortened, wrapped and made drawable for a font set. Most of the
 * sets come from make_set, whose round advances allow exact float comparison; some tests copy a
 * set and swap in a face with changed advances or a missing glyph. The table tests state each
 * expected text by hand. The wrapping rules are checked a second time against reference_wrap, a
 * slow model built on text_width and ellipsize_text, over random texts and awkward advances. The
 * last tests cover the step that puts '?' where no face has a glyph.
 */
#include "fonts/text_measure.h"

#include <gtest/gtest.h>

#include <random>

#include "fonts/synthetic_font.h"
#include "util/unicode.h"

namespace vel {
namespace {

using testing::make_set;

// A std::string, so that "a" + kEll and the like build the expected texts with plain
// concatenation.
const std::string kEll(kEllipsis);

TEST(TextWidth, SumsAdvancesTimesSize) {
    auto set = make_set();
    EXPECT_EQ(text_width(*set, "", 10.0f, false), 0.0f);
    EXPECT_EQ(text_width(*set, "ab", 10.0f, false), 10.0f);
    // (0.5 + 0.25 + 0.5) em x 10 = 12.5.
    EXPECT_EQ(text_width(*set, "a b", 10.0f, false), 12.5f);
    // Two bytes but one character, so 5 and not 10.
    EXPECT_EQ(text_width(*set, "\u00E9", 10.0f, false), 5.0f);
}

TEST(TextWidth, BoldUsesTheBoldFace) {
    auto set = make_set(true, nullptr, /*wide_bold=*/true);
    EXPECT_EQ(text_width(*set, "ab", 10.0f, false), 10.0f);
    EXPECT_EQ(text_width(*set, "ab", 10.0f, true), 15.0f);
}

TEST(TextWidth, MissingCharacterCountsQuestionMarkOrHalfEm) {
    auto with_q = make_set(true);
    auto without_q = make_set(false);
    // U+2605 (star) is in no face; U+1F600 is above the table.
    EXPECT_EQ(text_width(*with_q, "\u2605", 10.0f, false), 5.0f);
    EXPECT_EQ(text_width(*with_q, "\U0001F600", 10.0f, false), 5.0f);
    // make_set returns a pointer to const, so a changed set starts as a copy. The copy shares the
    // faces, and replacing its regular pointer leaves with_q as it was.
    auto qset = std::make_shared<FontSet>(*with_q);
    auto qface = testing::make_face(true);
    // At 0.5 em the '?' advance could not be told from the half-em default; 0.75 em shows that the
    // glyph's own advance is used, 7.5 against 5.
    qface->table[U'?'].advance = 0.75f;
    qset->regular = qface;
    EXPECT_EQ(text_width(*qset, "\u2605", 10.0f, false), 7.5f);
    EXPECT_EQ(text_width(*without_q, "\u2605", 10.0f, false), 5.0f);
    EXPECT_EQ(text_width(*without_q, "\u2605\u2605\u2605", 2.0f, false), 3.0f);
}

TEST(TextWidth, FallbackFaceGivesItsAdvance) {
    auto fb = std::make_shared<FontFace>();
    fb->table.assign(kGlyphTableSize, GlyphEntry{});
    fb->table[0x4E2D] = {7, 1.0f};
    auto set = make_set(true, fb);
    EXPECT_EQ(text_width(*set, "\u4E2D", 10.0f, false), 10.0f);
    // The bold face lacks the character too, so bold text takes the same fallback advance.
    EXPECT_EQ(text_width(*set, "\u4E2D", 10.0f, true), 10.0f);
}

TEST(TextWidth, MultipliesTheSumOnce) {
    // Advances chosen so that summing products and multiplying the sum give
    // different floats.
    auto set = std::make_shared<FontSet>(*make_set());
    auto face = testing::make_face();
    face->table[U'a'].advance = 0.1f;
    face->table[U'b'].advance = 0.2f;
    face->table[U'c'].advance = 0.7f;
    set->regular = face;
    const float size = 11.3f;
    float sum = 0.0f;
    // Added in the order of the letters in "abcac", because float addition gives different
    // roundings in a different order.
    for (float a : {0.1f, 0.2f, 0.7f, 0.1f, 0.7f}) sum += a;
    EXPECT_EQ(text_width(*set, "abcac", size, false), sum * size);
}

// An expected value of nullopt means that the text fits and no shortened copy is returned.
struct EllipsisCase {
    const char* name;
    std::string text;
    float max_width;
    std::optional<std::string> expected;
};

TEST(EllipsizeText, Table) {
    auto set = make_set();
    // size 10: letters 5 pt, space 2.5 pt, "…" 10 pt.
    const EllipsisCase cases[] = {
        {"fits", "abcd", 20.0f, std::nullopt},
        {"0.005 pt too wide still fits", "abcd", 19.995f, std::nullopt},
        {"0.02 pt too wide is cut", "abcd", 19.98f, "a" + kEll},
        {"cut after a space drops the space", "ab cdefgh", 24.0f, "ab" + kEll},
        {"several spaces before the cut", "ab \u00A0 cdefgh", 28.0f, "ab" + kEll},
        {"narrower than the ellipsis", "abcdef", 5.0f, kEll},
        {"exactly the ellipsis", "abcdef", 10.0f, kEll},
        {"prefix fills the room exactly", "abcdefghij", 25.0f, "abc" + kEll},
        {"multi-byte characters kept whole", "\u00E9\u00E9\u00E9\u00E9\u00E9", 22.0f,
         "\u00E9\u00E9" + kEll},
    };
    // The prefix gets max_width less the 10 pt ellipsis. At 24 pt that is 14: "ab " takes 12.5,
    // 'c' would make 17.5, and the space left at the end is dropped. At 28 pt the room is 18 and
    // the prefix takes 17.5 with its three spaces, the no-break one included, which all go. When
    // nothing fits, the ellipsis stands alone, even where it is wider than the room.
    for (const auto& c : cases) {
        EXPECT_EQ(ellipsize_text(*set, c.text, 10.0f, false, c.max_width), c.expected) << c.name;
    }
}

TEST(EllipsizeText, EllipsisFromFallbackOrQuestionMark) {
    // Without "…" in the face, the cut leaves room for the '?' advance.
    auto set = std::make_shared<FontSet>(*make_set());
    auto face = testing::make_face();
    // An empty entry means no glyph, and the set has no fallback. Only the measure changes: the
    // result still ends in "…", not in '?'.
    face->table[U'\u2026'] = {};
    set->regular = face;
    // limit = 30 - 5 = 25: five letters kept.
    EXPECT_EQ(ellipsize_text(*set, "abcdefghij", 10.0f, false, 30.0f), "abcde" + kEll);
}

// A max_lines of 0 means no limit.
struct WrapCase {
    const char* name;
    std::string text;
    float width;
    size_t max_lines;
    std::vector<std::string> expected;
};

TEST(WrapTextLines, Table) {
    auto set = make_set();
    // size 10: letters 5 pt, space 2.5 pt, "…" 10 pt.
    const WrapCase cases[] = {
        {"fits: unchanged, double spaces kept", "a  b ", 20.0f, 3, {"a  b "}},
        {"0.005 pt too wide still fits", "abcd", 19.995f, 3, {"abcd"}},
        {"double spaces become single", "aa  bb  cc", 25.0f, 3, {"aa bb", "cc"}},
        {"ten words, three lines",
         "aa bb cc dd ee ff gg hh ii jj",
         25.0f,
         3,
         {"aa bb", "cc dd", "ee" + kEll}},
        {"ten words, no limit",
         "aa bb cc dd ee ff gg hh ii jj",
         25.0f,
         0,
         {"aa bb", "cc dd", "ee ff", "gg hh", "ii jj"}},
        {"last line that fits is not cut", "aa bb cc", 25.0f, 2, {"aa bb", "cc"}},
        {"one line allowed", "aa bb cc dd", 25.0f, 1, {"aa" + kEll}},
        {"single long word", "abcdefghij", 25.0f, 3, {"abc" + kEll}},
        {"long word in the middle", "aa abcdefghij bb", 25.0f, 3, {"aa", "abc" + kEll, "bb"}},
        {"only spaces", "        ", 10.0f, 3, {""}},
        {"leading and trailing white space", "  aa bb cc  ", 25.0f, 3, {"aa bb", "cc"}},
        {"candidate exactly at the width", "aa bb cc", 22.5f, 3, {"aa bb", "cc"}},
        {"tabs and line feeds split words", "aa\tbb\ncc", 25.0f, 3, {"aa bb", "cc"}},
    };
    // In the three-line case "aa bb" takes 22.5 of 25 pt. The last line receives all the words
    // left and is then shortened: 15 pt of room hold "ee " but not the next 'f', which gives
    // "ee…". A word too long for a line is cut on its own line, and the words after it go on
    // below.
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_text_lines(*set, c.text, 10.0f, false, c.width, c.max_lines), c.expected)
            << c.name;
    }
}

TEST(WrapTextLines, CandidateTestHasNoTolerance) {
    // "aa bb" is 22.5 pt; at 22.495 it does not join, though 0.01 would let it.
    auto set = make_set();
    EXPECT_EQ(wrap_text_lines(*set, "aa bb cc", 10.0f, false, 22.495f, 3),
              (std::vector<std::string>{"aa", "bb", "cc"}));
}

// Greedy wrap measuring every candidate from the start of the line: the
// running sum must agree with it on every text.
std::vector<std::string> reference_wrap(const FontSet& set, std::string_view text, float size,
                                        bool bold, float width, size_t max_lines) {
    // The 0.01 tolerance belongs to this test of the whole text, which returns the text with its
    // own spacing. The candidate test below has none.
    if (text_width(set, text, size, bold) <= width + 0.01f) return {std::string(text)};
    auto words = split_words(text);
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < words.size(); ++i) {
        if (cur.empty()) {
            cur = words[i];
            continue;
        }
        std::string cand = cur + " " + std::string(words[i]);
        if (text_width(set, cand, size, bold) <= width) {
            cur = cand;
        } else if (max_lines && lines.size() + 1 == max_lines) {
            // The last allowed line takes every remaining word, so that the shortening below marks
            // the loss with an ellipsis.
            for (size_t r = i; r < words.size(); ++r) cur += " " + std::string(words[r]);
            break;
        } else {
            lines.push_back(cur);
            cur = words[i];
        }
    }
    // Also runs when there are no words, so a text of spaces gives one empty line and not an empty
    // list.
    lines.push_back(cur);
    // Lines that fit give nullopt and stay as they are; an overlong word or an overfull last line
    // is cut here.
    for (auto& l : lines)
        if (auto e = ellipsize_text(set, l, size, bold, width)) l = *e;
    return lines;
}

TEST(WrapTextLines, RunningSumAgreesWithMeasuringEachCandidate) {
    // Awkward advances so that float rounding matters.
    auto set = std::make_shared<FontSet>(*make_set());
    auto face = testing::make_face();
    // The fixed seed repeats the same run with a given standard library; the distributions may
    // give other values with another one.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> adv(0.2f, 0.9f);
    for (char32_t c = U'a'; c <= U'z'; ++c) face->table[c].advance = adv(rng);
    face->table[U' '].advance = 0.2777f;
    set->regular = face;
    std::uniform_int_distribution<int> letter('a', 'z'), len(1, 8), nwords(1, 14);
    std::uniform_real_distribution<float> width(5.0f, 80.0f), size(6.0f, 13.0f);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = nwords(rng);
        for (int w = 0; w < n; ++w) {
            // Every seventh round doubles the spaces, which must survive in a text that fits and
            // become single in a wrapped one.
            if (w) text += (round % 7 == 0) ? "  " : " ";
            for (int k = len(rng); k > 0; --k) text += char(letter(rng));
        }
        const float sz = size(rng), wd = width(rng);
        // Runs through 0, 1, 2 and 3, so a quarter of the rounds have no line limit.
        const size_t max_lines = size_t(round % 4);
        ASSERT_EQ(wrap_text_lines(*set, text, sz, false, wd, max_lines),
                  reference_wrap(*set, text, sz, false, wd, max_lines))
            << text << " size " << sz << " width " << wd;
    }
}

TEST(AppendDrawableText, ReplacesWhatNoFaceCanDraw) {
    auto set = make_set();
    std::string out = "x";
    // The tab has no glyph in the face and becomes '?' like the star and the emoji. What is
    // already in out stays in front.
    append_drawable_text("\u00E9t\u00E9 \u2605\ta\U0001F600?", *set, false, out);
    EXPECT_EQ(out, "x\u00E9t\u00E9 ??a??");
}

TEST(AppendDrawableText, FallbackGlyphsAreKeptForBoldToo) {
    auto fb = std::make_shared<FontFace>();
    fb->table.assign(kGlyphTableSize, GlyphEntry{});
    fb->table[0x2605] = {3, 1.0f};
    auto set = make_set(true, fb);
    EXPECT_EQ(drawable_text(*set, "a\u2605\u2606", true), "a\u2605?");
}

TEST(AppendDrawableText, QuestionMarkWrittenEvenWithoutItsGlyph) {
    auto set = make_set(/*with_question_mark=*/false);
    // Both the text's own '?' and the one put in place of the star are written.
    EXPECT_EQ(drawable_text(*set, "a?\u2605", false), "a??");
}

TEST(AppendDrawableText, StrayByteBecomesQuestionMark) {
    auto set = make_set();
    // The literal is split because "\xFFb" would read the b as one more hex digit.
    EXPECT_EQ(drawable_text(*set, std::string("a\xFF" "b", 3), false), "a?b");
}

}  // namespace
}  // namespace vel
