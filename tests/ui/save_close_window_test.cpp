// The real program on the test display, closed (its close button, or
// SIGTERM) while it writes a PDF into its file in place (a file with a
// second name): a preloaded stand-in for
// ftruncate holds the write once the new bytes are in, before the old tail
// after them is cut off. The window goes at once; the process ends only
// once the file is whole, under both its names. Skips without the test
// display or xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/fake_zenity.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/widget_dump.h"
#include "support/window_close.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

enum class Close { button, signal };
void PrintTo(Close c, std::ostream* os) { *os << (c == Close::button ? "the close button" : "SIGTERM"); }

class SaveClose : public test::ProgramRun, public ::testing::WithParamInterface<Close> {
protected:
    bool window_shown() const {
        ChildOutput out = run_and_read({"xdotool", "search", "--onlyvisible", "--name", "^Velmorandist$"});
        return out.out.find_first_not_of(" \n") != std::string::npos;
    }
};

TEST_P(SaveClose, AWriteInPlaceUnderWayEndsBeforeTheProcessDoes) {
    const fs::path d = dir.path();
    const fs::path log = d / "registro.adi", pdf = d / "keep.pdf", second = d / "stesso.pdf";
    const fs::path held = d / "trattenuto", release = d / "rilascio";
    std::string adif = "<ADIF_VER:5>3.1.4<EOH>\n";
    for (int i = 0; i < 40; ++i)
        adif += "<CALL:5>IK0AB<QSO_DATE:8>202401" + std::string(i < 9 ? "0" : "") + std::to_string(i % 28 + 1) +
                "<TIME_ON:4>1000<BAND:3>20m<MODE:3>SSB<EOR>\n";
    test::write_file(log, adif);
    // The old file, far longer than the new PDF: a cut left undone shows.
    const std::string old_bytes(1'000'000, 'x');
    test::write_file(pdf, old_bytes);
    fs::create_hard_link(pdf, second);
    struct stat before {};
    ASSERT_EQ(stat(pdf.c_str(), &before), 0);
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    // Open for both ends from the start: the stand-in's open never waits,
    // and the byte written to release it waits in the FIFO for its read.
    const int release_fd = open(release.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(release_fd, 0);
    struct CloseAtEnd {
        int fd;
        ~CloseAtEnd() { close(fd); }
    } close_release{release_fd};

    test::FakeZenity zenity;
    zenity.answer(pdf.string() + "\n");
    std::vector<std::pair<std::string, std::string>> variables = test::preload_variables(VEL_TRUNCATE_HOLD_LIBRARY);
    variables.insert(variables.end(), {{"VEL_HOLD_FILE", pdf.string()},
                                       {"VEL_HOLD_HELD", held.string()},
                                       {"VEL_HOLD_RELEASE", release.string()}});
    start({log.string()}, variables);
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_settled()) << dump();
    // The log is in the recent list of the settings file: the close has no
    // choice of its own left to save.
    ASSERT_TRUE(test::wait_for(kBound, [&] { return saved().find("registro.adi") != std::string::npos; }))
        << saved();
    const std::string window = test::program_window();
    ASSERT_FALSE(window.empty());

    // "Salva PDF", and the dialog's answer: the write in place begins and
    // is held before its cut.
    const std::optional<test::Box> button = wait_for_entry("button", "Salva PDF", true);
    ASSERT_TRUE(button) << dump();
    run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(button->cx()),
                  std::to_string(button->cy()), "click", "1"});
    ASSERT_TRUE(test::wait_for(kBound, [&] { return fs::exists(held); })) << dump();
    const std::string halfway = test::read_file(pdf);
    ASSERT_EQ(halfway.size(), old_bytes.size());
    ASSERT_EQ(halfway.substr(0, 5), "%PDF-");

    // The window closes; the write goes on once the program has ended (the
    // fault) or waits with its window gone.
    if (GetParam() == Close::button)
        ASSERT_TRUE(test::send_close(getenv("VEL_TEST_DISPLAY"), std::stoul(window)));
    else
        ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_TRUE(test::wait_for(kBound, [&] {
        const char state = test::process_state(child);
        return state == 'Z' || state == 0 || (state == 'S' && !window_shown());
    }));
    ASSERT_EQ(write(release_fd, "!", 1), 1);
    std::optional<int> status = wait_program_end();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

    const std::string now = test::read_file(pdf);
    EXPECT_EQ(now.substr(0, 5), "%PDF-");
    // No old tail after the new PDF's end.
    EXPECT_LT(now.size(), old_bytes.size());
    const size_t end_mark = now.rfind("%%EOF");
    EXPECT_TRUE(end_mark != std::string::npos && now.size() - end_mark <= 7) << now.size();
    EXPECT_TRUE(test::read_file(second) == now) << "the second name shows the same file";
    struct stat after {};
    ASSERT_EQ(stat(pdf.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
}

INSTANTIATE_TEST_SUITE_P(Closes, SaveClose, ::testing::Values(Close::button, Close::signal),
                         [](const ::testing::TestParamInfo<Close>& info) {
                             return info.param == Close::button ? "ByTheCloseButton" : "BySigterm";
                         });

}  // namespace
}  // namespace vel
