#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "seal/signature.h"

namespace vel {
namespace {

using test::Bytes;

RgbaImage load_rgba(const Bytes& bytes, std::string_view name) {
    SignatureLoad r = load_signature_bytes(bytes, name);
    EXPECT_TRUE(r.image.has_value()) << name << ": " << r.message;
    if (!r.image) return {};
    return to_rgba(*r.image);
}

// The pixel that orientation o puts at (x, y) of the upright image, for a
// stored image of w x h.
std::pair<uint32_t, uint32_t> source_of(int o, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    switch (o) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        case 8: return {w - 1 - y, x};
        default: return {x, y};
    }
}

void expect_oriented(const RgbaImage& stored, const RgbaImage& got, int o) {
    const bool swap = o >= 5;
    ASSERT_EQ(got.width, swap ? stored.height : stored.width) << "orientation " << o;
    ASSERT_EQ(got.height, swap ? stored.width : stored.height) << "orientation " << o;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x) {
            auto [sx, sy] = source_of(o, x, y, stored.width, stored.height);
            ASSERT_EQ(0, std::memcmp(test::pixel(got, x, y), test::pixel(stored, sx, sy), 4))
                << "orientation " << o << " at " << x << "," << y;
        }
}

TEST(SignatureImage, EightOrientationsOfAPngWithExif) {
    const RgbaImage stored = test::distinct_image(3, 2);
    const Bytes png = test::png_rgba(stored);
    for (int o = 1; o <= 8; ++o) {
        for (bool big : {false, true}) {
            const Bytes file = test::png_with_exif(png, test::exif_tiff(o, big));
            EXPECT_EQ(read_exif_orientation(ImageFormat::Png, file), o);
            expect_oriented(stored, load_rgba(file, "firma.png"), o);
        }
    }
}

TEST(SignatureImage, EightOrientationsOfAWebpWithExif) {
    const RgbaImage stored = test::distinct_image(3, 2);
    const Bytes webp = test::webp_lossless(stored);
    for (int o = 1; o <= 8; ++o) {
        const Bytes file = test::webp_with_exif(webp, test::exif_tiff(o), 3, 2);
        EXPECT_EQ(read_exif_orientation(ImageFormat::Webp, file), o);
        expect_oriented(stored, load_rgba(file, "firma.webp"), o);
    }
}

TEST(SignatureImage, AnimatedWebpGivesItsFirstFrameOnTheCanvas) {
    const RgbaImage first = test::distinct_image(2, 2);
    RgbaImage second = test::distinct_image(4, 4);
    for (size_t i = 0; i < second.pixels.size(); i += 4) second.pixels[i] = 7;
    const Bytes anim = test::webp_animation(4, 4, {{first, 2, 2}, {second, 0, 0}});
    const RgbaImage got = load_rgba(anim, "anim.webp");
    ASSERT_EQ(got.width, 4u);
    ASSERT_EQ(got.height, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            if (x >= 2 && y >= 2) {
                EXPECT_EQ(0, std::memcmp(test::pixel(got, x, y), test::pixel(first, x - 2, y - 2), 4));
            } else {
                EXPECT_EQ(test::pixel(got, x, y)[3], 0) << x << "," << y;
            }
        }
    for (size_t n = 0; n < anim.size(); ++n) {
        SignatureLoad r = load_signature_bytes(std::span(anim).first(n), "anim.webp");
        if (!r.image) {
            EXPECT_EQ(r.message, kSignatureUnreadableMessage);
        }
    }
}

TEST(SignatureImage, JpegHeldSidewaysIsDeliveredUpright) {
    // 16 x 8: a dark left half and a light right half, lossy but clear.
    RgbaImage img;
    img.width = 16;
    img.height = 8;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t v = x < 8 ? 20 : 230;
            img.pixels.insert(img.pixels.end(), {v, v, v, 255});
        }
    const Bytes jpeg = test::jpeg_with_exif(test::jpeg_rgb(img), test::exif_tiff(6));
    EXPECT_EQ(read_exif_orientation(ImageFormat::Jpeg, jpeg), 6);
    const RgbaImage got = load_rgba(jpeg, "foto.jpg");
    ASSERT_EQ(got.width, 8u);
    ASSERT_EQ(got.height, 16u);
    // Turned clockwise: the stored left half is now the top half.
    EXPECT_LT(test::pixel(got, 4, 2)[0], 60);
    EXPECT_GT(test::pixel(got, 4, 13)[0], 190);
    EXPECT_EQ(test::pixel(got, 4, 13)[3], 255);
}

