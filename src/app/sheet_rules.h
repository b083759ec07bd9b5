// What the "Foglio" tab decides: the margin presets, the values its sliders
// keep in range and on their steps, which rows and notices show and which
// controls are enabled. Plain functions over Settings and Document.
#pragma once

#include <array>
#include <optional>

#include "settings/settings.h"

namespace vel {

struct Document;

// A value brought into lo..hi and onto the steps counted from lo, halves
// away from zero (9.3 -> 9.5 for steps of 0.5 from 6). A value that is not a
// number becomes lo, so that it cannot reach the layout.
float normalize_step(float value, float lo, float hi, float step);

// The margin presets "Stretti", "Normali", "Larghi".
inline constexpr std::array<float, 3> kMarginPresets{8.0f, 12.0f, 20.0f};

// The top margin when all four margins equal it, else -1.
float common_margin(const std::array<float, 4>& margins);
bool margin_preset_lit(const std::array<float, 4>& margins, float preset);
// A click on a preset segment: all four margins take it (the lit one
// changes nothing).
void click_margin_preset(std::array<float, 4>& margins, float preset);

// The binding space row shows while the binding is not None.
bool binding_space_shown(Binding binding);

// The font size slider: 6 to 13 pt in steps of 0.5, applied whenever the row
// is drawn.
inline constexpr float kFontSizeMin = 6.0f;
inline constexpr float kFontSizeMax = 13.0f;
inline constexpr float kFontSizeStep = 0.5f;
void normalize_font_size(Settings& settings);

// The size the layout shrank the font to, when the shrink notice shows:
// long texts set to shrink, a document, and the settings' size above the
// document's body size.
std::optional<float> shrink_notice_size(const Settings& settings, const Document* document);

// Grouping needs a date order; "new sheet per group" needs a grouping.
bool sorted_by_date(SortOrder sort);
bool group_new_page_enabled(Grouping group);

}  // namespace vel
