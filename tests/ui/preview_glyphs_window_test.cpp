// The preview draws every character the PDF page has, however thin: the
// real program on the test display, with a small serif text whose dashes
// are less than a pixel tall on screen, against the PDF it saves of the
// same sheet. A dash drawn between two rows of pixels used to vanish.
// Skips without the test display, xdotool or poppler's tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "settings/saved.h"
#include "settings/settings_file.h"
#include "support/fake_zenity.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/sheet_compare.h"
#include "support/widget_dump.h"
#include "support/x_capture.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::wait_for;

constexpr int kQsos = 60;
constexpr const char* kDash = "\xE2\x80\x93";

// Every QSO's name holds a dash between two words, so the rows put it at
// every fraction of a pixel down the screen.
std::string dashed_log() {
    std::string out = "<ADIF_VER:5>3.1.4<EOH>\n";
    auto field = [&](const std::string& name, const std::string& value) {
        out += "<" + name + ":" + std::to_string(value.size()) + ">" + value;
    };
    for (int i = 0; i < kQsos; ++i) {
        char date[9], time[5];
        std::snprintf(date, sizeof date, "202403%02d", i / 8 + 1);
        std::snprintf(time, sizeof time, "%02d%02d", i % 24, (i * 17) % 60);
        field("CALL", "IK" + std::to_string(i % 9 + 1) + std::string(3, char('A' + i % 26)));
        field("QSO_DATE", date);
        field("TIME_ON", time);
        field("BAND", "20m");
        field("MODE", "SSB");
        field("NAME", std::string("Rossi ") + kDash + " Mario");
        out += "<EOR>\n";
    }
    return out;
}

// The ink of a box: how far its pixels are from the box's ground, summed.
double ink(const RgbaImage& im, int ox, int oy, const test::PixelBox& box) {
    const std::vector<double> columns = test::column_ink(im, ox, oy, box);
    return std::accumulate(columns.begin(), columns.end(), 0.0);
}

class PreviewGlyphs : public test::ProgramRun {
protected:
    void SetUp() override {
        for (const char* tool : {"pdftoppm", "pdftotext"})
            if (!run_and_read({tool, "-v"}).started) GTEST_SKIP() << tool << " is missing";
        for (const char* face : {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf"})
            if (!fs::exists(kLiberation / face)) GTEST_SKIP() << face << " is missing";
    }

    // Times New Roman at 7 pt: Liberation Serif under Windows' names in the
    // program's fonts folder.
    void write_settings() {
        const fs::path fonts = dir.path() / "win" / "Fonts";
        fs::create_directories(fonts);
        fs::copy_file(kLiberation / "LiberationSerif-Regular.ttf", fonts / "times.ttf");
        fs::copy_file(kLiberation / "LiberationSerif-Bold.ttf", fonts / "timesbd.ttf");
        Saved saved;
        saved.settings.font = "Times New Roman";
        saved.settings.size = 7.0f;
        std::string bytes, error;
        ASSERT_TRUE(serialize_saved(saved, bytes, error)) << error;
        fs::create_directories(saved_path().parent_path());
        test::write_file(saved_path(), bytes);
    }

    inline static const fs::path kLiberation = "/usr/share/fonts/truetype/liberation";
};

TEST_F(PreviewGlyphs, EveryDashOfThePdfPageShowsOnItsSheet) {
    write_settings();
    const fs::path log = dir.path() / "trattini.adi", pdf = dir.path() / "trattini.pdf";
    test::write_file(log, dashed_log());
    test::FakeZenity zenity;
    zenity.answer(pdf.string() + "\n");
    start({log.string()});
    if (IsSkipped()) return;
    const std::string display = getenv("VEL_TEST_DISPLAY");
    ASSERT_TRUE(wait_settled()) << dump();
    const std::string window = test::program_window();
    ASSERT_FALSE(window.empty());

    // The PDF of the sheet on screen, saved by the window itself.
    const std::optional<test::Box> save = wait_for_entry("button", "Salva PDF", true);
    ASSERT_TRUE(save) << dump();
    run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(save->cx()), std::to_string(save->cy()),
                  "click", "1"});
    ASSERT_TRUE(wait_for(kBound, [&] { return test::read_file(pdf).find("%%EOF") != std::string::npos; }));
    std::vector<test::PdfWord> words = test::pdf_words(pdf, 1);
    ASSERT_FALSE(words.empty());

    // Two captures in a row that agree: the frames after the save's toast
    // are done. The toasts lie over the lower part of the sheet.
    std::optional<RgbaImage> screen;
    ASSERT_TRUE(wait_for(kBound, [&] {
        std::optional<RgbaImage> a = test::capture_window(display, std::stoul(window, nullptr, 0));
        run_and_read({"xdotool", "mousemove_relative", "--", "1", "0"});
        std::optional<RgbaImage> b = test::capture_window(display, std::stoul(window, nullptr, 0));
        if (!a || !b || a->pixels != b->pixels) return false;
        screen = std::move(b);
        return true;
    }));
    std::vector<test::ScreenRect> sheets = test::find_sheets(*screen, 380, 120);
    ASSERT_EQ(sheets.size(), 1u);
    const test::ScreenRect& sheet = sheets[0];
    int y_end = sheet.y + sheet.h;
    for (const char* toast : {"Chiudi", "Apri"})
        if (std::optional<test::Box> b = test::find_in_dump(dump(), "button", toast))
            y_end = std::min(y_end, int(b->y0) - 30);
    const float page_width = 595.276f;
    std::optional<RgbaImage> page =
        test::render_pdf_page(pdf, 1, sheet.w, int(std::lround(sheet.w * 841.89 / page_width)), dir.path());
    ASSERT_TRUE(page);

    size_t dashes = 0;
    std::string faint;
    for (const auto& [word, box] : test::words_in_view(*screen, sheet, y_end, *page, words, sheet.w / page_width)) {
        if (word.text != kDash) continue;
        ++dashes;
        const double printed = ink(*page, 0, 0, box), drawn = ink(*screen, sheet.x, sheet.y, box);
        if (drawn < 0.4 * printed)
            faint += " (" + std::to_string(box.x0) + ", " + std::to_string(box.y0) + "): " +
                     std::to_string(int(drawn)) + " of " + std::to_string(int(printed)) + ";";
    }
    // The rows of names in view, at least.
    EXPECT_GE(dashes, 15u);
    EXPECT_TRUE(faint.empty()) << dashes << " dashes; missing or faint on screen at" << faint;
}

}  // namespace
}  // namespace vel
