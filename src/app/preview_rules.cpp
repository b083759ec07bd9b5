/*
 * Works out a frame of the preview from the state kept between frames. preview_geometry comes
 * first, since scrolling, the sheet in view, the visible range and the sheet corners are all
 * computed from its scale and grid. sheet_display_list then supplies a sheet's cached list, which
 * preview_ops turns into screen shapes. A border drag runs beside this: the press freezes the
 * column widths and copies the settings, and later frames compute from that copy as long as
 * nothing but widths has changed.
 */
#include "app/preview_rules.h"

#include <algorithm>
#include <cmath>

#include "layout/document.h"
#include "layout/painter.h"
#include "seal/image_ops.h"
#include "seal/seal.h"
#include "settings/settings.h"
#include "util/unicode.h"

namespace vel {
namespace {

// These are px per point, while the zoom limits below are parts of 100 %: zoom 0.15 is 0.2 px per
// point and zoom 4 is 5.33, so a zoom within its own limits is never cut by these.
constexpr float kMinScale = 0.15f, kMaxScale = 5.4f;
constexpr float kMinZoom = 0.15f, kMaxZoom = 4.0f;
// In px per point, so fitting the width stops at 165 %.
constexpr float kFitWidthMax = 2.2f;
constexpr float kMinColumnMm = 4.0f;

// Clamped before the cast, because converting a float outside the byte's range is undefined.
uint8_t channel(float v) { return uint8_t(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f)); }

Rgba opaque(Rgb c) { return Rgba{c.r, c.g, c.b, 255}; }

}  // namespace

PreviewGeometry preview_geometry(PreviewState& state, float aw, float ah, float pw, float ph, size_t sheets,
                                 float zoom_step, bool pointer_over) {
    PreviewGeometry g;
    // An area of 856 px and a sheet of 595 points give (856 - 44 - 12) / 595 = 1.34.
    const float fit = (aw - 2 * kSheetGap - 12) / pw;
    float c = 1;
    switch (state.zoom_mode) {
        case ZoomMode::FitWidth: c = std::min(fit, kFitWidthMax); break;
        case ZoomMode::WholeSheet: {
            const float tall = (ah - 2 * kSheetGap) / ph;
            c = std::isnan(tall) ? fit : std::min(fit, tall);
            break;
        }
        case ZoomMode::Free: c = state.zoom_factor * kPxPerPointAt100; break;
    }
    if (zoom_step != 1.0f && pointer_over) {
        // The step multiplies the scale of whichever mode was active, so a gesture starts from the
        // fitted size: 1.0 px per point with a step of 1.2 becomes 1.2, stored as zoom 0.9.
        c *= zoom_step;
        state.zoom_factor = std::clamp(c / kPxPerPointAt100, kMinZoom, kMaxZoom);
        state.zoom_mode = ZoomMode::Free;
    }
    // A NaN scale (a zero-sized sheet) falls to the smallest one.
    c = std::isnan(c) ? kMinScale : std::clamp(c, kMinScale, kMaxScale);
    g.scale = c;
    g.sheet_w = pw * c;
    g.sheet_h = ph * c;
    // Taken after the clamp, so it is the zoom on screen in the fitted modes too.
    state.shown_zoom = c / kPxPerPointAt100;

    // k sheets need k gaps between and around them plus one more: 1000 px with sheets of 300 gives
    // floor(978 / 322) = 3, which take 988 px. Negative, infinite and NaN results become 0 before
    // the cast.
    const float across = std::floor((aw - kSheetGap) / (g.sheet_w + kSheetGap));
    size_t k = across > 0 && std::isfinite(across) ? size_t(across) : 0;
    // No more columns than sheets, so that a short single row is centred by sheet_origin.
    k = std::min(k, std::max<size_t>(sheets, 1));
    // An area narrower than one sheet still gets a column; per_row is a divisor in the functions
    // below.
    if (k == 0) k = 1;
    g.per_row = k;
    // Rounds up: 7 sheets at 3 per row make 3 rows, and no sheets make 0.
    g.rows = (sheets + k - 1) / k;
    g.row_pitch = g.sheet_h + kSheetGap;
    g.content_w = (g.sheet_w + kSheetGap) * float(k) + kSheetGap;
    g.content_h = float(g.rows) * g.row_pitch + kSheetGap;
    return g;
}

