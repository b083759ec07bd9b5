// The colour sections of the "Foglio" tab ("Colori del log", "Righe
// ombreggiate") and the small colour and count controls they share with the
// "Testi" tab: round swatches over a palette, a button that opens the colour
// picker, and a stepper for the row counts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "settings/models.h"
#include "settings/settings.h"

namespace vel {

// One round 24 px swatch; true when clicked.
bool color_swatch(std::string_view name, const Rgb& colour, bool selected);
// One swatch per palette entry; a click stores the entry's colour.
void palette_swatch_row(Rgb& field, std::span<const PaletteEntry> palette);
// A 30 × 27 px button with the colour as its face; opens the picker, whose
// every change is written into the field. True when the colour changed.
bool rgb_color_button(Rgb& field, std::string_view hover_text);
// "−", the count (1 to 50), "+".
void integer_stepper(uint32_t& value, std::string_view label);

// "Colori del log" and "Righe ombreggiate".
void colour_sections_ui(Settings& settings);

// The "Inchiostro" row of the stamp (label cell, ink palette, picker).
void stamp_ink_row(std::string_view label, Rgb& stamp_color);

}  // namespace vel
