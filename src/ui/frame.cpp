/*
 * Builds the App and runs one frame of the window in a fixed order. Finished background results
 * come in first, so the shortcuts and panels work on the newest document. The panels and dialogs
 * then edit the App directly, and relayout and autosave come after them to pick up this frame's
 * changes. The areas are computed afresh each frame from the window size, apart from the banner's
 * height, which is carried over from the frame before.
 */
#include "ui/frame.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/autosave.h"
#include "app/screenshot.h"
#include "app/shortcuts.h"
#include "layout/document.h"
#include "ui/glyph_needs.h"
#include "ui/panels.h"
#include "ui/ui_state.h"

namespace vel {

using namespace theme;

namespace {

// NoBringToFrontOnFocus matters here: without it a click on an area could raise it above the other
// windows.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoNav;

// One fixed area: a window at the rectangle with its fill and inner margin.
template <class Body>
void area(const char* id, const AreaRect& r, ImU32 fill, ImVec2 padding, Body&& body) {
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    // The toolkit's usual minimum of 32 px would stretch smaller areas, such as a banner of 20 px,
    // over their neighbours.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    if (ImGui::Begin(id, nullptr, kPanelFlags)) body();
    // End must be called whatever Begin returned; only the body is skipped for a collapsed or
    // clipped window.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
}

void screenshot_step(App& app, UiContext& ui) {
    // Asks for the next frame from this one, so the count goes on without any input.
    ui.request_repaint();
    ++app.frame_count;
    // Tested for equality, so the picture is requested once, after 119 frames have gone by. Its
    // handler ends the process; if that has not happened by frame 1201, the process ends with code
    // 2.
    if (app.frame_count == 120)
        ui.request_screenshot(make_screenshot_request(*app.screenshot_path, app.screenshot_guarded_files()));
    if (app.frame_count >= 1201) end_process(2);
}

}  // namespace

std::unique_ptr<App> create_app(UiContext& ui, StartOptions options) {
    AppServices services;
    services.repaint = ui.repaint_handle();
    services.now = ui.clock();
    auto app = std::make_unique<App>(std::move(options), std::move(services));
    // The first atlas already holds the characters of the stored settings.
    want_shown_glyphs(*app, ui);
    install_fonts(ui, app->fonts);
    apply_style();
    return app;
}

ScreenshotHandler make_screenshot_request(std::filesystem::path path, std::vector<LogFile> logs) {
    // The handler runs later, when the caller's arguments may be gone, so it owns the path and the
    // list.
    return [path = std::move(path), logs = std::move(logs)](const RgbaImage& image) {
        save_screenshot_and_exit(path, image, logs);
    };
}

// Cuts the window from the top down, then the rest into left and right. For 1280 × 800 without a
// banner the side is 372 × 740 at (0, 60), the bottom bar 908 × 42 at (372, 758) and the centre
// 908 × 698 at (372, 60).
WindowAreas window_areas(float width, float height, bool banner, float banner_height) {
    WindowAreas a;
    a.top_bar = {0, 0, width, kTopBarHeight};
    float top = kTopBarHeight;
    a.has_banner = banner;
    if (banner) {
        float h = std::max(kBannerMinHeight, banner_height);
        a.banner = {0, top, width, h};
        top += h;
    }
    // The side panel goes first: in a window of 372 px or less it takes the whole width and the
    // right-hand areas shrink to 0. The bounds at 0 keep sizes from turning negative in a tiny
    // window.
    const float side_w = std::min(kSidePanelWidth, width);
    a.side = {0, top, side_w, std::max(0.0f, height - top)};
    const float right_w = std::max(0.0f, width - side_w);
    const float bottom_h = std::min(kBottomBarHeight, std::max(0.0f, height - top));
    a.bottom = {side_w, height - bottom_h, right_w, bottom_h};
    a.central = {side_w, top, right_w, std::max(0.0f, height - top - bottom_h)};
    return a;
}

void shortcuts_step(App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    FrameKeys keys;
    keys.ctrl = io.KeyCtrl;
    // False turns key repeat off, so a held Ctrl+O, P or S counts once; the paging keys below do
    // repeat.
    keys.o = ImGui::IsKeyPressed('O', false);
    keys.p = ImGui::IsKeyPressed('P', false);
    keys.s = ImGui::IsKeyPressed('S', false);
    keys.page_down = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown));
    keys.page_up = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp));
    keys.home = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Home));
    keys.end = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_End));
    keys.text_focus = io.WantTextInput;
    const bool dialog = app.print_dialog.has_value() || app.dropped_logs.has_value();
    // Without a document there are 0 sheets, and decide_shortcuts must cope with that count.
    const uint64_t sheets = app.document ? app.document->pages.size() : 0;
    ShortcutOutcome out =
        decide_shortcuts(keys, dialog, app.document_has_rows(), app.preview.current_page, sheets);
    if (out.ask_log_files) app.ask_log_files(false);
    if (out.start_print) app.start_print();
    if (out.start_export) app.start_export(ExportKind::Pdf);
    if (out.requested_page) app.preview.requested_page = out.requested_page;
}

