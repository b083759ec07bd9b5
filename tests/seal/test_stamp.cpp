#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "fonts/font_face.h"
#include "seal/stamp.h"
#include "util/unicode.h"

namespace vel {
namespace {

const Rgb kInk{34, 60, 150};

TEST(InkNoise, LatticeValuesAreFixed) {
    struct Case {
        int32_t i, j;
        int v;
    };
    const Case cases[] = {{0, 0, 801}, {1, 0, 497}, {0, 1, 849}, {1, 1, 240}, {-1, 0, 805},
                          {-5, -9, 425}};
    for (const Case& c : cases) {
        EXPECT_EQ(ink_lattice_value(c.i, c.j), float(c.v) / 999.0f) << c.i << "," << c.j;
        EXPECT_EQ(ink_value_noise(float(c.i), float(c.j)), float(c.v) / 999.0f);
    }
}

TEST(InkNoise, SmoothBetweenLatticePoints) {
    EXPECT_EQ(ink_value_noise(0, 0), 801.0f / 999.0f);
    EXPECT_NEAR(ink_value_noise(0.5f, 0.5f), 0.597347, 1e-6);
    EXPECT_NEAR(ink_value_noise(0.25f, 0.75f), 0.754545, 1e-6);
    EXPECT_NEAR(ink_value_noise(3, 2), 0.167167, 1e-6);
    // Zero slope at a lattice point: tiny steps change the value by far less
    // than the step.
    const float v = ink_value_noise(2, 5);
    EXPECT_NEAR(ink_value_noise(2.001f, 5), v, 1e-5);
    EXPECT_NEAR(ink_value_noise(2, 4.999f), v, 1e-5);
    for (float x = -3; x < 3; x += 0.37f)
        for (float y = -3; y < 3; y += 0.41f) {
            const float n = ink_value_noise(x, y);
            ASSERT_GE(n, 0.0f);
            ASSERT_LE(n, 1.0f);
        }
}

TEST(StampOutline, CallbacksCleanTheirInput) {
    StampPath p;
    stamp_outline_move_to(p, 1, 2);
    stamp_outline_move_to(p, 3, 4);  // replaces the first move
    stamp_outline_line_to(p, 5, 6);
    stamp_outline_quad_to(p, 7, 8, 9, 10);
    stamp_outline_curve_to(p, 1, 1, 2, 2, 3, 3);
    stamp_outline_close(p);
    stamp_outline_close(p);  // not added twice
    using V = StampPath::Verb;
    EXPECT_EQ(p.verbs, (std::vector<V>{V::Move, V::Line, V::Quad, V::Cubic, V::Close}));
    EXPECT_EQ(p.coords, (std::vector<float>{3, 4, 5, 6, 7, 8, 9, 10, 1, 1, 2, 2, 3, 3}));
}

RgbaImage stamp(StampShape shape, bool tilt, std::string_view date = "15/12/2026",
                std::string_view call = "IZ0ABC") {
    return draw_stamp(shape, tilt, kInk, "Verified by", "Amateur Radio", call, date, true,
                      *test::builtin_fonts());
}

TEST(Stamp, CanvasSizes) {
    struct Case {
        StampShape shape;
        bool tilt;
        uint32_t w, h;
    };
    const Case cases[] = {{StampShape::Round, false, 1000, 1000},
                          {StampShape::Round, true, 1000, 1000},
                          {StampShape::Rect, false, 1000, 430},
                          {StampShape::Rect, true, 1045, 549}};
    for (const Case& c : cases) {
        const RgbaImage img = stamp(c.shape, c.tilt);
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.pixels.size(), size_t(c.w) * c.h * 4);
    }
}

TEST(Stamp, EveryInkedPixelHasTheInkColour) {
    const Rgb ink{200, 10, 30};
    for (StampShape shape : {StampShape::Round, StampShape::Rect}) {
        const RgbaImage img = draw_stamp(shape, true, ink, "Verified by", "Amateur Radio",
                                         "IZ0ABC", "15/12/2026", true, *test::builtin_fonts());
        size_t inked = 0;
        bool grain = false;
        for (size_t i = 0; i < img.pixels.size(); i += 4) {
            const uint8_t* p = &img.pixels[i];
            if (p[3] == 0) {
                // Untouched, or a faint edge whose alpha truncated to 0.
                ASSERT_TRUE((p[0] | p[1] | p[2]) == 0 ||
                            (p[0] == ink.r && p[1] == ink.g && p[2] == ink.b));
                continue;
            }
            ++inked;
            ASSERT_EQ(p[0], ink.r);
            ASSERT_EQ(p[1], ink.g);
            ASSERT_EQ(p[2], ink.b);
            // Full coverage never prints at more than the density allows.
            if (p[3] < 160) grain = true;
        }
        EXPECT_GT(inked, 20000u);
        EXPECT_TRUE(grain);
        EXPECT_EQ(img.pixels[3], 0);  // a corner
        EXPECT_EQ(img.pixels[img.pixels.size() - 1], 0);
    }
}

TEST(Stamp, TextureFollowsTheNoiseExactly) {
    // The outer ring of the round stamp, at its top, is fully covered: there
    // the alpha is the texture of a coverage of 255.
    const RgbaImage img = stamp(StampShape::Round, false);
    for (uint32_t x = 495; x < 505; ++x) {
        const uint32_t y = 25;  // radius 480, width 24: rows 8 to 32 at the top
        const float density = ink_value_noise(float(x) / 130.0f, float(y) / 130.0f);
        const float grain = ink_value_noise(float(x) / 5.0f, float(y) / 5.0f);
        const float a = 255.0f * (0.72f + 0.28f * std::sqrt(density)) * (grain < 0.13f ? 0.6f : 1.0f);
        EXPECT_EQ(test::pixel(img, x, y)[3], uint8_t(std::clamp(a, 0.0f, 255.0f))) << x;
    }
}

TEST(Stamp, TiltTurnsCounterClockwise) {
    const RgbaImage img = stamp(StampShape::Rect, true);
    auto first_inked_row = [&](uint32_t x) {
        for (uint32_t y = 0; y < img.height; ++y)
            if (test::pixel(img, x, y)[3] > 0) return y;
        return img.height;
    };
    // Turned counter-clockwise on the page, the right end of the top edge
    // stands higher than its left end.
    EXPECT_LT(first_inked_row(850), first_inked_row(200));
    EXPECT_GT(int(first_inked_row(200)) - int(first_inked_row(850)), 50);
}

std::string chars_of(const std::vector<StampGlyphPlacement>& v, size_t from, size_t n) {
    std::string s;
    for (size_t i = from; i < from + n && i < v.size(); ++i) append_utf8(s, v[i].character);
    return s;
}

TEST(StampLayout, RoundStampLines) {
    const auto& fonts = *test::builtin_fonts();
    auto v = stamp_glyph_placements(StampShape::Round, " verified by ", "Amateur Radio",
                                    "IZ0ABC", "15/12/2026", true, fonts);
    // Upper-cased, trimmed inscriptions, then the call, then the date.
    ASSERT_EQ(v.size(), 11u + 13u + 6u + 10u);
    EXPECT_EQ(chars_of(v, 0, 11), "VERIFIED BY");
    EXPECT_EQ(chars_of(v, 11, 13), "AMATEUR RADIO");
    EXPECT_EQ(chars_of(v, 24, 6), "IZ0ABC");
    EXPECT_EQ(chars_of(v, 30, 10), "15/12/2026");
    for (size_t i = 24; i < 30; ++i) EXPECT_DOUBLE_EQ(v[i].y0, 528.0);
    for (size_t i = 30; i < 40; ++i) {
        EXPECT_DOUBLE_EQ(v[i].y0, 622.0);
        EXPECT_LE(v[i].size, 72.0f);
    }
    EXPECT_FLOAT_EQ(v[11].size, 88.0f);
    // Top text: the baseline lies 0.35 size inside the circle of radius 373.
    for (size_t i = 0; i < 11; ++i) {
        const double o = fonts.bold->entry(v[i].character).advance * v[i].size;
        const double bx = v[i].xx * o / 2 + v[i].x0, by = v[i].yx * o / 2 + v[i].y0;
        EXPECT_NEAR(std::hypot(bx - 500, by - 500), 373 - 0.35 * v[i].size, 1e-3);
        EXPECT_LT(by, 500);
    }
    for (size_t i = 11; i < 24; ++i) {
        const double o = fonts.bold->entry(v[i].character).advance * v[i].size;
        const double bx = v[i].xx * o / 2 + v[i].x0, by = v[i].yx * o / 2 + v[i].y0;
        EXPECT_NEAR(std::hypot(bx - 500, by - 500), 373 + 0.35 * v[i].size, 1e-3);
        EXPECT_GT(by, 500);
    }
    // Left to right on both arcs.
    EXPECT_LT(v[0].x0, v[10].x0);
    EXPECT_LT(v[11].x0, v[23].x0);

    auto nodate = stamp_glyph_placements(StampShape::Round, "Verified by", "Amateur Radio",
                                         "IZ0ABC", "", true, fonts);
    ASSERT_EQ(nodate.size(), 30u);
    for (size_t i = 24; i < 30; ++i) EXPECT_DOUBLE_EQ(nodate[i].y0, 554.0);
}

TEST(StampLayout, LongSecondTextOnTheRoundStamp) {
    const auto& fonts = *test::builtin_fonts();
    auto v = stamp_glyph_placements(StampShape::Round, "A", "abcdefghijklmno", "K1A", "", true,
                                    fonts);
    EXPECT_FLOAT_EQ(v[1].size, 74.0f);
    auto v14 = stamp_glyph_placements(StampShape::Round, "A", "abcdefghijklmn", "K1A", "", true,
                                      fonts);
    EXPECT_FLOAT_EQ(v14[1].size, 88.0f);
    const std::string very_long(60, 'W');
    auto vl = stamp_glyph_placements(StampShape::Round, "A", very_long, "K1A", "", true, fonts);
    EXPECT_LT(vl[1].size, 74.0f);
    // Shrunk to the 155 degree arc, never cut.
    float A = 0;
    for (size_t i = 1; i <= 60; ++i) A += fonts.bold->entry(vl[i].character).advance;
    EXPECT_NEAR(0.12f * vl[1].size * 59 + A * vl[1].size, 1009.0621f, 0.01f);
}

TEST(StampLayout, RectangularStampLines) {
    const auto& fonts = *test::builtin_fonts();
    auto both = stamp_glyph_placements(StampShape::Rect, "Verified by", "Amateur Radio", "IZ0ABC",
                                       "15/12/2026", true, fonts);
    ASSERT_EQ(both.size(), 11u + 6u + 13u + 5u + 10u);
    EXPECT_DOUBLE_EQ(both[0].y0, 122.0);
    EXPECT_DOUBLE_EQ(both[11].y0, 280.0);
    EXPECT_EQ(chars_of(both, 17, 28), "AMATEUR RADIO  \u00B7  15/12/2026");
    EXPECT_DOUBLE_EQ(both[17].y0, 356.0);

    auto none = stamp_glyph_placements(StampShape::Rect, "Verified by", "  ", "IZ0ABC", "",
                                       true, fonts);
    ASSERT_EQ(none.size(), 17u);
    EXPECT_DOUBLE_EQ(none[0].y0, 144.0);
    EXPECT_DOUBLE_EQ(none[11].y0, 302.0);

    auto date_only = stamp_glyph_placements(StampShape::Rect, "Verified by", "", "IZ0ABC",
                                            "15/12/2026", true, fonts);
    ASSERT_EQ(date_only.size(), 27u);
    EXPECT_EQ(chars_of(date_only, 17, 10), "15/12/2026");
    EXPECT_DOUBLE_EQ(date_only[0].y0, 122.0);
}

TEST(StampLayout, LongCallIsScaledWithItsSpacingAndStaysCentred) {
    const auto& fonts = *test::builtin_fonts();
    const std::string call = "IZ0ABC/P/MM/QRP";
    auto v = stamp_glyph_placements(StampShape::Rect, "", "", call, "", true, fonts);
    ASSERT_EQ(v.size(), call.size());
    float A = 0;
    for (char c : call) A += fonts.bold->entry(char32_t(c)).advance;
    const float natural = 14 * 8.0f + A * 186.0f;
    ASSERT_GT(natural, 840.0f);
    const float k = 840.0f / natural;
    EXPECT_NEAR(v[0].size, 186.0f * k, 1e-3);
    const double right = v.back().x0 + fonts.bold->entry(char32_t(call.back())).advance * v[0].size;
    EXPECT_NEAR(v[0].x0, 500 - 420, 1e-2);
    EXPECT_NEAR(right, 500 + 420, 1e-2);
}

TEST(StampLayout, SlashedZeroOnlyInTheCall) {
    const auto& fonts = *test::builtin_fonts();
    for (StampShape shape : {StampShape::Round, StampShape::Rect}) {
        auto v = stamp_glyph_placements(shape, "100 anni", "dal 1900", "IZ0AB0", "10/10/2000",
                                        true, fonts);
        size_t slashed = 0;
        for (const auto& g : v) {
            if (g.slashed) {
                EXPECT_EQ(g.character, U'0');
                ++slashed;
            }
        }
        EXPECT_EQ(slashed, 2u);
        auto off = stamp_glyph_placements(shape, "100 anni", "dal 1900", "IZ0AB0", "10/10/2000",
                                          false, fonts);
        for (const auto& g : off) EXPECT_FALSE(g.slashed);
    }
    // The slash itself adds ink to the zero.
    auto ink = [&](bool slashed) {
        const RgbaImage img = draw_stamp(StampShape::Rect, false, kInk, "", "", "000", "",
                                         slashed, fonts);
        size_t n = 0;
        for (size_t i = 3; i < img.pixels.size(); i += 4) n += img.pixels[i] > 0;
        return n;
    };
    EXPECT_GT(ink(true), ink(false) + 500);
}

// Ink rows and columns of a drawing: what shows where on the sheet.
size_t ink_in(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) n += test::pixel(img, x, y)[3] > 0;
    return n;
}

