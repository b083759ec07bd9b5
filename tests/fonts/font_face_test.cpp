/*
 * Checks how font bytes become a face with a glyph table, how a lookup chooses between the
 * regular, bold and fallback faces, and how outlines reach a sink. Most faces are built from the
 * bundled font. The character map tests append a handmade cmap to a copy of it and redirect the
 * table directory there, so the expected glyph ids are known in advance. Lookup rules run on
 * synthetic sets, where each advance shows which face answered. The last test compares whole
 * tables with FreeType's own answers for system fonts, where installed.
 */
#include "fonts/font_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include "fonts/synthetic_font.h"

namespace vel {
namespace {

// A path that cannot be opened gives an empty vector, because a failed stream's iterator equals
// the end at once. The system font test relies on this to pass over fonts that are not installed.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives the caller its own bytes, which tests may truncate or extend before handing them to
// build_font_face.
std::vector<uint8_t> builtin_copy() {
    const std::string_view b = builtin_font_bytes();
    return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(BuiltinFont, IsTheAssetCompiledIn) {
    const auto asset = read_file(VEL_SOURCE_DIR "/assets/fonts/Ubuntu-Light.ttf");
    ASSERT_FALSE(asset.empty());
    EXPECT_EQ(builtin_copy(), asset);
}

TEST(BuildFontFace, BuiltinFontParses) {
    auto face = build_font_face(builtin_copy());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->table.size(), kGlyphTableSize);
    EXPECT_EQ(face->units_per_em, 1000);
    EXPECT_EQ(face->face_index, 0u);
    ASSERT_TRUE(face->font_bytes);
    EXPECT_EQ(face->font_bytes->size(), builtin_font_bytes().size());
    // The sample goes beyond ASCII with U+00E8 and U+2026. The upper bound of 1.5 also catches an
    // advance left in font units: a width of 600 units must arrive as 0.6.
    for (char32_t c : {U'A', U'a', U'0', U' ', U'?', U'\u00E8', U'\u2026'}) {
        EXPECT_NE(face->table[c].glyph_id, 0) << uint32_t(c);
        EXPECT_GT(face->table[c].advance, 0.0f) << uint32_t(c);
        EXPECT_LT(face->table[c].advance, 1.5f) << uint32_t(c);
    }
    // Advances are font units over units per em: multiples of 1/1000 here.
    const float a = face->table[U'A'].advance * 1000.0f;
    // The tolerance allows for float rounding, since dividing by 1000 and multiplying back need
    // not give an exact integer.
    EXPECT_NEAR(a, std::round(a), 1e-3);
    // Unmapped code points and surrogates stay empty.
    EXPECT_EQ(face->table[0x4E2D].glyph_id, 0);
    EXPECT_EQ(face->table[0x4E2D].advance, 0.0f);
    // Covers the 2048 surrogate values, both ends included. ASSERT stops at the first bad one
    // instead of printing a failure for each.
    for (uint32_t c = 0xD800; c <= 0xDFFF; ++c) {
        ASSERT_EQ(face->table[c].glyph_id, 0) << c;
        ASSERT_EQ(face->table[c].advance, 0.0f) << c;
    }
}

TEST(BuildFontFace, SameCharactersShareTheGlyphAdvance) {
    auto face = build_font_face(builtin_copy());
    ASSERT_TRUE(face);
    // Space and no-break space are usually the same glyph or equal width.
    if (face->table[U' '].glyph_id == face->table[0xA0].glyph_id) {
        EXPECT_EQ(face->table[U' '].advance, face->table[0xA0].advance);
    }
}

TEST(BuildFontFace, NotAFont) {
    EXPECT_FALSE(build_font_face({}));
    // Long enough to hold a header, but 0x41 repeated is no font signature, so this fails for its
    // content and not for its length.
    EXPECT_FALSE(build_font_face(std::vector<uint8_t>(1000, 0x41)));
    auto bytes = builtin_copy();
    bytes.resize(40);  // a truncated header
    EXPECT_FALSE(build_font_face(std::move(bytes)));
}

TEST(BuildFontFace, ConcurrentBuildsAgree) {
    auto reference = build_font_face(builtin_copy());
    ASSERT_TRUE(reference);
    std::vector<std::shared_ptr<const FontFace>> faces(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so no lock is needed.
    // The results are read after the joins.
    for (size_t i = 0; i < faces.size(); ++i)
        threads.emplace_back([&faces, i] { faces[i] = build_font_face(builtin_copy()); });
    for (auto& t : threads) t.join();
    for (const auto& f : faces) {
        ASSERT_TRUE(f);
        for (size_t c = 0; c < kGlyphTableSize; ++c) {
            // Exact comparison, floats included: the same bytes must give the same table, whatever
            // other builds run at the same time.
            ASSERT_EQ(f->table[c].glyph_id, reference->table[c].glyph_id);
            ASSERT_EQ(f->table[c].advance, reference->table[c].advance);
        }
    }
}

// ---- lookup rule ---------------------------------------------------------

TEST(LookupGlyph, Rule) {
    // A face with a table but no font bytes, which is enough here because these lookups need no
    // outlines.
    auto fb = std::make_shared<FontFace>();
    fb->table.assign(kGlyphTableSize, GlyphEntry{});
    fb->table[0x4E2D] = {900, 1.0f};
    fb->table[U'a'] = {901, 0.9f};  // the chosen face wins over the fallback
    // Three sets: one with a fallback and a bold face of 0.75 em against 0.5 for the regular, one
    // without a fallback, and one that also lacks a question mark glyph. The differing advances
    // show which face answered.
    auto with_fb = testing::make_set(true, fb, /*wide_bold=*/true);
    auto no_fb = testing::make_set(true);
    auto no_q = testing::make_set(false);

    // The expected glyph id is not stored but worked out in the loop from the two flags. With both
    // false, it is the tagged face's own glyph for the character.
    struct Case {
        const char* name;
        const FontSet* set;
        char32_t c;
        bool bold;
        uint8_t tag;
        bool glyph_is_question_mark;
        bool glyph_zero;
        float advance;
    };
    const Case cases[] = {
        {"regular letter", with_fb.get(), U'a', false, kFaceRegular, false, false, 0.5f},
        {"bold letter", with_fb.get(), U'a', true, kFaceBold, false, false, 0.75f},
        {"fallback only", with_fb.get(), 0x4E2D, false, kFaceFallback, false, false, 1.0f},
        {"fallback only, bold", with_fb.get(), 0x4E2D, true, kFaceFallback, false, false, 1.0f},
        {"missing: question mark", no_fb.get(), 0x4E2D, false, kFaceRegular, true, false, 0.5f},
        {"missing, bold: bold question mark", no_fb.get(), 0x4E2D, true, kFaceBold, true, false,
         0.5f},
        {"above U+FFFF", with_fb.get(), 0x1F600, false, kFaceRegular, true, false, 0.5f},
        {"no question mark: half em", no_q.get(), 0x4E2D, true, kFaceBold, false, true, 0.5f},
        {"surrogate value", no_fb.get(), 0xD800, false, kFaceRegular, true, false, 0.5f},
    };
    for (const auto& c : cases) {
        const GlyphLookup g = lookup_glyph(*c.set, c.c, c.bold);
        EXPECT_EQ(g.face_tag, c.tag) << c.name;
        EXPECT_EQ(g.advance, c.advance) << c.name;
        // Stays 0 for the case without a question mark, where the lookup still reports the chosen
        // face's tag and an advance of half an em.
        uint16_t want = 0;
        if (c.glyph_is_question_mark) {
            want = c.set->chosen(c.bold).table[U'?'].glyph_id;
        } else if (!c.glyph_zero) {
            // Reached only by characters that the tagged face maps. U+1F600 and the surrogate take
            // the question mark branch, so neither is used as an index here.
            want = c.set->face_of_tag(c.tag)->table[c.c].glyph_id;
        }
        EXPECT_EQ(g.glyph_id, want) << c.name;
        if (!c.glyph_zero) {
            // Without this check, a synthetic face that lost a glyph would give 0 on both sides
            // and the case would pass without testing anything.
            EXPECT_NE(want, 0) << c.name;
        }
    }
}

// Asks whether a real glyph exists, in the chosen face or the fallback. The question mark that
// lookup_glyph substitutes does not count: U+2605 is false although the set has a question mark.
TEST(LookupGlyph, HasGlyph) {
    auto fb = std::make_shared<FontFace>();
    fb->table.assign(kGlyphTableSize, GlyphEntry{});
    fb->table[0x4E2D] = {900, 1.0f};
    auto set = testing::make_set(true, fb);
    EXPECT_TRUE(font_set_has_glyph(*set, U'a', false));
    EXPECT_TRUE(font_set_has_glyph(*set, 0x4E2D, true));
    EXPECT_FALSE(font_set_has_glyph(*set, 0x2605, false));
    EXPECT_FALSE(font_set_has_glyph(*set, 0x1F600, false));
    EXPECT_FALSE(font_set_has_glyph(*testing::make_set(true), 0x4E2D, false));
    EXPECT_EQ(set->face_of_tag(kFaceFallback), fb.get());
    EXPECT_EQ(testing::make_set()->face_of_tag(kFaceFallback), nullptr);
    // A tag outside the known faces gives null, as the fallback tag does for a set without one.
    EXPECT_EQ(set->face_of_tag(3), nullptr);
}

// ---- outlines ----------------------------------------------------------------

struct RecordingSink : GlyphOutlineSink {
    std::string ops;  // M L Q C Z
    // The limits start inverted, so the first point sets all four. With no points seen, the
    // minimum stays above the maximum.
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    // Control points are counted along with end points, so the box may be larger than the drawn
    // curve but never smaller.
    void see(float x, float y) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    void move_to(float x, float y) override { ops += 'M', see(x, y); }
    void line_to(float x, float y) override { ops += 'L', see(x, y); }
    void quad_to(float x1, float y1, float x, float y) override {
        ops += 'Q', see(x1, y1), see(x, y);
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        ops += 'C', see(x1, y1), see(x2, y2), see(x, y);
    }
    void close_path() override { ops += 'Z'; }
};

// Contours look like M (L|Q|C)+ Z, one after another.
bool well_formed(const std::string& ops) {
    // "MLQZ" passes; "MZ" fails for want of a segment and "MLZL" because a contour must start with
    // M. The empty string passes, so a caller that expects an outline has to check for emptiness
    // itself.
    size_t i = 0;
    while (i < ops.size()) {
        if (ops[i++] != 'M') return false;
        size_t segs = 0;
        while (i < ops.size() && (ops[i] == 'L' || ops[i] == 'Q' || ops[i] == 'C')) ++i, ++segs;
        // The end test comes before the index, so an unclosed contour such as "ML" returns false
        // without reading past the string.
        if (segs == 0 || i == ops.size() || ops[i++] != 'Z') return false;
    }
    return true;
}

TEST(GlyphOutlineRecorder, CleansTheEvents) {
    GlyphOutlineRecorder rec;
    rec.move_to(1, 1);
    rec.move_to(2, 2);  // replaces the first move
    rec.line_to(3, 2);
    rec.quad_to(4, 4, 2, 4);
    rec.close_path();
    rec.close_path();   // not added twice
    rec.line_to(5, 5);  // starts again from (2, 2)
    rec.move_to(7, 7);  // closes the open contour first
    rec.curve_to(8, 8, 9, 9, 7, 9);
    rec.move_to(0, 0);  // a trailing move without segments is dropped
    struct Sink : GlyphOutlineSink {
        std::vector<std::string> ev;
        // Numbers are joined without separators, which is readable only because every coordinate
        // in this test is a single digit: "Q4424" is control point (4, 4) and end point (2, 4).
        static std::string n(float v) { return std::to_string(int(v)); }
        void move_to(float x, float y) override { ev.push_back("M" + n(x) + n(y)); }
        void line_to(float x, float y) override { ev.push_back("L" + n(x) + n(y)); }
        void quad_to(float a, float b, float x, float y) override {
            ev.push_back("Q" + n(a) + n(b) + n(x) + n(y));
        }
        void curve_to(float a, float b, float c, float d, float x, float y) override {
            ev.push_back("C" + n(a) + n(b) + n(c) + n(d) + n(x) + n(y));
        }
        void close_path() override { ev.push_back("Z"); }
    } sink;
    rec.replay(sink);
    EXPECT_EQ(sink.ev, (std::vector<std::string>{"M22", "L32", "Q4424", "Z", "M22", "L55", "Z",
                                                 "M77", "C889979", "Z"}));
}

TEST(GlyphOutline, LetterOHasTwoClosedContoursInFontUnits) {
    auto face = build_font_face(builtin_copy());
    ASSERT_TRUE(face);
    RecordingSink sink;
    ASSERT_TRUE(decompose_glyph_outline(*face, face->table[U'O'].glyph_id, sink));
    EXPECT_TRUE(well_formed(sink.ops)) << sink.ops;
    // One contour for the outside of the letter and one for the hole.
    EXPECT_EQ(std::count(sink.ops.begin(), sink.ops.end(), 'M'), 2) << sink.ops;
    EXPECT_EQ(std::count(sink.ops.begin(), sink.ops.end(), 'Z'), 2) << sink.ops;
    // Font units, y up: the letter stands on the baseline, a few hundred
    // units tall, below the em.
    EXPECT_GE(sink.min_y, -20.0f);
    EXPECT_GT(sink.max_y, 500.0f);
    EXPECT_LT(sink.max_y, 1000.0f);
    EXPECT_GE(sink.min_x, 0.0f);
    // The advance is in em, so multiplying by this font's 1000 units per em brings it back to the
    // units the sink received.
    EXPECT_LT(sink.max_x, face->table[U'O'].advance * 1000.0f);
}

TEST(GlyphOutline, SpaceHasNoOutlineAndBadGlyphFails) {
    auto face = build_font_face(builtin_copy());
    ASSERT_TRUE(face);
    RecordingSink space;
    // An empty outline is a success: the call returns true and sends no events. The failures below
    // also send none, so only the return value tells the two apart.
    EXPECT_TRUE(decompose_glyph_outline(*face, face->table[U' '].glyph_id, space));
    EXPECT_EQ(space.ops, "");
    RecordingSink bad;
    EXPECT_FALSE(decompose_glyph_outline(*face, 65535, bad));
    EXPECT_EQ(bad.ops, "");
    // A face that was never parsed from a font has a glyph id to ask for but nothing to decode,
    // and must fail.
    FontFace no_bytes;
    EXPECT_FALSE(decompose_glyph_outline(no_bytes, 1, bad));
}

TEST(GlyphOutline, EveryPrintableAsciiGlyphIsWellFormed) {
    auto face = build_font_face(builtin_copy());
    ASSERT_TRUE(face);
    // Runs from '!' to '~', 94 characters. Space is left out because it has no outline, and 0x7F
    // because it is a control character.
    for (char32_t c = 0x21; c < 0x7F; ++c) {
        RecordingSink sink;
        ASSERT_TRUE(decompose_glyph_outline(*face, face->table[c].glyph_id, sink));
        // Needed beside the next check, since well_formed accepts an empty string.
        EXPECT_FALSE(sink.ops.empty()) << char(c);
        EXPECT_TRUE(well_formed(sink.ops)) << char(c) << " " << sink.ops;
    }
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// ---- character map order -------------------------------------------------

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x >> 16);
    put16(v, x & 0xFFFF);
}
// Overwrites four bytes in place and does not grow the vector, so at + 3 must lie inside it.
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 24), v[at + 1] = uint8_t(x >> 16), v[at + 2] = uint8_t(x >> 8),
    v[at + 3] = uint8_t(x);
}
// The casts matter: an unwidened byte is promoted to int, where a value of 0x80 or more shifted by
// 24 would overflow.
uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// Format 4 subtable mapping single code points to glyphs.
std::vector<uint8_t> format4(std::vector<std::pair<uint16_t, uint16_t>> map) {
    // Format 4 must end with a segment for 0xFFFF. Callers pass their code points in ascending
    // order without that one, because the segments are searched in order.
    map.push_back({0xFFFF, 0});
    const uint16_t seg = uint16_t(map.size());
    // Finds the largest power of two not above the segment count, for the binary search fields.
    // Three segments give range 2 and selector 1, written as 4, 1 and a remaining shift of 6 - 4 =
    // 2.
    uint16_t range = 1, selector = 0;
    while (range * 2 <= seg) range *= 2, ++selector;
    std::vector<uint8_t> v;
    put16(v, 4);
    // 14 bytes of header, 2 of padding and four 16-bit arrays with one entry per segment: two
    // segments take 32 bytes.
    put16(v, 16 + 8 * seg);
    put16(v, 0);
    put16(v, seg * 2);
    put16(v, range * 2);
    put16(v, selector);
    put16(v, seg * 2 - range * 2);
    // End codes come first, then the padding word, then the start codes. Both lists are the same
    // because each segment holds a single code point.
    for (auto [c, g] : map) put16(v, c);
    put16(v, 0);
    for (auto [c, g] : map) put16(v, c);
    // The delta is added modulo 65536. 'A' (65) to glyph 10 stores 65481, and 65 + 65481 wraps to
    // 10. The closing segment's 1 turns 0xFFFF into glyph 0.
    for (auto [c, g] : map) put16(v, c == 0xFFFF ? 1 : uint16_t(g - c));
    // A range offset of 0 means the glyph comes from the delta alone, so no glyph array follows.
    for (size_t i = 0; i < map.size(); ++i) put16(v, 0);
    return v;
}

