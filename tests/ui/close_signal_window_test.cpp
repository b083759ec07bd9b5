// The real program on the test display, ended by a signal or started with
// UI font files that are not fonts. A signal asks the window to close as
// its close button does: a choice made the instant before it is saved, and
// the exit status is the close button's. A windowless run still ends at
// once, and so does a screenshot run. Font files that are not fonts are skipped: the window starts and
// draws. Skips without the test display or xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/png.h"
#include "support/program_env.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

extern char** environ;

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Box;
using test::find_in_dump;
using test::wait_for;

const std::string kProgram = std::string(VEL_BINARY_DIR) + "/velmorandist";

class SignalClose : public test::ProgramRun, public ::testing::WithParamInterface<int> {
protected:
    std::vector<std::string> click_at(const std::string& window, const Box& b) {
        return {"xdotool", "mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy()),
                "click", "1"};
    }
};

// The order is chosen, and the signal sent, while the program is stopped:
// both reach it between two of its frames, far sooner than the autosave's
// wait. The choice is in the settings file when the program has ended, as
// after the close button, with its exit status.
TEST_P(SignalClose, ClosesTheWindowWithTheSaveOfTheCloseButton) {
    const int sig = GetParam();
    start();
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_settled()) << dump();
    const std::string window = test::program_window();
    ASSERT_FALSE(window.empty());
    std::optional<Box> order = wait_for_entry("combo", "Ordine: Data, dal pi\xC3\xB9 vecchio");
    ASSERT_TRUE(order) << dump();
    run_and_read(click_at(window, *order));
    // A list is placed only in its second frame: its place is taken once
    // it is under the combo.
    std::optional<Box> band;
    ASSERT_TRUE(wait_for(kBound, [&] {
        band = find_in_dump(dump(), "combo_item", "Banda, poi data");
        return band && test::in_list_of(*order, *band);
    })) << dump();
    ASSERT_EQ(test::read_file(saved_path()).find("\"Band\""), std::string::npos);

    stop_program();
    run_and_read(click_at(window, *band));
    test::wait_input_delivered();  // the click is in the program's queue
    ASSERT_EQ(kill(child, sig), 0);
    resume_program();
    ASSERT_EQ(test::describe_status(wait_program_end()), "exit status 0");
    EXPECT_NE(test::read_file(saved_path()).find("\"Band\""), std::string::npos) << test::read_file(saved_path());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalClose, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A windowless export sent SIGTERM while it writes ends at once, by the
// signal, as it always has: it writes into a pipe that is not read.
TEST(WindowlessSignal, APdfExportEndsByTheSignal) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{kProgram, "--pdf", "/dev/stdout"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    ASSERT_EQ(rc, 0);
    // The PDF is larger than the pipe holds: once its first byte is there,
    // the export waits on the pipe.
    char first = 0;
    ASSERT_EQ(read(fds[0], &first, 1), 1);
    EXPECT_EQ(first, '%');
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::optional<int> status = test::wait_status(pid, 60s);
    close(fds[0]);
    EXPECT_EQ(test::describe_status(status), "ended by SIGTERM");
}

// A screenshot run has nothing to save and tells by its exit status whether
// it wrote the picture: a signal ends it at once, shown or not.
TEST(WindowlessSignal, AScreenshotRunEndsByTheSignal) {
    const char* display = getenv("VEL_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
    if (!run_and_read({"xdotool", "version"}).started) GTEST_SKIP() << "xdotool is missing";
    test::TempDir dir;
    test::ProgramEnvironment env(display, dir.path());
    const fs::path png = dir.path() / "s.png";
    std::optional<pid_t> pid = start_child({kProgram, "--screenshot", png.string()});
    ASSERT_TRUE(pid);
    // Once the window shows, the run is in the window's loop, well before
    // its 120th frame.
    EXPECT_FALSE(test::program_window().empty());
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    std::optional<int> status = test::wait_status(*pid, 60s);
    EXPECT_EQ(test::describe_status(status), "ended by SIGTERM");
    EXPECT_FALSE(fs::exists(png));
}

// ---- UI font files that are not fonts ------------------------------------------------

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = char(gen() & 0xFF);
    return out;
}

// Every file of the Windows fonts folder the program looks for: the UI
// faces and the document families with their fallback faces.
const char* const kFontFiles[] = {
    "segoeui.ttf", "seguisb.ttf", "segoeuib.ttf", "arial.ttf",    "arialbd.ttf",  "ARIALN.TTF",   "ARIALNB.TTF",
    "calibri.ttf", "calibrib.ttf", "verdana.ttf",  "verdanab.ttf", "times.ttf",    "timesbd.ttf",  "georgia.ttf",
    "georgiab.ttf", "consola.ttf", "consolab.ttf", "YuGothM.ttc",  "msgothic.ttc", "msyh.ttc",     "ARIALUNI.TTF",
};

struct Rgb8 {
    uint8_t r, g, b;
};

// The share of the rectangle's pixels that have the colour, and those darker
// than mid grey (text).
double share(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb8 c) {
    size_t n = 0, hit = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x, ++n) {
            const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            hit += p[0] == c.r && p[1] == c.g && p[2] == c.b;
        }
    return n ? double(hit) / double(n) : 0;
}
size_t dark_pixels(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            n += p[0] < 128 && p[1] < 128 && p[2] < 128;
        }
    return n;
}

// The UI faces alone, or every font file looked for, made of random bytes:
// the window starts and draws its panels with their texts (the screenshot
// run shows it), and does not abort.
TEST(UiFontFiles, ThatAreNotFontsAreSkippedAndTheWindowDraws) {
    const char* display = getenv("VEL_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
    const std::vector<std::string> ui_only{"segoeui.ttf"};
    const std::vector<std::string> all(std::begin(kFontFiles), std::end(kFontFiles));
    for (const std::vector<std::string>* files : {&ui_only, &all}) {
        SCOPED_TRACE(files->size() == 1 ? "segoeui.ttf" : "every font file");
        test::TempDir dir;
        test::ProgramEnvironment env(display, dir.path());
        unsigned seed = 1;
        for (const std::string& name : *files) {
            test::write_file(dir.path() / "win" / "Fonts" / name, random_bytes(200000 + seed * 977, seed));
            ++seed;
        }
        const fs::path png = dir.path() / "s.png";
        std::optional<pid_t> pid = start_child({kProgram, "--screenshot", png.string()});
        ASSERT_TRUE(pid);
        std::optional<int> status = test::wait_status(*pid, 180s);
        ASSERT_EQ(test::describe_status(status), "exit status 0");
        std::optional<RgbaImage> img = test::read_png_image(png);
        ASSERT_TRUE(img);
        ASSERT_EQ(img->width, 1360u);
        EXPECT_GT(share(*img, 0, 0, 1360, 60, Rgb8{0x15, 0x32, 0x29}), 0.7);
        EXPECT_GT(share(*img, 0, 100, 372, 800, Rgb8{0xF6, 0xF8, 0xF6}), 0.6);
        // The side panel's labels and the sheet's rows are written.
        EXPECT_GT(dark_pixels(*img, 0, 100, 372, 800), 500u);
        EXPECT_GT(dark_pixels(*img, 420, 100, 1300, 800), 2000u);
    }
}

}  // namespace
}  // namespace vel
