// What the page preview decides, without the window: the scale and the grid
// of sheets for the zoom mode, where to scroll, which sheet is in view, how a
// drag on a column border moves width between two columns, and how one
// sheet's display list becomes the primitive shapes the preview paints
// (small texts greyed to bars, hairlines faded, images at a size level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "layout/draw_item.h"
#include "layout/geometry.h"  // kPointsPerMm: the drags turn points into mm
#include "settings/settings.h"

namespace vel {

struct Document;
struct SealImage;

enum class ZoomMode : uint8_t { FitWidth, WholeSheet, Free };

// Screen px per document point at 100 %.
inline constexpr float kPxPerPointAt100 = 96.0f / 72.0f;
inline constexpr float kSheetGap = 22.0f;  // px around and between sheets

// A drag on the border after column `border` of a sheet, from its press to
// its release: where it started, the settings it started from and the two
// widths it started from, so that every frame moves the border by the
// pointer's whole travel since the press, however the pointer's moves fell
// into frames.
struct BorderDrag {
    size_t sheet = 0;
    size_t border = 0;
    Settings settings;                // the settings at the press, every width fixed
    float press_x = 0;                // px
    float scale = 1;                  // px per point at the press
    float left_mm = 0, right_mm = 0;  // the two columns' fixed widths at the press
};

// The preview's own fields, kept from frame to frame.
struct PreviewState {
    ZoomMode zoom_mode = ZoomMode::FitWidth;
    float zoom_factor = 1.0f;  // the zoom of Free, 1 = 100 %
    float shown_zoom = 1.0f;   // the zoom used in the last frame
    bool scroll_to_end = false;
    std::optional<size_t> requested_page;
    size_t current_page = 0;
    float last_scale = 0.0f;
    float last_row_pitch = 1.0f;
    float last_scroll = 0.0f;
    // Display lists of recently shown sheets of page_lists_document. The
    // document is kept by its shared pointer: a raw address could be reused
    // by a new Document.
    std::map<uint64_t, std::shared_ptr<const DrawList>> page_lists;
    std::shared_ptr<const Document> page_lists_document;
    std::optional<BorderDrag> border_drag;  // a border pressed and not yet released
    // The Document the last frame showed, which a press in this frame was
    // aimed at: a Document that lands in the frame of a press takes no
    // click nor press on its titles and borders.
    std::shared_ptr<const Document> shown_document;
};

// The preview's figures for one frame.
struct PreviewGeometry {
    float scale = 1;        // C, px per point
    float sheet_w = 0, sheet_h = 0;
    size_t per_row = 1;     // K
    size_t rows = 0;
    float row_pitch = 0;    // p
    float content_w = 0, content_h = 0;
};

// The scale and grid for an area of aw x ah px, sheets of pw x ph points and
// the zoom step of this frame's input (1 without a gesture; only counted when
// the pointer is over the area). A gesture switches the state to Free; the
// state's shown_zoom is set.
PreviewGeometry preview_geometry(PreviewState& state, float aw, float ah, float pw, float ph, size_t sheets,
                                 float zoom_step, bool pointer_over);

// The vertical scroll target of this frame, first match wins: the end of the
// document, a requested sheet, the view's middle kept when the scale changed.
// Consumes the one-shot requests it uses and records this frame's scale and
// row pitch.
std::optional<float> take_scroll_target(PreviewState& state, const PreviewGeometry& g, float ah);

// The sheet in view for the visible part [top, bottom] of the content.
size_t current_page(float top, float bottom, const PreviewGeometry& g, size_t sheets);

// The sheets to draw for the visible part: [first, end).
std::pair<size_t, size_t> visible_sheets(float top, float bottom, const PreviewGeometry& g, size_t sheets);

// Top-left corner of sheet i relative to the content's origin, for an area aw px wide.
std::pair<float, float> sheet_origin(size_t i, const PreviewGeometry& g, float aw);

// The display list of a sheet from the cache, made with paint_page when
// absent; the cache is emptied first when it belongs to another Document.
std::shared_ptr<const DrawList> sheet_display_list(PreviewState& state, const std::shared_ptr<const Document>& doc,
                                                   size_t sheet);

// Caches over their limits are emptied after the frame.
inline constexpr size_t kMaxSheetTextures = 13;
inline constexpr size_t kMaxPageLists = 61;

// The widths of two columns of fixed widths (mm) with the border between
// them moved dx px at scale px per point. Both stay at least 4 mm and their
// sum is kept; when together they are under 8 mm there is no room to move
// and both are left as they are. A border not moved (dx 0) leaves both as
// they are, a column already under 4 mm too.
std::pair<float, float> border_drag_step(float left_mm, float right_mm, float dx_px, float scale);

// At the start of a border drag every column of the settings (up to the
// number of widths) gets the width it has on the sheet as a fixed width.
void fix_column_widths(Settings& settings, const std::vector<float>& column_widths_pt);

// Whether the Document was laid out from these settings as they are now:
// every value equal (settings_equal), not only the columns.
bool laid_out_from(const Document& doc, const Settings& current);

// The column titles and borders of a sheet react only when the sheet
// carries a title row and the Document was laid out from the settings as
// they are now (laid_out_from): then title or border i of the sheet is
// column i of the settings, and its widths are those of the page the
// settings have. While a layout is behind they wait for it, so that a
// title never opens the column that has taken another's place, and a press
// never takes widths of another page, another margin or another font.
bool sheet_titles_editable(const Document& doc, size_t sheet, const Settings& current);

// The press on the border after column `border` of a sheet, with the
// pointer at x px and the sheet at scale px per point: every column gets
// its width on the sheet as a fixed width (fix_column_widths) and the drag
// begins. Nothing, and nothing changes, unless the sheet's titles are
// editable and the border lies between two of its columns.
std::optional<BorderDrag> start_border_drag(Settings& settings, const Document& doc, size_t sheet, size_t border,
                                            float x, float scale);

// Whether the drag still stands on a Document of its own settings: the
// settings and the Document's have every value of the press's, the
// columns' widths aside (the press fixed them at the sheet's and the drag
// writes them, and the layouts follow). Any other change, landed from a
// layout started before the press or made since, ends the drag.
bool border_drag_holds(const BorderDrag& drag, const Document& doc, const Settings& current);

// A frame of the drag with the pointer at x px: the two columns get their
// widths at the press, moved by the pointer's travel since the press
// (border_drag_step). False, with nothing changed, once the settings
// differ from the press's in more than the columns' widths: the drag is
// over.
bool follow_border_drag(Settings& settings, const BorderDrag& drag, float x);

// Primitive shapes of a sheet, in screen px. Colours are straight (not
// premultiplied) with an opacity byte.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};
// The same colour with the opacity multiplied in, as a premultiplying
// toolkit would be handed it.
Rgba premultiplied(Rgba c);

struct OpRect {  // filled, square corners; greyed texts are these too
    float x = 0, y = 0, w = 0, h = 0;
    Rgba color;
};
struct OpText {  // one line, its first baseline at (x, baseline); the text lives in the list
    std::string_view text;
    float x = 0, baseline = 0;
    float size = 0;  // px
    bool bold = false;
    Rgba color;
};
struct OpLine {  // an open polyline
    std::vector<std::pair<float, float>> points;
    float width = 1;
    Rgba color;
};
struct OpImage {
    std::shared_ptr<const SealImage> image;
    uint32_t level = 0;  // the image reduced by 2^level
    float x = 0, y = 0, w = 0, h = 0;
};
using PreviewOp = std::variant<OpRect, OpText, OpLine, OpImage>;

// Texts smaller than this (px) are greyed to a bar.
inline constexpr float kGreekBelowPx = 2.5f;

// The shapes for a display list at scale C with the sheet's corner at
// (ox, oy), on a screen with ppp physical pixels per px.
std::vector<PreviewOp> preview_ops(const DrawList& list, float scale, float ox, float oy, float ppp);

// The span [lo, hi] (px) a baked glyph's box takes along one axis of the
// screen, with ppp physical pixels per px. The baked glyphs are scaled down
// to the sheet's sizes, and a box thinner than a pixel (a dash, a dot at a
// small size) covers no pixel's centre at some places and would not be
// drawn at all: such a box takes the whole pixel its middle falls in.
// Boxes a pixel or more across keep their span.
std::pair<float, float> glyph_box_span(float lo, float hi, float ppp);

// The size level of an image width px wide shown tw px wide: 0 .. 6.
uint32_t image_level(uint32_t image_width, float tw, float ppp);

// The sides of the texture of a width x height image at a size level: the
// whole parts of its sides / 2^level (at least 1), fitted into max_side x
// max_side keeping the proportions when a side is larger (the GPU takes no
// larger texture; a max_side under 1 counts as 1).
std::pair<uint32_t, uint32_t> image_texture_size(uint32_t width, uint32_t height, uint32_t level, int max_side);

}  // namespace vel
