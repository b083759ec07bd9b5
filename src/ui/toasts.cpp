// The two floating toasts: the progress of the running job at the top, the
// last status message at the bottom.
#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/toasts.h"
#include "platform/shell.h"
#include "ui/frame.h"
#include "ui/widget_registry.h"

namespace vel {

using namespace theme;

namespace {

// The window takes its size from its contents, and its appearing does not take the keyboard from
// the window in use.
constexpr ImGuiWindowFlags kToastFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoSavedSettings;

constexpr ImU32 kStatusErrorFill = ui_colors::rgb(0x781C1C);
constexpr float kStatusMaxWidth = 620.0f;
constexpr float kSpinnerSize = 17.0f;

// A turning arc in a 17 x 17 square that takes no input.
void spinner() {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(kSpinnerSize, kSpinnerSize));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Half the square less 2 px: 8.5 - 2 = 6.5. The 2 px stroke then reaches 7.5 px from the
    // centre and stays inside the square.
    const float r = kSpinnerSize * 0.5f - 2.0f;
    const ImVec2 c(pos.x + kSpinnerSize * 0.5f, pos.y + kSpinnerSize * 0.5f);
    // In radians: 6 per second is a little under one turn a second, and the arc of 4.2 covers
    // about two thirds of the circle.
    const float start = float(ImGui::GetTime()) * 6.0f;
    dl->PathArcTo(c, r, start, start + 4.2f, 24);
    dl->PathStroke(ui_colors::kGreen, 0, 2.0f);
}

void progress_toast_ui(const JobProgress& progress) {
    spinner();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(progress_label(progress).c_str());
}

// An ordinary button of the theme, recorded for the widget list.
bool toast_button(const char* label) {
    bool clicked = ImGui::Button(label);
    // Must come before another item is added: the toolkit gives the rectangle of the last item.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(WidgetKind::Button, label, false, true, a.x, a.y, b.x, b.y);
    return clicked;
}

void status_toast_ui(const StatusMessage& status, bool& open_failed, bool& close) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The buttons are measured first, because the text gets what they leave. Their padding and the
    // spacing between them must match what is drawn below: three buttons have six paddings and two
    // gaps.
    float buttons = ImGui::CalcTextSize("Chiudi").x + style.FramePadding.x * 2;
    if (status.saved_path)
        buttons += ImGui::CalcTextSize("Apri").x + ImGui::CalcTextSize("Mostra nella cartella").x +
                   style.FramePadding.x * 4 + style.ItemSpacing.x * 2;
    // The 28 is the window's padding of 14 on both sides, set in toasts_step; the last spacing is
    // the gap between the text and the first button.
    float room = kStatusMaxWidth - 28.0f - buttons - style.ItemSpacing.x;
    if (room < 80.0f) room = 80.0f;
    float text_w = ImGui::CalcTextSize(status.text.c_str()).x;
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colors::kWhite);
    // The wrap position is fixed from the measured text, not from the window, whose width itself
    // follows the text. The extra pixel keeps a text that just fits from wrapping.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(text_w, room) + 1.0f);
    ImGui::TextUnformatted(status.text.c_str());
    const ImVec2 text_min = ImGui::GetItemRectMin(), text_max = ImGui::GetItemRectMax();
    record_widget(WidgetKind::Other, status.text, false, true, text_min.x, text_min.y, text_max.x, text_max.y);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (status.saved_path) {
        ImGui::SameLine();
        // The shell is called only on a click. A failure is just flagged, because `status` refers
        // to the message in the app, which must not be replaced while it is being drawn.
        if (toast_button("Apri") && !open_with_shell(*status.saved_path)) open_failed = true;
        ImGui::SameLine();
        if (toast_button("Mostra nella cartella") && !reveal_in_explorer(*status.saved_path))
            open_failed = true;
    }
    ImGui::SameLine();
    if (toast_button("Chiudi")) close = true;
}

template <class Body>
void toast(const char* id, ImVec2 pos, ImVec2 pivot, ImU32 fill, bool border, ImVec2 padding,
           float rounding, Body&& body) {
    // The pivot is the point of the window that lies at `pos`: (0.5, 0) hangs it from its top
    // centre, (0.5, 1) stands it on its bottom centre, so a wrapped message grows upwards.
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border ? 1.0f : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::PushStyleColor(ImGuiCol_Border, ui_colors::kQuietBorder);
    if (ImGui::Begin(id, nullptr, kToastFlags)) body();
    // End is due even when Begin returned false, and the pops must match the two colours and three
    // variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
}

}  // namespace

void toasts_step(App& app, UiContext& ui) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (app.progress) {
        // Keeps frames coming while a job runs, so that the spinner turns without any input.
        ui.request_repaint_after(std::chrono::milliseconds(120));
        toast("##progress_toast", ImVec2(display.x * 0.5f + 160.0f, 90.0f), ImVec2(0.5f, 0.0f),
              ui_colors::kWhite, true, ImVec2(16, 10), 7.0f, [&] { progress_toast_ui(*app.progress); });
    }
    if (app.status) {
        Duration remaining = status_remaining(*app.status, app.now());
        bool close = remaining == Duration::zero();
        bool open_failed = false;
        // Wakes the window just after the message runs out; that frame then finds no time left and
        // closes it.
        ui.request_repaint_after(remaining + std::chrono::milliseconds(20));
        const StatusMessage& s = *app.status;
        toast("##status_toast", ImVec2(display.x * 0.5f + 160.0f, display.y - 62.0f),
              ImVec2(0.5f, 1.0f), s.is_error ? kStatusErrorFill : ui_colors::kDeepGreen, false,
              ImVec2(14, 9), 9.0f, [&] { status_toast_ui(s, open_failed, close); });
        if (close) {
            app.status.reset();
            // The next frame draws the window without it.
            ui.request_repaint();
        }
        // After the reset above, so the failure message stays even when the old message ran out in
        // this same frame.
        if (open_failed) app.set_status_text(kOpenFailedMessage, true);
    }
}

}  // namespace vel