TEST(Stamp, RectangularStampDrawsItsLinesWhereTheyBelong) {
    const auto& fonts = *test::builtin_fonts();
    // Inside the inner frame (42 to 958 by 42 to 388): the first line's
    // band (baseline 122, size 68), the call's (280, 186), the third line's
    // (356, 50).
    const RgbaImage full = draw_stamp(StampShape::Rect, false, kInk, "Verified by", "Amateur Radio",
                                      "IK2XYZ", "15/12/2026", true, fonts);
    const RgbaImage two_lines =
        draw_stamp(StampShape::Rect, false, kInk, "Verified by", "", "IK2XYZ", "", true, fonts);
    ASSERT_EQ(full.width, 1000u);
    ASSERT_EQ(full.height, 430u);
    EXPECT_GT(ink_in(full, 60, 70, 940, 125), 2000u);    // first line
    EXPECT_GT(ink_in(full, 60, 150, 940, 282), 15000u);  // call
    EXPECT_GT(ink_in(full, 60, 318, 940, 366), 1500u);   // third line
    // Without a third line the two others stand 22 units lower and the
    // third band stays empty (below the call's baseline at 302).
    EXPECT_EQ(ink_in(two_lines, 60, 306, 940, 380), 0u);
    EXPECT_EQ(ink_in(two_lines, 60, 48, 940, 70), 0u);
    EXPECT_GT(ink_in(two_lines, 60, 70, 940, 147), 2000u);
    // The frames: ink along the middle of each side, nothing outside them.
    for (uint32_t x : {500u})
        for (uint32_t y : {14u, 416u, 42u, 388u}) EXPECT_GT(test::pixel(two_lines, x, y)[3], 0u) << y;
    EXPECT_EQ(ink_in(two_lines, 0, 0, 1000, 2), 0u);
    EXPECT_EQ(ink_in(two_lines, 0, 428, 1000, 430), 0u);
}