// A 16-byte header and 12 bytes per group, each group starting and ending on one code point.
// Fields are 32 bits wide, so U+1F600 fits, which format 4 cannot express. Groups must be
// ascending.
std::vector<uint8_t> format12(const std::vector<std::pair<uint32_t, uint32_t>>& map) {
    std::vector<uint8_t> v;
    put16(v, 12);
    put16(v, 0);
    put32(v, uint32_t(16 + 12 * map.size()));
    put32(v, 0);
    put32(v, uint32_t(map.size()));
    for (auto [c, g] : map) put32(v, c), put32(v, c), put32(v, g);
    return v;
}

std::vector<uint8_t> format0(uint8_t c, uint8_t g) {
    std::vector<uint8_t> v;
    put16(v, 0);
    // 6 bytes of header and one glyph byte for each of 256 character codes.
    put16(v, 262);
    put16(v, 0);
    for (int i = 0; i < 256; ++i) v.push_back(i == c ? g : 0);
    return v;
}

// A variation selector subtable with no records: 2 + 4 + 4 = 10 bytes. It maps no characters, yet
// is listed under the Unicode platform, so the builder has to pass over it.
std::vector<uint8_t> format14_empty() {
    std::vector<uint8_t> v;
    put16(v, 14);
    put32(v, 10);
    put32(v, 0);
    return v;
}

