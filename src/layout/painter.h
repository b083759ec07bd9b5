// The page painter: one page of a laid-out Document becomes its display
// list, the one description of a sheet that the preview, the PDF writer and
// the printer replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "layout/draw_item.h"
#include "settings/settings.h"

namespace vel {

struct Document;
struct SummaryTable;

// The grey of secondary texts (heading details, footer, signature space).
inline constexpr Rgb kPainterGrey{98, 106, 102};

// Alignment codes of draw_aligned_text; any other value places as left.
inline constexpr int kAlignLeft = 1;
inline constexpr int kAlignCentre = 2;
inline constexpr int kAlignRight = 3;

// The working state while one page is painted.
struct PagePainter {
    const Document& document;
    DrawList items;
    float left_x = 0;
    Rgb heading_color{};
};

// The display list of one page; page_index must be below the page count.
DrawList paint_page(const Document& document, size_t page_index);

// Places the text (cut with "…" when wider than width) at x, centred or
// ending at x + width, and gives the x where it starts. Nothing is added
// for an empty text.
float draw_aligned_text(PagePainter& painter, float x, float width, float baseline, float size,
                        bool bold, Rgb color, int alignment, std::string_view text);

// A check mark whose short stroke starts near (x, y).
void push_tick_mark(PagePainter& painter, float x, float y, float size, Rgb color);

// Paints the table's header and rows and gives the number of lines painted.
// A table without rows paints nothing.
size_t paint_summary_table(PagePainter& painter, const SummaryTable& table, float x, float y,
                           float width, float first_fraction, bool bold_last_row);

// The alignment code of a column (its own, else the catalogue's, else left).
int column_alignment_code(const Column& column);

}  // namespace vel
