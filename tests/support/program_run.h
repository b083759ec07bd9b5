// A test that runs the real program in the test display, with its own
// settings folder and the widget dump in a private folder; the program is
// ended when the test ends. It can be stopped for a while, so that input
// sent meanwhile comes faster than its frames.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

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

// The raw wait status of the child once it ends within the limit; nothing
// when it did not (it is then killed).
inline std::optional<int> wait_status(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> status;
    wait_for(limit, [&] {
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        status = s;
        return true;
    });
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

// A wait status in words: "exit status N", "ended by SIGNAME", or "still
// running" for none.
inline std::string describe_status(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return std::string("ended by SIG") + sigabbrev_np(WTERMSIG(*status));
    return "stopped";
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

    // The program's wait status once it has ended, within kBound (else it
    // is killed, and nothing); the test no longer holds it.
    std::optional<int> wait_program_end() {
        std::optional<int> status = wait_status(child, kBound);
        child = -1;
        return status;
    }

    // The entry of the widget dump, once it is there (and usable, when
    // asked); moves the pointer a pixel now and then, so that a window
    // waiting for input draws another frame.
    std::optional<Box> wait_for_entry(const std::string& kind, const std::string& label, bool enabled = false) {
        std::optional<Box> found;
        int tick = 0;
        wait_for(kBound, [&] {
            found = find_in_dump(dump(), kind, label);
            if (found && (!enabled || found->enabled)) return true;
            if (++tick % 10 == 0)
                run_and_read({"xdotool", "mousemove_relative", "--", nudges_++ % 2 ? "1" : "-1", "0"});
            return false;
        });
        return found && (!enabled || found->enabled) ? found : std::nullopt;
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

private:
    int nudges_ = 0;
};

}  // namespace vel::test