TEST(SignatureImage, NoOrDamagedExifMeansAsStored) {
    const RgbaImage stored = test::distinct_image(3, 2);
    const Bytes png = test::png_rgba(stored);
    EXPECT_EQ(read_exif_orientation(ImageFormat::Png, png), std::nullopt);
    Bytes tiff = test::exif_tiff(6);
    // Orientation out of range, IFD offset beyond the block, truncated block.
    Bytes bad_value = tiff;
    bad_value[30] = 9;
    EXPECT_EQ(exif_orientation_from_tiff(bad_value), std::nullopt);
    Bytes bad_offset = tiff;
    bad_offset[4] = 0xF0;
    EXPECT_EQ(exif_orientation_from_tiff(bad_offset), std::nullopt);
    EXPECT_EQ(exif_orientation_from_tiff(std::span(tiff).first(25)), std::nullopt);
    for (size_t n = 0; n < tiff.size(); ++n) (void)exif_orientation_from_tiff(std::span(tiff).first(n));
    expect_oriented(stored, load_rgba(test::png_with_exif(png, bad_offset), "a.png"), 1);
}

TEST(SignatureImage, EveryFormatDecodes) {
    const RgbaImage img = test::distinct_image(4, 3);
    struct Case {
        const char* name;
        Bytes bytes;
        ImageFormat format;
    };
    const Case cases[] = {
        {"a.png", test::png_rgba(img), ImageFormat::Png},
        {"a.bmp", test::bmp_rgb(img), ImageFormat::Bmp},
        {"a.gif", test::gif_rgba(img), ImageFormat::Gif},
        {"a.webp", test::webp_lossless(img), ImageFormat::Webp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_format_from_bytes(c.bytes), c.format) << c.name;
        const RgbaImage got = load_rgba(c.bytes, c.name);
        ASSERT_EQ(got.width, 4u) << c.name;
        ASSERT_EQ(got.height, 3u) << c.name;
        EXPECT_EQ(got.pixels, img.pixels) << c.name;
    }
    EXPECT_EQ(image_format_from_bytes(test::jpeg_rgb(img)), ImageFormat::Jpeg);
}

TEST(SignatureImage, SixteenBitSamplesAreRounded) {
    const std::vector<uint16_t> s = {0, 128, 129, 65535, 32896, 385};
    const Bytes png = test::png_grey16(3, 2, s);
    SignatureLoad r = load_signature_bytes(png, "grigio.png");
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(r.image->bits, 16);
    EXPECT_EQ(r.image->channels, 1);
    const RgbaImage rgba = to_rgba(*r.image);
    const uint8_t want[] = {0, 0, 1, 255, 128, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rgba.pixels[i * 4], want[i]) << i;
        EXPECT_EQ(rgba.pixels[i * 4 + 2], want[i]) << i;
        EXPECT_EQ(rgba.pixels[i * 4 + 3], 255) << i;
    }
}

