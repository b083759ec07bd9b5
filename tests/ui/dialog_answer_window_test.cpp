// The real program's file dialogs on the test display: a dialog's answer is
// taken when the dialog ends, though a process it left behind still holds
// its output; without any dialog program each file button says what is
// missing. Skips without the test display or xdotool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/program_env.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::wait_for;

// A log of three QSOs; opening it says «Letti 3 QSO.».
constexpr const char* kThreeQsos =
    "<ADIF_VER:5>3.1.4<EOH>\n"
    "<CALL:5>IK0AA<QSO_DATE:8>20240105<TIME_ON:4>1000<BAND:3>20m<MODE:3>SSB<EOR>\n"
    "<CALL:5>IK0AB<QSO_DATE:8>20240106<TIME_ON:4>1100<BAND:3>40m<MODE:2>CW<EOR>\n"
    "<CALL:5>IK0AC<QSO_DATE:8>20240107<TIME_ON:4>1200<BAND:3>20m<MODE:3>SSB<EOR>\n";
constexpr const char* kOpened = "Letti 3 QSO.";

class DialogAnswer : public test::ProgramRun {
protected:
    void SetUp() override {
        fs::create_directories(bin);
        test::write_file(log, kThreeQsos);
    }
    void TearDown() override {
        test::ProgramRun::TearDown();
        if (const std::optional<pid_t> pid = left_behind(); pid && holds_on(*pid)) kill(*pid, SIGKILL);
    }

    void click(const Box& b) const {
        run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy()),
                      "click", "1"});
    }
    // Clicks the usable button once it is there.
    void press(const std::string& label) {
        const std::optional<Box> button = wait_for_entry("button", label, true);
        ASSERT_TRUE(button) << label << "\n" << dump();
        click(*button);
    }
    bool shows(const std::string& text) const { return test::find_in_dump(dump(), "other", text).has_value(); }

    // The process the stand-in left behind, once it has said so.
    std::optional<pid_t> left_behind() const {
        const fs::path file = bin / "left";
        if (!fs::exists(file)) return std::nullopt;
        return pid_t(std::stol(test::read_file(file)));
    }
    // Whether that process still waits (neither gone nor a zombie).
    static bool holds_on(pid_t pid) {
        return test::read_file("/proc/" + std::to_string(pid) + "/cmdline") ==
               std::string("sleep") + '\0' + "3602" + '\0';
    }

    fs::path bin = dir.path() / "bin";
    fs::path log = dir.path() / "registro.adi";
    std::string window;
};

// The stand-in prints the chosen log and ends, leaving a child that holds
// its output for an hour: the log opens well before that child ends, and
// the child goes with the dialog it was left by.
TEST_F(DialogAnswer, TheLogOpensWhenTheDialogEndsThoughAChildHoldsItsOutput) {
    test::write_file(bin / "zenity", "#!/bin/sh\n"
                                     "dir=$(dirname \"$0\")\n"
                                     "echo '" + log.string() + "'\n"
                                     "sleep 3602 &\n"
                                     "echo $! > \"$dir/left.part\" && mv \"$dir/left.part\" \"$dir/left\"\n");
    ASSERT_EQ(chmod((bin / "zenity").c_str(), 0755), 0);
    const char* path = getenv("PATH");
    start({}, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_settled()) << dump();
    window = test::program_window();
    ASSERT_FALSE(window.empty());

    press("Apri ADIF");
    ASSERT_TRUE(wait_for(kBound, [&] { return left_behind().has_value(); })) << "the dialog never ran";
    const pid_t left = *left_behind();
    // The child holds the output for an hour; the wait is far shorter.
    EXPECT_TRUE(wait_for(kBound, [&] { return shows(kOpened); })) << dump();
    EXPECT_TRUE(wait_for(kBound, [&] { return !holds_on(left); })) << "the child left behind still runs";
}

