// A screenshot run checks its picture's name against the logs named on the
// command line again when it writes: a link to a log made at that name
// while the window runs is refused as one made before it started, and so is
// the log moved there, or swapped with an earlier picture there, once the
// window has read it. A window test, run with the other window tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "support/child.h"
#include "support/files.h"
#include "support/program_env.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(ScreenshotOverLog, ALinkToALogMadeWhileTheWindowRunsIsRefused) {
    const char* display = std::getenv("VEL_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    test::TempDir dir;
    test::ProgramEnvironment env(display, dir.path());
    const fs::path log = dir.path() / "registro.txt", shot = dir.path() / "s.png";
    const fs::path err_file = dir.path() / "err.txt";
    const std::string bytes =
        "Test log\n<ADIF_VER:5>3.1.4<EOH>\n"
        "<CALL:5>IK0AB<QSO_DATE:8>20240105<TIME_ON:4>1000<BAND:3>20m<MODE:3>SSB<EOR>\n";
    const std::string earlier = "una PNG di prima";
    for (const auto& [step, what] : test::kLogSteps) {
        test::write_file(log, bytes);
        fs::remove(shot);
        if (step == test::LogStep::Exchange) test::write_file(shot, earlier);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, log.c_str(), IN_CLOSE_NOWRITE), 0);
        pid_t pid = test::start_child(
            [&] {
                int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (err < 0 || ::dup2(err, 2) != 2) return 98;
                ::execl(program.c_str(), program.c_str(), "--screenshot", shot.c_str(), log.c_str(),
                        nullptr);
                return 96;
            },
            180);
        // The window reads the log, checked before it started, and takes
        // its picture a hundred frames later.
        pollfd ready{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 120000), 1) << what << ": the log was never read";
        const std::error_code ec = test::take_log_step(step, log, shot, earlier);
        ::close(watch);
        test::ChildEnd end = test::wait_child(pid);
        ASSERT_FALSE(ec) << what << ": the picture was written before the step could be taken";
        EXPECT_TRUE(end.exited && end.code == 1) << what << ": " << end.code << " " << end.signal;
        EXPECT_EQ(test::read_file(err_file),
                  "Non scrivo l'immagine della finestra sopra il log \xC2\xABregistro.txt\xC2\xBB: "
                  "scegli un altro nome per l'immagine.\n")
            << what;
        EXPECT_TRUE(test::read_file(test::log_step_moves(step) ? shot : log) == bytes) << what;
        if (step == test::LogStep::Exchange) {
            EXPECT_EQ(test::read_file(log), earlier) << what;
        }
    }
}

}  // namespace
}  // namespace vel