TEST(Stamp, RoundStampDrawsItsRingsAndLines) {
    const RgbaImage img = stamp(StampShape::Round, false);
    // Along the vertical diameter from the top: outer ring (radius 480,
    // width 24), inner ring (450, 7), the top text, then the small ring
    // (296, 8); the centre holds the call; below it the date.
    auto column_ink = [&](uint32_t y0, uint32_t y1) { return ink_in(img, 495, y0, 505, y1); };
    EXPECT_GT(column_ink(12, 30), 150u);    // outer ring
    EXPECT_EQ(column_ink(34, 45), 0u);      // between the rings
    EXPECT_GT(column_ink(48, 52), 20u);     // inner ring
    EXPECT_GT(column_ink(201, 207), 40u);   // small ring, radius 296
    EXPECT_GT(ink_in(img, 300, 420, 700, 528), 5000u);  // the call
    EXPECT_GT(ink_in(img, 350, 560, 650, 622), 1000u);  // the date
    // The corners of the square canvas lie outside the outer ring.
    EXPECT_EQ(ink_in(img, 0, 0, 100, 100), 0u);
    EXPECT_EQ(ink_in(img, 900, 900, 1000, 1000), 0u);
    // Tilted, the round stamp keeps its canvas and rings but turns its
    // lines: the call's ink moves.
    const RgbaImage tilted = stamp(StampShape::Round, true);
    EXPECT_EQ(tilted.width, 1000u);
    EXPECT_NE(tilted.pixels, img.pixels);
    EXPECT_GT(ink_in(tilted, 495, 12, 505, 30), 150u);
}

}  // namespace
}  // namespace vel
