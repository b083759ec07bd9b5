// A PNG file read back as RGBA pixels, for the tests that look at what the
// program drew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "seal/image_ops.h"
#include "seal/signature.h"
#include "support/files.h"

namespace vel::test {

inline std::optional<RgbaImage> read_png_image(const std::filesystem::path& p) {
    std::string bytes = read_file(p);
    std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::optional<DecodedImage> d = decode_image_bytes(ImageFormat::Png, span);
    if (!d) return std::nullopt;
    return to_rgba(*d);
}

}  // namespace vel::test
