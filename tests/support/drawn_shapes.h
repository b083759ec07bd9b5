// What a window drew in the last frame of a headless toolkit: the vertices of
// its draw list, with their colour and whether they belong to a glyph, so a
// test can check colours and places without a GPU. Valid until the next frame.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ui/widget_registry.h"

namespace vel::test {

struct DrawnVertex {
    float x = 0, y = 0;
    ImU32 colour = 0;
    bool glyph = false;  // part of a letter, not of a shape
    uint8_t alpha() const { return uint8_t(colour >> IM_COL32_A_SHIFT); }
    ImU32 opaque_rgb() const { return colour | IM_COL32_A_MASK; }
};

// The vertices of the window with this name (a child's full name, or a
// pop-up's "##Combo_00", "##Tooltip_00", "##Popup_…"); empty when it was not drawn.
inline std::vector<DrawnVertex> drawn_vertices(const char* window_name) {
    std::vector<DrawnVertex> out;
    ImGuiWindow* w = ImGui::FindWindowByName(window_name);
    if (!w || !w->Active) return out;
    // Shapes sample the atlas's white pixel or its baked lines (thin
    // anti-aliased strokes); everything else is a glyph.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImVec2 white = atlas->TexUvWhitePixel;
    ImVec4 lines(-1, -1, -1, -1);
    if (atlas->PackIdLines >= 0) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(atlas->PackIdLines);
        lines = ImVec4(r->X * atlas->TexUvScale.x, r->Y * atlas->TexUvScale.y, (r->X + r->Width) * atlas->TexUvScale.x,
                       (r->Y + r->Height) * atlas->TexUvScale.y);
    }
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        const bool is_white = v.uv.x == white.x && v.uv.y == white.y;
        const bool is_line = v.uv.x >= lines.x && v.uv.x <= lines.z && v.uv.y >= lines.y && v.uv.y <= lines.w;
        out.push_back({v.pos.x, v.pos.y, v.col, !is_white && !is_line});
    }
    return out;
}

// The vertices inside the widget's rectangle (grown by `margin`) that pass
// the test, and not fully transparent (the anti-aliased fringes).
inline std::vector<DrawnVertex> drawn_in(const std::vector<DrawnVertex>& all, const WidgetInfo& w,
                                         const std::function<bool(const DrawnVertex&)>& keep = nullptr,
                                         float margin = 0) {
    std::vector<DrawnVertex> out;
    for (const DrawnVertex& v : all) {
        if (v.alpha() == 0) continue;
        if (v.x < w.x0 - margin || v.x > w.x1 + margin || v.y < w.y0 - margin || v.y > w.y1 + margin) continue;
        if (!keep || keep(v)) out.push_back(v);
    }
    return out;
}

// The largest alpha among the vertices (0 for none).
inline uint8_t max_alpha(const std::vector<DrawnVertex>& vs) {
    uint8_t a = 0;
    for (const DrawnVertex& v : vs) a = std::max(a, v.alpha());
    return a;
}

}  // namespace vel::test
