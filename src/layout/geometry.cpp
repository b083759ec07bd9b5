/*
 * Turns the page settings into lengths in points: sheet size, printable width, cell padding and
 * the width of each column. fit_columns does the main work and calls the column helpers here. It
 * first settles the font size, then measures the columns at that size, and finally either hands
 * out spare width or takes away what is too much. Columns with a width of their own are held at it
 * as long as automatic columns can absorb the difference.
 */
#include "layout/geometry.h"

#include <algorithm>

namespace vel {

SheetSize sheet_size(Paper paper, bool landscape) {
    // The A4 start values also serve a paper value that no case matches.
    float shorter = 595.27563f, longer = 841.88977f;
    switch (paper) {
        case Paper::A4: shorter = 595.27563f; longer = 841.88977f; break;
        case Paper::A3: shorter = 841.88977f; longer = 1190.55127f; break;
        case Paper::A5: shorter = 419.52756f; longer = 595.27563f; break;
        case Paper::Letter: shorter = 612.0f; longer = 792.0f; break;
        case Paper::Legal: shorter = 612.0f; longer = 1008.00006f; break;
    }
    return landscape ? SheetSize{longer, shorter} : SheetSize{shorter, longer};
}

// A stored binding_mm has no effect while binding is None.
float binding_space_mm(const Settings& s) {
    return s.binding == Binding::None ? 0.0f : s.binding_mm;
}

float printable_width(const Settings& s, float page_width) {
    // Only margins 1 and 3 count towards the width.
    const float mm = binding_space_mm(s) + s.margins[1] + s.margins[3];
    const float w = page_width - mm * kPointsPerMm;
    // The lower bound keeps a usable width even when margins and binding exceed the sheet.
    return w <= kMinPrintableWidth ? kMinPrintableWidth : w;
}

// Padding on one side of a cell: at size 10 it is 3 points for Tight and 4.2 otherwise, so Wide
// differs from Normal only in row height.
float cell_inset(Density density, float size) {
    return density == Density::Tight ? size * 0.3f : size * 0.42f;
}

float row_height_factor(Density density) {
    switch (density) {
        case Density::Tight: return 1.36f;
        case Density::Normal: return 1.72f;
        case Density::Wide: return 2.2f;
    }
    return 1.72f;
}

// Covers columns first up to, not including, end; both spans must reach that far. A set width is
// in millimetres and ignores the font size, while a natural width is in em, scales with it and
// gets the padding added.
std::vector<float> column_widths_in_points(std::span<const Column> columns,
                                           std::span<const float> natural, float size,
                                           float both_insets, size_t first, size_t end) {
    std::vector<float> out;
    out.reserve(end > first ? end - first : 0);
    for (size_t c = first; c < end; ++c) {
        if (columns[c].width) {
            out.push_back(*columns[c].width * kPointsPerMm);
        } else {
            const float scaled = natural[c] * size;
            out.push_back(scaled + both_insets);
        }
    }
    return out;
}

// Splits cut_total in proportion to how far each long automatic column exceeds floor; other
// columns get 0. Excesses of 50 and 20 with a cut of 35 give 25 and 10. total_excess must not be
// 0, or the shares become NaN.
std::vector<float> long_column_width_cuts(std::span<const Column> columns,
                                          std::span<const float> widths, std::span<const bool> long_text,
                                          float floor, float total_excess, float cut_total,
                                          size_t first, size_t end) {
    std::vector<float> out;
    out.reserve(end > first ? end - first : 0);
    for (size_t c = first; c < end; ++c) {
        float excess = 0.0f;
        if (!columns[c].width && long_text[c]) excess = std::max(widths[c] - floor, 0.0f);
        const float share = excess / total_excess;
        out.push_back(share * cut_total);
    }
    return out;
}

namespace {

float sum_of(std::span<const float> v) {
    float total = 0.0f;
    for (float w : v) total += w;
    return total;
}

}  // namespace

FittedColumns fit_columns(const Settings& s, std::span<const float> natural,
                          std::span<const bool> long_text, float printable) {
    // The shortest input sets the count, so no index below runs past a span.
    const size_t n = std::min({s.columns.size(), natural.size(), long_text.size()});
    const std::span<const Column> columns(s.columns.data(), n);

    auto widths_at = [&](float size) {
        const float inset = cell_inset(s.density, size);
        return column_widths_in_points(columns, natural, size, 2.0f * inset, 0, n);
    };

    float size = s.size;
    // Steps down by a quarter point until the columns fit or the size is no longer above 5. Only
    // automatic columns get narrower this way, so the result may still be too wide and is handled
    // below.
    if (s.overflow == Overflow::Shrink && size > 5.0f) {
        for (;;) {
            const float total = sum_of(widths_at(size));
            if (!(total > printable)) break;
            size -= 0.25f;
            if (!(size > 5.0f)) break;
        }
    }

    FittedColumns fit;
    fit.font_size = size;
    fit.widths = widths_at(size);
    std::vector<float>& w = fit.widths;
    const float total = sum_of(w);
    const float d = printable - total;
    if (d >= 0.0f) {
        bool any_auto = false;
        float auto_sum = 0.0f;
        for (size_t c = 0; c < n; ++c) {
            if (!columns[c].width) {
                any_auto = true;
                auto_sum += w[c];
            }
        }
        if (any_auto) {
            // Spare width goes to the automatic columns by their present width: 30 points over
            // columns of 100 and 200 add 10 and 20. The check avoids dividing by zero.
            if (auto_sum > 0.0f) {
                for (size_t c = 0; c < n; ++c) {
                    if (columns[c].width) continue;
                    const float grow = d * w[c];
                    w[c] += grow / auto_sum;
                }
            }
        } else if (total > 0.0f) {
            // Every width fixed: all grow in proportion. A sum of 0 (all
            // widths zero) leaves them, rather than dividing by zero.
            for (size_t c = 0; c < n; ++c) {
                const float grow = d * w[c];
                w[c] += grow / total;
            }
        }
    } else if (d < 0.0f) {
        const float inset = cell_inset(s.density, size);
        // Long text columns give way first, but not below five em plus padding: 58.4 points at
        // size 10 with Normal density.
        const float floor = 5.0f * size + 2.0f * inset;
        float excess_total = 0.0f;
        for (size_t c = 0; c < n; ++c) {
            if (!columns[c].width && long_text[c]) excess_total += std::max(w[c] - floor, 0.0f);
        }
        // Takes no more than is missing, and no more than the long columns have above the floor.
        const float cut = std::min(excess_total, -d);
        if (excess_total > 0.0f) {
            const auto cuts = long_column_width_cuts(columns, w, long_text, floor, excess_total, cut, 0, n);
            for (size_t c = 0; c < n; ++c) w[c] -= cuts[c];
        }
        const float after = sum_of(w);
        // If that was not enough, every column shrinks by the same ratio, set widths included, and
        // the floor no longer holds.
        if (after > printable) {
            const float ratio = printable / after;
            for (float& x : w) x *= ratio;
        }
    }
    return fit;
}

}  // namespace vel