TEST(SignatureImage, ToRgbaOfEachLayout) {
    DecodedImage d;
    d.width = 1;
    d.height = 1;
    d.channels = 1;
    d.samples8 = {77};
    EXPECT_EQ(to_rgba(d).pixels, (std::vector<uint8_t>{77, 77, 77, 255}));
    d.channels = 2;
    d.samples8 = {77, 9};
    EXPECT_EQ(to_rgba(d).pixels, (std::vector<uint8_t>{77, 77, 77, 9}));
    d.channels = 3;
    d.samples8 = {1, 2, 3};
    EXPECT_EQ(to_rgba(d).pixels, (std::vector<uint8_t>{1, 2, 3, 255}));
    d.channels = 4;
    d.samples8 = {1, 2, 3, 4};
    EXPECT_EQ(to_rgba(d).pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}

class SignatureFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::temp_folder("sigfiles"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(SignatureFiles, FormatComesFromTheContentFirst) {
    const RgbaImage img = test::distinct_image(2, 2);
    test::write_bytes(dir_ / "firma.jpg", test::png_rgba(img));
    SignatureLoad r = load_signature_image((dir_ / "firma.jpg").string());
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(to_rgba(*r.image).pixels, img.pixels);

    test::write_bytes(dir_ / "testo.png", Bytes{'c', 'i', 'a', 'o', '\n'});
    r = load_signature_image((dir_ / "testo.png").string());
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.message, "Non riesco a leggere quell'immagine: usa un file PNG o JPG.");

    test::write_bytes(dir_ / "vuoto.gif", Bytes{});
    r = load_signature_image((dir_ / "vuoto.gif").string());
    EXPECT_EQ(r.message, "Non riesco a leggere quell'immagine: usa un file PNG o JPG.");

    test::write_bytes(dir_ / "nota.txt", Bytes{'x'});
    r = load_signature_image((dir_ / "nota.txt").string());
    EXPECT_EQ(r.message, "Non riesco a leggere quell'immagine: usa un file PNG o JPG.");

    r = load_signature_image((dir_ / "sparita.png").string());
    EXPECT_FALSE(r.image);
    EXPECT_EQ(r.message, "Non trovo più l'immagine della firma: sceglila di nuovo.");

    // A folder cannot be read as a file either.
    r = load_signature_image(dir_.string());
    EXPECT_EQ(r.message, "Non trovo più l'immagine della firma: sceglila di nuovo.");
}

TEST(SignatureImage, ExtensionDecidesWhenContentSaysNothing) {
    EXPECT_EQ(image_format_from_extension("C/x/Firma.JPEG"), ImageFormat::Jpeg);
    EXPECT_EQ(image_format_from_extension("firma.WebP"), ImageFormat::Webp);
    EXPECT_EQ(image_format_from_extension("a.b/firma"), ImageFormat::Unknown);
    EXPECT_EQ(image_format_from_extension("firma.tga"), ImageFormat::Unknown);
}

TEST(SignatureImage, TruncatedFilesGiveTheDecodingMessage) {
    RgbaImage img = test::distinct_image(6, 5);
    const Bytes tiff = test::exif_tiff(6);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a.png", test::png_with_exif(test::png_rgba(img), tiff)},
        {"a.jpg", test::jpeg_with_exif(test::jpeg_rgb(img, 90), tiff)},
        {"a.gif", test::gif_rgba(img)},
        {"a.bmp", test::bmp_rgb(img)},
        {"a.webp", test::webp_with_exif(test::webp_lossless(img), tiff, 6, 5)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load_signature_bytes(c.bytes, c.name).image) << c.name;
        for (size_t n = 0; n + 1 < c.bytes.size(); ++n) {
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(n));
            SignatureLoad r = load_signature_bytes(cut, c.name);
            if (r.image) {
                // Some decoders accept a file cut inside its last bytes; the
                // image then still has its full size.
                EXPECT_EQ(r.image->width * r.image->height, 30u) << c.name << " cut at " << n;
            } else {
                EXPECT_EQ(r.message, kSignatureUnreadableMessage) << c.name << " cut at " << n;
            }
        }
        // Damage in the middle: flip bytes one at a time.
        for (size_t i = 0; i < c.bytes.size(); i += 3) {
            Bytes bad = c.bytes;
            bad[i] ^= 0x5A;
            SignatureLoad r = load_signature_bytes(bad, c.name);
            if (!r.image) {
                EXPECT_EQ(r.message, kSignatureUnreadableMessage);
            }
        }
    }
}

// ---- cleaning ------------------------------------------------------------

RgbaImage filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    for (size_t i = 0; i < size_t(w) * h; ++i) img.pixels.insert(img.pixels.end(), {r, g, b, a});
    return img;
}

