#include "ui/app_window.h"

#include "app/app.h"
#include "app/autosave.h"
#include "platform/window/window_loop.h"
#include "seal/logo.h"
#include "ui/frame.h"

namespace vel {

namespace {

class AppWindow final : public WindowApp {
public:
    explicit AppWindow(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void update(UiContext& ui) override { app_update(*app_, ui); }
    void on_exit() override { app_on_exit(*app_); }

private:
    std::unique_ptr<App> app_;
};

}  // namespace

int run_app_window(StartOptions options) {
    WindowOptions window;
    window.icon = render_logo(64);
    window.background = options.screenshot_path.has_value();
    // A screenshot run has nothing to save, and its exit status says
    // whether the picture was written: a signal ends it at once.
    window.close_on_signals = !options.screenshot_path.has_value();
    auto boxed = std::make_shared<StartOptions>(std::move(options));
    return run_window(window, [boxed](UiContext& ui) -> std::unique_ptr<WindowApp> {
        return std::make_unique<AppWindow>(create_app(ui, std::move(*boxed)));
    });
}

}  // namespace vel
