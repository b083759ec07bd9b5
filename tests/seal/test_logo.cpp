#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "seal/logo.h"

namespace vel {
namespace {

void expect_rgba(const RgbaImage& img, uint32_t x, uint32_t y, std::array<uint8_t, 4> want) {
    const uint8_t* p = test::pixel(img, x, y);
    EXPECT_EQ((std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}), want) << "at " << x << "," << y;
}

constexpr std::array<uint8_t, 4> kBackground{21, 50, 41, 255};
constexpr std::array<uint8_t, 4> kWhite{255, 255, 255, 255};
constexpr std::array<uint8_t, 4> kSlot{9, 27, 21, 255};

TEST(Logo, SizeAndTransparentCorners) {
    for (uint32_t s : {1u, 2u, 16u, 40u, 41u, 100u, 256u}) {
        const RgbaImage img = render_logo(s);
        ASSERT_EQ(img.width, s);
        ASSERT_EQ(img.height, s);
        ASSERT_EQ(img.pixels.size(), size_t(s) * s * 4);
        if (s >= 16) {
            EXPECT_EQ(test::pixel(img, 0, 0)[3], 0) << s;
            EXPECT_EQ(test::pixel(img, s - 1, 0)[3], 0) << s;
            EXPECT_EQ(test::pixel(img, 0, s - 1)[3], 0) << s;
            EXPECT_EQ(test::pixel(img, s - 1, s - 1)[3], 0) << s;
            expect_rgba(img, s / 2, s / 20, kBackground);
        }
    }
}

TEST(Logo, SheetFromFortyOnePixels) {
    const RgbaImage small = render_logo(40);
    const RgbaImage big = render_logo(41);
    // Design point (196, 190): on the sheet beside the check marks.
    expect_rgba(big, 31, 30, kWhite);
    expect_rgba(small, 31, 30, kBackground);
    // The letters of the small logo stand lower and larger: the white first
    // letter reaches design row ~175 (row 27 of 40).
    bool white_low = false;
    for (uint32_t x = 0; x < 14; ++x) white_low |= test::pixel(small, x, 26)[0] > 200;
    EXPECT_TRUE(white_low);
    bool white_low_big = false;
    for (uint32_t x = 0; x < 14; ++x) white_low_big |= test::pixel(big, x, 26)[0] > 200;
    EXPECT_FALSE(white_low_big);
}

TEST(Logo, OnePixelPerUnitAt256) {
    const RgbaImage img = render_logo(256);
    // The sheet covers columns 54 to 201 and rows 173 to 231.
    expect_rgba(img, 54, 175, kWhite);
    expect_rgba(img, 201, 175, kWhite);
    expect_rgba(img, 100, 231, kWhite);
    expect_rgba(img, 60, 200, kWhite);
    // The slot shows beside and above the sheet.
    expect_rgba(img, 53, 175, kSlot);
    expect_rgba(img, 202, 175, kSlot);
    expect_rgba(img, 100, 168, kSlot);
    expect_rgba(img, 100, 232, kBackground);
    // Text lines and check marks.
    expect_rgba(img, 100, 190, (std::array<uint8_t, 4>{122, 168, 148, 255}));
    expect_rgba(img, 100, 212, (std::array<uint8_t, 4>{122, 168, 148, 255}));
    expect_rgba(img, 177, 195, (std::array<uint8_t, 4>{27, 98, 72, 255}));
    // The letter marks: the second one in amber, 8 units above the others.
    expect_rgba(img, 27 + 62, 45 - 5, (std::array<uint8_t, 4>{245, 187, 74, 255}));
    // The third mark's inner contour stays open (even-odd).
    expect_rgba(img, 27 + 170, 45 + 46, kBackground);
    expect_rgba(img, 27 + 145, 45 + 46, kWhite);
    // Edge pixels of the rounded square (top-left corner and top edge):
    // partial alpha, the background colour up to the rounding of the
    // premultiplied canvas.
    size_t edge = 0;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const uint8_t* e = test::pixel(img, x, y);
            if (e[3] == 0 || e[3] == 255) continue;
            ++edge;
            const double tol = 0.5 * 255.0 / e[3] + 1.0;
            EXPECT_NEAR(e[0], 21, tol) << x << "," << y;
            EXPECT_NEAR(e[1], 50, tol) << x << "," << y;
            EXPECT_NEAR(e[2], 41, tol) << x << "," << y;
        }
    EXPECT_GT(edge, 20u);
}

