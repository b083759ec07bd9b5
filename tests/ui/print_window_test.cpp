// The real program on the private virtual display that scripts/test.sh
// starts: the preview of the sample log as drawn, and printing from the
// print dialog to the raw queue of the private print server.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/child_process.h"
#include "support/png.h"
#include "settings/saved.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/kept_jobs.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(VEL_BINARY_DIR) / "velmorandist";

bool have_display() { return std::getenv("VEL_TEST_DISPLAY") && fs::exists(kProgram); }

// A settings folder holding scelte.json with these choices.
void write_saved(const fs::path& appdata, const Saved& saved) {
    fs::create_directories(appdata / "Velmorandist");
    std::string out, error;
    ASSERT_TRUE(serialize_saved(saved, out, error)) << error;
    test::write_file(appdata / "Velmorandist" / std::string(saved_file_name), out);
}

}  // namespace

TEST(PrintWindow, PreviewOfTheSampleLogShowsWhiteSheetsWithText) {
    if (!have_display()) GTEST_SKIP() << "no virtual display (scripts/test.sh starts one for these tests)";
    test::TempDir dir;
    const fs::path shot = dir.path() / "s.png";
    const std::string appdata = "APPDATA=" + (dir.path() / "appdata").string();
    const std::string display = std::string("DISPLAY=") + std::getenv("VEL_TEST_DISPLAY");
    ChildOutput run = run_and_read({"env", appdata, display, "LIBGL_ALWAYS_SOFTWARE=1", kProgram.string(),
                                    "--screenshot", shot.string()});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exit_status, 0);
    std::optional<RgbaImage> px = test::read_png_image(shot);
    ASSERT_TRUE(px);
    ASSERT_GE(px->width, 1000u);
    auto at = [&](uint32_t x, uint32_t y) { return &px->pixels[(size_t(y) * px->width + x) * 4]; };
    // Central area from x = 372, below the bar and the banner.
    auto is = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t* p = at(x, y);
        return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
    };
    EXPECT_TRUE(is(380, 400, 0xBE, 0xC8, 0xC3));  // the grey between the area's edge and the sheet
    // A white sheet across the middle, with dark text pixels in its first rows.
    size_t white = 0, dark = 0;
    for (uint32_t y = 250; y < 400; ++y)
        for (uint32_t x = 420; x < px->width - 60; ++x) {
            const uint8_t* p = at(x, y);
            if (p[0] > 250 && p[1] > 250 && p[2] > 250) ++white;
            if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++dark;
        }
    EXPECT_GT(white, 50000u);
    EXPECT_GT(dark, 500u);
}

TEST(PrintWindow, CtrlPThenStampaPrintsOnTheRawQueue) {
    if (!have_display() || !std::getenv("CUPS_SERVER") || !std::getenv("VEL_CUPS_JOBS"))
        GTEST_SKIP() << "no virtual display or print server (scripts/test.sh starts them)";
    test::TempDir dir;
    const fs::path appdata = dir.path() / "appdata";
    Saved saved;
    saved.printer = "vel-raw";
    saved.settings.title = "Finestra " + std::to_string(getpid());
    write_saved(appdata, saved);
    const fs::path dump = dir.path() / "widgets.json";

    std::optional<pid_t> pid = start_child({"env", "APPDATA=" + appdata.string(), "VEL_WIDGET_DUMP=" + dump.string(),
                                            std::string("DISPLAY=") + std::getenv("VEL_TEST_DISPLAY"),
                                            "LIBGL_ALWAYS_SOFTWARE=1", kProgram.string()});
    setenv("DISPLAY", std::getenv("VEL_TEST_DISPLAY"), 1);  // for xdotool
    ASSERT_TRUE(pid);

    // The widget where the program last drew it, once it is there and usable,
    // waited for as long as `limit`: the program runs with a software GL on
    // a machine that may be loaded, and a wait ends as soon as it holds.
    auto find = [&](const std::string& label, float& x, float& y, std::chrono::seconds limit) {
        return test::wait_for(limit, [&] {
            std::istringstream lines(test::read_file(dump));
            for (std::string line; std::getline(lines, line);) {
                if (line.find("\"label\":\"" + label + "\",") == std::string::npos) continue;
                if (line.find("\"kind\":\"button\"") == std::string::npos) continue;
                if (line.find("\"enabled\":true") == std::string::npos) continue;
                const float x0 = test::number_after(line, "x0"), y0 = test::number_after(line, "y0");
                const float x1 = test::number_after(line, "x1"), y1 = test::number_after(line, "y1");
                if (x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0) {
                    x = (x0 + x1) / 2;
                    y = (y0 + y1) / 2;
                    return true;
                }
            }
            return false;
        });
    };
    float x = 0, y = 0;
    // The window is up and shows its first layout: until then Ctrl+P waits
    // behind the layout's progress and does nothing.
    ASSERT_TRUE(find("Apri ADIF", x, y, std::chrono::seconds(90)));
    ASSERT_TRUE(test::wait_for(std::chrono::seconds(90), [&] {
        return test::find_in_dump(test::read_file(dump), "arrow", "Foglio successivo").has_value();
    }));
    ChildOutput win = run_and_read({"xdotool", "search", "--sync", "--pid", std::to_string(*pid)});
    const std::string id = win.out.substr(0, win.out.find('\n'));
    // Ctrl+P until the dialog shows its printers.
    bool found = false;
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
        run_and_read({"xdotool", "windowfocus", id});
        run_and_read({"xdotool", "mousemove", "--window", id, "600", "400"});
        // Held for a while: the toolkit sees keys only as held during a frame.
        run_and_read({"xdotool", "keydown", "ctrl+p"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run_and_read({"xdotool", "keyup", "ctrl+p"});
        // Listing the printers asks the print server.
        found = find("Stampa", x, y, std::chrono::seconds(30));
    }
    // The dialog grows and centres itself again over a frame or two once the
    // printers are listed: "Stampa" is clicked once a frame shows the
    // dialog at the size of its rows, holding the button. The pointer stirs
    // meanwhile, so that frames come. The program takes a click where the
    // pointer was when it came, also when it moved there just before.
    std::optional<test::Box> go;
    int stir = 0;
    if (found) {
        found = test::wait_for(std::chrono::seconds(30), [&] {
            const std::string widgets = test::read_file(dump);
            go = test::find_in_dump(widgets, "button", "Stampa");
            const std::optional<test::Box> dialog = test::find_in_dump(widgets, "dialog", "stampa");
            if (go && go->enabled && dialog && go->x0 >= dialog->x0 && go->y0 >= dialog->y0 &&
                go->x1 <= dialog->x1 && go->y1 <= dialog->y1)
                return true;
            if (++stir % 10 == 0)
                run_and_read({"xdotool", "mousemove", "--window", id, std::to_string(300 + stir % 20), "700"});
            return false;
        });
    }
    if (found)
        run_and_read({"xdotool", "mousemove", "--window", id, std::to_string(go->cx()), std::to_string(go->cy()),
                      "click", "1"});
    // The job reaches the queue with the document's title.
    std::optional<test::KeptJob> job;
    if (found) job = test::wait_for_kept_job("title=" + saved.settings.title + " ", std::chrono::seconds(90));
    kill(*pid, SIGTERM);
    wait_child(*pid);
    ASSERT_TRUE(found) << "the print dialog's Stampa never became usable";
    ASSERT_TRUE(job) << "no job arrived";
    EXPECT_EQ(job->options.find("PageSize="), std::string::npos) << job->options;  // the raw queue, not the PPD one
}

}  // namespace vel