std::optional<float> take_scroll_target(PreviewState& state, const PreviewGeometry& g, float ah) {
    std::optional<float> target;
    if (state.scroll_to_end) {
        // A requested sheet waits for the next frame.
        state.scroll_to_end = false;
        target = std::max(g.content_h - ah, 0.0f);
    } else if (state.requested_page) {
        const size_t sheet = *state.requested_page;
        state.requested_page.reset();
        // Row r's sheets start one gap below r × row_pitch, so this scroll leaves that gap visible
        // above them.
        target = float(sheet / g.per_row) * g.row_pitch;
    } else if (state.last_scale > 0 && std::fabs(g.scale / state.last_scale - 1) > 0.001f) {
        // Scales the content point at the view's middle: pitch 500 to 600, scroll 1000 and height
        // 400 give 1.2 × 1200 - 200 = 1240.
        target = std::max(g.row_pitch / state.last_row_pitch * (state.last_scroll + ah / 2) - ah / 2, 0.0f);
    }
    // Recorded in every branch; otherwise a jump made together with a zoom would be followed by a
    // scale correction in the next frame.
    state.last_scale = g.scale;
    state.last_row_pitch = g.row_pitch;
    return target;
}

size_t current_page(float top, float bottom, const PreviewGeometry& g, size_t sheets) {
    if (sheets == 0) return 0;
    size_t row = 0;
    if (top <= 1) {
        row = 0;
    } else if (bottom >= g.content_h - 1) {
        // At the very end the last row counts as current even when the view's middle lies in an
        // earlier one.
        row = g.rows > 0 ? g.rows - 1 : 0;
    } else {
        // With pitch 500 and a view from 700 to 1100 the middle is 900, so row 1; at 2 per row the
        // result is sheet 2, the row's first.
        const float mid = std::min((top + bottom) / 2, g.content_h - kSheetGap);
        const float r = std::floor(mid / g.row_pitch);
        row = r > 0 ? size_t(r) : 0;
    }
    return std::min(row * g.per_row, sheets - 1);
}

std::pair<size_t, size_t> visible_sheets(float top, float bottom, const PreviewGeometry& g, size_t sheets) {
    // Errs towards drawing: with pitch 500 and top 510, row 0 is still included although its
    // sheets end at 500.
    const float f = std::floor(std::max((top - kSheetGap) / g.row_pitch, 0.0f));
    const size_t first_row = std::isfinite(f) ? size_t(f) : 0;
    const float e = std::ceil(bottom / g.row_pitch);
    const size_t end_row = std::min(e > 0 && std::isfinite(e) ? size_t(e) : 0, g.rows);
    const size_t first = first_row * g.per_row;
    const size_t end = std::min(end_row * g.per_row, sheets);
    // Past the last sheet the range comes out empty, never reversed.
    return {std::min(first, end), end};
}

std::pair<float, float> sheet_origin(size_t i, const PreviewGeometry& g, float aw) {
    // Content wider than the area starts at the left gap instead of at a negative position.
    const float x0 = std::max((aw - g.content_w) / 2, 0.0f) + kSheetGap;
    const size_t column = i % g.per_row, row = i / g.per_row;
    return {x0 + float(column) * (g.sheet_w + kSheetGap), kSheetGap + float(row) * g.row_pitch};
}

std::shared_ptr<const DrawList> sheet_display_list(PreviewState& state, const std::shared_ptr<const Document>& doc,
                                                   size_t sheet) {
    if (state.page_lists_document != doc) {
        state.page_lists.clear();
        state.page_lists_document = doc;
    }
    auto it = state.page_lists.find(sheet);
    if (it != state.page_lists.end()) return it->second;
    // Shared ownership lets a caller's list outlive the emptying of the cache. A miss reads *doc,
    // so doc must not be null.
    auto list = std::make_shared<const DrawList>(paint_page(*doc, sheet));
    state.page_lists.emplace(sheet, list);
    return list;
}

