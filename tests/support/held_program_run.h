// A run of the real program on the test display whose jobs and frames the
// test can hold, through the thread hold preloaded into it (thread_hold.c):
// a job (a layout, a save) started while hold_path() exists waits until it
// goes; the window's loop waits between two frames while loop_hold_path()
// exists. With it, the pointer and the keys as xdotool sends them, and
// «Sposta giù» pressed with the layout of the move held. Skips without the
// test display or xdotool, as ProgramRun does.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/program_env.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

namespace vel::test {

class HeldProgramRun : public ProgramRun {
protected:
    void TearDown() override {
        // Held jobs and a held loop go on, so that the program can end.
        std::error_code ec;
        std::filesystem::remove(hold_path(), ec);
        std::filesystem::remove(loop_press_path(), ec);
        std::filesystem::remove(loop_hold_path(), ec);
        ProgramRun::TearDown();
    }

    std::filesystem::path hold_path() const { return dir.path() / "hold"; }
    // A byte for each job that waited, and one for each of them once it ran.
    std::filesystem::path held_path() const { return dir.path() / "hold.held"; }
    std::filesystem::path ran_path() const { return dir.path() / "hold.ran"; }
    // While this file exists the window's loop waits between two frames;
    // once it goes, with loop_press_path() there, the loop waits on until a
    // button press has reached the window.
    std::filesystem::path loop_hold_path() const { return dir.path() / "loop"; }
    std::filesystem::path loop_held_path() const { return dir.path() / "loop.held"; }
    std::filesystem::path loop_press_path() const { return dir.path() / "loop.press"; }

    // Starts the program on a tab ("colonne", "foglio") with the sample
    // log, and waits for its first layout; with `holding`, its jobs and its
    // loop can be held.
    void start_on(const std::string& tab, bool holding = true) {
        std::vector<std::pair<std::string, std::string>> variables;
        if (holding) {
            variables = preload_variables(VEL_THREAD_HOLD_LIBRARY);
            variables.emplace_back("VEL_HOLD_THREADS", hold_path().string());
            variables.emplace_back("VEL_HOLD_LOOP", loop_hold_path().string());
        }
        start({"--tab", tab}, variables);
        if (IsSkipped()) return;
        ASSERT_TRUE(wait_settled()) << dump();
        window = program_window();
        ASSERT_FALSE(window.empty());
    }

    // The next `count` jobs the program starts wait (a layout, asked for
    // right after this); the ones after them run. Counted with those held
    // before.
    void hold_jobs(size_t count) { write_file(hold_path(), std::to_string(held_count() + count)); }
    void hold_next_job() { hold_jobs(1); }
    // How many jobs waited, or wait.
    size_t held_count() const { return bytes_of(held_path()); }
    bool a_job_is_held() const { return held_count() > bytes_of(ran_path()); }
    // The held jobs have all run (their results wait for the window).
    bool held_jobs_ran() const { return held_count() > 0 && held_count() == bytes_of(ran_path()); }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        run_and_read(args);
    }
    void move(int x, int y) { xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}); }
    void click_at(int x, int y) {
        move(x, y);
        xdotool({"click", "1"});
    }
    void click(const Box& b) { click_at(b.cx(), b.cy()); }
    // Clicks the widget and waits for it to show selected.
    void select(const std::string& kind, const std::string& label) {
        auto b = wait_widget(kind, label);
        ASSERT_TRUE(b) << dump();
        click(*b);
        ASSERT_TRUE(wait_widget(kind, label, true)) << dump();
    }

    // In the open editor of the column described as `column`, «Sposta giù»
    // pressed with the layout of the move held: returns once the list shows
    // the column below `next`, the one after it, and that layout waits.
    void move_down_with_layout_held(const std::string& column, const std::string& next) {
        hold_next_job();
        auto down = wait_widget("button", "Sposta gi\xC3\xB9");
        ASSERT_TRUE(down) << dump();
        click(*down);
        ASSERT_TRUE(wait_for(kBound, [&] {
            const std::string now = dump();
            auto moved = find_in_dump(now, "button", "Sposta " + column);
            auto above = find_in_dump(now, "button", "Sposta " + next);
            return moved && above && above->y0 < moved->y0;
        })) << dump();
        ASSERT_TRUE(wait_for(kBound, [&] { return a_job_is_held(); })) << "no layout was held";
    }

    std::string window;

private:
    static size_t bytes_of(const std::filesystem::path& path) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path, ec);
        return ec ? 0 : size_t(n);
    }
};

}  // namespace vel::test
