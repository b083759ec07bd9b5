/*
 * Pure rules for the sheet settings: numbers are snapped to a slider's steps, margins compared
 * with presets, and the remaining functions tell from the settings what to show or enable.
 */
#include "app/sheet_rules.h"

#include <algorithm>
#include <cmath>

#include "layout/document.h"

namespace vel {

float normalize_step(float value, float lo, float hi, float step) {
    // NaN would pass through std::clamp, whose comparisons are all false for it.
    if (std::isnan(value)) return lo;
    double v = std::clamp(static_cast<double>(value), static_cast<double>(lo), static_cast<double>(hi));
    double steps = std::round((v - lo) / step);
    double snapped = lo + steps * step;
    // Rounding can pass hi when the range is no whole number of steps: 10 in 0..10 by 4 gives 12,
    // then 8.
    if (snapped > hi) snapped -= step;
    return static_cast<float>(snapped);
}

float common_margin(const std::array<float, 4>& m) {
    if (m[0] == m[1] && m[0] == m[2] && m[0] == m[3]) return m[0];  // NaN compares unequal
    return -1.0f;
}

bool margin_preset_lit(const std::array<float, 4>& margins, float preset) {
    // Mixed margins give -1, which equals none of kMarginPresets.
    return common_margin(margins) == preset;
}

void click_margin_preset(std::array<float, 4>& margins, float preset) {
    if (!margin_preset_lit(margins, preset)) margins.fill(preset);
}

bool binding_space_shown(Binding binding) { return binding != Binding::None; }

void normalize_font_size(Settings& settings) {
    settings.size = normalize_step(settings.size, kFontSizeMin, kFontSizeMax, kFontSizeStep);
}

std::optional<float> shrink_notice_size(const Settings& settings, const Document* document) {
    if (settings.overflow != Overflow::Shrink || !document) return std::nullopt;
    // Negated so that a NaN size gives no notice either.
    if (!(settings.size > document->font_size)) return std::nullopt;
    return document->font_size;
}

bool sorted_by_date(SortOrder sort) { return sort == SortOrder::Oldest || sort == SortOrder::Newest; }

bool group_new_page_enabled(Grouping group) { return group != Grouping::None; }

}  // namespace vel
