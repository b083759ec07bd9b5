// Cutting the ordered rows into pages: heading space, column titles, group
// headings, QSO rows with their line counts and zebra flags, then the
// totals, the summary, the signature space and the seal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "layout/document.h"

namespace vel {

// A page without rows shows "Nessun collegamento in questo periodo." with its
// baseline this far below the title row, and keeps this much room for it
// before the end-of-log blocks that follow.
inline constexpr float kNoRowsMessageBaseline = 30.0f;
inline constexpr float kNoRowsMessageSpace = 40.0f;

// Lines of one QSO row (1 to 3) and how many of its cells are cut.
struct RowMeasure {
    uint64_t lines = 1;
    uint64_t cuts = 0;
};

// 16 pt, or 0 when the footer would be empty: no page numbers, no print
// date, no note and no confirmation column drawn as ticks.
float footer_height(const Settings& settings, std::span<const ResolvedColumn> columns);

// Height of the seal image on the page: seal_mm, at most 0.3 of the sheet's
// height, and never wider than 0.6 of the printable width. 0 without seal.
float seal_height(const Document& document);

// Space kept below the rows on every page for the seal ("seal on every
// page"): seal height + 8, else 0.
float seal_reserve(const Document& document, float seal_h);

// "5 marzo 2024", "Marzo 2024", "Anno 2024", or "Senza data".
std::string group_title(const std::optional<GroupKey>& key, Grouping grouping);

// Heading height of page p: None 0; Every 52; First 52 on page 0, else 22.
float heading_height(Heading heading, size_t page);

// Fills document.pages and document.cut_text_count. `keys` holds the group
// key of every row when grouping is active (Grouping not None and the order
// Oldest or Newest), else it is empty. `measure` gives each row's lines and
// cut cells. Reads the document's settings, rows, heights, seal and the row
// counts of its summary tables.
void fill_pages(Document& document, std::span<const std::optional<GroupKey>> keys,
                const std::function<RowMeasure(uint64_t)>& measure);

}  // namespace vel
