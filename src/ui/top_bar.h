// The dark green bar along the top of the window: the logo, the commands
// that bring a log in, the open log's title and summary, and the three
// commands that take the printed log out; and the pale banner shown over
// the sample log. What is lit or usable comes from app/top_bar_rules.h.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "app/top_bar_rules.h"

namespace vel {

// What the bar shows this frame.
struct TopBarView {
    TopBarState state;
    std::string title;    // the log's file names joined
    std::string summary;  // the log's summary line
    const std::vector<std::string>* recent = nullptr;
    ImTextureID logo{};
};

// What was clicked in it.
struct TopBarClicks {
    bool open = false, merge = false, print = false, save_pdf = false, save_table = false;
    std::optional<std::string> recent;  // a recent log picked from the menu
};

// The bar's contents in one row filling the current window.
TopBarClicks top_bar_ui(const TopBarView& view);

// One top-bar button, highlighted (amber) or plain (dark green).
bool top_bar_button(bool highlighted, const char* label, bool enabled = true);

}  // namespace vel
