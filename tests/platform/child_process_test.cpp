#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
// argument and waits in a child of its own (its group's), noting in
// "notes" beside that file each SIGTERM it gets. One that gives way ends
// with status 3 on SIGTERM; one that holds out goes on waiting.
std::vector<std::string> waiting_dialog(const fs::path& pid_file, bool ignores_term) {
    return {"sh", "-c",
            std::string("notes=\"$(dirname \"$0\")/notes\"; ") +
                (ignores_term ? "trap 'echo term >> \"$notes\"' TERM; "
                              : "trap 'echo term >> \"$notes\"; exit 3' TERM; ") +
                "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\"; "
                "while :; do sleep 300 > /dev/null & wait; done",
            pid_file.string()};
}

// The dialogs under way are ended, first by SIGTERM and, when one holds out
// for the whole wait, by SIGKILL; a child that is not a dialog goes on; a
// dialog asked afterwards does not start.
TEST(Dialogs, AreEndedAndNoneStartsAfterwards) {
    for (bool ignores_term : {false, true}) {
        SCOPED_TRACE(ignores_term ? "a dialog that ignores SIGTERM" : "a dialog that ends on SIGTERM");
        test::TempDir dir;
        const fs::path pid_file = dir.path() / "pid";
        const fs::path marker = dir.path() / "ran";
        constexpr auto wait = 400ms;
        test::ChildEnd end = test::run_in_child(
            [&] {
                ChildOutput shown;
                std::thread job([&] { shown = run_dialog(waiting_dialog(pid_file, ignores_term)); });
                if (!test::wait_for(20s, [&] { return fs::exists(pid_file); })) return 2;
                std::optional<pid_t> opened = start_child({"sleep", "300"});  // a file opened in its program
                if (!opened) return 3;
                const auto start = std::chrono::steady_clock::now();
                end_dialogs(wait);
                const auto took = std::chrono::steady_clock::now() - start;
                job.join();
                if (!shown.started) return 4;
                // SIGTERM came first, and ended the one that gives way;
                // SIGKILL only after the wait, for the one that held out.
                if (test::read_file(dir.path() / "notes") != "term\n") return 7;
                if (shown.exit_status != (ignores_term ? -1 : 3)) return 8;
                if (ignores_term && took < wait) return 9;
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
        // was; 6: a dialog started after the end; 7: no SIGTERM came (or two);
        // 8: the dialog did not end as its SIGTERM says (SIGKILL came first,
        // or not at all); 9: SIGKILL came before the wait was over.
        EXPECT_EQ(end.code, 0);
    }
}

// The process that `pid_file` names, once it is there.
std::optional<pid_t> pid_in(const fs::path& pid_file) {
    if (!test::wait_for(20s, [&] { return fs::exists(pid_file); })) return std::nullopt;
    return pid_t(std::stol(test::read_file(pid_file)));
}

// Whether the process `pid`, left by a dialog that has ended, ends within
// 20 s. Once its parent has ended it is this process's child (the
// subreaper's) until it ends, and then reaped here; one its parent reaped
// before ending is gone.
bool ends_soon(pid_t pid) {
    return test::wait_for(20s, [&] {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

// A dialog program that is a wrapper (a shim, a sandbox launcher) runs the
// real dialog as its child: the close ends that one too, also when it
// ignores SIGTERM while the wrapper gives way.
TEST(Dialogs, TheCloseEndsTheDialogThatAWrapperRuns) {
    for (bool ignores_term : {false, true}) {
        SCOPED_TRACE(ignores_term ? "the real dialog ignores SIGTERM" : "the real dialog ends on SIGTERM");
        test::TempDir dir;
        const fs::path pid_file = dir.path() / "pid";
        test::ChildEnd end = test::run_in_child(
            [&] {
                // The real dialog, left behind by the wrapper, comes to this
                // process: it can tell when it ends.
                if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
                const std::string real = std::string(ignores_term ? "trap '' TERM; " : "") +
                                         "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\"; exec sleep 300 > /dev/null";
                ChildOutput shown;
                std::thread job([&] {
                    shown = run_dialog({"sh", "-c", "sh -c \"$1\" \"$0\"; echo after", pid_file.string(), real});
                });
                const std::optional<pid_t> inner = pid_in(pid_file);
                if (!inner) return 3;
                end_dialogs(400ms);
                job.join();
                const bool ended = ends_soon(*inner);
                if (!ended) ::kill(*inner, SIGKILL);
                if (!ended) return 4;
                if (!shown.started || shown.exit_status != -1 || shown.out != "") return 5;
                return 0;
            },
            60);
        EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
        // 3: the real dialog never started; 4: it outlived the close; 5: the
        // wrapper went on to its next command.
        EXPECT_EQ(end.code, 0);
    }
}

// The answer comes once the dialog has ended, with all it wrote, though a
// process it left behind still holds its output open for far longer than
// the test waits; what it left behind is ended then, by SIGKILL when it
// ignores SIGTERM.
TEST(Dialogs, TheAnswerComesWhenTheDialogEnds) {
    struct Case {
        const char* name;
        std::string script;  // $0: the file for the left-behind process's id
        std::string out;
        int exit_status;
        bool leaves_one;
    } cases[] = {
        {"leaves a child holding its output", "echo /a/uno.adi; sleep 300 & echo $! > \"$0\"", "/a/uno.adi\n", 0, true},
        {"leaves one that ignores SIGTERM",
         "printf x; sh -c \"trap '' TERM; echo \\$\\$ > '$0.part' && mv '$0.part' '$0'; exec sleep 300\" & "
         "while [ ! -f \"$0\" ]; do sleep 0.01; done; exit 1",  // ends once the other ignores SIGTERM
         "x", 1, true},
        {"writes more than a pipe holds through a child",
         "head -c 200000 /dev/zero | tr '\\0' a", std::string(200000, 'a'), 0, false},
        {"ends at once", "exit 0", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path pid_file = dir.path() / "left";
        test::ChildEnd end = test::run_in_child(
            [&] {
                if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
                std::atomic<bool> answered{false};
                ChildOutput shown;
                std::thread job([&] {
                    shown = run_dialog({"sh", "-c", c.script, pid_file.string()});
                    answered = true;
                });
                const bool in_time = test::wait_for(20s, [&] { return answered.load(); });
                std::optional<pid_t> left;
                if (c.leaves_one) left = pid_in(pid_file);
                if (!in_time) {
                    if (left) ::kill(*left, SIGKILL);
                    job.join();
                    return 3;
                }
                job.join();
                if (!shown.started || shown.out != c.out) return 4;
                if (shown.exit_status != c.exit_status) return 5;
                if (c.leaves_one && (!left || !ends_soon(*left))) {
                    if (left) ::kill(*left, SIGKILL);
                    return 6;
                }
                return 0;
            },
            60);
        EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
        // 3: the answer waited for the process left behind; 4, 5: not the
        // dialog's answer; 6: what it left behind goes on.
        EXPECT_EQ(end.code, 0);
    }
}

// The kernel's line for a process: its state and group, whatever its name.
TEST(ProcessStat, StateAndGroupWhateverTheName) {
    using S = std::optional<ProcessStat>;
    struct Case {
        const char* line;
        S want;
    } cases[] = {
        {"4242 (zenity) S 4200 4242 4200 0 -1 4194560 ...", ProcessStat{'S', 4242}},
        {"77 (a) b) (c) Z 1 4242 77", ProcessStat{'Z', 4242}},
        {"77 (two words) R 1 9\n", ProcessStat{'R', 9}},
        {"77 (x) R 1 9 ", ProcessStat{'R', 9}},
        {"77 (x) R 1", S{}},
        {"77 (x) R 1 -", S{}},
        {"77 (x) RR 1 9 0", S{}},
        {"", S{}},
        {"zenity S 1 2", S{}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_process_stat(c.line), c.want) << c.line;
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
