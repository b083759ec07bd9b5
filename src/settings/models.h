// The six built-in print models and the named colour palettes.
#pragma once

#include <span>
#include <string_view>

#include "settings/settings.h"

namespace vel {

struct PrintModel {
    std::string_view name;
    std::string_view description;
    std::span<const std::string_view> column_ids;
    float size;  // pt
    ConfirmStyle confirm;
    Density density;
    bool landscape;
};

// "Essenziale", "Completo", "DX e paesi", "Controllo conferme", "Contest",
// "Compatto", in this order.
std::span<const PrintModel> builtin_print_models();

// Replaces the columns by the model's (no titles, widths or alignments, the
// model's confirm style on every column) and sets landscape, size and
// density; nothing else changes.
void apply_print_model(const PrintModel& model, Settings& s);

// True when applying the model to a copy leaves the copy equal to s.
bool print_model_matches(const PrintModel& model, const Settings& s);

struct PaletteEntry {
    std::string_view label;
    Rgb rgb;
};

// The first entry of the text, heading and ink palettes is the default of
// "text_color", "color" and "stamp_color".
std::span<const PaletteEntry> text_palette();
std::span<const PaletteEntry> heading_palette();
std::span<const PaletteEntry> ink_palette();
std::span<const PaletteEntry> shade_palette();

}  // namespace vel
