// The real program's print dialog on a print server that runs but has no
// printer yet, and with no print server at all: the first has no printer
// to offer, the second does not answer, and the dialog says which. Skips
// without the test display, xdotool or the print server's programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/print_dialog.h"
#include "support/private_cups.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using test::Box;
using test::wait_for;

class PrintServiceWindow : public test::ProgramRun {
protected:
    // Opens the print dialog of the program started on `server`, and tells
    // whether it says `text` once it has asked for the printers. The dialog
    // opens once the sample log is laid out: a click that did nothing is
    // made again.
    bool dialog_says(const std::string& server, std::string_view text) {
        start({}, {{"CUPS_SERVER", server}});
        if (IsSkipped() || !wait_settled()) return false;
        window = test::program_window();
        return wait_for(kBound, [&] {
            if (test::find_in_dump(dump(), "other", std::string(text))) return true;
            if (std::optional<Box> print = test::find_in_dump(dump(), "button", "   Stampa\xE2\x80\xA6   ");
                print && print->enabled)
                run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(print->cx()),
                              std::to_string(print->cy()), "click", "1"});
            return wait_for(2s, [&] { return test::find_in_dump(dump(), "other", std::string(text)).has_value(); });
        });
    }

    std::string window;
};

TEST_F(PrintServiceWindow, AServerWithNoPrinterIsSaidToHaveNone) {
    if (!std::getenv("CUPS_SERVER")) GTEST_SKIP() << "no private print server (scripts/test.sh starts it)";
    test::PrivateCups server({}, test::PrivateCups::Queues::None);
    ASSERT_TRUE(server.started()) << server.log();
    const bool says = dialog_says(server.server(), kNoPrinterText);
    if (IsSkipped()) return;
    EXPECT_TRUE(says) << dump();
    EXPECT_FALSE(test::find_in_dump(dump(), "other", std::string(kNoPrintServiceText))) << dump();
    EXPECT_TRUE(test::find_in_dump(dump(), "button", "Chiudi")) << dump();
}

TEST_F(PrintServiceWindow, NoServerAtAllDoesNotAnswer) {
    const bool says = dialog_says((dir.path() / "nessuno.sock").string(), kNoPrintServiceText);
    if (IsSkipped()) return;
    EXPECT_TRUE(says) << dump();
    EXPECT_FALSE(test::find_in_dump(dump(), "other", std::string(kNoPrinterText))) << dump();
}

}  // namespace
}  // namespace vel
