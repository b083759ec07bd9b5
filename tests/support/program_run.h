// A test that runs the real program in the test display, with its own
// settings folder and the widget dump in a private folder; the program is
// ended when the test ends. It can be stopped for a while, so that input
// sent meanwhile comes faster than its frames.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/program_env.h"
#include "support/widget_dump.h"

namespace vel::test {

// The state letter of a process (R, S, T...), or 0 when it is gone.
inline char process_state(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(") ");
    return at == std::string::npos || at + 2 >= stat.size() ? 0 : stat[at + 2];
}

class ProgramRun : public ::testing::Test {
protected:
    // How long a state of the program may take to show: it runs with a
    // software GL (in one build under the sanitizers) on a machine that may
    // be loaded. A wait ends as soon as its state holds.
    static constexpr std::chrono::seconds kBound{90};

    // Starts the program with these arguments, and these variables in its
    // environment; skips the test without the test display
    // (VEL_TEST_DISPLAY) or xdotool.
    void start(const std::vector<std::string>& args = {},
               const std::vector<std::pair<std::string, std::string>>& variables = {}) {
        const char* display = getenv("VEL_TEST_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
        if (!run_and_read({"xdotool", "version"}).started) GTEST_SKIP() << "xdotool is missing";
        env.emplace(display, dir.path());
        std::vector<std::string> argv{std::string(VEL_BINARY_DIR) + "/velmorandist"};
        argv.insert(argv.end(), args.begin(), args.end());
        setenv("VEL_WIDGET_DUMP", dump_path().c_str(), 1);
        std::optional<pid_t> pid;
        {
            // Only the program gets the variables, not the tools the test
            // runs after it.
            EnvironmentChange change;
            for (const auto& [name, value] : variables) change.set(name, value);
            pid = start_child(argv);
        }
        unsetenv("VEL_WIDGET_DUMP");
        ASSERT_TRUE(pid.has_value());
        child = *pid;
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGTERM);
            kill(child, SIGCONT);  // were it stopped
            wait_child(child);
        }
    }

    // Stops the program until resume_program: what is sent to it meanwhile
    // reaches it all at once, between two of its frames.
    void stop_program() {
        kill(child, SIGSTOP);
        wait_for(std::chrono::seconds(10), [&] { return process_state(child) == 'T'; });
    }
    void resume_program() { kill(child, SIGCONT); }

    // Waits until the program shows its first layout: by then the panels
    // are in their places (the first frame only guesses the banner's height).
    bool wait_settled() const {
        return wait_for(kBound, [&] { return find_in_dump(dump(), "arrow", "Foglio successivo").has_value(); });
    }

    // The entry of the widget dump, once it is there (and selected, when
    // asked); nothing when it does not come within kBound.
    std::optional<Box> wait_widget(const std::string& kind, const std::string& label, bool selected = false) const {
        std::optional<Box> box;
        wait_for(kBound, [&] {
            box = find_in_dump(dump(), kind, label);
            return box && (!selected || box->selected);
        });
        return box && (!selected || box->selected) ? box : std::nullopt;
    }

    std::filesystem::path dump_path() const { return dir.path() / "widgets.json"; }
    std::filesystem::path saved_path() const { return dir.path() / "app" / "Velmorandist" / "scelte.json"; }
    std::string dump() const { return read_file(dump_path()); }
    std::string saved() const { return read_file(saved_path()); }

    TempDir dir;
    pid_t child = -1;
    std::optional<ProgramEnvironment> env;
};

}  // namespace vel::test
