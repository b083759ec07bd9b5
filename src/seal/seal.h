// The picture printed at the end of the log: the user's signature image or
// the generated rubber stamp, made once and shared from a one-entry cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "seal/image_ops.h"

namespace vel {

struct Settings;  // settings/settings.h
struct FontSet;   // fonts/font_face.h

// Immutable once made; shared by every consumer of the picture.
struct SealImage {
    std::vector<uint8_t> pixels;  // RGBA, straight alpha, rows from the top
    uint32_t width = 0;
    uint32_t height = 0;
    // The picture's identity: equal pictures have equal hashes.
    uint64_t content_hash = 0;
};

// SipHash-1-3 of width, height (4 bytes LE each), the byte count (8 bytes LE)
// and the pixel bytes.
uint64_t seal_content_hash(uint32_t width, uint32_t height, std::span<const uint8_t> pixels);
std::shared_ptr<const SealImage> make_seal_image(RgbaImage image);

// What render_seal gives: no picture (both empty), a picture, or a message
// for the user (never both).
struct SealResult {
    std::shared_ptr<const SealImage> image;
    std::string message;

    bool has_image() const { return image != nullptr; }
    bool has_message() const { return !message.empty(); }
    bool is_none() const { return !image && message.empty(); }
};

// The seal of a print for these settings. `default_call` is the call sign
// heading the document, `date_text` today's date in the settings' style.
// Repeated calls with the same inputs return the same shared picture. Safe to
// call from any thread.
SealResult render_seal(const Settings& settings, std::string_view default_call,
                       std::string_view date_text, const FontSet& fonts);

// The non-empty ones of the two texts, in order (spaces count as text).
std::vector<std::string> non_empty_texts(std::string_view a, std::string_view b);

}  // namespace vel