std::pair<float, float> border_drag_step(float left_mm, float right_mm, float dx_px, float scale) {
    // A border not moved leaves both as they are, also a column narrower
    // than the limit (which any move makes 4 mm at once).
    if (!(dx_px != 0)) return {left_mm, right_mm};
    // The travel that keeps both at 4 mm: widths 10 and 6 allow -6 to +2, so a pull of +5 ends at
    // 12 and 4.
    const float lo = kMinColumnMm - left_mm, hi = right_mm - kMinColumnMm;
    // Under 8 mm together lo exceeds hi, for which std::clamp is undefined; a NaN width stops here
    // too.
    if (!(lo <= hi)) return {left_mm, right_mm};
    // Pixels to points to mm: 60 px at scale 2 are 30 points, about 10.6 mm.
    const float m = dx_px / scale / kPointsPerMm;
    const float d = std::isnan(m) ? 0.0f : std::clamp(m, lo, hi);
    return {left_mm + d, right_mm - d};
}

void fix_column_widths(Settings& settings, const std::vector<float>& column_widths_pt) {
    const size_t n = std::min(settings.columns.size(), column_widths_pt.size());
    for (size_t i = 0; i < n; ++i) settings.columns[i].width = column_widths_pt[i] / kPointsPerMm;
}

// The whole record, not a list of the values that move the sheet's lines:
// nearly all of them do (the paper, the margins, the binding, the font and
// its size, the density, the texts of the heading, the date and time styles
// that size the automatic widths), the few that do not are colours, and a
// list would have to follow every change of the layout.
bool laid_out_from(const Document& doc, const Settings& current) { return settings_equal(doc.settings, current); }

bool sheet_titles_editable(const Document& doc, size_t sheet, const Settings& current) {
    // The bounds test must precede the indexing.
    if (sheet >= doc.pages.size() || doc.pages[sheet].has_title_row == 0) return false;
    return !current.columns.empty() && laid_out_from(doc, current);
}

std::optional<BorderDrag> start_border_drag(Settings& settings, const Document& doc, size_t sheet, size_t border,
                                            float x, float scale) {
    if (!sheet_titles_editable(doc, sheet, settings)) return std::nullopt;
    // The outer border of the last column has no right neighbour to trade width with. Both
    // refusals come before the first write, so a refused press leaves the settings alone.
    if (border + 1 >= std::min(settings.columns.size(), doc.column_widths.size())) return std::nullopt;
    // Must run before the copy and the reads below: the snapshot has to hold fixed widths, and the
    // dereferenced widths are set here.
    fix_column_widths(settings, doc.column_widths);
    BorderDrag drag;
    drag.sheet = sheet;
    drag.border = border;
    drag.settings = settings;
    drag.press_x = x;
    drag.scale = scale;
    drag.left_mm = *settings.columns[border].width;
    drag.right_mm = *settings.columns[border + 1].width;
    return drag;
}

namespace {

// Every value of the two equal, the columns' widths aside.
bool equal_but_widths(const Settings& a, const Settings& b) {
    if (a.columns.size() != b.columns.size()) return false;
    // Giving a copy of b the widths of a leaves the rest to settings_equal, so no list of fields
    // is kept here. The equal column counts checked above make the indexing valid.
    Settings widths_of_a = b;
    for (size_t i = 0; i < a.columns.size(); ++i) widths_of_a.columns[i].width = a.columns[i].width;
    return settings_equal(a, widths_of_a);
}

}  // namespace

bool border_drag_holds(const BorderDrag& drag, const Document& doc, const Settings& current) {
    return equal_but_widths(drag.settings, current) && equal_but_widths(drag.settings, doc.settings);
}

bool follow_border_drag(Settings& settings, const BorderDrag& drag, float x) {
    if (!equal_but_widths(drag.settings, settings) || drag.border + 1 >= settings.columns.size()) return false;
    // Measured from the press and not from the last frame, so a pointer that overshoots a limit
    // must come back over the same distance before the border moves again.
    const auto [left, right] = border_drag_step(drag.left_mm, drag.right_mm, x - drag.press_x, drag.scale);
    settings.columns[drag.border].width = left;
    settings.columns[drag.border + 1].width = right;
    return true;
}