void app_update(App& app, UiContext& ui) {
    // 1. Results.
    App::Drained drained = app.drain_results();
    // New fonts go in before anything is drawn in this frame.
    if (drained.install_fonts) install_fonts(ui, drained.install_fonts);
    if (drained.repaint) ui.request_repaint();
    want_shown_glyphs(app, ui);
    // An unticked "Auto" whose layout has landed gets its width before the
    // panels draw it.
    app.settle_waiting_widths_step();

    // 2. Time base.
    app.sync_time_base();

    // 3. Keyboard.
    shortcuts_step(app);

    // 4. The five areas.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    WindowAreas areas = window_areas(display.x, display.y, app.showing_sample, app.banner_height);
    area("##top_bar", areas.top_bar, ui_colors::kDeepGreen, ImVec2(14, 0), [&] { top_bar_panel_ui(app); });
    if (areas.has_banner) {
        area("##sample_banner", areas.banner, kBannerFill, ImVec2(14, 8), [&] {
            ImGui::BeginGroup();
            sample_log_banner_ui();
            ImGui::EndGroup();
            // The 16 px are the area's 8 px of padding above and below: contents of 30 px give 46.
            // The areas are already cut by now, so a new height takes effect in the next frame.
            app.banner_height = ImGui::GetItemRectSize().y + 16.0f;
        });
    }
    area("##side_panel", areas.side, ui_colors::kPanel, ImVec2(0, 0), [&] { side_panel_ui(app); });
    area("##bottom_bar", areas.bottom, ui_colors::kPanel, ImVec2(12, 0), [&] { bottom_bar_panel_ui(app); });
    // Set before the preview is drawn, so that its sheet textures keep to the size the graphics
    // side allows.
    ui_state().sheet_textures.set_max_side(ui.max_texture_size());
    area("##central", areas.central, kCentralFill, ImVec2(0, 0), [&] { preview_panel_ui(app); });

    // 5. The print dialog.
    if (app.print_dialog) print_dialog_ui(app);

    // 6-8. Dropped files, the hover overlay and the merge question. GLFW 3.3
    // reports drops only, never files hovering over the window.
    dropped_files_step(app, ui);

    // 9. Toasts.
    toasts_step(app, ui);

    // The characters drawn in this frame that the atlas still lacks are
    // baked for the next frames.
    ask_for_missing_glyphs(ui);

    // 10. Relayout.
    app.relayout_step();

    // 11. Autosave.
    if (app.settings_dir) {
        // When autosave gives a delay, a repaint is booked for it; otherwise, with no input, no
        // frame might come to finish the save.
        if (std::optional<Duration> again = autosave_step(app)) ui.request_repaint_after(*again);
    }

    // 12. Screenshot counter.
    if (app.screenshot_path) screenshot_step(app, ui);
}

}  // namespace vel
