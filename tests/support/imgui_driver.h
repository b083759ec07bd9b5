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
//   d.send("End BackSpace 3 Return");       // keys faster than a frame
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/window/key_queue.h"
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
    kKeyLeftShift = 340,
    kKeyLeftControl = 341,
};

// Queues key presses, releases and characters as GLFW reports them for an
// xdotool-like key list: names separated by spaces ("End", "BackSpace",
// "Return", "Escape", "Tab", "Page_Down", "Page_Up", "Home", "Delete",
// "minus", "comma", "period", "space", a letter or a digit), a chord as
// "ctrl+s" or "shift+a" (modifier down, key down and up, modifier up). A
// printable key gives its character between its press and its release,
// none with Ctrl held.
inline void queue_keys(KeyQueue& keys, std::string_view sequence) {
    struct Named {
        std::string_view name;
        int code;
        unsigned ch;
    };
    static constexpr Named kNamed[] = {
        {"End", kKeyEnd, 0},         {"BackSpace", kKeyBackspace, 0}, {"Return", kKeyEnter, 0},
        {"Escape", kKeyEscape, 0},   {"Tab", kKeyTab, 0},             {"Page_Down", kKeyPageDown, 0},
        {"Page_Up", kKeyPageUp, 0},  {"Home", kKeyHome, 0},           {"Delete", kKeyDelete, 0},
        {"minus", 45, '-'},          {"comma", 44, ','},              {"period", 46, '.'},
        {"space", kKeySpace, ' '},
    };
    auto key_of = [](std::string_view name, bool shift) -> std::pair<int, unsigned> {
        for (const Named& n : kNamed)
            if (n.name == name) return {n.code, n.ch};
        if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
            const char c = name[0];
            const int code = std::toupper(static_cast<unsigned char>(c));
            return {code, unsigned(shift ? std::toupper(static_cast<unsigned char>(c)) : c)};
        }
        throw std::invalid_argument("unknown key name: " + std::string(name));
    };
    size_t at = 0;
    while (at < sequence.size()) {
        size_t end = sequence.find(' ', at);
        if (end == std::string_view::npos) end = sequence.size();
        std::string_view token = sequence.substr(at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        int modifier = -1;
        if (token.substr(0, 5) == "ctrl+") {
            modifier = kKeyLeftControl;
            token.remove_prefix(5);
        } else if (token.substr(0, 6) == "shift+") {
            modifier = kKeyLeftShift;
            token.remove_prefix(6);
        }
        const auto [code, ch] = key_of(token, modifier == kKeyLeftShift);
        if (modifier >= 0) keys.push(modifier, true);
        keys.push(code, true);
        if (ch && modifier != kKeyLeftControl) keys.push_char(ch);
        keys.push(code, false);
        if (modifier >= 0) keys.push(modifier, false);
    }
}

class ImGuiDriver {
public:
    ImGuiDriver() {
        previous_ = ImGui::GetCurrentContext();
        // A context with an atlas of its own, as the window's: the theme
        // puts its atlas in that one's place.
        context_ = ImGui::CreateContext();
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

    // Sends a key list (see queue_keys) as GLFW would report it between two
    // frames, then runs frames as the window loop does: the queue is handed
    // over before each one, and frames follow while events wait. Gives the
    // frames run.
    int send(std::string_view sequence) {
        queue_keys(keys_, sequence);
        return run_queue();
    }
    // The frames for what waits in the driver's queue (see send).
    int run_queue() {
        int n = 0;
        bool waiting = true;
        while (waiting) {
            waiting = keys_.hand_to(io());
            frame();
            ++n;
        }
        return n;
    }
    KeyQueue& key_queue() { return keys_; }

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::function<void()> ui_;
    int frames_ = 0;
    KeyQueue keys_;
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
