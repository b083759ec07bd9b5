#include "seal/image_ops.h"

#include <algorithm>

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

RgbaImage downscale_rgba(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                         uint32_t target_width, uint32_t target_height) {
    RgbaImage copy;
    copy.width = width;
    copy.height = height;
    copy.pixels.assign(pixels.begin(), pixels.end());
    const uint32_t tw = std::max<uint32_t>(target_width, 1);
    const uint32_t th = std::max<uint32_t>(target_height, 1);
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (!(tw < width && th < height) || pixels.size() != bytes || width > INT32_MAX / 4 ||
        height > INT32_MAX)
        return copy;

    // Premultiply in place: each colour channel times alpha / 255, truncated.
    for (size_t i = 0; i < copy.pixels.size(); i += 4) {
        const unsigned a = copy.pixels[i + 3];
        for (int c = 0; c < 3; ++c) copy.pixels[i + c] = uint8_t(copy.pixels[i + c] * a / 255);
    }

    RgbaImage out;
    out.width = tw;
    out.height = th;
    out.pixels.assign(size_t(tw) * th * 4, 0);
    const int ok = stbir_resize_uint8_generic(
        copy.pixels.data(), int(width), int(height), int(width * 4), out.pixels.data(), int(tw),
        int(th), int(tw * 4), 4, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
        STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok) {
        // Only an allocation failure can stop the resize; give the image back whole.
        copy.pixels.assign(pixels.begin(), pixels.end());
        return copy;
    }

    // Back to straight alpha.
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
        const unsigned a = out.pixels[i + 3];
        const unsigned d = std::max(a, 1u);
        for (int c = 0; c < 3; ++c)
            out.pixels[i + c] = uint8_t(std::min(out.pixels[i + c] * 255u / d, 255u));
    }
    return out;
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
