/*
 * Draws the bar in one pass and turns clicks into requests instead of acting on them. One
 * bottom_bar_panel_ui sees a plain BottomBarInputs and returns BottomBarActions; the overload for
 * App fills the first from the app and carries the second into app.preview. The sheet controls run
 * from the left edge and the zoom controls are placed backwards from the right edge. Sheets are
 * counted from 0 inside and from 1 on screen.
 */
#include "ui/bottom_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "layout/document.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using namespace ui_colors;

constexpr float kGap = 6.0f;

// The arc covers 4.2 radians, about two thirds of the circle, and its start moves on by 6 radians
// a second, so a turn takes a little over a second. At size 15 the radius is 6 and the 2 px stroke
// ends at 7, inside the reserved square.
void spinner(float size) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    float r = size * 0.5f - 1.5f;
    ImVec2 c(pos.x + size * 0.5f, pos.y + size * 0.5f);
    float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(kGreen, 0, 2.0f);
}

// A selectable text: green when selected.
bool selectable_label(const char* label, bool selected) {
    ImVec2 size = ImGui::CalcTextSize(label);
    ImGui::PushStyleColor(ImGuiCol_Header, kFillPressed);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, kFillHover);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, kFillPressed);
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? kGreen : kInk);
    bool clicked = ImGui::Selectable(label, selected, 0, size);
    ImGui::PopStyleColor(4);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(WidgetKind::Button, label, selected, true, a.x, a.y, b.x, b.y);
    return clicked;
}

}  // namespace

