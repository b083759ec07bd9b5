// The window's frame: what the window framework calls once per frame, the
// creator of the App, and the fixed sizes and fills of the five areas.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "app/cli.h"
#include "platform/window/ui_context.h"
#include "ui/theme.h"

namespace vel {

struct App;

inline constexpr float kTopBarHeight = 60.0f;
inline constexpr float kBannerMinHeight = 20.0f;
inline constexpr float kSidePanelWidth = 372.0f;
inline constexpr float kBottomBarHeight = 42.0f;
// The top bar is kDeepGreen, the side panel and the bottom bar kPanel.
inline constexpr ImU32 kBannerFill = ui_colors::rgb(0xFDF0D7);
inline constexpr ImU32 kCentralFill = ui_colors::rgb(0xBEC8C3);

// Builds the App once the UI context exists, installs the UI fonts for its
// document fonts and applies the program's style.
std::unique_ptr<App> create_app(UiContext& ui, StartOptions options);

// One frame: results, time base, shortcuts, the five areas, the dialogs,
// the toasts, relayout, autosave and the screenshot counter.
void app_update(App& app, UiContext& ui);

// The handler that writes the captured window to `path` and ends the
// process; never over one of `logs` (save_screenshot_and_exit).
ScreenshotHandler make_screenshot_request(std::filesystem::path path, std::vector<LogFile> logs = {});

// The five areas of a window of this size, in logical pixels.
struct AreaRect {
    float x = 0, y = 0, w = 0, h = 0;
};
struct WindowAreas {
    AreaRect top_bar, banner, side, bottom, central;
    bool has_banner = false;
};
WindowAreas window_areas(float width, float height, bool banner, float banner_height);

// The frame's keyboard step (read from the toolkit, decided in app/).
void shortcuts_step(App& app);

// Step 9: the progress toast, then the status toast.
void toasts_step(App& app, UiContext& ui);

}  // namespace vel
