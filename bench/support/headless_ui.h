// A toolkit context without a window, for the window benchmarks: the size
// and frame time of the real window, no settings file of the toolkit's own.
#pragma once

#include <imgui.h>

#include <functional>

#include "app/app.h"
#include "platform/window/ui_context.h"
#include "ui/frame.h"

namespace vel::bench {

struct HeadlessUi {
    ImGuiContext* ctx = ImGui::CreateContext();
    HeadlessUi() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1360, 860);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;
    ~HeadlessUi() { ImGui::DestroyContext(ctx); }
    // The atlas work the window does between two frames, done at once.
    void atlas(UiContext& ui) {
        ui.build_atlas_now();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    void frame(App& app, UiContext& ui) {
        ui.begin_frame();
        ImGui::NewFrame();
        app_update(app, ui);
        ImGui::Render();
    }
};

}  // namespace vel::bench
