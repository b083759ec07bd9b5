// The preview against the PDF of the same Document, in the real program on
// the virtual display: each sheet the window shows, at fit width and at
// whole-sheet zoom, carries the words of the PDF page with that number in
// the places the page has them, and not those of the pages around it.
// Skips without the test display, xdotool or poppler's tools.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/program_env.h"
#include "support/sheet_compare.h"
#include "support/widget_dump.h"
#include "support/x_capture.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::find_in_dump;
using test::ScreenRect;
using test::wait_for;

constexpr float kA4Width = 595.276f;

// A log whose pages differ from each other: every QSO its own call, name,
// time and report.
std::string varied_log(int n) {
    const char* prefixes[] = {"IK", "DL", "EA", "OH", "JA", "VK", "SP", "OK", "LA", "F"};
    const char* names[] = {"Mario", "Hans", "Pilar", "Jukka", "Taro", "Bruce", "Ewa", "Jan", "Ole", "Luc"};
    const char* bands[] = {"20m", "40m", "15m", "10m"};
    const char* modes[] = {"SSB", "CW", "FT8"};
    std::string out = "Registro di prova\n<ADIF_VER:5>3.1.4<EOH>\n";
    auto field = [&](const std::string& name, const std::string& value) {
        out += "<" + name + ":" + std::to_string(value.size()) + ">" + value;
    };
    for (int i = 0; i < n; ++i) {
        std::string call = std::string(prefixes[i % 10]) + std::to_string(i % 9 + 1) +
                           char('A' + i % 26) + char('A' + (i / 26) % 26) + char('A' + (i * 7) % 26);
        char date[9], time[5], rst[4];
        std::snprintf(date, sizeof date, "202403%02d", i / 12 % 28 + 1);
        std::snprintf(time, sizeof time, "%02d%02d", i % 24, (i * 17) % 60);
        std::snprintf(rst, sizeof rst, "5%d9", i % 9 + 1);
        field("CALL", call);
        field("QSO_DATE", date);
        field("TIME_ON", time);
        field("BAND", bands[i % 4]);
        field("MODE", modes[i % 3]);
        field("NAME", names[(i * 3) % 10]);
        field("RST_RCVD", rst);
        field("RST_SENT", "599");
        out += "<EOR>\n";
    }
    return out;
}

class PreviewAgainstPdf : public ::testing::Test {
protected:
    void SetUp() override {
        const char* d = getenv("VEL_TEST_DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
        display = d;
        for (const char* tool : {"xdotool", "pdftoppm", "pdftotext", "pdfinfo"})
            if (!run_and_read({tool, "-v"}).started) GTEST_SKIP() << tool << " is missing";
        env.emplace(display, dir.path());
        test::write_file(log_path(), varied_log(150));
        // The PDF of the same log with the same (default) settings.
        ChildOutput out = run_and_read({program(), "--pdf", pdf_path().string(), log_path().string()});
        ASSERT_EQ(out.exit_status, 0);
        ChildOutput info = run_and_read({"pdfinfo", pdf_path().string()});
        size_t at = info.out.find("Pages:");
        pages = at == std::string::npos ? 0 : std::atoi(info.out.c_str() + at + 6);
        ASSERT_GE(pages, 4);
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGTERM);
            wait_child(child);
        }
    }

    static std::string program() { return std::string(VEL_BINARY_DIR) + "/velmorandist"; }
    fs::path log_path() const { return dir.path() / "prova.adi"; }
    fs::path pdf_path() const { return dir.path() / "prova.pdf"; }
    fs::path dump_path() const { return dir.path() / "widgets.json"; }
    std::string dump() const { return test::read_file(dump_path()); }

    std::optional<RgbaImage> page_raster(int page, const ScreenRect& sheet) {
        return test::render_pdf_page(pdf_path(), page, sheet.w, int(std::lround(sheet.w * 841.89 / kA4Width)),
                                     dir.path());
    }

    // Asserts that the sheet is page `page` of the PDF: its words are there
    // in their places, and where a neighbouring page differs from it, the
    // sheet follows its own page.
    void expect_sheet_is_page(const RgbaImage& screen, const ScreenRect& sheet, int y_end, int page) {
        std::optional<RgbaImage> own = page_raster(page, sheet);
        ASSERT_TRUE(own);
        const std::vector<test::PdfWord> words = test::pdf_words(pdf_path(), page);
        test::WordMatch m = test::match_words(screen, sheet, y_end, *own, words, kA4Width);
        ASSERT_GE(m.compared, 20u) << "sheet " << page << ": too little of it in view";
        std::string missing;
        for (const std::string& w : m.unmatched) missing += " " + w;
        EXPECT_GE(m.share(), 0.95) << "page " << page << ", " << m.matched << " of " << m.compared
                                   << " words; unmatched:" << missing;
        for (int other : {page - 1, page + 1}) {
            if (other < 1 || other > pages) continue;
            std::optional<RgbaImage> raster = page_raster(other, sheet);
            ASSERT_TRUE(raster);
            test::PageContest c = test::contest_pages(screen, sheet, y_end, *own, *raster, words, kA4Width);
            EXPECT_GE(c.differing, 20u) << "pages " << page << " and " << other << " hardly differ";
            EXPECT_GE(c.share(), 0.9) << "sheet " << page << " follows page " << other << " in "
                                      << c.differing - c.own_wins << " of " << c.differing << " places";
        }
    }

    std::string display;
    test::TempDir dir;
    int pages = 0;
    pid_t child = -1;
    std::optional<test::ProgramEnvironment> env;
};

