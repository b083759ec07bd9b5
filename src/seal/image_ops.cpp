#include "seal/image_ops.h"

#include <algorithm>
#include <cmath>
#include <optional>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace vel {

namespace {

// Each colour channel times alpha / 255, truncated.
void premultiply(std::vector<uint8_t>& px) {
    for (size_t i = 0; i < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        for (int c = 0; c < 3; ++c) px[i + c] = uint8_t(px[i + c] * a / 255);
    }
}

// Back to straight alpha: each colour channel times 255 / alpha, truncated
// and limited to 255.
void unpremultiply(std::vector<uint8_t>& px) {
    for (size_t i = 0; i < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        const unsigned d = std::max(a, 1u);
        for (int c = 0; c < 3; ++c) px[i + c] = uint8_t(std::min(px[i + c] * 255u / d, 255u));
    }
}

// The box factor for a side of `side` pixels reduced to `target`: 1 up to
// kMaxFilteredSide, else the smallest that brings the side within it, but
// never so large that the side falls below the target.
uint32_t box_factor(uint32_t side, uint32_t target) {
    if (side <= kMaxFilteredSide) return 1;
    const uint32_t needed = (side + kMaxFilteredSide - 1) / kMaxFilteredSide;
    return std::max<uint32_t>(1, std::min(needed, side / target));
}

// Averages boxes of about fx x fy premultiplied pixels, rounded, in place:
// the side s becomes s / f (whole part) and box i covers the pixels from
// i * s / (s / f) up to the next box's first, f or f + 1 of them.
void box_reduce(std::vector<uint8_t>& px, uint32_t& width, uint32_t& height, uint32_t fx, uint32_t fy) {
    const size_t w = width, h = height;
    const size_t nw = w / fx, nh = h / fy;
    uint8_t* p = px.data();
    if (fx > 1) {
        // Row y goes to y * nw: every write lies before the pixels still to be read.
        for (size_t y = 0; y < h; ++y) {
            for (size_t ox = 0; ox < nw; ++ox) {
                const size_t x0 = ox * w / nw, x1 = (ox + 1) * w / nw;
                uint64_t sum[4] = {};
                for (size_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c) sum[c] += p[(y * w + x) * 4 + c];
                const uint64_t n = x1 - x0;
                for (int c = 0; c < 4; ++c) p[(y * nw + ox) * 4 + c] = uint8_t((sum[c] + n / 2) / n);
            }
        }
    }
    if (fy > 1) {
        std::vector<uint64_t> sum(nw * 4);
        for (size_t oy = 0; oy < nh; ++oy) {
            std::fill(sum.begin(), sum.end(), 0);
            const size_t y0 = oy * h / nh, y1 = (oy + 1) * h / nh;
            for (size_t y = y0; y < y1; ++y)
                for (size_t i = 0; i < nw * 4; ++i) sum[i] += p[y * nw * 4 + i];
            const uint64_t n = y1 - y0;
            for (size_t i = 0; i < nw * 4; ++i) p[oy * nw * 4 + i] = uint8_t((sum[i] + n / 2) / n);
        }
    }
    px.resize(nw * nh * 4);
    width = uint32_t(nw);
    height = uint32_t(nh);
}

// The result's sides, or none when the image stays as it is (nowhere larger
// than the target, or not a whole image).
std::optional<std::pair<uint32_t, uint32_t>> reduced_size(size_t bytes, uint32_t width, uint32_t height,
                                                          uint32_t target_width, uint32_t target_height) {
    if (width == 0 || height == 0) return std::nullopt;
    const uint32_t tw = std::min(std::max<uint32_t>(target_width, 1), width);
    const uint32_t th = std::min(std::max<uint32_t>(target_height, 1), height);
    if ((tw == width && th == height) || bytes != uint64_t(width) * height * 4) return std::nullopt;
    return std::make_pair(tw, th);
}

// Reduces premultiplied pixels to tw x th, in place up to the filter; false
// when the filter could not get its memory or take the sides (the pixels
// may then already be box-averaged, at the size they were brought to).
bool reduce_premultiplied(std::vector<uint8_t>& px, uint32_t& width, uint32_t& height, uint32_t tw,
                          uint32_t th, RgbaImage& out) {
    const uint32_t fx = box_factor(width, tw), fy = box_factor(height, th);
    if (fx > 1 || fy > 1) box_reduce(px, width, height, fx, fy);
    if (width == tw && height == th) {
        out.pixels = std::move(px);
    } else {
        if (width > INT32_MAX / 4 || height > INT32_MAX) return false;
        out.pixels.assign(size_t(tw) * th * 4, 0);
        if (!stbir_resize_uint8_generic(px.data(), int(width), int(height), int(width * 4), out.pixels.data(),
                                        int(tw), int(th), int(tw * 4), 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                                        STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr))
            return false;
    }
    out.width = tw;
    out.height = th;
    unpremultiply(out.pixels);
    return true;
}

}  // namespace

RgbaImage downscale_rgba(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                         uint32_t target_width, uint32_t target_height) {
    RgbaImage copy;
    copy.width = width;
    copy.height = height;
    copy.pixels.assign(pixels.begin(), pixels.end());
    const auto size = reduced_size(pixels.size(), width, height, target_width, target_height);
    if (!size) return copy;
    premultiply(copy.pixels);
    RgbaImage out;
    if (!reduce_premultiplied(copy.pixels, copy.width, copy.height, size->first, size->second, out)) {
        // Only an allocation failure can stop the filter; give the image back whole.
        copy.width = width;
        copy.height = height;
        copy.pixels.assign(pixels.begin(), pixels.end());
        return copy;
    }
    return out;
}

RgbaImage downscale_rgba(RgbaImage&& image, uint32_t target_width, uint32_t target_height) {
    const auto size = reduced_size(image.pixels.size(), image.width, image.height, target_width, target_height);
    if (!size) return std::move(image);
    premultiply(image.pixels);
    RgbaImage out;
    if (!reduce_premultiplied(image.pixels, image.width, image.height, size->first, size->second, out)) {
        // The filter got no memory: the pixels as far as they came.
        unpremultiply(image.pixels);
        return std::move(image);
    }
    return out;
}

std::pair<uint32_t, uint32_t> fit_within(uint32_t width, uint32_t height, uint32_t bound) {
    bound = std::max<uint32_t>(bound, 1);
    if (width <= bound && height <= bound) return {width, height};
    const double k = std::min(double(bound) / width, double(bound) / height);
    auto side = [k, bound](uint32_t s) {
        const double v = std::floor(double(s) * k + 0.5);
        return uint32_t(std::clamp(v, 1.0, double(bound)));
    };
    return {side(width), side(height)};
}

namespace {
void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> encode_png_rgba(const RgbaImage& image) {
    std::vector<uint8_t> out;
    if (image.width == 0 || image.height == 0 || image.width > INT32_MAX / 4 ||
        image.height > INT32_MAX ||
        image.pixels.size() != size_t(image.width) * image.height * 4)
        return out;
    if (!stbi_write_png_to_func(append_bytes, &out, int(image.width), int(image.height), 4,
                                image.pixels.data(), int(image.width * 4)))
        out.clear();
    return out;
}

}  // namespace vel