void set_pixel(RgbaImage& img, uint32_t x, uint32_t y, std::initializer_list<uint8_t> p) {
    std::copy(p.begin(), p.end(), img.pixels.begin() + (size_t(y) * img.width + x) * 4);
}

TEST(CleanSignature, BlackStrokeOnWhitePaper) {
    RgbaImage img = filled(40, 30, 255, 255, 255, 255);
    for (uint32_t x = 10; x <= 25; ++x)
        for (uint32_t y = 12; y <= 14; ++y) set_pixel(img, x, y, {0, 0, 0, 255});
    const RgbaImage out = clean_signature(img);
    ASSERT_EQ(out.width, 16u);
    ASSERT_EQ(out.height, 3u);
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        EXPECT_EQ(out.pixels[i], 0);
        EXPECT_EQ(out.pixels[i + 3], 255);
    }
    // Before the crop, the paper is transparent: crop a bigger window by
    // leaving a faint mark in a corner.
    set_pixel(img, 0, 0, {0, 0, 0, 255});
    const RgbaImage out2 = clean_signature(img);
    ASSERT_EQ(out2.width, 26u);
    ASSERT_EQ(out2.height, 15u);
    EXPECT_EQ(test::pixel(out2, 5, 5)[3], 0);  // paper
    EXPECT_EQ(test::pixel(out2, 5, 5)[0], 255);  // colours stay
}

TEST(CleanSignature, AlphaRampBetweenPaperAndInk) {
    // Grey levels relative to white paper: 88 % and above transparent, 66 %
    // and below opaque, linear in between.
    RgbaImage img = filled(100, 100, 255, 255, 255, 255);
    set_pixel(img, 50, 50, {0, 0, 0, 255});
    set_pixel(img, 51, 50, {200, 200, 200, 255});  // L/255 = 0.784 -> a = 0.434
    set_pixel(img, 52, 50, {170, 170, 170, 255});  // 0.667 -> 0.970
    set_pixel(img, 53, 50, {226, 226, 226, 255});  // 0.886 -> 0
    const RgbaImage out = clean_signature(img);
    ASSERT_EQ(out.width, 3u);  // 53 is transparent, so not in the crop
    ASSERT_EQ(out.height, 1u);
    EXPECT_EQ(test::pixel(out, 0, 0)[3], 255);
    const float l200 = luminance(test::pixel(img, 51, 50));
    const float a200 = std::clamp((1.0f - l200 / 255.0f - 0.12f) / 0.22f, 0.0f, 1.0f);
    EXPECT_EQ(test::pixel(out, 1, 0)[3], uint8_t(255.0f * a200));
    EXPECT_NEAR(test::pixel(out, 1, 0)[3], 110, 1);
    EXPECT_NEAR(test::pixel(out, 2, 0)[3], 247, 1);
}

TEST(CleanSignature, OnePercentTransparencyBoundary) {
    // 100 pixels: with one pixel of alpha below 250 the image keeps its own
    // alpha; with none, the paper removal runs.
    RgbaImage img = filled(10, 10, 255, 255, 255, 255);
    set_pixel(img, 3, 3, {0, 0, 0, 255});
    set_pixel(img, 7, 8, {255, 255, 255, 249});
    RgbaImage kept = clean_signature(img);
    EXPECT_EQ(kept.width, 10u);  // everything opaque enough: nothing cropped
    EXPECT_EQ(kept.pixels, img.pixels);

    set_pixel(img, 7, 8, {255, 255, 255, 250});
    RgbaImage cleaned = clean_signature(img);
    EXPECT_EQ(cleaned.width, 1u);
    EXPECT_EQ(cleaned.height, 1u);

    // 200 pixels, one below 250: 0.5 %, the removal runs.
    RgbaImage big = filled(20, 10, 255, 255, 255, 255);
    set_pixel(big, 3, 3, {0, 0, 0, 255});
    set_pixel(big, 7, 8, {255, 255, 255, 0});
    EXPECT_EQ(clean_signature(big).width, 1u);
}

