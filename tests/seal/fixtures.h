// Image files made at test time: PNG, JPEG, BMP, GIF and WebP bytes, with
// optional EXIF orientation blocks, and small pixel helpers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "seal/image_ops.h"

namespace vel::test {

using Bytes = std::vector<uint8_t>;

RgbaImage make_image(uint32_t w, uint32_t h, std::vector<uint8_t> rgba);
// A w x h image whose every pixel differs: (x * 40, y * 40, 100 + x + y, 255).
RgbaImage distinct_image(uint32_t w, uint32_t h);

Bytes png_rgba(const RgbaImage& img);
Bytes png_grey16(uint32_t w, uint32_t h, const std::vector<uint16_t>& samples);
Bytes jpeg_rgb(const RgbaImage& img, int quality = 100);
Bytes bmp_rgb(const RgbaImage& img);
Bytes gif_rgba(const RgbaImage& img);
Bytes webp_lossless(const RgbaImage& img);

// Files written by the libraries' own encoders, for the forms the small
// writers above do not make. `samples` holds the packed rows, top first.
struct PngLayout {
    uint32_t width = 0, height = 0;
    int color_type = 6;  // libpng's PNG_COLOR_TYPE_* values
    int bit_depth = 8;
    bool interlaced = false;
    Bytes samples;
    std::vector<std::array<uint8_t, 3>> palette;
    Bytes transparency;  // tRNS entries of a palette image
};
Bytes png_encode(const PngLayout& form);
// components 1 (grey), 3 (RGB) or 4 (CMYK, written with Adobe's marker).
Bytes jpeg_encode(uint32_t w, uint32_t h, int components, const Bytes& samples, bool progressive,
                  int quality = 95);
// A progressive RGB JPEG of exactly `scans` scans (190 to 2080): the DC of
// all three components in one scan, then each AC coefficient of each
// component on its own, refined bit by bit where more scans are wanted.
Bytes jpeg_with_scans(uint32_t w, uint32_t h, int scans);
// The JPEG with the image height of its frame header changed: a header
// that promises more rows than the data holds.
Bytes jpeg_with_height(Bytes jpeg, uint16_t height);
struct GifLayout {
    uint32_t screen_width = 0, screen_height = 0;
    uint32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> palette;  // 2, 4, ... 256 entries
    Bytes indices;                                 // width x height, top row first
    int transparent = -1;
    bool interlaced = false;
};
Bytes gif_encode(const GifLayout& form);

// The TIFF block of an EXIF payload holding only the orientation tag.
Bytes exif_tiff(int orientation, bool big_endian = false);
// The file with an orientation block added (PNG eXIf chunk, JPEG APP1,
// WebP EXIF chunk in an extended file).
Bytes png_with_exif(const Bytes& png, const Bytes& tiff);
Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& tiff);
// An animation on a w x h canvas: each frame an image at an even offset.
struct WebpFrame {
    RgbaImage image;
    uint32_t x = 0, y = 0;
};
Bytes webp_animation(uint32_t w, uint32_t h, const std::vector<WebpFrame>& frames);
Bytes webp_with_exif(const Bytes& webp, const Bytes& tiff, uint32_t w, uint32_t h);

// A fresh empty folder for one test.
std::filesystem::path temp_folder(const std::string& name);
void write_bytes(const std::filesystem::path& p, const Bytes& b);
Bytes read_bytes(const std::filesystem::path& p);

// Decodes PNG/BMP bytes with the test's own decoder: RGBA.
RgbaImage decode_rgba(const Bytes& b);

inline const uint8_t* pixel(const RgbaImage& img, uint32_t x, uint32_t y) {
    return &img.pixels[(size_t(y) * img.width + x) * 4];
}

}  // namespace vel::test

#include <memory>
namespace vel {
struct FontSet;
}
namespace vel::test {
// The built-in font as regular and bold face, no fallback: the same on
// every machine.
std::shared_ptr<const FontSet> builtin_fonts();
}  // namespace vel::test
