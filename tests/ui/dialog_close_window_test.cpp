// The real program with one of its dialogs open (a stand-in zenity first in
// PATH, which notes its process id and waits): closing the window, by
// SIGTERM or by its close button, ends the dialog too, also one that
// ignores SIGTERM or one that a wrapper script runs as its child, and the
// close still saves the choices and ends with status 0. Skips without the test display or xdotool; the printer's
// options without the private print server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "settings/saved.h"
#include "settings/settings_file.h"
#include "support/fake_zenity.h"
#include "support/files.h"
#include "support/program_env.h"
#include "support/program_run.h"
#include "support/widget_dump.h"
#include "support/window_close.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Box;
using test::wait_for;

enum class Dialog { Open, Save, PrinterOptions };
enum class Close { Signal, Button };

struct DialogCase {
    const char* name;
    Dialog dialog;
    Close close;
    bool ignores_term;  // the dialog program ignores SIGTERM
    bool wrapped;       // `zenity` is a script that runs the dialog as its child
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The stand-in: notes its arguments and its process id, then waits as a
// dialog waits for its user, as `sleep` with an argument of its own.
constexpr const char* kWaitArgument = "3601";
const std::string kFakeDialog = std::string(
                                    "#!/bin/sh\n"
                                    "dir=$(dirname \"$0\")\n"
                                    "[ -f \"$dir/ignore-term\" ] && trap '' TERM\n"
                                    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/argv\"\n"
                                    "echo $$ > \"$dir/pid.part\" && mv \"$dir/pid.part\" \"$dir/pid\"\n"
                                    "exec sleep ") +
                                kWaitArgument + "\n";

// A wrapper as shims and sandbox launchers are: it runs the dialog and
// waits for it, and ends on SIGTERM itself.
constexpr const char* kWrapper = "#!/bin/sh\n\"$(dirname \"$0\")/dialog\" \"$@\"\n";

// Whether the stand-in with this process id still waits (neither gone nor
// a zombie: a zombie has no command line).
bool dialog_waits(pid_t pid) {
    return test::read_file("/proc/" + std::to_string(pid) + "/cmdline") ==
           std::string("sleep") + '\0' + kWaitArgument + '\0';
}

class DialogClose : public test::ProgramRun, public ::testing::WithParamInterface<DialogCase> {
protected:
    void TearDown() override {
        test::ProgramRun::TearDown();
        // A dialog the program left behind goes with the test.
        const fs::path file = zenity.folder() / "pid";
        if (dialog <= 0 && fs::exists(file)) dialog = pid_t(std::stol(test::read_file(file)));
        if (dialog > 0 && dialog_waits(dialog)) kill(dialog, SIGKILL);
    }

    void click(const Box& b) const {
        run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy()),
                      "click", "1"});
    }

    // The stand-in's process id, once it runs.
    std::optional<pid_t> dialog_pid(std::chrono::milliseconds limit) const {
        const fs::path file = zenity.folder() / "pid";
        if (!wait_for(limit, [&] { return fs::exists(file); })) return std::nullopt;
        return pid_t(std::stol(test::read_file(file)));
    }

    test::FakeZenity zenity;
    std::string window;
    pid_t dialog = -1;
};

