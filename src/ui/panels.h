// The contents of the window's five areas and its dialogs. The frame
// (ui/frame.cpp) places each area and calls its function inside it; each
// function lives in the file of its own panel.
#pragma once

namespace vel {

struct App;
class UiContext;

void top_bar_panel_ui(App& app);      // the dark bar along the top
void sample_log_banner_ui();          // the note shown over the sample log
void side_panel_ui(App& app);         // the settings side panel and its tabs
void bottom_bar_panel_ui(App& app);   // sheet navigation and zoom
void preview_panel_ui(App& app);      // the page preview
void print_dialog_ui(App& app);       // while app.print_dialog is present

}  // namespace vel
