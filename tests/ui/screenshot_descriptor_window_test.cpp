// The window's own descriptors are not the user's: a screenshot named by
// one of them is refused. A window test, run with the other window tests,
// since the program's window would take clicks meant for theirs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/child.h"
#include "support/files.h"
#include "support/program_env.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class ScreenshotDescriptor : public ::testing::Test {
protected:
    TempDir dir;
    std::string at(const std::string& name) { return (dir.path() / name).string(); }
};

// A descriptor of the running `program` that stands for `kind` ("socket:"
// for its display connection, "pipe:" for its pipes), open for writing, not
// one of the standard three; nothing while it has none (or has not started
// that program yet).
std::optional<int> descriptor_of(pid_t pid, const std::string& program, std::string_view kind) {
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    if (fs::read_symlink(folder.parent_path() / "exe", ec) != fs::weakly_canonical(program) || ec)
        return std::nullopt;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code unread;
        const std::string target = fs::read_symlink(entry.path(), unread).string();
        if (unread || target.rfind(kind, 0) != 0 || std::stoi(entry.path().filename()) < 3)
            continue;
        const std::string info = read_file(folder.parent_path() / "fdinfo" / entry.path().filename());
        const size_t at = info.find("flags:");
        if (at == std::string::npos) continue;
        const size_t digits = info.find_first_of("01234567", at);
        // The last octal digit holds the access mode: 1 or 2 may write.
        const size_t end = info.find_first_not_of("01234567", digits);
        const char mode = info[end - 1];
        if (mode == '1' || mode == '2') return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
}

// In the window the program holds descriptors of its own (the display
// connection, pipes between its threads), which are not the user's: a
// screenshot named by one of them is refused at once, never written (nor
// waited for). `--screenshot /dev/fd/3` writes into descriptor 3 when the
// program was started with it. The program's own descriptor is found while
// it runs: the screenshot's name is a link, pointed at it while the program
// is stopped; it points into a missing folder until then, so a program that
// got to its screenshot first says so and runs again.
TEST_F(ScreenshotDescriptor, GoesOnlyIntoADescriptorTheProgramWasGiven) {
    const char* display = std::getenv("VEL_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    test::ProgramEnvironment env(display, dir.path());
    // The program runs with software GL, in one build under the sanitizers,
    // on a machine that may be loaded: a generous bound.
    constexpr unsigned kBoundSeconds = 180;
    struct Case {
        const char* what;
        const char* kind;  // the program's own descriptor to name, or none: descriptor 3 given
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"descriptor 3 given", nullptr, 0, ""},
        {"the display connection", "socket:", 1,
         "nomina un descrittore di file che non \xC3\xA8 aperto in scrittura\n"},
        {"a pipe of the window", "pipe:", 1,
         "nomina un descrittore di file che non \xC3\xA8 aperto in scrittura\n"},
    };
    const fs::path given = dir.path() / "dato.png", link = dir.path() / "s.png";
    const std::string too_early =
        "il collegamento simbolico porta in una cartella che non esiste\n";
    for (const Case& c : cases) {
        bool ran = false;
        for (int attempt = 0; attempt < 3 && !ran; ++attempt) {
            write_file(given, "");
            fs::remove(link);
            fs::create_symlink("manca/s.png", link);
            const std::string name = c.kind ? link.string() : "/dev/fd/3";
            pid_t pid = test::start_child(
                [&] {
                    ::close_range(3, ~0u, 0);
                    if (!c.kind && ::open(given.c_str(), O_WRONLY | O_TRUNC) != 3) return 99;
                    int out = ::open("/dev/null", O_WRONLY);
                    int err = ::open(at("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    ::dup2(out, 1);
                    ::dup2(err, 2);
                    ::close(out);
                    ::close(err);
                    ::execl(program.c_str(), program.c_str(), "--screenshot", name.c_str(), nullptr);
                    return 98;
                },
                kBoundSeconds);
            std::optional<int> fd;
            if (c.kind) {
                // Until it has one, or has ended (not yet reaped).
                auto ended_or_stopped = [pid](int how) {
                    siginfo_t info{};
                    return ::waitid(P_PID, id_t(pid), &info, how | WEXITED | WNOWAIT) == 0 &&
                           info.si_pid == pid;
                };
                test::wait_for(std::chrono::seconds(kBoundSeconds), [&] {
                    return (fd = descriptor_of(pid, program, c.kind)).has_value() ||
                           ended_or_stopped(WNOHANG);
                });
                if (fd) {
                    ::kill(pid, SIGSTOP);
                    ended_or_stopped(WSTOPPED);  // waits
                    fs::remove(link);
                    fs::create_symlink("/proc/self/fd/" + std::to_string(*fd), link);
                    ::kill(pid, SIGCONT);
                }
            }
            test::ChildEnd end = test::wait_child(pid);
            const std::string err = read_file(at("err.txt"));
            if (c.kind && end.exited && end.code == 1 && err == too_early) continue;
            ran = true;
            EXPECT_TRUE(end.exited) << c.what << ": killed by signal " << end.signal
                                    << (end.signal == SIGALRM ? " (it hung)" : "");
            EXPECT_EQ(end.code, c.status) << c.what;
            EXPECT_EQ(err, c.err) << c.what;
            if (c.kind) {
                ASSERT_TRUE(fd) << c.what << ": the program had no such descriptor";
                EXPECT_EQ(fs::read_symlink(link), "/proc/self/fd/" + std::to_string(*fd)) << c.what;
            } else {
                EXPECT_EQ(read_file(given).substr(0, 8), "\x89PNG\r\n\x1A\n") << c.what;
            }
        }
        EXPECT_TRUE(ran) << c.what << ": the program got to its screenshot before the test, "
                                      "three times";
    }
}

}  // namespace
}  // namespace vel
