// Measuring the table: the width of every cell at font size 1 and the
// natural width of every column, in units of the font size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "layout/document.h"
#include "log/log.h"

namespace vel {

// The ResolvedColumn of each Column against the log, in order.
std::vector<ResolvedColumn> resolve_columns_for_layout(std::span<const Column> columns, const Log& log);

// Raw cell measures: the text width at size 1, or one of these markers.
inline constexpr float kTickCell = -1.0f;   // drawn as a tick mark (counts 0.9 wide)
inline constexpr float kEmptyCell = -2.0f;  // the empty text (counts 0 wide, never cut)

// Raw measures of column `column` for the row positions [first, end).
std::vector<float> measure_column_cells(const Document& document, size_t column, bool bold,
                                        uint64_t first, uint64_t end);

// The width of a raw measure in units of the font size.
inline float cell_measure_width(float raw) {
    return raw == kTickCell ? 0.9f : (raw == kEmptyCell ? 0.0f : raw);
}

// Cell widths at size 1 of the rows [first, end): a tick counts 0.9.
std::vector<float> column_cell_widths(const Document& document, size_t column, bool bold,
                                      uint64_t first, uint64_t end);

// The natural width of one column from its title width (bold, size 0.92)
// and its raw cell measures.
float natural_width_from_cells(float title_width, std::span<const float> raw_cells, bool long_text,
                               bool blank);

// Natural widths of the columns [first, end).
std::vector<float> natural_column_widths(const Document& document, size_t first, size_t end);

}  // namespace vel
