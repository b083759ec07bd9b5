// The colour rows of the "Foglio" tab and the ink row of the "Testi" tab:
// which swatch is ringed, what a click stores, the shaded-rows colour that
// may follow the heading colour, the row-count steppers and the strength
// slider. Plain functions over Settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "settings/models.h"
#include "settings/settings.h"

namespace vel {

// The ring around a swatch: dark when it is the current colour, grey while
// pointed at or focused, else none.
enum class SwatchRing : uint8_t { None, Hover, Selected };
SwatchRing swatch_ring(bool selected, bool hovered_or_focused);

// One palette row of a frame: each swatch compares against the current
// colour, and a click makes the clicked entry current for the swatches drawn
// after it (the field takes the same colour).
struct PaletteRowState {
    Rgb current;
    bool selected(const PaletteEntry& entry) const { return entry.rgb == current; }
    void click(const PaletteEntry& entry) { current = entry.rgb; }
};

// "Sfondo": what shade_color becomes after the row. follow_clicked: the
// "Righe come i titoli" swatch was clicked; palette_pick: a palette swatch
// was clicked (after the follow swatch); picker: the colour picker changed
// the working colour (last). With nothing touched and no stored colour the
// row keeps following the heading colour.
struct ShadeRowEvents {
    bool follow_clicked = false;
    std::optional<Rgb> palette_pick;
    std::optional<Rgb> picker;
};
std::optional<Rgb> shade_color_result(const std::optional<Rgb>& shade_color, const Rgb& heading_color,
                                      const ShadeRowEvents& events);
// The swatch "Righe come i titoli" is selected while no shade colour is stored.
bool follow_heading_selected(const std::optional<Rgb>& shade_color);
// A shade palette swatch is selected when it is the stored colour.
bool shade_entry_selected(const std::optional<Rgb>& shade_color, const Rgb& entry);

// The row-count steppers: 1 to 50.
inline constexpr uint32_t kRowCountMin = 1;
inline constexpr uint32_t kRowCountMax = 50;
bool stepper_minus_enabled(uint32_t value);
bool stepper_plus_enabled(uint32_t value);
// A typed count, clamped to 1..50 (NaN: nothing).
std::optional<uint32_t> row_count_from_typed(double typed);
// "riga" for exactly 1, else "righe di fila".
std::string_view row_count_unit(uint32_t value);

// The strength slider: 3 to 50 %, whole numbers, applied whenever drawn.
void normalize_shade_strength(Settings& settings);

// The picker works on floats 0..1: u8 = floor(f * 255 + 0.5), clamped.
std::array<float, 3> rgb_to_unit(const Rgb& c);
Rgb rgb_from_unit(const std::array<float, 3>& f);

}  // namespace vel
