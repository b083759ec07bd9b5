// The window framework's start when it cannot open a window: the message
// it writes and the status it gives, also when the application's creator
// fails at the same time.
#include "platform/window/window_loop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vel {
namespace {

// Unsets a variable of the environment for the scope.
class Unset {
public:
    explicit Unset(const char* name) : name_(name) {
        if (const char* v = getenv(name)) saved_ = v;
        unsetenv(name);
    }
    ~Unset() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

struct NoApp final : WindowApp {
    void update(UiContext&) override {}
    void on_exit() override {}
};

TEST(WindowStart, WithoutADisplayTheFrameworksMessageIsWrittenEvenWhenTheCreatorFails) {
    Unset display("DISPLAY");
    Unset wayland("WAYLAND_DISPLAY");
    const std::string missing = "Error: X11: The DISPLAY environment variable is missing\n";
    struct Case {
        const char* name;
        bool creator_fails;
        std::string said;
    } cases[] = {
        {"the creator builds", false, missing},
        {"the creator fails", true, missing + "Error: no fonts\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        int status = -1;
        EXPECT_NO_THROW(status = run_window(WindowOptions{}, [&](UiContext&) -> std::unique_ptr<WindowApp> {
                            if (c.creator_fails) throw std::runtime_error("no fonts");
                            return std::make_unique<NoApp>();
                        }))
            << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.name;
        EXPECT_EQ(status, 1) << c.name;
    }
}

}  // namespace
}  // namespace vel
