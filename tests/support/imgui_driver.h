// A headless toolkit driver for the window tests: a real ImGui context with a
// 1360x860 display, a font atlas built without any GL, and the key map of the
// GLFW back end, so panel code runs with its real ids, active items, popups and
// disabled scopes. The UI under test is a function run once per frame; clicks
// and drags find their target through the widget registry by label.
//
//   ImGuiDriver d;
//   d.frame([&] { side_panel_ui(...); });   // sets the UI and runs one frame
//   ASSERT_TRUE(d.click("Anno"));           // hover, press and release frames
//   d.type("250");                          // characters, then Enter
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/widget_registry.h"

namespace vel::test {

// GLFW's key codes, which the real back end puts in the key map.
enum DriverKey : int {
    kKeySpace = 32,
    kKeyA = 65,
    kKeyC = 67,
    kKeyV = 86,
    kKeyX = 88,
    kKeyY = 89,
    kKeyZ = 90,
    kKeyEscape = 256,
    kKeyEnter = 257,
    kKeyTab = 258,
    kKeyBackspace = 259,
    kKeyInsert = 260,
    kKeyDelete = 261,
    kKeyRight = 262,
    kKeyLeft = 263,
    kKeyDown = 264,
    kKeyUp = 265,
    kKeyPageUp = 266,
    kKeyPageDown = 267,
    kKeyHome = 268,
    kKeyEnd = 269,
    kKeyKeypadEnter = 335,
};

class ImGuiDriver {
public:
    ImGuiDriver() {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext(&shared_atlas());
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1360, 860);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.ConfigInputTextCursorBlink = false;
        io.MousePos = ImVec2(-1000, -1000);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(nullptr);
        io.KeyMap[ImGuiKey_Tab] = kKeyTab;
        io.KeyMap[ImGuiKey_LeftArrow] = kKeyLeft;
        io.KeyMap[ImGuiKey_RightArrow] = kKeyRight;
        io.KeyMap[ImGuiKey_UpArrow] = kKeyUp;
        io.KeyMap[ImGuiKey_DownArrow] = kKeyDown;
        io.KeyMap[ImGuiKey_PageUp] = kKeyPageUp;
        io.KeyMap[ImGuiKey_PageDown] = kKeyPageDown;
        io.KeyMap[ImGuiKey_Home] = kKeyHome;
        io.KeyMap[ImGuiKey_End] = kKeyEnd;
        io.KeyMap[ImGuiKey_Insert] = kKeyInsert;
        io.KeyMap[ImGuiKey_Delete] = kKeyDelete;
        io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
        io.KeyMap[ImGuiKey_Space] = kKeySpace;
        io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
        io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
        io.KeyMap[ImGuiKey_KeyPadEnter] = kKeyKeypadEnter;
        io.KeyMap[ImGuiKey_A] = kKeyA;
        io.KeyMap[ImGuiKey_C] = kKeyC;
        io.KeyMap[ImGuiKey_V] = kKeyV;
        io.KeyMap[ImGuiKey_X] = kKeyX;
        io.KeyMap[ImGuiKey_Y] = kKeyY;
        io.KeyMap[ImGuiKey_Z] = kKeyZ;
        ImGui::GetStyle().DisabledAlpha = 0.5f;
    }
    ~ImGuiDriver() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
    }
    ImGuiDriver(const ImGuiDriver&) = delete;
    ImGuiDriver& operator=(const ImGuiDriver&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }
    ImGuiContext* context() { return context_; }

    // Sets the UI run in every following frame, then runs one frame.
    void frame(std::function<void()> ui) {
        ui_ = std::move(ui);
        frame();
    }
    // One frame of the current UI.
    void frame() {
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        if (ui_) ui_();
        ImGui::Render();
        ++frames_;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    int frame_count() const { return frames_; }

    // The widget with this label in the last frame (and this kind unless
    // Other), or null.
    const WidgetInfo* find(std::string_view label, WidgetKind kind = WidgetKind::Other) const {
        return find_widget(label, kind);
    }

    // Moves the mouse to the widget's centre and clicks it: a hover frame, a
    // press frame, a release frame. False when no such widget was drawn.
    bool click(std::string_view label, WidgetKind kind = WidgetKind::Other, bool ctrl = false) {
        const WidgetInfo* w = find(label, kind);
        if (!w) return false;
        click_at((w->x0 + w->x1) / 2, (w->y0 + w->y1) / 2, ctrl);
        return true;
    }
    bool ctrl_click(std::string_view label, WidgetKind kind = WidgetKind::Other) {
        return click(label, kind, true);
    }
    void click_at(float x, float y, bool ctrl = false) {
        io().KeyCtrl = ctrl;
        io().MousePos = ImVec2(x, y);
        frame();
        io().MouseDown[0] = true;
        frame();
        io().MouseDown[0] = false;
        frame();
        io().KeyCtrl = false;
    }
    // Moves the mouse without a button: one frame.
    void hover(float x, float y) {
        io().MousePos = ImVec2(x, y);
        frame();
    }
    bool hover(std::string_view label, WidgetKind kind = WidgetKind::Other) {
        const WidgetInfo* w = find(label, kind);
        if (!w) return false;
        hover((w->x0 + w->x1) / 2, (w->y0 + w->y1) / 2);
        return true;
    }

    // Presses on the widget's centre, moves by (dx, dy) in `steps` equal frames,
    // then releases. False when no such widget was drawn.
    bool drag(std::string_view label, float dx, float dy, int steps = 4,
              WidgetKind kind = WidgetKind::Other) {
        const WidgetInfo* w = find(label, kind);
        if (!w) return false;
        drag_from((w->x0 + w->x1) / 2, (w->y0 + w->y1) / 2, dx, dy, steps);
        return true;
    }
    void drag_from(float x, float y, float dx, float dy, int steps = 4) {
        if (steps < 1) steps = 1;
        io().MousePos = ImVec2(x, y);
        frame();
        io().MouseDown[0] = true;
        frame();
        for (int i = 1; i <= steps; ++i) {
            io().MousePos = ImVec2(x + dx * i / steps, y + dy * i / steps);
            frame();
        }
        io().MouseDown[0] = false;
        frame();
    }

    // Scrolls the mouse wheel over the current mouse position: one frame.
    void wheel(float lines) {
        io().MouseWheel = lines;
        frame();
        io().MouseWheel = 0;
    }

    // Types the text into the focused field (one frame), then, unless told
    // otherwise, presses Enter.
    void type(std::string_view text, bool enter = true) {
        std::string s(text);
        io().AddInputCharactersUTF8(s.c_str());
        frame();
        if (enter) key(kKeyEnter);
    }

    // Presses and releases a key (GLFW code) with the given modifiers: two
    // frames.
    void key(int code, bool ctrl = false, bool shift = false) {
        io().KeyCtrl = ctrl;
        io().KeyShift = shift;
        io().KeysDown[code] = true;
        frame();
        io().KeysDown[code] = false;
        frame();
        io().KeyCtrl = false;
        io().KeyShift = false;
    }

private:
    // One font atlas for every driver of the process, never freed: whatever
    // keeps font pointers between tests (the UI font lookup) then never
    // points into an atlas that is gone, or into a new one at its address.
    static ImFontAtlas& shared_atlas() {
        static ImFontAtlas& atlas = *new ImFontAtlas;
        return atlas;
    }

    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::function<void()> ui_;
    int frames_ = 0;
};

// Runs the body inside a plain window as wide as the side panel, at the top
// left, of the given height.
inline std::function<void()> in_panel(std::function<void()> body, float height = 860) {
    return [body = std::move(body), height] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(372, height));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
    };
}

}  // namespace vel::test
