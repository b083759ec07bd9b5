// A plain picture in memory: 8-bit RGBA pixels with straight alpha. The
// signature and stamp images, the logo, the window's screenshots and icon
// all travel as this record.
#pragma once

#include <cstdint>
#include <vector>

namespace vel {

// 8-bit RGBA, straight (not premultiplied) alpha, rows from the top, pixels
// from the left, each pixel R, G, B, A; pixels.size() == width * height * 4.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

}  // namespace vel