TEST(CleanSignature, TransparentPngKeepsItsAlphaAndIsCropped) {
    RgbaImage img = filled(20, 20, 0, 0, 0, 0);
    for (uint32_t x = 5; x < 9; ++x) set_pixel(img, x, 10, {10, 20, 30, uint8_t(100 + x)});
    set_pixel(img, 12, 10, {10, 20, 30, 41});
    set_pixel(img, 2, 2, {10, 20, 30, 40});  // not above 40: outside the crop
    const RgbaImage out = clean_signature(img);
    ASSERT_EQ(out.width, 8u);
    ASSERT_EQ(out.height, 1u);
    EXPECT_EQ(test::pixel(out, 0, 0)[3], 105);
    EXPECT_EQ(test::pixel(out, 7, 0)[3], 41);
    EXPECT_EQ(test::pixel(out, 5, 0)[3], 0);
}

TEST(CleanSignature, BlankSheetStaysFullSizeAndTransparent) {
    const RgbaImage out = clean_signature(filled(30, 17, 240, 240, 235, 255));
    EXPECT_EQ(out.width, 30u);
    EXPECT_EQ(out.height, 17u);
    for (size_t i = 3; i < out.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], 0);
}

TEST(CleanSignature, ShadowedSheetFollowsEachTilesPaper) {
    // Left half paper at 250, right half in shadow at 150; ink at 60 on both.
    RgbaImage img = filled(120, 60, 250, 250, 250, 255);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 60; x < 120; ++x) set_pixel(img, x, y, {150, 150, 150, 255});
    set_pixel(img, 20, 30, {60, 60, 60, 255});
    set_pixel(img, 100, 30, {60, 60, 60, 255});
    const RgbaImage out = clean_signature(img);
    // The crop runs from the left dot to the right one; the edge of the
    // shadow, where the background is interpolated, reaches every row.
    ASSERT_EQ(out.width, 81u);
    ASSERT_EQ(out.height, 60u);
    EXPECT_EQ(test::pixel(out, 0, 30)[3], 255);   // ink on bright paper
    EXPECT_EQ(test::pixel(out, 80, 30)[3], 255);  // ink in the shadow
    EXPECT_EQ(test::pixel(out, 75, 10)[3], 0);    // shadowed paper is paper
    EXPECT_EQ(test::pixel(out, 20, 10)[3], 0);    // bright paper
}

TEST(CleanSignature, FloorKeepsInkCoveredTilesFromBecomingPaper) {
    // The whole lower half dark grey (ink), the upper half white paper: the
    // lower tiles take the floor 0.6 x 255, so the ink (L = 80) stays opaque.
    RgbaImage img = filled(24, 24, 255, 255, 255, 255);
    for (uint32_t y = 12; y < 24; ++y)
        for (uint32_t x = 0; x < 24; ++x) set_pixel(img, x, y, {80, 80, 80, 255});
    const RgbaImage out = clean_signature(img);
    EXPECT_EQ(out.width, 24u);
    EXPECT_EQ(out.height, 12u);
    EXPECT_EQ(test::pixel(out, 3, 8)[3], 255);
}

TEST(CleanSignature, NarrowImageHasEmptyTiles) {
    // 5 pixels wide: tiles without samples count as paper of 255.
    RgbaImage img = filled(5, 40, 255, 255, 255, 255);
    set_pixel(img, 2, 20, {0, 0, 0, 255});
    const RgbaImage out = clean_signature(img);
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.height, 1u);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(CleanSignature, LuminanceAndPercentile) {
    const uint8_t p[] = {255, 0, 0, 9};
    EXPECT_FLOAT_EQ(luminance(p), 0.299f * 255);
    std::vector<float> none;
    EXPECT_EQ(percentile_90(none), 255.0f);
    std::vector<float> v = {5, 1, 4, 2, 3, 9, 8, 7, 6, 0, 10};  // n = 11: position 9
    EXPECT_EQ(percentile_90(v), 9.0f);
    std::vector<float> one = {42};
    EXPECT_EQ(percentile_90(one), 42.0f);
    std::vector<float> ten = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};  // position 8
    EXPECT_EQ(percentile_90(ten), 8.0f);
}

}  // namespace
}  // namespace vel
