// Any bytes as a signature image: decoding never crashes, reads only memory
// it set, and a decoded image has the samples its size needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "seal/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    vel::SignatureLoad load = vel::load_signature_bytes(bytes, "firma");
    if (!load.image) {
        if (load.message.empty()) std::abort();
        return 0;
    }
    const vel::DecodedImage& image = *load.image;
    const size_t samples = size_t(image.width) * image.height * image.channels;
    const size_t have = image.bits == 16 ? image.samples16.size() : image.samples8.size();
    if (have < samples) std::abort();
    // Cleaning walks every pixel: only for images small enough to stay fast.
    if (size_t(image.width) * image.height <= (1u << 20)) {
        vel::RgbaImage rgba = vel::clean_signature(vel::to_rgba(image));
        if (rgba.pixels.size() != size_t(rgba.width) * rgba.height * 4) std::abort();
    }
    return 0;
}
