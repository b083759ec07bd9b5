/*
 * Checks how a signature image is recognised, decoded, turned upright and cleaned. Most tests
 * build a file in memory, pass it through load_signature_bytes or, by way of a temporary folder,
 * load_signature_image, and compare the result with the source pixels after to_rgba has brought it
 * to 8-bit RGBA. For orientation, source_of is the independent reference that decoded pixels are
 * checked against. Input that can't be decoded must give an empty image together with one fixed
 * message, including files cut short at many lengths. The last group feeds small synthetic
 * pictures to clean_signature, where the alpha and the crop can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <png.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "seal/signature.h"
#include "support/child.h"
#include "support/sanitizers.h"

namespace vel {
namespace {

using test::Bytes;

// A failed load is recorded as a test failure but doesn't stop the caller, which gets a 0 x 0
// image. Callers therefore assert the size before they look at pixels.
RgbaImage load_rgba(const Bytes& bytes, std::string_view name) {
    SignatureLoad r = load_signature_bytes(bytes, name);
    EXPECT_TRUE(r.image.has_value()) << name << ": " << r.message;
    if (!r.image) return {};
    return to_rgba(*r.image);
}

// The pixel that orientation o puts at (x, y) of the upright image, for a
// stored image of w x h.
std::pair<uint32_t, uint32_t> source_of(int o, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // From 5 to 8 the sides are swapped, so x runs up to h and y up to w. Example for orientation
    // 6 and a stored 3 x 2 image: the upright one is 2 x 3, its pixel (0, 0) comes from stored (0,
    // 1) and its pixel (1, 0) from stored (0, 0), which is a clockwise quarter turn.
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

// The size assertions come first because the loop uses the size of got to index into stored; a
// wrong size would lead source_of outside the stored image. An assertion here leaves only this
// helper, not the test that called it.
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

// A 3 x 2 image with distinct pixels tells all eight orientations apart: swapped sides show in the
// size, and a wrong mirror or turn shows in at least one pixel.
TEST(SignatureImage, EightOrientationsOfAPngWithExif) {
    const RgbaImage stored = test::distinct_image(3, 2);
    const Bytes png = test::png_rgba(stored);
    for (int o = 1; o <= 8; ++o) {
        for (bool big : {false, true}) {
            const Bytes file = test::png_with_exif(png, test::exif_tiff(o, big));
            // The reader is checked separately from the full load, so a failure tells whether the
            // tag was misread or the pixels were turned wrongly.
            EXPECT_EQ(read_exif_orientation(ImageFormat::Png, file), o);
            expect_oriented(stored, load_rgba(file, "firma.png"), o);
        }
    }
}

// The lossless form of WebP is used because the pixels are compared byte for byte.
TEST(SignatureImage, EightOrientationsOfAWebpWithExif) {
    const RgbaImage stored = test::distinct_image(3, 2);
    const Bytes webp = test::webp_lossless(stored);
    for (int o = 1; o <= 8; ++o) {
        const Bytes file = test::webp_with_exif(webp, test::exif_tiff(o), 3, 2);
        EXPECT_EQ(read_exif_orientation(ImageFormat::Webp, file), o);
        expect_oriented(stored, load_rgba(file, "firma.webp"), o);
    }
}

// The first frame is only 2 x 2 and sits at (2, 2) on a 4 x 4 canvas. The result must have the
// size of the canvas, with the frame in its lower right quarter and transparent pixels elsewhere.
TEST(SignatureImage, AnimatedWebpGivesItsFirstFrameOnTheCanvas) {
    const RgbaImage first = test::distinct_image(2, 2);
    RgbaImage second = test::distinct_image(4, 4);
    // The second frame covers the whole canvas, so drawing it would overwrite the area that must
    // stay transparent. The fixed red value sets it apart from the first frame.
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
    // A prefix may still hold the complete first frame, so both outcomes are accepted. What is
    // fixed is the message whenever no image comes back.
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
            // The edge at x = 8 lies on the border between two 8 x 8 JPEG blocks, so each block is
            // one flat tone and compression hardly blurs the edge. The limits 60 and 190 below
            // leave 40 levels of room on either side.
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

// Orientation data is optional: when it is absent or broken, the picture is used as stored and the
// load still succeeds.
TEST(SignatureImage, NoOrDamagedExifMeansAsStored) {
    const RgbaImage stored = test::distinct_image(3, 2);
    const Bytes png = test::png_rgba(stored);
    // Absence is reported as nullopt and not as 1, so a caller can tell a missing tag from one
    // that says the image is upright.
    EXPECT_EQ(read_exif_orientation(ImageFormat::Png, png), std::nullopt);
    Bytes tiff = test::exif_tiff(6);
    // Orientation out of range, IFD offset beyond the block, truncated block.
    Bytes bad_value = tiff;
    // Byte 30 lies in the orientation value: 8 bytes of TIFF header, 2 of entry count, one entry
    // of 12, then 8 into the second entry, where the value starts. Valid values are 1 to 8.
    bad_value[30] = 9;
    EXPECT_EQ(exif_orientation_from_tiff(bad_value), std::nullopt);
    Bytes bad_offset = tiff;
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. With 0xF0 there it
    // points past the end of this small block.
    bad_offset[4] = 0xF0;
    EXPECT_EQ(exif_orientation_from_tiff(bad_offset), std::nullopt);
    EXPECT_EQ(exif_orientation_from_tiff(std::span(tiff).first(25)), std::nullopt);
    // The result doesn't matter here. Each prefix is parsed to exercise every bounds check in
    // turn, which a sanitizer build makes visible.
    for (size_t n = 0; n < tiff.size(); ++n) (void)exif_orientation_from_tiff(std::span(tiff).first(n));
    expect_oriented(stored, load_rgba(test::png_with_exif(png, bad_offset), "a.png"), 1);
}

// PNG, BMP, GIF and lossless WebP give the pixels back exactly, so they can be compared in full.
// JPEG is lossy, so only the recognition of its format is checked here.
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
    // Scaling from 16 to 8 bits divides by 257 and rounds. 128 / 257 is 0.498 and gives 0, 129 /
    // 257 is 0.502 and gives 1, and 385 / 257 is 1.498 and gives 1. The value 129 tells rounding
    // from just dropping the low byte, which would give 0.
    const std::vector<uint16_t> s = {0, 128, 129, 65535, 32896, 385};
    const Bytes png = test::png_grey16(3, 2, s);
    SignatureLoad r = load_signature_bytes(png, "grigio.png");
    ASSERT_TRUE(r.image) << r.message;
    // The decoder keeps the full 16 bits and the single grey channel. Reduction to 8 bits and
    // expansion to RGBA happen in to_rgba.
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

// One channel is grey, two are grey and alpha, three are RGB, four are RGBA. Grey is copied to all
// three colours, and a layout without alpha becomes opaque. The same object is reused, so channels
// and samples8 must be changed together.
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

// A pipe (no program writes it) and an endless device: refused at once
// with the decoding message, whatever the name says, without waiting and
// without reading.
TEST_F(SignatureFiles, APipeOrADeviceIsNeverRead) {
    for (const char* name : {"firma.png", "firma.bmp", "firma"})
        ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0600), 0) << name;
    // The device gives zero bytes without end, so a loader that read it until the end of the file
    // would never finish.
    const std::string paths[] = {(dir_ / "firma.png").string(), (dir_ / "firma.bmp").string(),
                                 (dir_ / "firma").string(), "/dev/zero"};
    for (const std::string& path : paths) {
        // A blocked open or an endless read then hits the time limit of the child instead of
        // hanging the test run.
        test::ChildEnd end = test::run_in_child(
            [&] {
#if !defined(VEL_ADDRESS_SANITIZER)
                // Caps the child's address space at 2 GiB, so reading the endless device fails
                // early instead of filling the machine's memory. AddressSanitizer reserves far
                // more address space than that for itself, hence the condition around it. The cast
                // is needed because shifting a plain int by 31 would overflow.
                struct rlimit memory {rlim_t(1) << 31, rlim_t(1) << 31};
                ::setrlimit(RLIMIT_AS, &memory);  // /dev/zero read to its end
#endif
                SignatureLoad r = load_signature_image(path);
                return !r.image && r.message == kSignatureUnreadableMessage ? 0 : 1;
            },
            5);
        EXPECT_TRUE(end.exited) << path << ": killed by signal " << end.signal;
        EXPECT_EQ(end.code, 0) << path;
        // This call runs in the test process itself, without a time limit, so the check has to
        // decide without a blocking open of the pipe.
        EXPECT_EQ(signature_file_refusal(path), kSignatureUnreadableMessage) << path;
    }
    EXPECT_EQ(signature_file_refusal((dir_ / "manca.png").string()), kSignatureMissingMessage);
    // A folder exists but isn't a usable file, and it gets the same answer as a missing one.
    EXPECT_EQ(signature_file_refusal(dir_.string()), kSignatureMissingMessage);
}

TEST_F(SignatureFiles, FormatComesFromTheContentFirst) {
    const RgbaImage img = test::distinct_image(2, 2);
    // The bytes are a PNG although the name says JPEG. Decoding succeeds, so the signature in the
    // content outranks the extension.
    test::write_bytes(dir_ / "firma.jpg", test::png_rgba(img));
    SignatureLoad r = load_signature_image((dir_ / "firma.jpg").string());
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(to_rgba(*r.image).pixels, img.pixels);

    // The content matches no known format, so the name decides and the PNG decoder then refuses
    // the text. The empty GIF below takes the same way, while nota.txt is recognised by neither
    // its content nor its name. All three end in the same message.
    test::write_bytes(dir_ / "testo.png", Bytes{'c', 'i', 'a', 'o', '\n'});
    r = load_signature_image((dir_ / "testo.png").string());
    EXPECT_FALSE(r.image);
    // The literal text is spelled out here instead of using the constant, so a change to the
    // wording the user sees is noticed.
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
    // Upper and lower case are treated alike, and only the part after the last dot of the file
    // name counts. In a.b/firma the dot belongs to the folder, so there is no extension.
    EXPECT_EQ(image_format_from_extension("C/x/Firma.JPEG"), ImageFormat::Jpeg);
    EXPECT_EQ(image_format_from_extension("firma.WebP"), ImageFormat::Webp);
    EXPECT_EQ(image_format_from_extension("a.b/firma"), ImageFormat::Unknown);
    EXPECT_EQ(image_format_from_extension("firma.tga"), ImageFormat::Unknown);
}

// A 6 x 5 image as each format's files come: the small writers' forms and
// the libraries' interlaced, progressive and palette forms.
struct FormatCase {
    // The name serves twice: it labels failures and is passed to the loader as the file name, so
    // its extension has to fit the bytes.
    const char* name;
    Bytes bytes;
};

std::vector<FormatCase> truncation_cases() {
    const RgbaImage img = test::distinct_image(6, 5);
    const Bytes tiff = test::exif_tiff(6);
    Bytes rgb, grey;
    // Splits the RGBA pixels into the plain sample arrays the encoders take: three colour bytes
    // per pixel for RGB, and the green byte alone as the grey value.
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        rgb.insert(rgb.end(), img.pixels.begin() + std::ptrdiff_t(i), img.pixels.begin() + std::ptrdiff_t(i) + 3);
        grey.push_back(img.pixels[i + 1]);
    }
    test::PngLayout interlaced;
    interlaced.width = 6;
    interlaced.height = 5;
    interlaced.color_type = PNG_COLOR_TYPE_RGB;
    interlaced.interlaced = true;
    interlaced.samples = rgb;
    test::GifLayout gif;
    gif.screen_width = gif.width = 6;
    gif.screen_height = gif.height = 5;
    gif.interlaced = true;
    // 32 different colours, of which the 30 pixels use the first 30 once each. A row that is
    // missing or out of place after interlacing therefore changes the result.
    for (int i = 0; i < 32; ++i) gif.palette.push_back({uint8_t(i * 8), uint8_t(255 - i * 8), 9});
    for (int i = 0; i < 30; ++i) gif.indices.push_back(uint8_t(i));
    return {
        {"a.bmp", test::bmp_rgb(img)},
        {"a.png", test::png_with_exif(test::png_rgba(img), tiff)},
        {"adam7.png", test::png_encode(interlaced)},
        {"a.jpg", test::jpeg_with_exif(test::jpeg_rgb(img, 90), tiff)},
        {"progressive.jpg", test::jpeg_encode(6, 5, 3, rgb, true)},
        {"grey.jpg", test::jpeg_encode(6, 5, 1, grey, false)},
        {"a.gif", test::gif_rgba(img)},
        {"interlaced.gif", test::gif_encode(gif)},
        {"a.webp", test::webp_with_exif(test::webp_lossless(img), tiff, 6, 5)},
    };
}

TEST(SignatureImage, TruncatedFilesGiveTheDecodingMessage) {
    for (const FormatCase& c : truncation_cases()) {
        SignatureLoad whole = load_signature_bytes(c.bytes, c.name);
        ASSERT_TRUE(whole.image) << c.name;
        const RgbaImage full = to_rgba(*whole.image);
        // Only the product is checked, because the cases that carry orientation 6 come out as 5 x
        // 6 while the others stay 6 x 5.
        ASSERT_EQ(full.width * full.height, 30u) << c.name;
        for (size_t n = 0; n + 1 < c.bytes.size(); ++n) {
            // The cut is copied into a vector of its own. A read past its end then leaves the
            // allocation, which a sanitizer can report; a view into the whole file would hide it.
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(n));
            SignatureLoad r = load_signature_bytes(cut, c.name);
            if (r.image) {
                // Only a cut after the last byte the image needs may still
                // decode, and then to exactly the whole image: never a
                // part of it filled with black or grey.
                const RgbaImage got = to_rgba(*r.image);
                ASSERT_EQ(got.width, full.width) << c.name << " cut at " << n;
                ASSERT_EQ(got.height, full.height) << c.name << " cut at " << n;
                ASSERT_EQ(got.pixels, full.pixels) << c.name << " cut at " << n << " of " << c.bytes.size();
            } else {
                // Refusals are checked for the exact message, so no cut may surface as a missing
                // file or as an empty text.
                EXPECT_EQ(r.message, kSignatureUnreadableMessage) << c.name << " cut at " << n;
            }
        }
        // Damage in the middle: flip bytes one at a time.
        for (size_t i = 0; i < c.bytes.size(); i += 3) {
            Bytes bad = c.bytes;
            // The mask isn't zero, so the byte always changes. Starting from a fresh copy keeps
            // the damage to one byte at a time.
            bad[i] ^= 0x5A;
            SignatureLoad r = load_signature_bytes(bad, c.name);
            if (!r.image) {
                EXPECT_EQ(r.message, kSignatureUnreadableMessage);
            } else {
                // Damaged input may still decode to something odd, but the image must be
                // consistent: the sample array chosen by bits has to hold exactly width x height x
                // channels values, since to_rgba and the turning code index by those numbers.
                const size_t have = r.image->bits == 16 ? r.image->samples16.size() : r.image->samples8.size();
                EXPECT_EQ(have, size_t(r.image->width) * r.image->height * r.image->channels) << c.name;
            }
        }
    }
}

// ---- BMP forms -------------------------------------------------------------

void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
// Both helpers append the low byte first, as BMP requires. A negative height passes through the
// unsigned type unchanged in its bits: -2 is written as FE FF FF FF.
void put32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

// The fields are written as they stand and nothing is checked against anything else. The test has
// to keep rows in line with width, height and bpp, which also makes it possible to describe files
// that contradict themselves.
struct BmpLayout {
    uint32_t header = 40;
    int32_t width = 3, height = 2;  // a negative height is a top-down file
    uint16_t bpp = 24;
    uint32_t compression = 0;
    // Colour masks for compression 3. They are written only with headers longer than 12 bytes.
    std::vector<uint32_t> masks;
    std::vector<std::array<uint8_t, 3>> palette;  // R, G, B
    // Written into the header as given. In BMP, 0 stands for the full table of 2^bpp entries,
    // which suits the 1-bit cases with their two colours; a shorter table needs its true count
    // here.
    uint32_t colours_used = 0;
    std::vector<Bytes> rows;  // in file order, without padding
};

// Lays the file out as 14 bytes of file header, the info header, masks that don't fit in it, the
// palette and the pixel rows. The pixels are assembled first because the file size and the image
// size are written before them. Example: a 40-byte header with three palette colours puts the
// pixels at 14 + 40 + 12 = 66.
Bytes bmp_file(const BmpLayout& s) {
    // Palette entries take 3 bytes with the old 12-byte header and 4 with all later ones.
    const size_t entry = s.header == 12 ? 3 : 4;
    // Behind a 40-byte header the masks are extra bytes that push the pixels back. The 108-byte
    // header has room for them inside, so there they add nothing to the offset.
    const size_t extra_masks = s.header == 40 ? s.masks.size() * 4 : 0;
    const uint32_t offset = uint32_t(14 + s.header + extra_masks + s.palette.size() * entry);
    Bytes pixels;
    // Every row must start at a multiple of 4 bytes. Because the rows before it are already
    // padded, padding the running total is the same as padding the row: three 24-bit pixels take 9
    // bytes and become 12.
    for (const Bytes& r : s.rows) {
        pixels.insert(pixels.end(), r.begin(), r.end());
        while ((pixels.size() % 4) != 0) pixels.push_back(0);
    }
    Bytes b = {'B', 'M'};
    put32(b, uint32_t(offset + pixels.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, s.header);
    if (s.header == 12) {
        put16(b, uint32_t(s.width));
        put16(b, uint32_t(s.height));
        put16(b, 1);
        put16(b, s.bpp);
    } else {
        put32(b, uint32_t(s.width));
        put32(b, uint32_t(s.height));
        put16(b, 1);
        put16(b, s.bpp);
        put32(b, s.compression);
        put32(b, uint32_t(pixels.size()));
        put32(b, 2835);
        put32(b, 2835);
        put32(b, s.colours_used);
        put32(b, 0);
        // The masks always start 40 bytes into the info header. For a header of 40 that is just
        // behind it, for 108 it is inside, and the loop after this one fills the rest of the
        // longer header with zeros.
        for (size_t i = 0; i < s.masks.size(); ++i) put32(b, s.masks[i]);
        while (b.size() < 14 + s.header) b.push_back(0);
    }
    // The layout lists colours as red, green, blue, but the file stores blue first, followed by an
    // unused byte in the 4-byte form.
    for (const auto& c : s.palette) {
        b.insert(b.end(), {c[2], c[1], c[0]});
        if (entry == 4) b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST(SignatureImage, BmpForms) {
    const std::vector<std::array<uint8_t, 3>> pal = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}};
    // The 3 x 2 picture every case shows: top row palette 0 1 2, bottom 2 1 0.
    const std::vector<uint8_t> want = {10, 20, 30, 255, 200, 100, 50, 255, 0, 255, 0, 255,
                                       0, 255, 0, 255, 200, 100, 50, 255, 10, 20, 30, 255};
    // Builds one 24-bit row from palette indices, in the file's blue, green, red order.
    // Direct-colour and palette cases can thus share the same expected picture.
    auto bgr_row = [&](std::initializer_list<int> idx) {
        Bytes r;
        for (int i : idx) r.insert(r.end(), {pal[size_t(i)][2], pal[size_t(i)][1], pal[size_t(i)][0]});
        return r;
    };
    struct Case {
        const char* what;
        BmpLayout form;
        std::vector<uint8_t> want;
    };
    std::vector<Case> cases;
    {
        // Rows are in file order, and with a positive height the file starts at the bottom, so the
        // bottom row 2 1 0 comes first. The same object is then altered for the next two cases.
        BmpLayout s;  // 24 bits, bottom-up
        s.rows = {bgr_row({2, 1, 0}), bgr_row({0, 1, 2})};
        cases.push_back({"24-bit bottom-up", s, want});
        s.height = -2;
        s.rows = {bgr_row({0, 1, 2}), bgr_row({2, 1, 0})};
        cases.push_back({"24-bit top-down", s, want});
        // The 12-byte header has only 16-bit size fields, so the height goes back to a positive
        // value and the rows back to bottom-up order.
        s.header = 12;
        s.height = 2;
        s.rows = {bgr_row({2, 1, 0}), bgr_row({0, 1, 2})};
        cases.push_back({"OS/2 header", s, want});
    }
    {
        BmpLayout s;
        s.bpp = 8;
        s.palette = pal;
        s.colours_used = 3;
        s.rows = {{2, 1, 0}, {0, 1, 2}};
        cases.push_back({"8-bit palette", s, want});
        s.bpp = 4;
        // Two pixels share a byte, the left one in the high half. 0x21 0x00 reads as 2, 1, 0 and
        // an unused half; 0x01 0x20 reads as 0, 1, 2 and an unused half.
        s.rows = {{0x21, 0x00}, {0x01, 0x20}};
        cases.push_back({"4-bit palette", s, want});
        // An index past the table is black.
        s.bpp = 8;
        // Index 200 lies far outside the three colours. It stands for the last pixel of the top
        // row, whose colour bytes are 8 to 10 of the expected picture; byte 11, its alpha, stays
        // 255.
        s.rows = {{2, 1, 0}, {0, 1, 200}};
        std::vector<uint8_t> w = want;
        w[8] = w[9] = w[10] = 0;
        cases.push_back({"index past the table", s, w});
    }
    {
        BmpLayout s;
        s.bpp = 1;
        s.palette = {{0, 0, 0}, {255, 255, 255}};
        // The highest bit is the leftmost pixel. The bottom row 010 is black, white, black and the
        // top row 101 is white, black, white; the five remaining bits of each byte are unused.
        s.rows = {{0b01000000}, {0b10100000}};
        cases.push_back({"1-bit", s, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255,
                                      0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}});
    }
    {
        // 16 bits: 5-5-5 plain, 5-6-5 with masks. 31 is 255, 10 is 82, and
        // 6-bit 20 is 81.
        BmpLayout s;
        s.bpp = 16;
        s.height = 1;
        auto px16 = [](std::initializer_list<uint32_t> v) {
            Bytes r;
            for (uint32_t x : v) put16(r, x);
            return r;
        };
        s.rows = {px16({31u << 10, 10u << 5, 31})};
        cases.push_back({"16-bit 555", s, {255, 0, 0, 255, 0, 82, 0, 255, 0, 0, 255, 255}});
        // Compression 3 tells the reader to take the channel positions from the masks. Green now
        // has 6 bits, so its 20 becomes 20 x 255 / 63 = 80.95, rounded to 81, while the 5-bit blue
        // 10 becomes 10 x 255 / 31 = 82.3, rounded to 82.
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.rows = {px16({31u << 11, 20u << 5, 10})};
        cases.push_back({"16-bit 565 masks", s, {255, 0, 0, 255, 0, 81, 0, 255, 0, 0, 82, 255}});
    }
    {
        BmpLayout s;
        s.bpp = 32;
        s.height = 1;
        // Without an alpha mask the fourth byte is ambiguous, since many writers leave it 0. If it
        // is 0 in the whole image it is ignored; otherwise the picture would be invisible.
        s.rows = {{30, 20, 10, 0, 50, 100, 200, 0, 0, 255, 0, 0}};
        cases.push_back({"32-bit, fourth byte all 0: opaque", s,
                         {10, 20, 30, 255, 200, 100, 50, 255, 0, 255, 0, 255}});
        // One fourth byte that isn't 0 is enough to make all of them count as alpha, so the middle
        // pixel with 0 is now really transparent.
        s.rows = {{30, 20, 10, 128, 50, 100, 200, 0, 0, 255, 0, 255}};
        cases.push_back({"32-bit with alpha", s, {10, 20, 30, 128, 200, 100, 50, 0, 0, 255, 0, 255}});
        // The longer header brings a fourth mask for alpha, so no guess is needed. With red in the
        // lowest byte, the pixel bytes in the file are already in R, G, B, A order.
        s.header = 108;
        s.compression = 3;
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};  // R G B A from the low byte
        s.rows = {{10, 20, 30, 7, 200, 100, 50, 255, 0, 255, 0, 255}};
        cases.push_back({"V4 header masks", s, {10, 20, 30, 7, 200, 100, 50, 255, 0, 255, 0, 255}});
    }
    for (const Case& c : cases) {
        const Bytes file = bmp_file(c.form);
        SignatureLoad r = load_signature_bytes(file, "a.bmp");
        ASSERT_TRUE(r.image) << c.what;
        const RgbaImage got = to_rgba(*r.image);
        ASSERT_EQ(got.width, 3u) << c.what;
        // The sign of the height only tells the row order, so a top-down file of -2 must come out
        // 2 pixels high.
        ASSERT_EQ(got.height, uint32_t(std::abs(c.form.height))) << c.what;
        EXPECT_EQ(got.pixels, c.want) << c.what;
        // Every cut of the file is refused: the pixel array must be whole.
        for (size_t n = 0; n < file.size(); ++n) {
            SignatureLoad cut = load_signature_bytes(std::span(file).first(n), "a.bmp");
            EXPECT_FALSE(cut.image) << c.what << " cut at " << n;
        }
    }

    // Forms that are refused.
    BmpLayout base;
    base.rows = {bgr_row({2, 1, 0}), bgr_row({0, 1, 2})};
    struct Bad {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    // Each change hits one header field by its byte position: 10 is the pixel offset, 14 the
    // header size, 18 the width, 22 to 25 the height, 28 the bits per pixel and 30 the
    // compression. The base file has 54 + 24 = 78 bytes, so an offset of 0xF0 = 240 lies beyond
    // it. The height -2^31 matters because its positive counterpart doesn't fit in 32 bits.
    const Bad bad[] = {
        {"pixels beyond the file", [](Bytes& b) { b[10] = 0xF0; }},
        {"run-length coded", [](Bytes& b) { b[30] = 1; }},
        {"width 0", [](Bytes& b) { b[18] = 0; }},
        {"height of -2^31", [](Bytes& b) { b[22] = b[23] = b[24] = 0, b[25] = 0x80; }},
        {"2 bits per pixel", [](Bytes& b) { b[28] = 2; }},
        {"header too short", [](Bytes& b) { b[14] = 20; }},
    };
    for (const Bad& c : bad) {
        Bytes file = bmp_file(base);
        c.change(file);
        SignatureLoad r = load_signature_bytes(file, "a.bmp");
        EXPECT_FALSE(r.image) << c.what;
        EXPECT_EQ(r.message, kSignatureUnreadableMessage) << c.what;
    }
}

// ---- the other formats' forms ----------------------------------------------

TEST(SignatureImage, PngGifAndJpegForms) {
    {
        // Palette with per-entry transparency, 4 bits per index.
        test::PngLayout p;
        p.width = 3;
        p.height = 1;
        p.color_type = PNG_COLOR_TYPE_PALETTE;
        p.bit_depth = 4;
        p.palette = {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}};
        p.transparency = {255, 0, 128};
        // Two indices per byte, high half first: 0, 1, 2 and an unused half. The transparency
        // table supplies each alpha by index, and the fully transparent pixel keeps its colour
        // 200, 100, 50.
        p.samples = {0x01, 0x20};
        SignatureLoad r = load_signature_bytes(test::png_encode(p), "p.png");
        ASSERT_TRUE(r.image) << r.message;
        EXPECT_EQ(to_rgba(*r.image).pixels,
                  (std::vector<uint8_t>{1, 2, 3, 255, 200, 100, 50, 0, 9, 9, 9, 128}));
    }
    {
        // Interlaced 16-bit RGBA, 9 x 9: every pass holds pixels.
        test::PngLayout p;
        p.width = p.height = 9;
        p.bit_depth = 16;
        std::vector<uint16_t> values;
        for (uint32_t i = 0; i < 81 * 4; ++i) {
            // The largest value is 323 x 197 + 3 = 63634, below 65536, so no two samples are equal
            // and a pixel placed wrongly by an interlacing pass is always noticed.
            const uint16_t v = uint16_t(i * 197 + 3);
            values.push_back(v);
            // PNG stores 16-bit samples high byte first. The decoder has to return them as
            // ordinary numbers, which the comparison with values checks.
            p.samples.insert(p.samples.end(), {uint8_t(v >> 8), uint8_t(v)});
        }
        p.interlaced = true;
        SignatureLoad r = load_signature_bytes(test::png_encode(p), "p.png");
        ASSERT_TRUE(r.image) << r.message;
        EXPECT_EQ(r.image->bits, 16);
        EXPECT_EQ(r.image->channels, 4);
        EXPECT_EQ(r.image->samples16, values);
    }
    {
        // A GIF image inside a larger screen, with a transparent colour.
        test::GifLayout g;
        g.screen_width = 5;
        g.screen_height = 4;
        g.left = 1;
        g.top = 2;
        g.width = 3;
        g.height = 2;
        g.palette = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {7, 7, 7}};
        g.indices = {1, 2, 3, 3, 0, 1};
        g.transparent = 3;
        SignatureLoad r = load_signature_bytes(test::gif_encode(g), "g.gif");
        ASSERT_TRUE(r.image) << r.message;
        const RgbaImage got = to_rgba(*r.image);
        ASSERT_EQ(got.width, 5u);
        ASSERT_EQ(got.height, 4u);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                const uint8_t* px = test::pixel(got, x, y);
                const bool inside = x >= 1 && x < 4 && y >= 2;
                // The part of the screen the image doesn't cover must be transparent as well, so
                // it is given the transparent index 3 and shares the check below.
                const int idx = inside ? g.indices[(y - 2) * 3 + (x - 1)] : 3;
                if (idx == 3) {
                    EXPECT_EQ(px[3], 0) << x << "," << y;
                } else {
                    EXPECT_EQ(px[0], g.palette[size_t(idx)][0]) << x << "," << y;
                    EXPECT_EQ(px[2], g.palette[size_t(idx)][2]) << x << "," << y;
                    EXPECT_EQ(px[3], 255) << x << "," << y;
                }
            }
        // An image that reaches past the screen is refused.
        g.left = 3;
        // Left 3 plus width 3 makes 6, one more than the screen's 5 columns.
        EXPECT_FALSE(load_signature_bytes(test::gif_encode(g), "g.gif").image);
    }
    {
        // JPEG in grey, in Adobe CMYK (stored inverted) and progressive.
        const Bytes grey(16 * 8, 90);
        SignatureLoad r = load_signature_bytes(test::jpeg_encode(16, 8, 1, grey, false), "g.jpg");
        ASSERT_TRUE(r.image) << r.message;
        EXPECT_EQ(r.image->channels, 1);
        EXPECT_NEAR(r.image->samples8[40], 90, 2);
        Bytes cmyk;
        // In the inverted form 255 means no ink. These bytes are full magenta and about half
        // black, so red is 255 x 128 / 255 = 128, green 0 and blue 128. The loader must deliver
        // three channels, and samples 30 to 32 are the colours of pixel 10.
        for (int i = 0; i < 16 * 8; ++i) cmyk.insert(cmyk.end(), {255, 0, 255, 128});
        r = load_signature_bytes(test::jpeg_encode(16, 8, 4, cmyk, false), "c.jpg");
        ASSERT_TRUE(r.image) << r.message;
        EXPECT_EQ(r.image->channels, 3);
        EXPECT_NEAR(r.image->samples8[30], 128, 4);
        EXPECT_NEAR(r.image->samples8[31], 0, 4);
        EXPECT_NEAR(r.image->samples8[32], 128, 4);
        Bytes rgb;
        for (int i = 0; i < 16 * 8; ++i) rgb.insert(rgb.end(), {200, 30, 60});
        r = load_signature_bytes(test::jpeg_encode(16, 8, 3, rgb, true), "p.jpg");
        ASSERT_TRUE(r.image) << r.message;
        EXPECT_NEAR(r.image->samples8[0], 200, 4);
        EXPECT_NEAR(r.image->samples8[1], 30, 4);
        EXPECT_NEAR(r.image->samples8[2], 60, 4);
    }
}

// ---- size limit ------------------------------------------------------------

TEST(SignatureImage, ImagesAboveFiftyMegapixelsAreRefused) {
    // Each form twice: at 64 x 64 it decodes; at 7072 x 7072 (50,013,184
    // pixels) the same small file is refused.
    for (uint32_t side : {64u, 7072u}) {
        const bool big = side > 64;
        SCOPED_TRACE(side);
        // One bit per pixel keeps the large case cheap: a row of 7072 pixels takes 884 bytes, and
        // the uncompressed bitmap about 6.3 million bytes.
        const size_t row = (side + 7) / 8;
        test::PngLayout p;
        p.width = p.height = side;
        p.color_type = PNG_COLOR_TYPE_GRAY;
        p.bit_depth = 1;
        p.samples.assign(row * side, 0);
        const Bytes png = test::png_encode(p);

        test::GifLayout g;
        // Only the screen is large while the image inside is 1 x 1. The limit must count the
        // screen, since that is the size of the picture delivered.
        g.screen_width = g.screen_height = side;
        g.width = g.height = 1;
        g.palette = {{0, 0, 0}, {255, 255, 255}};
        g.indices = {1};
        const Bytes gif = test::gif_encode(g);

        BmpLayout b;
        b.width = b.height = int32_t(side);
        b.bpp = 1;
        b.palette = {{0, 0, 0}, {255, 255, 255}};
        b.rows.assign(side, Bytes(row, 0));
        const Bytes bmp = bmp_file(b);

        // The list holds pointers so that the large bitmap isn't copied for each entry.
        for (const auto& [name, bytes] : {std::pair{"a.png", &png}, {"a.gif", &gif}, {"a.bmp", &bmp}}) {
            SignatureLoad r = load_signature_bytes(*bytes, name);
            if (big) {
                EXPECT_FALSE(r.image) << name;
                EXPECT_EQ(r.message, kSignatureUnreadableMessage) << name;
            } else {
                ASSERT_TRUE(r.image) << name << ": " << r.message;
                EXPECT_EQ(r.image->width, side) << name;
            }
        }
    }
}

// ---- JPEG scans and data --------------------------------------------------

size_t scan_count(const Bytes& jpeg) {
    size_t n = 0;
    // FF DA is the marker that starts a scan. Within coded data an FF byte is followed by 00 or a
    // restart marker, so the pair can't turn up there by chance. Each comparison adds 0 or 1.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) n += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
    return n;
}

TEST(SignatureImage, ProgressiveJpegOfTooManyScansIsRefused) {
    struct Case {
        int scans;
        bool accepted;
    };
    // The limit itself is still accepted and one more is refused. The fixed counts 190 and 1000
    // keep the constant in between, so it can't be moved far without failing here.
    const Case cases[] = {{190, true}, {kMaxJpegScans, true}, {kMaxJpegScans + 1, false}, {1000, false}};
    for (const Case& c : cases) {
        const Bytes plain = test::jpeg_with_scans(24, 16, c.scans);
        // Confirms that the generated file really has the wanted number of scans; otherwise the
        // refusals below would prove nothing.
        ASSERT_EQ(scan_count(plain), size_t(c.scans));
        // Also turned while decoded, the other way rows are read.
        const Bytes turned = test::jpeg_with_exif(plain, test::exif_tiff(6));
        for (const Bytes* jpeg : {&plain, &turned}) {
            SignatureLoad r = load_signature_bytes(*jpeg, "firma.jpg");
            if (c.accepted) {
                ASSERT_TRUE(r.image) << c.scans << ": " << r.message;
                // The turned file comes out as 16 x 24, so only the product is compared.
                EXPECT_EQ(r.image->width * r.image->height, 24u * 16u);
            } else {
                EXPECT_FALSE(r.image) << c.scans;
                EXPECT_EQ(r.message, kSignatureUnreadableMessage) << c.scans;
            }
        }
    }
    // libjpeg's own progression decodes as before.
    const Bytes simple = test::jpeg_encode(24, 16, 3, Bytes(24 * 16 * 3, 90), true);
    // Makes sure the encoder really produced several scans, so that the load after it covers
    // ordinary progressive files under the limit.
    EXPECT_GT(scan_count(simple), 2u);
    EXPECT_TRUE(load_signature_bytes(simple, "firma.jpg").image);
}

// Only the height in the header is changed; the coded data still ends after 16 rows. libjpeg by
// itself merely warns about missing data and fills the rest, so the loader has to treat that as a
// failure or the user would see a partly invented picture.
TEST(SignatureImage, JpegWhoseDataHoldsFewerRowsThanItsHeaderIsRefused) {
    for (int components : {1, 3}) {
        for (bool progressive : {false, true}) {
            SCOPED_TRACE(testing::Message() << components << " components, progressive " << progressive);
            Bytes samples(size_t(32) * 16 * components);
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 13 % 256);
            const Bytes whole = test::jpeg_encode(32, 16, components, samples, progressive);
            // Rewriting the height with its true value must leave a file that loads. This shows
            // that the refusals below come from the height and not from the rewriting.
            ASSERT_TRUE(load_signature_bytes(test::jpeg_with_height(whole, 16), "a.jpg").image);
            for (uint16_t height : {17, 24, 32, 1000}) {
                SignatureLoad r = load_signature_bytes(test::jpeg_with_height(whole, height), "a.jpg");
                EXPECT_FALSE(r.image) << height;
                EXPECT_EQ(r.message, kSignatureUnreadableMessage) << height;
            }
        }
    }
}

// Two ways must agree exactly: loading a tagged file, which turns the rows while they are decoded,
// and decoding the untagged file followed by apply_orientation. Although JPEG is lossy, both
// decode the same coded data, so the samples can be compared for equality.
TEST(SignatureImage, JpegTurnedWhileDecodedEqualsTurnedAfterwards) {
    // 7 x 5, so that every orientation moves pixels somewhere else.
    for (int components : {1, 3, 4}) {
        Bytes samples;
        // At most 7 x 5 x 4 = 140 samples are made. 251 is prime and larger than that, so the
        // values are all different.
        for (int i = 0; i < 7 * 5 * components; ++i) samples.push_back(uint8_t(i * 53 % 251));
        const Bytes plain = test::jpeg_encode(7, 5, components, samples, components == 3);
        for (int o = 1; o <= 8; ++o) {
            // Decoded anew for each orientation because apply_orientation changes the image in
            // place.
            std::optional<DecodedImage> want = decode_image_bytes(ImageFormat::Jpeg, plain);
            ASSERT_TRUE(want);
            apply_orientation(*want, o);
            SignatureLoad got = load_signature_bytes(test::jpeg_with_exif(plain, test::exif_tiff(o)), "f.jpg");
            ASSERT_TRUE(got.image) << got.message;
            EXPECT_EQ(got.image->width, want->width) << components << " " << o;
            EXPECT_EQ(got.image->height, want->height) << components << " " << o;
            // This matters for the four-component file, which is delivered with three channels;
            // both ways have to convert it alike.
            EXPECT_EQ(got.image->channels, want->channels) << components << " " << o;
            EXPECT_EQ(got.image->samples8, want->samples8) << components << " " << o;
        }
    }
}

TEST_F(SignatureFiles, BitmapsAreReadFromTheFileLikeFromItsBytes) {
    const RgbaImage img = test::distinct_image(5, 4);
    const Bytes bmp = test::bmp_rgb(img);
    test::write_bytes(dir_ / "firma.bmp", bmp);
    SignatureLoad r = load_signature_image((dir_ / "firma.bmp").string());
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(to_rgba(*r.image).pixels, img.pixels);
    // Named as another format: the content decides.
    test::write_bytes(dir_ / "firma.png", bmp);
    // Going by the name would send a bitmap to the PNG decoder, so the load succeeds only if the
    // content is looked at first. The next case checks the reverse mix-up.
    r = load_signature_image((dir_ / "firma.png").string());
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(to_rgba(*r.image).pixels, img.pixels);
    // A PNG named .bmp is read as a PNG.
    test::write_bytes(dir_ / "png.bmp", test::png_rgba(img));
    r = load_signature_image((dir_ / "png.bmp").string());
    ASSERT_TRUE(r.image) << r.message;
    EXPECT_EQ(to_rgba(*r.image).pixels, img.pixels);
    // Cut files on disk, and text named .bmp: the decoding message.
    for (size_t n : {size_t(0), size_t(10), size_t(60), bmp.size() - 1}) {
        // The lengths cover an empty file, one that ends within the 14-byte file header, one of 60
        // bytes and one that lacks just its last byte.
        test::write_bytes(dir_ / "corta.bmp", Bytes(bmp.begin(), bmp.begin() + std::ptrdiff_t(n)));
        r = load_signature_image((dir_ / "corta.bmp").string());
        EXPECT_FALSE(r.image) << n;
        EXPECT_EQ(r.message, kSignatureUnreadableMessage) << n;
    }
    r = load_signature_image((dir_ / "manca.bmp").string());
    EXPECT_EQ(r.message, kSignatureMissingMessage);
}

// ---- orientation in place --------------------------------------------------

TEST(SignatureImage, OrientationInPlaceOfEverySampleLayout) {
    struct Size {
        uint32_t w, h;
    };
    // The sizes cover the special cases of moving pixels within one buffer: a single pixel, single
    // rows and columns, unequal sides where a turn changes the row length, and a square, where a
    // missed swap of the sides wouldn't show in the size.
    for (Size sz : {Size{1, 1}, Size{1, 5}, Size{5, 1}, Size{3, 4}, Size{7, 3}, Size{4, 4}}) {
        for (uint8_t channels : {uint8_t(1), uint8_t(3), uint8_t(4)}) {
            for (uint8_t bits : {uint8_t(8), uint8_t(16)}) {
                DecodedImage stored;
                stored.width = sz.w;
                stored.height = sz.h;
                stored.channels = channels;
                stored.bits = bits;
                const size_t n = size_t(sz.w) * sz.h * channels;
                for (size_t i = 0; i < n; ++i) {
                    // Samples differ within one image: the largest index is 7 x 3 x 4 - 1 = 83, so
                    // the 16-bit values stay below 65536, and 37 is odd, so the 8-bit values don't
                    // repeat even when they wrap.
                    if (bits == 16) stored.samples16.push_back(uint16_t(i * 611 + 1));
                    else stored.samples8.push_back(uint8_t(i * 37 + 1));
                }
                for (int o = 1; o <= 8; ++o) {
                    // Works on a copy, so each orientation starts from the stored image and not
                    // from the result of the one before.
                    DecodedImage img = stored;
                    apply_orientation(img, o);
                    const bool swap = o >= 5;
                    ASSERT_EQ(img.width, swap ? sz.h : sz.w);
                    ASSERT_EQ(img.height, swap ? sz.w : sz.h);
                    for (uint32_t y = 0; y < img.height; ++y)
                        for (uint32_t x = 0; x < img.width; ++x) {
                            auto [sx, sy] = source_of(o, x, y, sz.w, sz.h);
                            for (size_t c = 0; c < channels; ++c) {
                                const size_t at = (size_t(y) * img.width + x) * channels + c;
                                // The source index uses the stored row length sz.w, the target
                                // index the new one. For a stored 3 x 4 image with one channel and
                                // orientation 6, the target (0, 0) comes from (0, 3), which is
                                // index 3 x 3 + 0 = 9.
                                const size_t from = (size_t(sy) * sz.w + sx) * channels + c;
                                if (bits == 16)
                                    ASSERT_EQ(img.samples16[at], stored.samples16[from]) << o;
                                else
                                    ASSERT_EQ(img.samples8[at], stored.samples8[from]) << o;
                            }
                        }
                }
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

// There is no bounds check: x and y must lie inside the image and p must hold four values, or
// neighbouring pixels are overwritten.
void set_pixel(RgbaImage& img, uint32_t x, uint32_t y, std::initializer_list<uint8_t> p) {
    std::copy(p.begin(), p.end(), img.pixels.begin() + (size_t(y) * img.width + x) * 4);
}

TEST(CleanSignature, BlackStrokeOnWhitePaper) {
    RgbaImage img = filled(40, 30, 255, 255, 255, 255);
    for (uint32_t x = 10; x <= 25; ++x)
        for (uint32_t y = 12; y <= 14; ++y) set_pixel(img, x, y, {0, 0, 0, 255});
    // The stroke spans x 10 to 25 and y 12 to 14, which gives 16 x 3 once the transparent paper is
    // cropped away.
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
    // The new mark stretches the crop to start at (0, 0), so it is now 26 x 15 and includes paper
    // that can be examined.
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
    // Alpha is (1 - L/paper - 0.12) / 0.22, limited to 0..1. For 200 that is (0.2157 - 0.12) /
    // 0.22 = 0.435, times 255 gives 110.9, cut to 110. For 170 the result is 247. Only a few
    // pixels are dark, so the paper around them is still taken as 255.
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
    // The value worked out by hand backs up the formula above, which would follow a wrong constant
    // if it were copied from the code under test.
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
    // One pixel in 100 is exactly 1 percent and is enough. The picture then counts as already cut
    // out, and even its white areas stay opaque.
    EXPECT_EQ(kept.pixels, img.pixels);

    // 250 isn't below 250, so no pixel counts as transparent any more. The paper is removed and
    // only the black dot at (3, 3) is left.
    set_pixel(img, 7, 8, {255, 255, 255, 250});
    RgbaImage cleaned = clean_signature(img);
    EXPECT_EQ(cleaned.width, 1u);
    EXPECT_EQ(cleaned.height, 1u);

    // 200 pixels, one below 250: 0.5 %, the removal runs.
    RgbaImage big = filled(20, 10, 255, 255, 255, 255);
    set_pixel(big, 3, 3, {0, 0, 0, 255});
    // The share of transparent pixels counts, not their mere presence: 1 of 200 stays under 1
    // percent. The transparent pixel itself adds nothing to the crop.
    set_pixel(big, 7, 8, {255, 255, 255, 0});
    EXPECT_EQ(clean_signature(big).width, 1u);
}

TEST(CleanSignature, TransparentPngKeepsItsAlphaAndIsCropped) {
    RgbaImage img = filled(20, 20, 0, 0, 0, 0);
    // The alphas are 105 to 108 at x 5 to 8. Together with the faint pixel at x = 12, whose 41 is
    // just above the crop limit of 40, the crop runs from 5 to 12 and is 8 pixels wide.
    for (uint32_t x = 5; x < 9; ++x) set_pixel(img, x, 10, {10, 20, 30, uint8_t(100 + x)});
    set_pixel(img, 12, 10, {10, 20, 30, 41});
    set_pixel(img, 2, 2, {10, 20, 30, 40});  // not above 40: outside the crop
    const RgbaImage out = clean_signature(img);
    ASSERT_EQ(out.width, 8u);
    ASSERT_EQ(out.height, 1u);
    EXPECT_EQ(test::pixel(out, 0, 0)[3], 105);
    EXPECT_EQ(test::pixel(out, 7, 0)[3], 41);
    // Column 5 of the result is x = 10 of the source, in the gap between the strokes. The crop is
    // one rectangle, so transparent pixels inside it stay.
    EXPECT_EQ(test::pixel(out, 5, 0)[3], 0);
}

// Nothing on a blank sheet is opaque enough to define a crop. The image then keeps its full size
// instead of shrinking to 0 x 0.
TEST(CleanSignature, BlankSheetStaysFullSizeAndTransparent) {
    const RgbaImage out = clean_signature(filled(30, 17, 240, 240, 235, 255));
    EXPECT_EQ(out.width, 30u);
    EXPECT_EQ(out.height, 17u);
    for (size_t i = 3; i < out.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], 0);
}

TEST(CleanSignature, ShadowedSheetFollowsEachTilesPaper) {
    // Left half paper at 250, right half in shadow at 150; ink at 60 on both.
    RgbaImage img = filled(120, 60, 250, 250, 250, 255);
    // Measured against the bright half, the shadow would be 150 / 250 = 0.6, under the 66 percent
    // mark, and would turn fully opaque. Against its own paper the ratio is 1 and it disappears,
    // while ink at 60 / 150 = 0.4 stays opaque.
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
    // The crop starts at x = 20 of the source, so column 75 is source column 95, well inside the
    // shadow, and column 20 is source column 40 on the bright side.
    EXPECT_EQ(test::pixel(out, 75, 10)[3], 0);    // shadowed paper is paper
    EXPECT_EQ(test::pixel(out, 20, 10)[3], 0);    // bright paper
}

TEST(CleanSignature, FloorKeepsInkCoveredTilesFromBecomingPaper) {
    // The whole lower half dark grey (ink), the upper half white paper: the
    // lower tiles take the floor 0.6 x 255, so the ink (L = 80) stays opaque.
    RgbaImage img = filled(24, 24, 255, 255, 255, 255);
    for (uint32_t y = 12; y < 24; ++y)
        for (uint32_t x = 0; x < 24; ++x) set_pixel(img, x, y, {80, 80, 80, 255});
    // With the floor of 153 as paper, 80 / 153 is 0.52, under the 66 percent mark, so the ink is
    // opaque. Taken as its own paper, the ratio would be 1 and the lower half would vanish. The
    // crop keeps exactly the 12 dark rows.
    const RgbaImage out = clean_signature(img);
    EXPECT_EQ(out.width, 24u);
    EXPECT_EQ(out.height, 12u);
    EXPECT_EQ(test::pixel(out, 3, 8)[3], 255);
}

TEST(CleanSignature, NarrowImageHasEmptyTiles) {
    // 5 pixels wide: tiles without samples count as paper of 255.
    RgbaImage img = filled(5, 40, 255, 255, 255, 255);
    set_pixel(img, 2, 20, {0, 0, 0, 255});
    // Only the dot may remain. If tiles without samples counted as dark, the paper level next to
    // them would sink and the dot could fade.
    const RgbaImage out = clean_signature(img);
    EXPECT_EQ(out.width, 1u);
    EXPECT_EQ(out.height, 1u);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(CleanSignature, LuminanceAndPercentile) {
    // Pure red isolates the first weight, 0.299. The 9 in the alpha position must have no
    // influence.
    const uint8_t p[] = {255, 0, 0, 9};
    EXPECT_FLOAT_EQ(luminance(p), 0.299f * 255);
    std::vector<float> none;
    // Without samples the result is 255, which is white paper.
    EXPECT_EQ(percentile_90(none), 255.0f);
    // The position counts from 0 in the sorted values and is 0.9 x (n - 1), cut to a whole number:
    // 0.9 x 10 = 9 for eleven values, and 0.9 x 9 = 8.1, so 8, for the ten further down. The input
    // is out of order on purpose, so the function has to order it itself.
    std::vector<float> v = {5, 1, 4, 2, 3, 9, 8, 7, 6, 0, 10};  // n = 11: position 9
    EXPECT_EQ(percentile_90(v), 9.0f);
    std::vector<float> one = {42};
    EXPECT_EQ(percentile_90(one), 42.0f);
    std::vector<float> ten = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};  // position 8
    EXPECT_EQ(percentile_90(ten), 8.0f);
}

}  // namespace
}  // namespace vel