void layout_pending_label() {
    const char* text = "Impagino\xE2\x80\xA6";
    FontScope font(UiFamily::Proportional, kBodySize);
    ImVec2 size = ImGui::CalcTextSize(text);
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 pos = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(pos.x + (avail.x - size.x) * 0.5f, pos.y + (avail.y - size.y) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kLabel);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

BottomBarActions bottom_bar_panel_ui(const BottomBarInputs& in) {
    BottomBarActions out;
    if (!in.document) return out;
    const uint64_t n = in.document->pages.size();
    const uint64_t c = in.current_page;
    FontScope font(UiFamily::Proportional, kBodySize);
    const float bar_h = ImGui::GetContentRegionAvail().y;
    const float left = ImGui::GetCursorPosX();
    const float right = left + ImGui::GetContentRegionAvail().x;
    // SetCursorPosY counts from the top of the panel, so this is right only without a top margin.
    // A height of 15 in a 42 px bar gives 13.5, floored to 13 to stay on whole pixels.
    auto centre_y = [&](float h) { ImGui::SetCursorPosY(std::floor((bar_h - h) * 0.5f)); };
    const float frame_h = ImGui::GetFrameHeight();

    // The sheet controls, left to right.
    ImGui::SetCursorPosX(left);
    centre_y(kRowHeight);
    // c is unsigned: on sheet 0, c - 1 would wrap round to a huge number, and the enabled flag is
    // what stands against it.
    if (nav_arrow_button("Foglio precedente", previous_sheet_enabled(c), false)) out.requested_page = c - 1;
    ImGui::SameLine(0, kGap);
    centre_y(frame_h);
    double shown = static_cast<double>(c + 1);
    NumberFieldOptions options;
    options.min = 1;
    // A document without pages still gets a valid range, 1 to 1.
    options.max = static_cast<double>(std::max<uint64_t>(n, 1));
    options.width = 56;
    if (number_field("Foglio", shown, options)) out.requested_page = sheet_from_field(shown, n);
    tooltip("Scrivi il numero del foglio");
    ImGui::SameLine(0, kGap);
    centre_y(ImGui::GetFontSize());
    std::string of = sheet_count_label(n);
    ImGui::TextUnformatted(of.c_str());
    ImGui::SameLine(0, kGap);
    centre_y(kRowHeight);
    if (nav_arrow_button("Foglio successivo", next_sheet_enabled(c, n), true)) out.requested_page = c + 1;
    if (in.layout_running) {
        ImGui::SameLine(0, kGap + kGap);
        centre_y(15);
        spinner(15);
    }

    // The zoom controls, placed from the right edge leftwards.
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = right;
    // A selectable reaches half the item spacing beyond its text.
    auto place = [&](float w, float h, float reach = 0) {
        // x is the right end of the space still free. With x = 600, a text 80 wide and a reach of
        // 4, the text starts at 516 and its highlight ends at 600; x then drops to 506, 6 px left
        // of the highlight's own left end at 512.
        x -= w + reach;
        ImGui::SetCursorPos(ImVec2(x, std::floor((bar_h - h) * 0.5f)));
        x -= kGap + reach;
    };
    const float reach = style.ItemSpacing.x * 0.5f;
    bool whole_clicked = false;
    place(ImGui::CalcTextSize("Foglio intero").x, ImGui::GetFontSize(), reach);
    if (selectable_label("Foglio intero", in.whole_sheet)) {
        out.zoom = ZoomPick::WholeSheet;
        whole_clicked = true;
    }
    place(ImGui::CalcTextSize("Larghezza").x, ImGui::GetFontSize(), reach);
    // A click on "Foglio intero" in this same frame already takes the highlight away here, though
    // in.fit_width still holds the old mode.
    if (selectable_label("Larghezza", in.fit_width && !whole_clicked)) out.zoom = ZoomPick::FitWidth;
    place(ImGui::CalcTextSize("+").x + 2 * style.FramePadding.x, frame_h);
    if (text_button("+").clicked) {
        out.zoom = ZoomPick::Free;
        // Steps from the zoom really in use, so that leaving a fitted mode starts from what is on
        // screen and not from an older stored factor.
        out.zoom_factor = zoom_in_factor(in.shown_zoom);
    }
    tooltip("Ingrandisci");
    // The box has a fixed width, so the minus button keeps its place when the percentage gains or
    // loses a digit.
    place(44, 20);
    {
        ImVec2 a = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(44, 20));
        std::string pct = zoom_percent_text(in.shown_zoom);
        ImGui::PushStyleColor(ImGuiCol_Text, kLabel);
        ImGui::RenderTextClipped(a, ImVec2(a.x + 44, a.y + 20), pct.c_str(), nullptr, nullptr,
                                 ImVec2(0.5f, 0.5f));
        ImGui::PopStyleColor();
    }
    place(ImGui::CalcTextSize("\xE2\x88\x92").x + 2 * style.FramePadding.x, frame_h);
    if (text_button("\xE2\x88\x92").clicked) {
        out.zoom = ZoomPick::Free;
        out.zoom_factor = zoom_out_factor(in.shown_zoom);
    }
    tooltip("Riduci");
    return out;
}

void bottom_bar_panel_ui(App& app) {
    BottomBarInputs in;
    in.document = app.document.get();
    in.current_page = app.preview.current_page;
    in.layout_running = app.layout_running;
    in.shown_zoom = app.preview.shown_zoom;
    in.whole_sheet = app.preview.zoom_mode == ZoomMode::WholeSheet;
    in.fit_width = app.preview.zoom_mode == ZoomMode::FitWidth;
    BottomBarActions asked = bottom_bar_panel_ui(in);
    // Written only when the bar has a request, so that a page asked for elsewhere and still
    // pending is not wiped.
    if (asked.requested_page) app.preview.requested_page = asked.requested_page;
    switch (asked.zoom) {
        case ZoomPick::None:
            break;
        case ZoomPick::WholeSheet:
            app.preview.zoom_mode = ZoomMode::WholeSheet;
            break;
        case ZoomPick::FitWidth:
            app.preview.zoom_mode = ZoomMode::FitWidth;
            break;
        case ZoomPick::Free:
            app.preview.zoom_mode = ZoomMode::Free;
            app.preview.zoom_factor = asked.zoom_factor;
            break;
    }
}

}  // namespace vel
