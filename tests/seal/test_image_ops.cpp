#include <gtest/gtest.h>

#include "fixtures.h"
#include "seal/image_ops.h"

namespace vel {
namespace {

TEST(DownscaleRgba, NeverEnlargesAndNeedsBothDirectionsSmaller) {
    const RgbaImage img = test::distinct_image(4, 3);
    struct Case {
        uint32_t tw, th;
        bool resized;
    };
    const Case cases[] = {{4, 3, false}, {8, 8, false}, {2, 3, false}, {4, 1, false},
                          {3, 2, true},  {1, 1, true},  {0, 0, true},  {0, 5, false}};
    for (const Case& c : cases) {
        const RgbaImage out = downscale_rgba(img, c.tw, c.th);
        if (c.resized) {
            EXPECT_EQ(out.width, std::max(c.tw, 1u)) << c.tw << "x" << c.th;
            EXPECT_EQ(out.height, std::max(c.th, 1u)) << c.tw << "x" << c.th;
            EXPECT_EQ(out.pixels.size(), size_t(out.width) * out.height * 4);
        } else {
            EXPECT_EQ(out.width, 4u);
            EXPECT_EQ(out.height, 3u);
            EXPECT_EQ(out.pixels, img.pixels) << c.tw << "x" << c.th;
        }
    }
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