// The built-in font with its character map replaced by the given subtables,
// listed in this order.
std::vector<uint8_t> font_with_cmap(
    const std::vector<std::tuple<uint16_t, uint16_t, std::vector<uint8_t>>>& subtables) {
    std::vector<uint8_t> cmap;
    put16(cmap, 0);
    put16(cmap, uint16_t(subtables.size()));
    // Offsets count from the start of the cmap: 4 bytes of header and 8 per record come first, so
    // with six subtables the first one starts at 52.
    uint32_t offset = uint32_t(4 + 8 * subtables.size());
    for (const auto& [p, e, data] : subtables) {
        put16(cmap, p);
        put16(cmap, e);
        put32(cmap, offset);
        offset += uint32_t(data.size());
    }
    for (const auto& st : subtables) {
        const auto& data = std::get<2>(st);
        cmap.insert(cmap.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> font = builtin_copy();
    while (font.size() % 4) font.push_back(0);
    // The new map goes after the padded font, on a 4-byte boundary. Nothing before it moves, so
    // the other tables' offsets stay valid.
    const size_t at = font.size();
    font.insert(font.end(), cmap.begin(), cmap.end());
    const uint16_t tables = uint16_t(font[4] << 8 | font[5]);
    for (size_t i = 0; i < tables; ++i) {
        // The directory follows a 12-byte header in records of 16 bytes: tag, checksum, offset,
        // length. Only the offset at +8 and the length at +12 are redirected.
        const size_t rec = 12 + 16 * i;
        if (get32(font, rec) == 0x636D6170) {  // 'cmap'
            set32(font, rec + 8, uint32_t(at));
            set32(font, rec + 12, uint32_t(cmap.size()));
        }
    }
    return font;
}

// Subtables fill gaps one character at a time. 'A' comes from the first (10), 'C' from the Windows
// BMP one (12, not 14) and 'D' only from the last (15). 'B' and 'E' appear only in non-Unicode
// subtables, and U+D800 stays empty although format 12 maps it.
TEST(BuildFontFace, FirstUnicodeSubtableInFileOrderThatMapsWins) {
    const auto font = font_with_cmap({
        {0, 3, format4({{'A', 10}})},
        {0, 5, format14_empty()},
        {1, 0, format0('E', 5)},           // Macintosh: not Unicode
        {3, 0, format4({{'B', 9}})},       // Windows symbol: not Unicode
        {3, 1, format4({{'A', 11}, {'C', 12}})},
        {3, 10, format12({{'A', 13}, {'C', 14}, {'D', 15}, {0xD800, 17}, {0x1F600, 16}})},
    });
    auto face = build_font_face(font);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->table['A'].glyph_id, 10);
    EXPECT_EQ(face->table['C'].glyph_id, 12);
    EXPECT_EQ(face->table['D'].glyph_id, 15);
    EXPECT_EQ(face->table['B'].glyph_id, 0);
    EXPECT_EQ(face->table['E'].glyph_id, 0);
    EXPECT_EQ(face->table[0xD800].glyph_id, 0);
    EXPECT_EQ(face->table[0xD800].advance, 0.0f);
    EXPECT_EQ(face->table['B'].advance, 0.0f);
    // Advances are those of the glyphs, in em.
    EXPECT_GT(face->table['A'].advance, 0.0f);
    auto reference = build_font_face(builtin_copy());
    // Looks for a character that the unmodified font maps to glyph 10 and compares advances, since
    // 'A' now uses that glyph. If there is none below U+0250, nothing is compared.
    for (char32_t c = 0; c < 0x250; ++c) {
        if (reference->table[c].glyph_id == 10) {
            EXPECT_EQ(face->table['A'].advance, reference->table[c].advance);
        }
    }
}

TEST(BuildFontFace, SubtableOrderIsTheFilesNotFreeTypesPreference) {
    // The Windows UCS-4 subtable listed first wins over the BMP one.
    const auto font = font_with_cmap({
        {3, 10, format12({{'A', 13}})},
        {3, 1, format4({{'A', 11}, {'C', 12}})},
    });
    auto face = build_font_face(font);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->table['A'].glyph_id, 13);
    // Winning is per character: the second subtable still supplies 'C', which the first does not
    // list.
    EXPECT_EQ(face->table['C'].glyph_id, 12);
}

}  // namespace
}  // namespace vel

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace vel {
namespace {

// The table, made from the code points each subtable lists, is the table a
// lookup of every code point through the same subtables gives.
TEST(BuildFontFace, TableAgreesWithALookupOfEveryCodePoint) {
    const char* files[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
    size_t checked = 0;
    for (const char* path : files) {
        std::vector<uint8_t> bytes = read_file(path);
        if (bytes.empty()) continue;
        auto face = build_font_face(bytes);
        ASSERT_TRUE(face) << path;
        FT_Library lib = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        FT_Face ft = nullptr;
        // FreeType reads from this buffer without copying it, so bytes must outlive the face. That
        // is why build_font_face is given a copy above. Index 0 picks the first font of the .ttc
        // collection.
        ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &ft), 0);
        std::vector<uint16_t> expect(kGlyphTableSize, 0);
        for (FT_Int i = 0; i < ft->num_charmaps; ++i) {
            FT_CharMap cm = ft->charmaps[i];
            // The same choice of subtables as the handmade maps test: Unicode platform except
            // format 14, Windows BMP, and Windows UCS-4 in format 12 or 13.
            bool unicode = (cm->platform_id == 0 && FT_Get_CMap_Format(cm) != 14) ||
                           (cm->platform_id == 3 && cm->encoding_id == 1) ||
                           (cm->platform_id == 3 && cm->encoding_id == 10 &&
                            (FT_Get_CMap_Format(cm) == 12 || FT_Get_CMap_Format(cm) == 13));
            if (!unicode || FT_Get_CMap_Format(cm) < 0 || FT_Set_Charmap(ft, cm) != 0) continue;
            for (uint32_t c = 0; c < kGlyphTableSize; ++c) {
                // The first subtable with a glyph keeps the entry, so later ones only fill zeros.
                // Surrogates are never asked for.
                if (expect[c] != 0 || (c >= 0xD800 && c <= 0xDFFF)) continue;
                FT_UInt g = FT_Get_Char_Index(ft, c);
                if (g <= 0xFFFF) expect[c] = uint16_t(g);
            }
        }
        // The face is released before its library, which discards any faces it still holds.
        FT_Done_Face(ft);
        FT_Done_FreeType(lib);
        for (uint32_t c = 0; c < kGlyphTableSize; ++c)
            ASSERT_EQ(face->table[c].glyph_id, expect[c]) << path << " U+" << std::hex << c;
        ++checked;
    }
    // With none of the fonts present nothing was compared, so the test reports a skip and not a
    // pass.
    if (checked == 0) GTEST_SKIP() << "no system fonts installed";
}

}  // namespace
}  // namespace vel
