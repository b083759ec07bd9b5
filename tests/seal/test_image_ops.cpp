#include <gtest/gtest.h>

#include "fixtures.h"
#include "seal/image_ops.h"

namespace vel {
namespace {

TEST(DownscaleRgba, EachSideShrinksToItsTargetAndNeverGrows) {
    const RgbaImage img = test::distinct_image(4, 3);
    struct Case {
        uint32_t tw, th;
        uint32_t w, h;  // the result's sides; 4 x 3 is the image unchanged
    };
    const Case cases[] = {{4, 3, 4, 3}, {8, 8, 4, 3}, {2, 3, 2, 3}, {4, 1, 4, 1}, {3, 2, 3, 2},
                          {1, 1, 1, 1}, {0, 0, 1, 1}, {0, 5, 1, 3}, {9, 2, 4, 2}, {1, 9, 1, 3}};
    for (const Case& c : cases) {
        for (bool moved : {false, true}) {
            RgbaImage in = img;
            const RgbaImage out = moved ? downscale_rgba(std::move(in), c.tw, c.th) : downscale_rgba(img, c.tw, c.th);
            EXPECT_EQ(out.width, c.w) << c.tw << "x" << c.th;
            EXPECT_EQ(out.height, c.h) << c.tw << "x" << c.th;
            EXPECT_EQ(out.pixels.size(), size_t(out.width) * out.height * 4);
            if (c.w == 4 && c.h == 3) {
                EXPECT_EQ(out.pixels, img.pixels) << c.tw << "x" << c.th;
            }
        }
    }
    // Filtering in the image's own pixels gives the same as in a copy.
    RgbaImage in = img;
    EXPECT_EQ(downscale_rgba(std::move(in), 3, 1).pixels, downscale_rgba(img, 3, 1).pixels);
}

// A side beyond what the filter reads is first averaged by whole boxes; the
// result is as even as the image and opacity still weighs the colours.
TEST(DownscaleRgba, VeryLongSidesAreAveragedFirst) {
    const uint32_t n = kMaxFilteredSide * 3 + 5;
    struct Case {
        uint32_t w, h, tw, th;
    };
    // The boxes never go below the target: 20,000 wide takes boxes of 4.
    const uint32_t wide = kMaxFilteredSide * 5 + 5;
    for (const Case& c : {Case{1, n, 1, 100}, Case{n, 1, 100, 1}, Case{n, 2, 12000, 1}, Case{wide, 1, 20000, 1}}) {
        RgbaImage img;
        img.width = c.w;
        img.height = c.h;
        // Opaque blue and transparent red, alternating.
        for (uint32_t i = 0; i < c.w * c.h; ++i)
            img.pixels.insert(img.pixels.end(), {uint8_t(i % 2 ? 255 : 0), 0, uint8_t(i % 2 ? 0 : 255), uint8_t(i % 2 ? 0 : 255)});
        const RgbaImage out = downscale_rgba(img, c.tw, c.th);
        ASSERT_EQ(out.width, c.tw);
        ASSERT_EQ(out.height, c.th);
        // A box of an odd count holds one pixel more of one kind: the
        // opacity wavers around the half, the colour stays blue.
        uint64_t opacity = 0;
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            ASSERT_EQ(out.pixels[i], 0) << c.w << "x" << c.h << " at " << i / 4;
            ASSERT_GE(out.pixels[i + 2], 250) << c.w << "x" << c.h << " at " << i / 4;
            ASSERT_NEAR(out.pixels[i + 3], 128, 32) << c.w << "x" << c.h << " at " << i / 4;
            opacity += out.pixels[i + 3];
        }
        EXPECT_NEAR(double(opacity) / (c.tw * c.th), 127.5, 2) << c.w << "x" << c.h;
    }
}

TEST(FitWithin, KeepsProportionsAndAtLeastOnePixel) {
    using P = std::pair<uint32_t, uint32_t>;
    struct Case {
        uint32_t w, h, bound;
        P fitted;
    };
    const Case cases[] = {
        {1, 50'000'000, 1600, {1, 1600}}, {50'000'000, 1, 1600, {1600, 1}}, {800, 1601, 1600, {800, 1600}},
        {1601, 800, 1600, {1600, 800}},   {1600, 1600, 1600, {1600, 1600}}, {3200, 3200, 1600, {1600, 1600}},
        {3, 20000, 1600, {1, 1600}},      {4000, 1000, 1600, {1600, 400}},  {10, 10, 0, {1, 1}},
        {UINT32_MAX, UINT32_MAX, 8192, {8192, 8192}}, {5, 3, 4, {4, 2}},   // 2.4
    };
    for (const Case& c : cases) EXPECT_EQ(fit_within(c.w, c.h, c.bound), c.fitted) << c.w << "x" << c.h;
}

TEST(DownscaleRgba, FiltersInPremultipliedAlpha) {
    // A transparent red pixel must not bleed into an opaque blue one.
    RgbaImage img;
    img.width = 2;
    img.height = 2;
    img.pixels = {255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255};
    const RgbaImage out = downscale_rgba(img, 1, 1);
    ASSERT_EQ(out.pixels.size(), 4u);
    EXPECT_EQ(out.pixels[0], 0);
    EXPECT_EQ(out.pixels[1], 0);
    EXPECT_GE(out.pixels[2], 250);
    EXPECT_NEAR(out.pixels[3], 128, 2);
}

TEST(DownscaleRgba, UniformImageStaysUniform) {
    RgbaImage img;
    img.width = 37;
    img.height = 23;
    for (int i = 0; i < 37 * 23; ++i) img.pixels.insert(img.pixels.end(), {200, 100, 50, 255});
    const RgbaImage out = downscale_rgba(img, 10, 7);
    ASSERT_EQ(out.width, 10u);
    ASSERT_EQ(out.height, 7u);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        EXPECT_NEAR(out.pixels[i], 200, 1);
        EXPECT_NEAR(out.pixels[i + 1], 100, 1);
        EXPECT_NEAR(out.pixels[i + 2], 50, 1);
        EXPECT_EQ(out.pixels[i + 3], 255);
    }
}

TEST(EncodePng, RoundTrips) {
    const RgbaImage img = test::distinct_image(5, 4);
    const auto png = encode_png_rgba(img);
    ASSERT_FALSE(png.empty());
    const RgbaImage back = test::decode_rgba(png);
    EXPECT_EQ(back.width, 5u);
    EXPECT_EQ(back.pixels, img.pixels);
    EXPECT_TRUE(encode_png_rgba(RgbaImage{}).empty());
}

}  // namespace
}  // namespace vel
