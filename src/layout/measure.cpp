/*
 * Measures the table's texts at font size 1 and reduces each column to one natural width. Cells
 * pass through as raw values, where negative markers stand for ticks and empty texts, and
 * cell_measure_width turns these into widths before they are compared. The Document must already
 * hold its rows, resolved columns, settings and fonts.
 */
#include "layout/measure.h"

#include <algorithm>
#include <cmath>

#include "fonts/text_measure.h"
#include "log/cells.h"
#include "util/unicode.h"

namespace vel {

std::vector<ResolvedColumn> resolve_columns_for_layout(std::span<const Column> columns, const Log& log) {
    std::vector<ResolvedColumn> out;
    out.reserve(columns.size());
    for (const auto& c : columns) out.push_back(resolve_column(log, c));
    return out;
}

std::vector<float> measure_column_cells(const Document& d, size_t column, bool bold, uint64_t first,
                                        uint64_t end) {
    std::vector<float> out;
    // The sizes are unsigned, so end - first would wrap to a huge number for a reversed range;
    // such a range gives an empty result.
    out.reserve(end > first ? end - first : 0);
    const ResolvedColumn& rc = d.resolved_columns[column];
    LocalOffsetCache cache;
    for (uint64_t p = first; p < end; ++p) {
        CellValue v = cell_text(rc, d.log->qsos[d.rows[p]], p + 1, d.settings, cache);
        compose_in_place(v.text);  // measured as row_cell_text gives it to the painter
        // The tick is tested before the empty text, so a tick cell is never stored as empty,
        // whatever its text.
        if (v.is_tick()) {
            out.push_back(kTickCell);
        } else if (v.text.empty()) {
            out.push_back(kEmptyCell);
        } else {
            out.push_back(text_width(*d.font_set, v.text, 1.0f, bold));
        }
    }
    return out;
}

std::vector<float> column_cell_widths(const Document& d, size_t column, bool bold, uint64_t first,
                                      uint64_t end) {
    std::vector<float> w = measure_column_cells(d, column, bold, first, end);
    // Replaces the markers, so this result can be compared or summed directly, unlike the raw
    // measures.
    for (float& x : w) x = cell_measure_width(x);
    return w;
}

float natural_width_from_cells(float title_width, std::span<const float> raw, bool long_text, bool blank) {
    float cells = 0.0f;
    const size_t n = raw.size();
    if (n == 0) {
        cells = 0.0f;
    } else if (long_text && n > 40) {
        // A copy, because nth_element reorders its input and raw must keep its row order.
        std::vector<float> w(n);
        for (size_t i = 0; i < n; ++i) w[i] = cell_measure_width(raw[i]);
        // Index of the 98th percentile, so a few very long texts don't set the width: with 101
        // cells k is 98 and the two widest are ignored. The result is capped at 26, against 40 for
        // other columns.
        const size_t k = (98 * (n - 1)) / 100;
        std::nth_element(w.begin(), w.begin() + ptrdiff_t(k), w.end());
        cells = std::min(w[k], 26.0f);
    } else {
        float widest = 0.0f;
        for (float x : raw) {
            const float v = cell_measure_width(x);
            if (v > widest) widest = v;  // NaN never wins
        }
        cells = std::min(widest, 40.0f);
    }
    float natural = title_width;
    // The caps above bind the cells alone; a wider title still sets the width.
    if (cells > natural) natural = cells;
    if (blank && natural < 12.0f) natural = 12.0f;
    if (natural < 1.0f || std::isnan(natural)) natural = std::max(natural, 1.0f);
    return natural;
}

// Follows the same steps as the measuring loop of layout_document, so a change to one belongs in
// the other. Each index must be valid in both the settings' columns and the resolved ones.
std::vector<float> natural_column_widths(const Document& d, size_t first, size_t end) {
    std::vector<float> out;
    out.reserve(end > first ? end - first : 0);
    for (size_t c = first; c < end; ++c) {
        const Column& col = d.settings.columns[c];
        const float title = text_width(*d.font_set, sheet_column_title(col), 0.92f, true);
        const bool bold = bold_call_column(d, c);
        const auto raw = measure_column_cells(d, c, bold, 0, d.rows.size());
        out.push_back(natural_width_from_cells(title, raw, column_is_long_text(col.id),
                                               d.resolved_columns[c].kind == ColumnKind::Blank));
    }
    return out;
}

}  // namespace vel