TEST_P(DialogClose, EndsTheDialogWithTheWindow) {
    const DialogCase& c = GetParam();
    const bool printing = c.dialog == Dialog::PrinterOptions;
    if (printing && (!std::getenv("CUPS_SERVER") || !std::getenv("VEL_CUPS_JOBS")))
        GTEST_SKIP() << "no private print server (scripts/test.sh starts it)";
    const fs::path dialog_program = zenity.folder() / (c.wrapped ? "dialog" : "zenity");
    test::write_file(dialog_program, kFakeDialog);
    ASSERT_EQ(chmod(dialog_program.c_str(), 0755), 0);
    if (c.wrapped) {
        test::write_file(zenity.folder() / "zenity", kWrapper);
        ASSERT_EQ(chmod((zenity.folder() / "zenity").c_str(), 0755), 0);
    }
    if (c.ignores_term) test::write_file(zenity.folder() / "ignore-term", "");
    if (printing) {
        // The queue whose driver reports options to choose.
        Saved saved = saved_default();
        saved.printer = "vel-ppd";
        std::string text, error;
        ASSERT_TRUE(serialize_saved(saved, text, error)) << error;
        fs::create_directories(saved_path().parent_path());
        test::write_file(saved_path(), text);
    }
    start();
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_settled()) << dump();
    window = test::program_window();
    ASSERT_FALSE(window.empty());

    // The sheet's tab, where one click makes a choice that is saved.
    std::optional<Box> tab = wait_for_entry("segment", "Foglio");
    ASSERT_TRUE(tab) << dump();
    click(*tab);
    std::optional<Box> landscape = wait_for_entry("segment", "Orizzontale");
    ASSERT_TRUE(landscape) << dump();

    std::string kind_of_dialog;
    if (printing) {
        // The print dialog covers the panel: the choice is made first.
        click(*landscape);
        std::optional<Box> print = wait_for_entry("button", "   Stampa\xE2\x80\xA6   ", true);
        ASSERT_TRUE(print) << dump();
        click(*print);
        // The dialog centres itself again once the printers are listed: a
        // click that missed the button is made again where it is now.
        ASSERT_TRUE(wait_for(kBound, [&] {
            std::optional<Box> options = wait_for_entry("button", "Opzioni della stampante\xE2\x80\xA6", true);
            if (options) click(*options);
            return dialog_pid(5s).has_value();
        })) << dump();
        kind_of_dialog = "--forms";
    } else {
        std::optional<Box> opener =
            wait_for_entry("button", c.dialog == Dialog::Save ? "Salva PDF" : "Apri ADIF", true);
        ASSERT_TRUE(opener) << dump();
        click(*opener);
        kind_of_dialog = c.dialog == Dialog::Save ? "--save" : "--multiple";
    }
    std::optional<pid_t> pid = dialog_pid(kBound);
    ASSERT_TRUE(pid);
    dialog = *pid;
    // Its id is noted just before it becomes `sleep`.
    ASSERT_TRUE(wait_for(kBound, [&] { return dialog_waits(dialog); }));
    const std::vector<std::string> args = zenity.arguments();
    EXPECT_NE(std::find(args.begin(), args.end(), kind_of_dialog), args.end());

    // The choice (with the dialog open, where the panel is free) and the
    // close reach the program between two of its frames.
    stop_program();
    if (!printing) click(*landscape);
    if (c.close == Close::Signal)
        ASSERT_EQ(kill(child, SIGTERM), 0);
    else
        ASSERT_TRUE(test::send_close(std::getenv("VEL_TEST_DISPLAY"), std::stoul(window)));
    resume_program();
    EXPECT_EQ(test::describe_status(wait_program_end()), "exit status 0");
    EXPECT_TRUE(wait_for(10s, [&] { return !dialog_waits(dialog); })) << "the dialog still runs";
    EXPECT_NE(saved().find("\"landscape\": true"), std::string::npos) << saved();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogClose,
                         ::testing::Values(DialogCase{"SaveBySigterm", Dialog::Save, Close::Signal, false, false},
                                           DialogCase{"OpenByTheCloseButtonIgnoringSigterm", Dialog::Open,
                                                      Close::Button, true, false},
                                           DialogCase{"PrinterOptionsBySigtermIgnoringSigterm",
                                                      Dialog::PrinterOptions, Close::Signal, true, false},
                                           DialogCase{"PrinterOptionsByTheCloseButton", Dialog::PrinterOptions,
                                                      Close::Button, false, false},
                                           DialogCase{"OpenInAWrapperBySigterm", Dialog::Open, Close::Signal,
                                                      false, true},
                                           DialogCase{"SaveInAWrapperByTheCloseButtonIgnoringSigterm",
                                                      Dialog::Save, Close::Button, true, true},
                                           DialogCase{"PrinterOptionsInAWrapperBySigtermIgnoringSigterm",
                                                      Dialog::PrinterOptions, Close::Signal, true, true}),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
