#include "ui/preview.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/columns_rules.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "ui/panels.h"
#include "seal/image_ops.h"
#include "seal/seal.h"
#include "settings/settings.h"
#include "ui/theme.h"
#include "ui/ui_state.h"
#include "ui/widget_registry.h"
#include "ui/widgets.h"
#include "util/unicode.h"

namespace vel {
namespace {

constexpr float kWheelZoomBase = 1.1f;

ImU32 to_color(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The scroll area's window of the previous frame: a scroll target has to be
// set on it before it begins.
ImGuiWindow* preview_child_window() {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID id = parent->GetID("##preview-sheets");
    char name[256];
    ImFormatString(name, sizeof name, "%s/%s_%08X", parent->Name, "##preview-sheets", id);
    return ImGui::FindWindowByName(name);
}

void draw_sheet_shapes(ImDrawList* dl, ImVec2 a, ImVec2 b) {
    struct Shadow {
        float down, grow;
        int alpha;
    };
    static constexpr Shadow kShadows[] = {{3, 3, 10}, {1.8f, 1.8f, 16}, {0.6f, 0.6f, 34}};
    for (const Shadow& s : kShadows)
        dl->AddRectFilled(ImVec2(a.x - s.grow, a.y + s.down - s.grow), ImVec2(b.x + s.grow, b.y + s.down + s.grow),
                          ui_colors::rgb(0x000000, s.alpha), 2.0f);
    dl->AddRectFilled(a, b, ui_colors::kWhite, 0.0f);
}

// The drag under way on the border after column i of a sheet, or null.
BorderDrag* border_drag_at(PreviewState& state, size_t sheet, size_t i) {
    BorderDrag* d = state.border_drag ? &*state.border_drag : nullptr;
    return d && d->sheet == sheet && d->border == i ? d : nullptr;
}

// The title areas and borders of one sheet. While a layout is behind the
// settings, only a border dragged since before goes on; drag_seen is set
// when it did.
void column_edits(ImDrawList* dl, PreviewState& state, const PreviewContext& ctx, const Document& doc, size_t sheet,
                  ImVec2 corner, float c, std::optional<EditedColumn>& clicked, bool& drag_seen) {
    const Page& page = doc.pages[sheet];
    if (page.has_title_row == 0) return;
    // A sheet that lands in this frame is not the one the pointer's press
    // was aimed at: what lies under the pointer may be another column.
    const bool editable = state.shown_document == ctx.document && sheet_titles_editable(doc, sheet, ctx.settings);
    const BorderDrag* under_way = state.border_drag && state.border_drag->sheet == sheet &&
                                          border_drag_holds(*state.border_drag, doc, ctx.settings)
                                      ? &*state.border_drag
                                      : nullptr;
    if (!editable && !under_way) return;
    const float q = page.title_y * c + corner.y;
    const float r = q + doc.title_row_height * c;
    float x = page.left_x * c + corner.x;
    const size_t n = doc.column_widths.size();
    if (editable) {
        ImGui::PushID("titolo");
        ImGui::PushID(int(sheet));
        for (size_t i = 0; i < n; ++i) {
            const float X = x + doc.column_widths[i] * c;
            if (X - 4 > x + 4 && r > q) {
                ImGui::SetCursorScreenPos(ImVec2(x + 4, q));
                ImGui::PushID(int(i));
                ImGui::InvisibleButton("##t", ImVec2(X - 4 - (x + 4), r - q));
                ImGui::PopID();
                if (ImGui::IsItemHovered()) {
                    dl->AddRect(ImVec2(x, q), ImVec2(X, r), ui_colors::kAmber, 0.0f, 0, 1.5f);
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    tooltip(kTitleTooltip);
                }
                if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && i < ctx.settings.columns.size()) {
                    clicked = edited_column_key(ctx.settings.columns, i);
                }
            }
            x = X;
        }
        ImGui::PopID();
        ImGui::PopID();
    }

    const ImGuiIO& io = ImGui::GetIO();
    ImGui::PushID("bordo");
    ImGui::PushID(int(sheet));
    x = page.left_x * c + corner.x;
    for (size_t i = 0; i + 1 < n; ++i) {
        const float X = x + doc.column_widths[i] * c;
        if (r > q && (editable || under_way->border == i)) {
            ImGui::SetCursorScreenPos(ImVec2(X - 4, q));
            ImGui::PushID(int(i));
            ImGui::InvisibleButton("##b", ImVec2(8, r - q));
            ImGui::PopID();
            const bool hovered = ImGui::IsItemHovered();
            bool active = ImGui::IsItemActive();
            if (ImGui::IsItemActivated())
                state.border_drag = start_border_drag(ctx.settings, doc, sheet, i, io.MousePos.x, c);
            // The pointer's travel since the press moves the border, up to
            // the place of the release; a pointer lost from the window
            // leaves it where it is.
            BorderDrag* drag = border_drag_at(state, sheet, i);
            const bool moved = drag && (active || ImGui::IsItemDeactivated());
            const bool holds =
                moved && (!ImGui::IsMousePosValid() || follow_border_drag(ctx.settings, *drag, io.MousePos.x));
            if (active) {
                if (holds) {
                    drag_seen = true;
                } else {
                    // The settings or the sheet changed under it in more
                    // than the widths: the drag is over.
                    ImGui::ClearActiveID();
                    state.border_drag.reset();
                    active = false;
                }
            }
            if (hovered || active) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                const float bottom =
                    active ? (doc.page_height - doc.settings.margins[2] * kPointsPerMm) * c + corner.y : r;
                dl->AddLine(ImVec2(X, q), ImVec2(X, bottom), ui_colors::kAmber, 2.0f);
            }
        }
        x = X;
    }
    ImGui::PopID();
    ImGui::PopID();
}

// The toolkit's size of a sheet text's font: the atlas's sizes are heights
// from ascender to descender, not ems.
float sheet_text_height(const OpText& t) { return t.size * sheet_real_height(t.bold ? kFaceBold : kFaceRegular); }
UiFamily sheet_text_family(const OpText& t) { return t.bold ? UiFamily::SheetBold : UiFamily::Sheet; }

// The character a sheet text shows for cp: a character no face of the set
// has is printed as the chosen face's '?'.
char32_t sheet_char(const FontSet& fonts, char32_t cp, bool bold, const GlyphLookup& g) {
    return g.face_tag == kFaceFallback || fonts.chosen(bold).entry(cp).glyph_id != 0 ? cp : U'?';
}

// One line of sheet text, glyph by glyph at the document's own advances,
// which are the ones the PDF places its glyphs at: the toolkit's advances
// are whole pixels of the baked size and would drift from them.
void draw_sheet_text(ImDrawList* dl, const FontSet& fonts, const OpText& t, float ppp) {
    const float height = sheet_text_height(t);
    const UiFamily family = sheet_text_family(t);
    ImFont* font = ui_font(family, height);
    if (!font || font->FontSize <= 0 || font->ContainerAtlas == nullptr) return;
    // Lines wholly above or below the visible part are not drawn.
    const ImVec2 clip_min = dl->GetClipRectMin(), clip_max = dl->GetClipRectMax();
    if (t.baseline + t.size < clip_min.y || t.baseline - 1.5f * t.size > clip_max.y) return;
    const ImU32 col = to_color(t.color);
    float pen = t.x;
    for (size_t i = 0; i < t.text.size() && pen <= clip_max.x;) {
        const char32_t cp = next_utf8(t.text, i);
        const GlyphLookup g = lookup_glyph(fonts, cp, t.bold);
        const char32_t shown = sheet_char(fonts, cp, t.bold, g);
        if (shown >= 0x80) sheet_glyph_shown(family, height, shown);
        ImFont* from = font;
        const ImFontGlyph* glyph = shown <= 0xFFFF ? font->FindGlyphNoFallback(ImWchar(shown)) : nullptr;
        if (!glyph) {
            if (ImFont* other = sheet_font_for_glyph(family, height, shown)) from = other;
            glyph = from->FindGlyph(shown <= 0xFFFF ? ImWchar(shown) : ImWchar(U'?'));
        }
        if (glyph && glyph->Visible) {
            // The baked glyphs sit on a baseline the font's ascent below
            // their line's top.
            const float k = t.size * sheet_real_height(g.face_tag) / from->FontSize;
            const float top = t.baseline - from->Ascent * k;
            const auto [x0, x1] = glyph_box_span(pen + glyph->X0 * k, pen + glyph->X1 * k, ppp);
            const auto [y0, y1] = glyph_box_span(top + glyph->Y0 * k, top + glyph->Y1 * k, ppp);
            dl->PrimReserve(6, 4);
            dl->PrimRectUV(ImVec2(x0, y0), ImVec2(x1, y1), ImVec2(glyph->U0, glyph->V0),
                           ImVec2(glyph->U1, glyph->V1), col);
        }
        pen += g.advance * t.size;
    }
}

// A character of a sheet's texts, in the family and at the toolkit size the
// preview draws it at.
struct SheetGlyph {
    UiFamily family;
    float height;
    char32_t c;
    friend auto operator<=>(const SheetGlyph&, const SheetGlyph&) = default;
};

// The characters beyond ASCII of a sheet's texts, each once.
std::vector<SheetGlyph> sheet_glyphs(const DrawList& list, const FontSet& fonts, float c) {
    std::vector<SheetGlyph> out;
    for (const PreviewOp& op : preview_ops(list, c, 0, 0, 1)) {
        const auto* t = std::get_if<OpText>(&op);
        if (!t) continue;
        const float height = sheet_text_height(*t);
        const UiFamily family = sheet_text_family(*t);
        for (size_t i = 0; i < t->text.size();) {
            if (static_cast<unsigned char>(t->text[i]) < 0x80) {
                ++i;
                continue;
            }
            const char32_t cp = next_utf8(t->text, i);
            const char32_t shown = sheet_char(fonts, cp, t->bold, lookup_glyph(fonts, cp, t->bold));
            if (shown >= 0x80) out.push_back({family, height, shown});
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The characters of the sheets next to the shown ones, by sheet, for one
// Document at one scale and one atlas's sizes: worked out once, asked for
// in every frame.
struct NearbyGlyphs {
    std::weak_ptr<const Document> document;
    float scale = 0, regular = 0, bold = 0;
    std::map<size_t, std::vector<SheetGlyph>> sheets;
};

// Asks the atlas for the characters of the rows of sheets just above and
// below the shown ones (first to end), after those it shows.
void want_nearby_glyphs(PreviewState& state, const std::shared_ptr<const Document>& doc, size_t first, size_t end,
                        const PreviewGeometry& g) {
    NearbyGlyphs& nearby = ui_state().part<NearbyGlyphs>();
    const float regular = sheet_real_height(kFaceRegular), bold = sheet_real_height(kFaceBold);
    if (nearby.document.lock() != doc || nearby.scale != g.scale || nearby.regular != regular || nearby.bold != bold)
        nearby = NearbyGlyphs{doc, g.scale, regular, bold, {}};
    const size_t k = g.per_row;
    const size_t above = first >= k ? first - k : 0;
    const size_t below = std::min(end + k, doc->pages.size());
    std::map<size_t, std::vector<SheetGlyph>> kept;
    for (size_t i = above; i < below; ++i) {
        if (i >= first && i < end) continue;
        auto it = nearby.sheets.find(i);
        std::vector<SheetGlyph> glyphs = it != nearby.sheets.end()
                                             ? std::move(it->second)
                                             : sheet_glyphs(*sheet_display_list(state, doc, i), *doc->font_set, g.scale);
        for (const SheetGlyph& s : glyphs) sheet_glyph_shown(s.family, s.height, s.c, true);
        kept.emplace(i, std::move(glyphs));
    }
    nearby.sheets = std::move(kept);
}

}  // namespace

void paint_preview_page(ImDrawList* dl, const DrawList& list, const FontSet& fonts, float c, ImVec2 origin,
                        SheetTextures& textures) {
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    std::vector<ImVec2> points;
    for (const PreviewOp& op : preview_ops(list, c, origin.x, origin.y, ppp)) {
        if (const auto* r = std::get_if<OpRect>(&op)) {
            dl->AddRectFilled(ImVec2(r->x, r->y), ImVec2(r->x + r->w, r->y + r->h), to_color(r->color), 0.0f);
        } else if (const auto* t = std::get_if<OpText>(&op)) {
            draw_sheet_text(dl, fonts, *t, ppp);
        } else if (const auto* l = std::get_if<OpLine>(&op)) {
            points.clear();
            for (const auto& [x, y] : l->points) points.emplace_back(x, y);
            if (points.size() >= 2) dl->AddPolyline(points.data(), int(points.size()), to_color(l->color), 0, l->width);
        } else if (const auto* im = std::get_if<OpImage>(&op)) {
            const SealImage& img = *im->image;
            if (img.width == 0 || img.height == 0) continue;
            ImTextureID tex = textures.get(img.content_hash, im->level, [&] {
                const auto [tw, th] = image_texture_size(img.width, img.height, im->level, textures.max_side());
                return downscale_rgba(img.pixels, img.width, img.height, tw, th);
            });
            dl->AddImage(tex, ImVec2(im->x, im->y), ImVec2(im->x + im->w, im->y + im->h));
        }
    }
}

namespace {

// The preview's frame; drag_seen is set when a border drag went on in it.
std::optional<EditedColumn> preview_area_ui(PreviewState& state, SheetTextures& textures, const PreviewContext& ctx,
                                            bool& drag_seen) {
    std::optional<EditedColumn> clicked;
    textures.begin_frame();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (!ctx.document) {
        const ImVec2 size = ImGui::CalcTextSize(kPreviewWaitText);
        const ImVec2 start = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(start.x + std::max((avail.x - size.x) / 2, 0.0f),
                                   start.y + std::max((avail.y - size.y) / 2, 0.0f)));
        ImGui::TextUnformatted(kPreviewWaitText);
        return clicked;
    }
    const Document& doc = *ctx.document;
    // A laid-out Document always has a sheet size; without one there is
    // nothing to show, and the requests wait.
    if (!(doc.page_width > 0) || !(doc.page_height > 0)) return clicked;
    const size_t sheets = doc.pages.size();
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 area_min = ImGui::GetCursorScreenPos();
    const bool pointer_over = ImGui::IsMouseHoveringRect(area_min, ImVec2(area_min.x + avail.x, area_min.y + avail.y)) &&
                              ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    const float zoom_step = io.KeyCtrl && io.MouseWheel != 0 ? std::pow(kWheelZoomBase, io.MouseWheel) : 1.0f;
    const PreviewGeometry g =
        preview_geometry(state, avail.x, avail.y, doc.page_width, doc.page_height, sheets, zoom_step, pointer_over);
    const std::optional<float> target = take_scroll_target(state, g, avail.y);

    ImGuiWindow* previous = preview_child_window();
    if (target && previous) ImGui::SetScrollY(previous, *target);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The fit-width scale leaves 12 px for the vertical scroll bar.
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 12.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui_colors::rgb(0x000000, 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNavInputs;
    if (io.KeyCtrl) flags |= ImGuiWindowFlags_NoScrollWithMouse;  // the wheel zooms
    ImGui::BeginChild("##preview-sheets", avail, false, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (target && !previous) ImGui::SetScrollY(*target);  // the first frame: applied by the next one

    ImGuiWindow* win = ImGui::GetCurrentWindow();
    const ImVec2 origin = ImGui::GetCursorScreenPos();  // the content's origin, scrolled
    const ImVec2 inner = ImGui::GetContentRegionAvail();  // without the scroll bars
    ImGui::Dummy(ImVec2(std::max(g.content_w, inner.x), std::max(g.content_h, inner.y)));
    const float t = ImGui::GetScrollY();
    const float b = t + win->InnerRect.GetHeight();
    ImDrawList* dl = ImGui::GetWindowDrawList();

    auto [first, end] = visible_sheets(t, b, g, sheets);
    for (size_t i = first; i < end; ++i) {
        auto [sx, sy] = sheet_origin(i, g, avail.x);
        const ImVec2 a(origin.x + sx, origin.y + sy), z(a.x + g.sheet_w, a.y + g.sheet_h);
        draw_sheet_shapes(dl, a, z);
        // Only a Document laid out with fonts can be painted (test fixtures
        // may have none).
        if (doc.font_set) {
            auto list = sheet_display_list(state, ctx.document, i);
            dl->PushClipRect(a, z, true);
            paint_preview_page(dl, *list, *doc.font_set, g.scale, a, textures);
            dl->PopClipRect();
        }
        column_edits(dl, state, ctx, doc, i, a, g.scale, clicked, drag_seen);
    }
    // The sheet that Page Down or a little scrolling brings has its
    // characters already.
    if (doc.font_set && end > first) want_nearby_glyphs(state, ctx.document, first, end, g);
    state.last_scroll = std::clamp(t, 0.0f, std::max(ImGui::GetScrollMaxY(), 0.0f));
    ImGui::EndChild();

    if (textures.size() >= kMaxSheetTextures) textures.clear();
    if (state.page_lists.size() >= kMaxPageLists) state.page_lists.clear();
    state.current_page = current_page(t, b, g, sheets);
    return clicked;
}

}  // namespace

std::optional<EditedColumn> preview_panel_ui(PreviewState& state, SheetTextures& textures,
                                             const PreviewContext& ctx) {
    bool drag_seen = false;
    std::optional<EditedColumn> clicked = preview_area_ui(state, textures, ctx, drag_seen);
    // A border drag lasts while its border is drawn and held.
    if (!drag_seen) state.border_drag.reset();
    state.shown_document = ctx.document;
    return clicked;
}

}  // namespace vel

// ---- The central area of the window ----

namespace vel {

void preview_panel_ui(App& app) {
    std::optional<EditedColumn> clicked =
        preview_panel_ui(app.preview, ui_state().sheet_textures, PreviewContext{app.document, app.saved.settings});
    if (clicked) {
        app.panel_tab = PanelTab::Colonne;
        app.columns_tab.edited_column = std::move(clicked);
    }
}

}  // namespace vel
