// The laid-out document: what one layout run makes of a Log, the print
// settings, the period and filter selection and the document fonts. Built
// once by layout_document and then only read, by the page painter, the
// preview, the PDF and CSV writers and the printer, on any thread.
//
// Lengths are PDF points (1/72 inch), origin at the top-left corner of the
// sheet, y growing downwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "log/cells.h"          // CellValue, cell_text
#include "log/columns.h"        // ResolvedColumn
#include "log/filter.h"         // QsoFilter
#include "settings/settings.h"  // Settings
#include "layout/summary_table.h"
#include "util/date.h"

namespace vel {

struct Log;        // log/log.h
struct FontSet;    // fonts/font_face.h
struct SealImage;  // seal/seal.h

// The group of a row: (year, month, 0) for monthly groups, (year, 0, 0) for
// yearly ones, (year, month, day) for daily ones.
struct GroupKey {
    int32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// The kinds of page block, in this order (the index of PageBlock::kind).
struct GroupHeadingBlock {
    std::string title;            // ends in " (segue)" when continued
    std::optional<uint64_t> count;  // QSOs of the group; absent when continued
    friend bool operator==(const GroupHeadingBlock&, const GroupHeadingBlock&) = default;
};
struct QsoRowBlock {
    uint64_t row = 0;    // position in Document::rows
    uint64_t lines = 1;  // 1 to 3
    bool shaded = false; // zebra band (drawn only when Settings::zebra is on)
    friend bool operator==(const QsoRowBlock&, const QsoRowBlock&) = default;
};
struct TotalsBlock {  // the painter reads the counts of the Document
    friend bool operator==(const TotalsBlock&, const TotalsBlock&) = default;
};
struct SignatureSpaceBlock {
    friend bool operator==(const SignatureSpaceBlock&, const SignatureSpaceBlock&) = default;
};
struct SealBlock {  // the painter draws Document::seal into the block
    friend bool operator==(const SealBlock&, const SealBlock&) = default;
};
struct SummaryTitleBlock {
    friend bool operator==(const SummaryTitleBlock&, const SummaryTitleBlock&) = default;
};
struct BandModeSummaryBlock {  // draws Document::band_mode_table
    friend bool operator==(const BandModeSummaryBlock&, const BandModeSummaryBlock&) = default;
};
struct PeriodCountrySummaryBlock {  // period_table and country_table side by side
    friend bool operator==(const PeriodCountrySummaryBlock&,
                           const PeriodCountrySummaryBlock&) = default;
};

using PageBlockKind =
    std::variant<GroupHeadingBlock, QsoRowBlock, TotalsBlock, SignatureSpaceBlock, SealBlock,
                 SummaryTitleBlock, BandModeSummaryBlock, PeriodCountrySummaryBlock>;

// One vertical block of a page.
struct PageBlock {
    float y = 0;       // top of the block
    float height = 0;
    PageBlockKind kind;
    friend bool operator==(const PageBlock&, const PageBlock&) = default;
};

// One laid-out sheet.
struct Page {
    // Positions in Document::rows of the first and the last QSO row on the
    // page; absent on a page without QSO rows.
    std::optional<std::pair<uint64_t, uint64_t>> row_range;
    std::vector<PageBlock> blocks;  // top to bottom
    uint32_t has_title_row = 0;     // 1 when the page carries the column titles
    float title_y = 0;  // top of the title row: top margin + heading height of this page
    float left_x = 0;   // left edge of the printable area (margin + binding space here)
    friend bool operator==(const Page&, const Page&) = default;
};

struct Document {
    Settings settings;                       // the layout's own copy
    QsoFilter selection;                     // the period and filter it was laid out with
    std::shared_ptr<const Log> log;
    std::shared_ptr<const FontSet> font_set;  // the painter measures and draws with it
    std::vector<uint32_t> rows;              // QSO indices into log, in print order
    std::vector<ResolvedColumn> resolved_columns;  // one per Settings column
    std::vector<float> column_widths;        // points, one per printed column
    std::vector<Page> pages;

    // The texts below, like the cells of row_cell_text, are in composed
    // form (NFC), as they are measured and drawn.
    std::string period_text;
    std::string filter_text;                 // empty without filters
    std::string heading_call;
    std::vector<std::string> header_parts;   // only non-empty texts

    SummaryTable band_mode_table;            // all three empty when the summary is off
    SummaryTable period_table;
    SummaryTable country_table;

    std::shared_ptr<const SealImage> seal;   // the signature or stamp, when made
    std::optional<std::string> seal_error;   // the seal request's message

    uint64_t qso_count = 0;
    uint64_t lotw_count = 0;
    uint64_t eqsl_count = 0;
    uint64_t paper_qsl_count = 0;
    uint64_t distinct_calls = 0;
    uint64_t country_count = 0;
    uint64_t cut_text_count = 0;  // QSO cells shown shortened with "…"

    float page_width = 0;        // landscape applied
    float page_height = 0;
    float printable_width = 0;   // between margins and binding space, at least 60
    float font_size = 0;         // body size after shrinking
    float title_row_height = 0;  // 2 x font_size
    float row_height = 0;        // one-line QSO row
    float extra_line_height = 0; // added per further line of a wrapped row
    float summary_line_height = 13.0f;

    // The local date the layout took as today (seal date). The painter's
    // print date should use it too, so that one Document always prints the
    // same.
    Date today;
};

// Lays out the whole document. Never fails: every input gives a Document.
// `today` replaces today's local date (for tests); absent = today_local().
std::shared_ptr<const Document> layout_document(std::shared_ptr<const Log> log,
                                                const Settings& settings,
                                                const QsoFilter& selection,
                                                std::shared_ptr<const FontSet> font_set,
                                                std::optional<Date> today = std::nullopt);

// The content of one cell as the sheet shows it: `row` is a position in
// rows, `column` an index of resolved_columns (both in range). A Number
// column shows row + 1. The text is in composed form (NFC); cell_text
// gives the log's own bytes.
CellValue row_cell_text(const Document& document, uint64_t row, size_t column);

// The column's title as the sheet shows and measures it: its own title when
// it has one, else the catalogue's (column_display_title), in composed form.
std::string sheet_column_title(const Column& column);

// True when the cells of that column are printed (and measured) bold: the
// settings have bold_call on and the column is of kind Call.
bool bold_call_column(const Document& document, size_t column);

// The group of the row at position `row` of rows, by the settings' Grouping
// and time base; absent for an undated QSO and with Grouping None.
std::optional<GroupKey> group_key_of_row(const Document& document, uint64_t row);

}  // namespace vel
