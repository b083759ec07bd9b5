// Colour tints used by the page painter.
#pragma once

#include <cstdint>

#include "settings/settings.h"  // Rgb

namespace vel {

// A colour packed into 32 bits: red in bits 0-7, green 8-15, blue 16-23.
constexpr uint32_t pack_rgb(Rgb c) {
    return uint32_t(c.r) | (uint32_t(c.g) << 8) | (uint32_t(c.b) << 16);
}
constexpr Rgb unpack_rgb(uint32_t packed) {
    return Rgb{uint8_t(packed & 0xFF), uint8_t((packed >> 8) & 0xFF), uint8_t((packed >> 16) & 0xFF)};
}

// Every channel c becomes c + (255 - c) x f in single precision, rounded to
// the nearest whole number (halves away from zero) and kept in 0..255:
// f = 0 keeps the colour, f = 1 gives white.
uint32_t lighten_rgb(uint32_t packed, float f);
inline Rgb lighten_rgb(Rgb c, float f) { return unpack_rgb(lighten_rgb(pack_rgb(c), f)); }

}  // namespace vel
