// Straight-alpha RGBA pixel images and the operations on them that several
// modules share: reducing an image for a device, PNG encoding.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/rgba_image.h"

namespace vel {

// Reduces an image to the target size (a target of 0 counts as 1) with a
// triangle filter on premultiplied pixels. When the target is not smaller
// than the image in both directions the result is an unchanged copy: images
// are never enlarged here. `pixels` holds width * height * 4 bytes.
RgbaImage downscale_rgba(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                         uint32_t target_width, uint32_t target_height);
inline RgbaImage downscale_rgba(const RgbaImage& image, uint32_t target_width,
                                uint32_t target_height) {
    return downscale_rgba(image.pixels, image.width, image.height, target_width, target_height);
}

// A complete PNG file (8-bit RGBA) of the image; empty when it cannot be
// encoded (an empty image, or one too large for the encoder).
std::vector<uint8_t> encode_png_rgba(const RgbaImage& image);

}  // namespace vel
