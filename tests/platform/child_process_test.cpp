#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/files.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

// The signals 1 to 31 in a mask line of /proc/<pid>/status ("SigIgn:\t0000...",
// bit n - 1 for signal n); above them are the C library's own, which it
// sets up itself in every program. All bits set when the line is missing.
uint64_t standard_signals(const std::string& status, const std::string& name) {
    size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return ~uint64_t(0);
    return std::strtoull(status.c_str() + at + name.size() + 2, nullptr, 16) & 0x7FFFFFFFu;
}

// This process ignores SIGPIPE (as it does once libcups has run) and blocks
// SIGUSR1; a helper program still starts with every signal at its default
// and none blocked.
TEST(ChildProcess, AChildStartsWithDefaultSignalsAndNoneBlocked) {
    test::ChildEnd end = test::run_in_child(
        [] {
            ::signal(SIGPIPE, SIG_IGN);
            ::signal(SIGHUP, SIG_IGN);
            sigset_t block;
            sigemptyset(&block);
            sigaddset(&block, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &block, nullptr);
            ChildOutput child = run_and_read({"cat", "/proc/self/status"});
            if (!child.started || child.exit_status != 0) return 2;
            const uint64_t ignored = standard_signals(child.out, "SigIgn");
            const uint64_t blocked = standard_signals(child.out, "SigBlk");
            std::printf("ignored %llx, blocked %llx\n", (unsigned long long)ignored,
                        (unsigned long long)blocked);
            return ignored == 0 && blocked == 0 ? 0 : 1;
        },
        20);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.code, 0) << "the child inherited ignored or blocked signals (see its output)";
}

// ---- The window's dialogs ------------------------------------------------------
// end_dialogs is for the end of the process: each case runs in a child.

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A dialog that writes its process id into the file named by its first
// argument and waits; with `trap`, one that ignores SIGTERM.
std::vector<std::string> waiting_dialog(const fs::path& pid_file, bool ignores_term) {
    return {"sh", "-c",
            std::string(ignores_term ? "trap '' TERM; " : "") +
                "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\"; exec sleep 300",
            pid_file.string()};
}

// The dialogs under way are ended, whether they give way to SIGTERM or not;
// a child that is not a dialog goes on; a dialog asked afterwards does not
// start.
TEST(Dialogs, AreEndedAndNoneStartsAfterwards) {
    for (bool ignores_term : {false, true}) {
        SCOPED_TRACE(ignores_term ? "a dialog that ignores SIGTERM" : "a dialog that ends on SIGTERM");
        test::TempDir dir;
        const fs::path pid_file = dir.path() / "pid";
        const fs::path marker = dir.path() / "ran";
        test::ChildEnd end = test::run_in_child(
            [&] {
                ChildOutput shown;
                std::thread job([&] { shown = run_dialog(waiting_dialog(pid_file, ignores_term)); });
                if (!test::wait_for(20s, [&] { return fs::exists(pid_file); })) return 2;
                std::optional<pid_t> opened = start_child({"sleep", "300"});  // a file opened in its program
                if (!opened) return 3;
                end_dialogs();
                job.join();
                if (!shown.started || shown.exit_status != -1) return 4;
                int status = 0;
                const bool opened_runs = ::waitpid(*opened, &status, WNOHANG) == 0;
                ::kill(*opened, SIGKILL);
                wait_child(*opened);
                if (!opened_runs) return 5;
                ChildOutput late = run_dialog({"sh", "-c", "touch \"$0\"", marker.string()});
                if (late.started || fs::exists(marker)) return 6;
                return 0;
            },
            30);
        EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
        // 2: the dialog never started; 4: it was not ended; 5: the other child
        // was; 6: a dialog started after the end.
        EXPECT_EQ(end.code, 0);
    }
}

// Dialogs that end by themselves, one after another on several threads,
// while the dialogs are ended: end_dialogs returns, and every thread stops
// at its next dialog.
TEST(Dialogs, EndingThemWhileShortOnesComeAndGoStopsThemAll) {
    test::ChildEnd end = test::run_in_child(
        [] {
            std::atomic<int> shown{0};
            std::vector<std::thread> jobs;
            for (int i = 0; i < 4; ++i)
                jobs.emplace_back([&] {
                    while (run_dialog({"true"}).started) ++shown;
                });
            if (!test::wait_for(20s, [&] { return shown.load() >= 40; })) return 2;
            end_dialogs();
            for (std::thread& t : jobs) t.join();
            return 0;
        },
        60);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.code, 0);
}

}  // namespace
}  // namespace vel
