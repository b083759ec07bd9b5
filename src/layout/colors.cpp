/*
 * Tints a packed colour towards white, one channel at a time; bits 24-31 come out as 0.
 */
#include "layout/colors.h"

#include <cmath>

namespace vel {

namespace {
uint32_t lighten_channel(uint32_t c, float f) {
    const float cf = float(c);
    const float diff = 255.0f - cf;
    const float scaled = diff * f;
    // For c = 100 and f = 0.5: 100 + 77.5 = 177.5, rounded to 178.
    const float v = std::round(cf + scaled);
    // Both range checks must precede the cast, which is undefined for values uint32_t cannot hold.
    if (!(v >= 0.0f)) return 0;  // also NaN
    if (v > 255.0f) return 255;
    return uint32_t(v);
}
}  // namespace

uint32_t lighten_rgb(uint32_t packed, float f) {
    const uint32_t r = lighten_channel(packed & 0xFF, f);
    const uint32_t g = lighten_channel((packed >> 8) & 0xFF, f);
    const uint32_t b = lighten_channel((packed >> 16) & 0xFF, f);
    return r | (g << 8) | (b << 16);
}

}  // namespace vel