Rgba premultiplied(Rgba c) {
    const float a = c.a / 255.0f;
    return Rgba{channel(c.r * a), channel(c.g * a), channel(c.b * a), c.a};
}

std::pair<float, float> glyph_box_span(float lo, float hi, float ppp) {
    if (!(ppp > 0)) ppp = 1;
    // Written negated so that a NaN span is returned unchanged.
    if (!((hi - lo) * ppp < 1)) return {lo, hi};
    // With ppp 2, a box from 10.2 to 10.6 is 0.8 pixels wide with its middle at 20.8, so it takes
    // pixel 20: 10.0 to 10.5.
    const float pixel = std::floor((lo + hi) / 2 * ppp);
    return {pixel / ppp, (pixel + 1) / ppp};
}

uint32_t image_level(uint32_t image_width, float tw, float ppp) {
    // Rounding down keeps the reduced image at least as wide as its place on screen, up to the
    // limit: 2000 px shown at 300 is log2(6.67) = 2.7, level 2, 500 px. Enlarged images go
    // negative and clamp to 0.
    const float l = std::floor(std::log2(float(image_width) / std::max(ppp * tw, 1.0f)));
    if (std::isnan(l)) return 0;
    return uint32_t(std::clamp(l, 0.0f, 6.0f));
}

std::pair<uint32_t, uint32_t> image_texture_size(uint32_t width, uint32_t height, uint32_t level, int max_side) {
    // Shifting a 32-bit value by 32 or more is undefined.
    const uint32_t shift = std::min<uint32_t>(level, 31);
    const uint32_t w = std::max<uint32_t>(width >> shift, 1), h = std::max<uint32_t>(height >> shift, 1);
    return fit_within(w, h, uint32_t(std::max(max_side, 1)));
}

std::vector<PreviewOp> preview_ops(const DrawList& list, float c, float ox, float oy, float ppp) {
    std::vector<PreviewOp> ops;
    ops.reserve(list.size());
    for (const DrawItem& item : list) {
        if (const auto* t = std::get_if<DrawText>(&item)) {
            const float s = t->size * c;
            const float x = ox + t->x * c, y = oy + t->y * c;
            // A bar estimates half the size per character: size 12 at scale 0.2 is 2.4 px, so ten
            // characters become a bar 12 px wide and 0.96 high, starting 1.2 above the baseline.
            if (s < kGreekBelowPx) {
                // Premultiplied, the bar is each channel x 0.35 at opacity
                // byte 89; handed over straight, that is the colour itself.
                ops.push_back(OpRect{x, y - 0.5f * s, 0.5f * s * float(utf8_length(t->text)), 0.4f * s,
                                     Rgba{t->color.r, t->color.g, t->color.b, 89}});
            } else {
                // The shape only views the item's text, so the display list must outlive the
                // returned shapes.
                ops.push_back(OpText{t->text, x, y, s, t->bold, opaque(t->color)});
            }
        } else if (const auto* p = std::get_if<DrawPolyline>(&item)) {
            OpLine line;
            const float w = p->width * c;
            line.color = opaque(p->color);
            // A line under a pixel is drawn 1 px wide and faded instead: width 0.6 gets opacity
            // 153, and anything below 0.45 stays at 115 so that it remains visible.
            if (w < 1) {
                line.width = 1;
                line.color.a = channel(255 * std::max(w, 0.45f));
            } else {
                line.width = w;
            }
            line.points.reserve(p->points.size());
            for (const DrawPoint& pt : p->points) line.points.emplace_back(ox + pt.x * c, oy + pt.y * c);
            ops.push_back(std::move(line));
        } else if (const auto* r = std::get_if<DrawRect>(&item)) {
            ops.push_back(OpRect{ox + r->x * c, oy + r->y * c, r->width * c, r->height * c, opaque(r->color)});
        } else if (const auto* im = std::get_if<DrawImage>(&item)) {
            // Skipped before its width is read below.
            if (!im->image) continue;
            const float tw = im->width * c;
            ops.push_back(OpImage{im->image, image_level(im->image->width, tw, ppp), ox + im->x * c, oy + im->y * c, tw,
                                  im->height * c});
        }
    }
    return ops;
}

}  // namespace vel
