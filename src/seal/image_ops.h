// Straight-alpha RGBA pixel images and the operations on them that several
// modules share: reducing an image for a device, PNG encoding.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "util/rgba_image.h"

namespace vel {

// Reduces an image towards the target size (a target of 0 counts as 1) with
// a triangle filter on premultiplied pixels. Each side of the result is the
// target's or the image's own, whichever is smaller: images are never
// enlarged here, and an image that is nowhere larger than the target comes
// back as an unchanged copy. A side of more than kMaxFilteredSide pixels is
// first averaged by whole boxes down to that many. `pixels` holds
// width * height * 4 bytes.
RgbaImage downscale_rgba(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                         uint32_t target_width, uint32_t target_height);
inline RgbaImage downscale_rgba(const RgbaImage& image, uint32_t target_width,
                                uint32_t target_height) {
    return downscale_rgba(image.pixels, image.width, image.height, target_width, target_height);
}
// The same, filtering in the image's own pixels instead of a copy.
RgbaImage downscale_rgba(RgbaImage&& image, uint32_t target_width, uint32_t target_height);

// The longest side the triangle filter reads (its working memory grows with
// the sides it reads).
inline constexpr uint32_t kMaxFilteredSide = 16384;

// The size that fits width x height into bound x bound keeping its
// proportions: both sides times min(bound / width, bound / height), rounded
// half up, at least 1 and at most bound; unchanged when it already fits.
std::pair<uint32_t, uint32_t> fit_within(uint32_t width, uint32_t height, uint32_t bound);

// A complete PNG file (8-bit RGBA) of the image; empty when it cannot be
// encoded (an empty image, or one too large for the encoder).
std::vector<uint8_t> encode_png_rgba(const RgbaImage& image);

}  // namespace vel