// Neither zenity nor kdialog on the program's PATH: «Apri ADIF»,
// «Aggiungi…», «Salva PDF» and «Excel» each say so, and the next one works
// as well.
TEST_F(DialogAnswer, WithoutADialogProgramEachFileButtonSaysSo) {
    const std::string message =
        "Non riesco a mostrare la finestra per scegliere il file: serve il programma zenity (o kdialog), "
        "che non \xC3\xA8 installato o non parte.";
    start({log.string()}, {{"PATH", bin.string()}});
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_settled()) << dump();
    window = test::program_window();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(wait_for(kBound, [&] { return shows(kOpened); })) << dump();

    for (const char* label : {"Apri ADIF", "Aggiungi\xE2\x80\xA6", "Salva PDF", "Excel"}) {
        SCOPED_TRACE(label);
        press(label);
        ASSERT_TRUE(wait_for(kBound, [&] { return shows(message); })) << dump();
        // Closed, so that the next button's message is a new one.
        const std::optional<Box> close = wait_for_entry("button", "Chiudi");
        ASSERT_TRUE(close) << dump();
        click(*close);
        ASSERT_TRUE(wait_for(kBound, [&] { return !shows(message); })) << dump();
    }
}

// zenity is a wrapper whose real program is missing (its shell ends with
// 127) or cannot be executed (126): that is no zenity at all. Without
// kdialog «Apri ADIF» and «Salva PDF» say what is missing; with kdialog
// the log it gives opens.
TEST_F(DialogAnswer, AZenityWrapperThatCannotRunItsProgramIsNoZenity) {
    const std::string message =
        "Non riesco a mostrare la finestra per scegliere il file: serve il programma zenity (o kdialog), "
        "che non \xC3\xA8 installato o non parte.";
    // The program's PATH holds only `bin`: the scripts name their tools in full.
    test::write_file(bin / "zenity", "#!/bin/sh\n"
                                     "dir=$(/usr/bin/dirname \"$0\")\n"
                                     ": > \"$dir/zenity.ran\"\n"
                                     "exec \"$dir/$(/bin/cat \"$dir/real\")\" \"$@\"\n");
    test::write_file(bin / "not-executable", "#!/bin/sh\necho '" + log.string() + "'\n");
    ASSERT_EQ(chmod((bin / "zenity").c_str(), 0755), 0);
    ASSERT_EQ(chmod((bin / "not-executable").c_str(), 0644), 0);
    const std::string kdialog = "#!/bin/sh\n"
                                "dir=$(/usr/bin/dirname \"$0\")\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/kdialog.argv\"\n"
                                "echo '" + log.string() + "'\n";
    start({}, {{"PATH", bin.string()}});
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_settled()) << dump();
    window = test::program_window();
    ASSERT_FALSE(window.empty());

    struct Case {
        const char* real;  // what the wrapper runs
        bool with_kdialog;
        const char* button;
    } cases[] = {
        {"missing", false, "Apri ADIF"},
        {"not-executable", false, "Salva PDF"},
        {"missing", true, "Apri ADIF"},
        {"not-executable", true, "Apri ADIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.real) + (c.with_kdialog ? ", with kdialog" : ", without kdialog"));
        test::write_file(bin / "real", c.real);
        fs::remove(bin / "zenity.ran");
        fs::remove(bin / "kdialog.argv");
        if (c.with_kdialog) {
            test::write_file(bin / "kdialog", kdialog);
            ASSERT_EQ(chmod((bin / "kdialog").c_str(), 0755), 0);
        } else {
            fs::remove(bin / "kdialog");
        }
        press(c.button);
        const std::string shown = c.with_kdialog ? kOpened : message;
        ASSERT_TRUE(wait_for(kBound, [&] { return shows(shown); })) << dump();
        EXPECT_TRUE(fs::exists(bin / "zenity.ran")) << "zenity was not tried first";
        if (c.with_kdialog) {
            EXPECT_EQ(test::read_file(bin / "kdialog.argv")
                          .rfind("--title\nApri un log ADIF\n--getopenfilename\n--multiple\n", 0),
                      0u);
        }
        // Closed (unless it has gone by itself), so that the next answer is a new one.
        if (const std::optional<Box> close = test::find_in_dump(dump(), "button", "Chiudi")) click(*close);
        ASSERT_TRUE(wait_for(kBound, [&] { return !shows(shown); })) << dump();
    }
}

}  // namespace
}  // namespace vel