TEST_F(PreviewAgainstPdf, TheFitWidthScreenshotShowsTheFirstPage) {
    setenv("VEL_WIDGET_DUMP", dump_path().c_str(), 1);
    const fs::path png = dir.path() / "fit.png";
    ChildOutput shot = run_and_read({program(), "--screenshot", png.string(), log_path().string()});
    unsetenv("VEL_WIDGET_DUMP");
    ASSERT_EQ(shot.exit_status, 0);
    std::optional<RgbaImage> screen = test::read_png_image(png);
    ASSERT_TRUE(screen);
    // The preview area begins right of the side panel; its first sheet is
    // the full width of the area.
    std::vector<ScreenRect> sheets = test::find_sheets(*screen, 380, 120);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_GT(sheets[0].w, 800);
    // The toast of the opened log lies over the lower part of the sheet.
    int y_end = sheets[0].y + sheets[0].h;
    if (auto toast = find_in_dump(dump(), "button", "Chiudi")) y_end = std::min(y_end, int(toast->y0) - 30);
    expect_sheet_is_page(*screen, sheets[0], y_end, 1);
}

TEST_F(PreviewAgainstPdf, AtWholeSheetZoomEachSheetIsItsPage) {
    setenv("VEL_WIDGET_DUMP", dump_path().c_str(), 1);
    auto pid = start_child({program(), log_path().string()});
    unsetenv("VEL_WIDGET_DUMP");
    ASSERT_TRUE(pid.has_value());
    child = *pid;
    const std::string window = test::program_window();
    ASSERT_FALSE(window.empty());
    int tick = 0;
    // Waits for the entry; moves the pointer by a pixel now and then, so that
    // a window waiting for input draws another frame.
    auto entry = [&](const std::string& kind, const std::string& label, bool selected) {
        std::optional<test::Box> found;
        wait_for(15s, [&] {
            found = find_in_dump(dump(), kind, label);
            if (found && (!selected || found->selected)) return true;
            if (++tick % 10 == 0)
                run_and_read({"xdotool", "mousemove_relative", "--", tick % 20 ? "1" : "-1", "0"});
            return false;
        });
        return found && (!selected || found->selected) ? found : std::nullopt;
    };
    // One xdotool run moves and clicks, so the click comes after the move;
    // the window takes a click where the pointer was when it came.
    auto click = [&](const test::Box& b) {
        run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy()),
                      "click", "1"});
    };
    // The log is laid out once its toast shows; closing it clears the view.
    // A new toast is measured in a first frame away from its place: take
    // the place it keeps.
    std::optional<test::Box> toast;
    ASSERT_TRUE(wait_for(15s, [&] {
        std::optional<test::Box> before = entry("button", "Chiudi", false);
        std::this_thread::sleep_for(200ms);
        run_and_read({"xdotool", "mousemove_relative", "--", "1", "0"});
        std::this_thread::sleep_for(200ms);
        toast = entry("button", "Chiudi", false);
        return before && toast && before->x0 == toast->x0 && before->y0 == toast->y0;
    })) << dump();
    click(*toast);
    ASSERT_TRUE(wait_for(10s, [&] { return !find_in_dump(dump(), "button", "Chiudi"); })) << dump();
    auto whole = entry("button", "Foglio intero", false);
    ASSERT_TRUE(whole) << dump();
    click(*whole);
    ASSERT_TRUE(entry("button", "Foglio intero", true)) << dump();

    // Two captures in a row that agree: the frames after the click are done.
    auto settled = [&] {
        std::optional<RgbaImage> last;
        std::optional<RgbaImage> now;
        wait_for(10s, [&] {
            std::this_thread::sleep_for(150ms);
            now = test::capture_window(display, std::stoul(window));
            bool same = now && last && now->pixels == last->pixels;
            last = now;
            return same;
        });
        return now;
    };
    for (int page = 1; page <= 3; ++page) {
        std::optional<RgbaImage> screen = settled();
        ASSERT_TRUE(screen) << "no picture of the window";
        // The requested sheet is the first one wholly in view.
        std::vector<ScreenRect> sheets = test::find_sheets(*screen, 380, 200);
        ASSERT_FALSE(sheets.empty()) << "page " << page;
        const ScreenRect& s = sheets.front();
        EXPECT_LT(s.w, 700) << "not the whole-sheet zoom";
        expect_sheet_is_page(*screen, s, s.y + s.h, page);
        auto next = entry("arrow", "Foglio successivo", false);
        ASSERT_TRUE(next);
        click(*next);
    }
}

}  // namespace
}  // namespace vel
