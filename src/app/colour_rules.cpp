/*
 * Turns the clicks, typed numbers and picker values of the colour rows into values that can be
 * stored, and keeps numbers within their limits. A shade colour may be absent, which means that
 * the heading colour is used, so the shade functions read absence as a state of its own.
 */
#include "app/colour_rules.h"

#include <algorithm>
#include <cmath>

#include "app/sheet_rules.h"

namespace vel {

SwatchRing swatch_ring(bool selected, bool hovered_or_focused) {
    if (selected) return SwatchRing::Selected;
    return hovered_or_focused ? SwatchRing::Hover : SwatchRing::None;
}

std::optional<Rgb> shade_color_result(const std::optional<Rgb>& shade_color, const Rgb& heading_color,
                                      const ShadeRowEvents& events) {
    const Rgb effective = shade_color.value_or(heading_color);
    Rgb working = effective;
    bool follows = !shade_color || events.follow_clicked;
    if (events.palette_pick) {
        working = *events.palette_pick;
        follows = false;
    }
    if (events.picker) working = *events.picker;
    // Reached with a stored colour when only the follow swatch was clicked: the working colour is
    // still the stored one, so nothing is stored any more. A palette pick equal to the heading
    // colour is stored, because the pick cleared follows.
    if (follows && working == effective) return std::nullopt;
    return working;
}

bool follow_heading_selected(const std::optional<Rgb>& shade_color) { return !shade_color; }

bool shade_entry_selected(const std::optional<Rgb>& shade_color, const Rgb& entry) {
    return shade_color && *shade_color == entry;
}

bool stepper_minus_enabled(uint32_t value) { return value > kRowCountMin; }
bool stepper_plus_enabled(uint32_t value) { return value < kRowCountMax; }

std::optional<uint32_t> row_count_from_typed(double typed) {
    if (std::isnan(typed)) return std::nullopt;
    // Infinities clamp like other numbers: 0.4 rounds to 0 and becomes 1, 50.6 becomes 50. NaN
    // must leave earlier, since its conversion to an integer is undefined.
    double v = std::clamp(std::round(typed), double(kRowCountMin), double(kRowCountMax));
    return static_cast<uint32_t>(v);
}

std::string_view row_count_unit(uint32_t value) { return value == 1 ? "riga" : "righe di fila"; }

void normalize_shade_strength(Settings& settings) {
    settings.shade_strength = normalize_step(settings.shade_strength, 3.0f, 50.0f, 1.0f);
}

std::array<float, 3> rgb_to_unit(const Rgb& c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
}

Rgb rgb_from_unit(const std::array<float, 3>& f) {
    auto channel = [](float v) {
        if (std::isnan(v)) return uint8_t{0};
        double x = std::floor(static_cast<double>(v) * 255.0 + 0.5);
        // The clamp comes before the cast because an out-of-range double has no defined uint8_t
        // value; 0.5 gives 128.
        return static_cast<uint8_t>(std::clamp(x, 0.0, 255.0));
    };
    return {channel(f[0]), channel(f[1]), channel(f[2])};
}

}  // namespace vel
