// Page geometry: sheet sizes, the printable width, the conversion of
// natural column widths to points, font shrinking and the final column
// widths, and the row heights.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "settings/settings.h"

namespace vel {

inline constexpr float kPointsPerMm = 2.8346457f;
inline constexpr float kMinPrintableWidth = 60.0f;

struct SheetSize {
    float width = 0;
    float height = 0;
};

// The sheet in points; landscape swaps the sides.
SheetSize sheet_size(Paper paper, bool landscape);

// Binding space in mm: binding_mm for Left and Mirrored, 0 for None.
float binding_space_mm(const Settings& s);

// page_width - (binding + right + left margin) x k, at least 60 (a result
// of 60 or less gives 60).
float printable_width(const Settings& s, float page_width);

// Space on each side of a cell's text: 0.3 x size with Tight, else 0.42 x size.
float cell_inset(Density density, float size);

float row_height_factor(Density density);

// For each column c in [first, end): the fixed width x k, or
// natural[c] x size + both_insets.
std::vector<float> column_widths_in_points(std::span<const Column> columns,
                                           std::span<const float> natural, float size,
                                           float both_insets, size_t first, size_t end);

// For each column c in [first, end): excess(c) / total_excess x cut_total,
// excess being max(width - floor, 0) for an automatic long-text column and
// 0 otherwise. Call only with total_excess > 0.
std::vector<float> long_column_width_cuts(std::span<const Column> columns,
                                          std::span<const float> widths, std::span<const bool> long_text,
                                          float floor, float total_excess, float cut_total,
                                          size_t first, size_t end);

struct FittedColumns {
    float font_size = 0;
    std::vector<float> widths;  // points, summing to the printable width when it had to
};

// Settles the font size (Shrink lowers it in 0.25 pt steps while the table
// is too wide, not below 5) and the final widths at that size: spare room
// goes to the automatic columns (or to all, when all are fixed), a shortfall
// is taken first from the automatic long-text columns, then from all in
// proportion. natural[c] is in units of the font size; long_text[c] marks
// long-text columns.
FittedColumns fit_columns(const Settings& s, std::span<const float> natural,
                          std::span<const bool> long_text, float printable);

}  // namespace vel
