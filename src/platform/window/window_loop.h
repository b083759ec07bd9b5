// The window framework: a GLFW window with an OpenGL 3 context, the UI
// toolkit's context and backends, and the frame loop that runs only when
// input arrives or a repaint was asked (plus the extra frames the toolkit
// needs to settle new windows and popups).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/window/ui_context.h"
#include "util/rgba_image.h"

namespace vel {

struct WindowOptions {
    std::string title = "Velmorandist";
    std::string app_name = "Velmorandist";
    int width = 1360, height = 860;
    int min_width = 960, min_height = 600;
    RgbaImage icon;
    bool background = false;  // screenshot runs: not activated, not focused
    // SIGTERM, SIGINT and SIGHUP close the window as its close button does;
    // without, they end the process at once.
    bool close_on_signals = true;
};

// The application object the loop drives.
class WindowApp {
public:
    virtual ~WindowApp() = default;
    virtual void update(UiContext& ui) = 0;
    virtual void on_exit() = 0;
};

using WindowAppCreator = std::function<std::unique_ptr<WindowApp>(UiContext&)>;

// Opens the window, builds the application with the creator and runs
// frames until the window is closed; then calls on_exit, ends the dialogs
// (end_dialogs), cancels the print jobs still being sent (cups::end_jobs)
// and waits for a file being written in place (end_writes_in_place).
// Gives 0, or 1 after writing "Error: {}" on standard error when the
// framework cannot start.
// The creator runs on a thread of its own, with the toolkit's context
// current, while the window is being created; the atlas work it leaves is
// done there too, and the frames run once both are ready.
int run_window(const WindowOptions& options, const WindowAppCreator& creator);

// Reads the frame buffer of the current GL context as RGBA rows from the top.
RgbaImage read_frame_buffer(int width, int height);

}  // namespace vel