TEST(Logo, Unpremultiply) {
    std::vector<uint8_t> px = {10, 20, 30, 255, 50, 25, 0, 128, 9, 9, 9, 0, 200, 0, 0, 100};
    unpremultiply_pixels(px);
    EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 30, 255, 100, 50, 0, 128, 0, 0, 0, 0, 255, 0, 0,
                                        100}));
}

TEST(LogoDeathTest, ImpossibleSizes) {
    EXPECT_DEATH(render_logo(0), "misura del logo");
    EXPECT_DEATH(render_logo(536870912u), "misura del logo");
    EXPECT_DEATH(render_logo(40000), "misura del logo");
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

void check_ico(const std::vector<uint8_t>& ico) {
    ASSERT_GE(ico.size(), 6u + 9 * 16);
    EXPECT_EQ(le16(ico, 0), 0u);
    EXPECT_EQ(le16(ico, 2), 1u);
    ASSERT_EQ(le16(ico, 4), 9u);
    size_t expected_offset = 6 + 9 * 16;
    for (size_t i = 0; i < 9; ++i) {
        const size_t e = 6 + i * 16;
        const uint32_t s = kLogoIconSizes[i];
        EXPECT_EQ(ico[e], s == 256 ? 0 : s);
        EXPECT_EQ(ico[e + 1], s == 256 ? 0 : s);
        EXPECT_EQ(ico[e + 2], 0);
        EXPECT_EQ(le16(ico, e + 4), 1u);
        EXPECT_EQ(le16(ico, e + 6), 32u);
        const uint32_t size = le32(ico, e + 8), offset = le32(ico, e + 12);
        EXPECT_EQ(offset, expected_offset);
        ASSERT_LE(size_t(offset) + size, ico.size());
        expected_offset += size;
        const std::vector<uint8_t> png(ico.begin() + offset, ico.begin() + offset + size);
        ASSERT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
        const RgbaImage img = test::decode_rgba(png);
        EXPECT_EQ(img.width, s);
        EXPECT_EQ(img.height, s);
        EXPECT_EQ(img.pixels, render_logo(s).pixels);
    }
    EXPECT_EQ(expected_offset, ico.size());
}

TEST(Logo, IcoHoldsNinePngImages) { check_ico(encode_logo_ico()); }

class LogoArtwork : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::temp_folder("artwork"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

RgbaImage read_bmp(const std::filesystem::path& p) {
    const auto bytes = test::read_bytes(p);
    EXPECT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(le16(bytes, 28), 24u);  // bits per pixel
    EXPECT_EQ(le32(bytes, 30), 0u);   // BI_RGB
    return test::decode_rgba(bytes);
}

TEST_F(LogoArtwork, FourFilesInANewNestedFolder) {
    const auto folder = dir_ / "a" / "b";
    ASSERT_TRUE(export_logo_artwork(folder).ok);
    check_ico(test::read_bytes(folder / "logo.ico"));

    const RgbaImage png = test::decode_rgba(test::read_bytes(folder / "logo.png"));
    ASSERT_EQ(png.width, 1024u);
    ASSERT_EQ(png.height, 1024u);
    EXPECT_EQ(test::pixel(png, 0, 0)[3], 0);
    EXPECT_EQ(test::pixel(png, 1023, 1023)[3], 0);
    EXPECT_EQ(test::pixel(png, 512, 20)[3], 255);

    const RgbaImage bmp = read_bmp(folder / "logo.bmp");
    ASSERT_EQ(bmp.width, 138u);
    ASSERT_EQ(bmp.height, 140u);
    for (uint32_t y = 0; y < 140; ++y)
        for (uint32_t x = 0; x < 138; ++x) {
            const bool border = x < 4 || x >= 134 || y < 5 || y >= 135;
            if (border) {
                ASSERT_EQ(test::pixel(bmp, x, y)[0] & test::pixel(bmp, x, y)[1] &
                              test::pixel(bmp, x, y)[2],
                          255)
                    << x << "," << y;
            }
        }
    // The logo's own corners show the white canvas; its inside is the logo.
    expect_rgba(bmp, 4, 5, kWhite);
    expect_rgba(bmp, 4 + 65, 5 + 4, kBackground);

    const RgbaImage side = read_bmp(folder / "lato.bmp");
    ASSERT_EQ(side.width, 410u);
    ASSERT_EQ(side.height, 797u);
    const std::array<uint8_t, 4> canvas{232, 240, 235, 255};
    for (uint32_t y = 0; y < 797; ++y)
        for (uint32_t x = 0; x < 410; ++x) {
            if (x >= 55 && x <= 354 && y >= 210 && y <= 509) continue;
            const uint8_t* p = test::pixel(side, x, y);
            ASSERT_TRUE(p[0] == 232 && p[1] == 240 && p[2] == 235) << x << "," << y;
        }
    expect_rgba(side, 55, 210, canvas);  // transparent corner of the logo
    expect_rgba(side, 55 + 150, 210 + 10, kBackground);
    // The logo reaches its four edges (the middle of each side is opaque).
    expect_rgba(side, 55, 360, kBackground);
    expect_rgba(side, 354, 360, kBackground);
    expect_rgba(side, 205, 509, kBackground);
}

TEST_F(LogoArtwork, OverwritesAndFailsOnAFile) {
    ASSERT_TRUE(export_logo_artwork(dir_).ok);
    test::write_bytes(dir_ / "logo.bmp", test::Bytes{'x'});
    ASSERT_TRUE(export_logo_artwork(dir_).ok);
    EXPECT_EQ(read_bmp(dir_ / "logo.bmp").width, 138u);

    const auto file = dir_ / "un_file";
    test::write_bytes(file, test::Bytes{'x'});
    EXPECT_FALSE(export_logo_artwork(file).ok);
    EXPECT_FALSE(export_logo_artwork(file / "sotto").ok);
    EXPECT_EQ(std::filesystem::file_size(file), 1u);
}

// The guard is asked for the four files before any is written, then again
// just before each one: a refusal at the second asking (a link made at the
// name meanwhile) writes nothing more, gives the guard's message, and
// leaves the files written before it.
TEST_F(LogoArtwork, TheGuardIsAskedBeforeAnyWriteAndAgainBeforeEach) {
    namespace fs = std::filesystem;
    const std::string names[4] = {"logo.ico", "logo.png", "logo.bmp", "lato.bmp"};
    for (size_t refused = 0; refused < 4; ++refused) {
        const fs::path folder = dir_ / std::to_string(refused);
        std::vector<std::string> asked;
        const ArtworkOutcome r = export_logo_artwork(folder, [&](const fs::path& file) -> std::optional<std::string> {
            asked.push_back(file.filename().string());
            // What is written when a file is asked for the second time.
            if (asked.size() > 4) {
                const size_t at = asked.size() - 5;
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(fs::exists(folder / names[i]), i < at) << names[i] << " when " << names[at] << " is asked";
            }
            if (asked.size() == 5 + refused) return "rifiutato " + asked.back();
            return std::nullopt;
        });
        EXPECT_FALSE(r.ok) << refused;
        EXPECT_EQ(r.message, "rifiutato " + names[refused]);
        std::vector<std::string> expected(names, names + 4);
        expected.insert(expected.end(), names, names + refused + 1);
        EXPECT_EQ(asked, expected);
    }
    const ArtworkOutcome first = export_logo_artwork(dir_ / "prima", [](const fs::path& file) -> std::optional<std::string> {
        if (file.filename() == "lato.bmp") return std::string("no");
        return std::nullopt;
    });
    EXPECT_EQ(first.message, "no");
    EXPECT_TRUE(fs::is_empty(dir_ / "prima")) << "refused before anything is written";
    const ArtworkOutcome unguarded = export_logo_artwork(dir_ / "libera");
    EXPECT_TRUE(unguarded.ok);
    EXPECT_EQ(unguarded.message, "");
}

TEST_F(LogoArtwork, BitmapOffsets) {
    // A canvas narrower than the logo: the unsigned left offset wraps and
    // nothing is drawn; the canvas stays its colour.
    ASSERT_TRUE(write_logo_bitmap(dir_, 20, 30, 0xFF0000FFu, 40, 0, "stretto.bmp").ok);
    const RgbaImage b = read_bmp(dir_ / "stretto.bmp");
    ASSERT_EQ(b.width, 20u);
    for (size_t i = 0; i < b.pixels.size(); i += 4) {
        ASSERT_EQ(b.pixels[i], 255);
        ASSERT_EQ(b.pixels[i + 1], 0);
        ASSERT_EQ(b.pixels[i + 2], 0);
    }
    // A logo that runs off the bottom is cut there.
    ASSERT_TRUE(write_logo_bitmap(dir_, 60, 30, 0xFFFFFFFFu, 50, 20, "basso.bmp").ok);
    const RgbaImage c = read_bmp(dir_ / "basso.bmp");
    expect_rgba(c, 30, 22, kBackground);
}

}  // namespace
}  // namespace vel
