/*
 * Takes dropped files from the window layer to an opened log or a signature import. Each frame,
 * decide_drop sorts the new paths into an image, logs to open at once and logs to ask about. The
 * last kind is kept in app.dropped_logs, and the question is shown for as long as that list is
 * set. The drawing functions only report the answer; dropped_files_step acts on it.
 */
#include "ui/drop_question.h"

#include <imgui.h>

#include <filesystem>

#include "app/app.h"
#include "platform/window/ui_context.h"
#include "ui/panels.h"

#include "ui/print_dialog.h"  // strong_button
#include "ui/widgets.h"

namespace vel {
namespace {

using namespace ui_colors;

constexpr float kQuestionWidth = 380;

// Writes the answer only on a click, so in a frame without one the caller's value, None, stands.
void merge_or_replace_buttons_ui(DropAnswer& answer) {
    if (strong_button("Aggiungi al log aperto")) answer = DropAnswer::Merge;
    ImGui::SameLine();
    const ImGuiStyle& style = ImGui::GetStyle();
    // A frame is as high as the font plus twice the padding: with a 14 px font, (30 - 14) / 2 = 8
    // and 14 + 16 = 30. A larger padding in the style is kept.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max(style.FramePadding.y, (30.0f - ImGui::GetFontSize()) / 2)));
    if (text_button("Apri al suo posto").clicked) answer = DropAnswer::Replace;
    ImGui::PopStyleVar();
}

}  // namespace

void merge_or_replace_dialog_ui(const std::vector<std::string>& paths, DropAnswer& answer) {
    // An empty item holds the dialog open at this width however short the names are, and the wrap
    // position keeps long ones within it.
    ImGui::Dummy(ImVec2(kQuestionWidth, 0));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kQuestionWidth);
    text_in("Cosa faccio con questo file?", UiFamily::Semibold, 17.0f, ui_colors::kInk);
    text_in(dropped_names_label(paths), UiFamily::Proportional, kBodySize, ui_colors::kInk);
    ImGui::Dummy(ImVec2(0, 8));
    merge_or_replace_buttons_ui(answer);
    ImGui::PopTextWrapPos();
}

DropQuestionFrame show_drop_question(const std::vector<std::string>& paths) {
    DropQuestionFrame f;
    // A copy: the answer may replace the waiting list.
    const std::vector<std::string> shown = paths;
    f.close_requested = app_modal_dialog("domanda", [&] { merge_or_replace_dialog_ui(shown, f.answer); });
    return f;
}

void drop_hover_overlay_ui(bool files_hovered) {
    if (!files_hovered) return;
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // The foreground list is drawn over all windows, so the overlay covers an open dialog too.
    dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), rgb(0x122A23, 215), 0.0f);
    // Font sizes are taken as the toolkit's pixels, as everywhere in the window.
    const float px = 26.0f;
    ImFont* font = ui_font(UiFamily::Semibold, px);
    const ImVec2 size = font->CalcTextSizeA(px, FLT_MAX, 0.0f, kDropHoverText);
    const ImVec2 c = vp->GetCenter();
    dl->AddText(font, px, ImVec2(c.x - size.x / 2, c.y - size.y / 2), kWhite, kDropHoverText);
    // Text painted straight into a draw list is no widget, so it is recorded by hand with the
    // rectangle it covers.
    record_widget(WidgetKind::Other, kDropHoverText, false, true, c.x - size.x / 2, c.y - size.y / 2,
                  c.x + size.x / 2, c.y + size.y / 2);
}

}  // namespace vel

// ---- The frame's dropped-files steps ----

namespace vel {

void dropped_files_step(App& app, UiContext& ui) {
    // Dropped files, every frame, dialog or not.
    std::vector<std::string> dropped;
    // native() gives a std::string only where the platform's paths are made of char, which this
    // line depends on.
    for (const std::filesystem::path& p : ui.take_dropped_paths()) dropped.push_back(p.native());
    if (!dropped.empty()) {
        // The three results are checked one by one, so a single drop can both import a signature
        // and open logs.
        DropDecision d = decide_drop(dropped, app.showing_sample);
        if (d.signature_image) {
            app.panel_tab = PanelTab::Testi;
            app.start_signature_import(std::filesystem::path(*d.signature_image));
        }
        // The last argument is the merge choice: false opens the logs without adding them to the
        // open one.
        if (!d.open_now.empty())
            app.open_log_files(std::vector<std::filesystem::path>(d.open_now.begin(), d.open_now.end()), false);
        if (d.ask) app.set_dropped_logs(std::vector<std::filesystem::path>(d.ask->begin(), d.ask->end()));
    }

    drop_hover_overlay_ui(ui.files_hovered);

    // Tested after the new drops are handled, so a list set just above gets its question in this
    // same frame.
    if (!app.dropped_logs) return;
    std::vector<std::string> waiting;
    for (const std::filesystem::path& p : *app.dropped_logs) waiting.push_back(p.native());
    DropQuestionFrame f = show_drop_question(waiting);
    DropQuestionOutcome o = drop_question_outcome(waiting, f.answer, f.close_requested);
    // The read starts before the question goes, so the files stay in use
    // throughout.
    if (o.open) app.open_log_files(std::vector<std::filesystem::path>(o.open->begin(), o.open->end()), o.merge);
    // Clearing the list is what ends the question, and it also gives the keyboard back, since
    // shortcuts_step counts a waiting list as an open dialog.
    if (!o.keep_asking) app.set_dropped_logs(std::nullopt);
}

}  // namespace vel
