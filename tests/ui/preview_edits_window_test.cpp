// The column titles and borders on the preview's sheet, in the real program
// on the virtual display: a border pressed in the frame the pointer arrives
// in, a title click and a border drag while the layout after a column's
// move is still running, a title clicked in the frame that layout lands in,
// and a border pressed while the layout after a page change is still
// running. Where the titles are comes from the same layout
// made here, placed on the sheet the window shows; what a click did, from
// the widget dump and the settings file. Skips without the test display or
// xdotool.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/geometry.h"
#include "log/demo.h"
#include "log/filter.h"
#include "log/log.h"
#include "platform/child_process.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/held_program_run.h"
#include "support/sheet_compare.h"
#include "support/widget_dump.h"
#include "support/x_capture.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::find_in_dump;
using test::wait_for;

// A column as the settings file has it.
struct SavedColumn {
    std::string id;
    std::optional<float> width;  // mm
};

// The columns of the settings file, in their order (the list comes first
// and holds no other list).
std::vector<SavedColumn> saved_columns(const std::string& s) {
    std::vector<SavedColumn> out;
    const size_t list = s.find("\"columns\": [");
    if (list == std::string::npos) return out;
    const size_t end = s.find(']', list);
    for (size_t at = s.find("\"id\": \"", list); at < end; at = s.find("\"id\": \"", at)) {
        at += 7;
        SavedColumn c;
        c.id = s.substr(at, s.find('"', at) - at);
        size_t w = s.find("\"width\": ", at);
        if (w == std::string::npos || w > end) break;
        w += 9;
        float v = 0;
        if (std::from_chars(s.data() + w, s.data() + s.size(), v).ec == std::errc()) c.width = v;
        out.push_back(c);
    }
    return out;
}

std::string ids_of(const std::vector<SavedColumn>& columns) {
    std::string out;
    for (const SavedColumn& c : columns) out += c.id + (c.width ? "=" + std::to_string(*c.width) : "") + " ";
    return out;
}

// Where the window shows the title row of the first sheet of a Document:
// x of each column's left edge and of the last one's right edge, and the
// row's top and bottom.
struct TitleRow {
    std::vector<float> edges;
    float top = 0, bottom = 0;
    int middle() const { return static_cast<int>((top + bottom) / 2); }
    // The border after column i.
    int border(size_t i) const { return static_cast<int>(edges[i + 1] + 0.5f); }
    // The middle of column i's title.
    int title(size_t i) const { return static_cast<int>((edges[i] + edges[i + 1]) / 2); }
};

class PreviewEditsWindowRun : public test::HeldProgramRun {
protected:
    void start_on_columns(bool holding) { start_on("colonne", holding); }

    // The sample log's first sheet as the program lays it out with these
    // settings: the same log, period and fonts as at start.
    static std::shared_ptr<const Document> sample_document(const Settings& settings = settings_default()) {
        auto log = load_adif_log("Log di esempio", make_sample_log());
        EXPECT_TRUE(log.ok());
        QsoFilter all;
        all.period = PeriodKind::All;
        return layout_document(std::make_shared<const Log>(std::move(log).value()), settings, all,
                               load_font_set(settings.font));
    }

    // The first sheet's title row in the window, once two pictures of the
    // window agree and show that Document's sheet: the row is filled with
    // the heading colour from its top to its bottom, and white above. A
    // sheet of another page size or layout has its row elsewhere. With
    // `home`, Home is pressed before each picture: a new scale keeps the
    // middle of the view in place, which leaves the first sheet's top out.
    std::optional<TitleRow> title_row(const Document& doc, bool home = false) {
        std::optional<RgbaImage> last;
        std::optional<TitleRow> shown;
        wait_for(kBound, [&] {
            if (home) xdotool({"key", "--window", window, "Home"});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::optional<RgbaImage> now = test::capture_window(env_display(), std::stoul(window));
            const bool same = now && last && now->pixels == last->pixels;
            last = now;
            if (same) shown = row_in_picture(*now, doc);
            return shown.has_value();
        });
        return shown;
    }
    static std::optional<TitleRow> row_in_picture(const RgbaImage& picture, const Document& doc) {
        std::vector<test::ScreenRect> sheets;
        for (int y = 150; y < int(picture.height) && sheets.empty(); y += 10) {
            sheets = test::find_sheets(picture, 380, y);
            if (!sheets.empty() && sheets[0].w < 400) sheets.clear();
        }
        if (sheets.empty()) return std::nullopt;
        const test::ScreenRect& s = sheets[0];
        const float c = float(s.w) / doc.page_width;
        const Page& page = doc.pages[0];
        TitleRow row;
        row.top = float(s.y) + page.title_y * c;
        row.bottom = row.top + doc.title_row_height * c;
        float x = float(s.x) + page.left_x * c;
        row.edges.push_back(x);
        for (float w : doc.column_widths) row.edges.push_back(x += w * c);
        const Rgb fill = doc.settings.color;
        for (float dx : {4.0f, 40.0f, 120.0f}) {
            const int px = static_cast<int>(row.edges[0] + dx);
            if (!test::is_rgb(picture, px, static_cast<int>(row.top + 2), fill.r, fill.g, fill.b) ||
                !test::is_rgb(picture, px, static_cast<int>(row.bottom - 2), fill.r, fill.g, fill.b) ||
                !test::is_rgb(picture, px, static_cast<int>(row.top - 2), 255, 255, 255))
                return std::nullopt;
        }
        return row;
    }
    std::string env_display() const { return getenv("VEL_TEST_DISPLAY"); }
};

// A tap on a border (the pointer jumps there and presses in one frame, as a
// touch screen or a quick move and click does): the press fixes the widths
// as the sheet has them and moves no border.
TEST_F(PreviewEditsWindowRun, ABorderTappedAsThePointerArrivesKeepsItsPlace) {
    start_on_columns(false);
    if (IsSkipped() || HasFatalFailure()) return;
    std::shared_ptr<const Document> doc = sample_document();
    ASSERT_GE(doc->column_widths.size(), 3u);
    ASSERT_TRUE(doc->pages[0].has_title_row);
    // The pointer's last place in a frame is the side panel, where it clicks.
    select("button", "Colonna Data");
    std::optional<TitleRow> row = title_row(*doc);
    ASSERT_TRUE(row);
    stop_program();
    xdotool({"mousemove", "--window", window, std::to_string(row->border(0)), std::to_string(row->middle()),
             "mousedown", "1", "mouseup", "1"});
    resume_program();
    std::vector<SavedColumn> saved;
    ASSERT_TRUE(wait_for(kBound, [&] {
        saved = saved_columns(this->saved());
        return saved.size() >= 2 && saved[0].width && saved[1].width;
    })) << this->saved();
    ASSERT_EQ(saved[0].id, "DATE");
    ASSERT_EQ(saved[1].id, "TIME");
    EXPECT_NEAR(*saved[0].width, doc->column_widths[0] / kPointsPerMm, 0.05) << ids_of(saved);
    EXPECT_NEAR(*saved[1].width, doc->column_widths[1] / kPointsPerMm, 0.05) << ids_of(saved);
}

// "Sposta giù" on "Ora" starts a layout, held here: until it lands the sheet
// shows the old order. A click on the old "Ora" title and a drag on the old
// border after it do nothing (they would act on the column now in that
// place, and give it the old order's widths).
TEST_F(PreviewEditsWindowRun, TitlesAndBordersWaitForTheLayoutAfterAMove) {
    start_on_columns(true);
    if (IsSkipped() || HasFatalFailure()) return;
    std::shared_ptr<const Document> doc = sample_document();
    ASSERT_GE(doc->column_widths.size(), 3u);
    ASSERT_EQ(doc->settings.columns[1].id, "TIME");
    ASSERT_EQ(doc->settings.columns[2].id, "MODE");
    select("button", "Colonna Ora");
    std::optional<TitleRow> row = title_row(*doc);
    ASSERT_TRUE(row);

    move_down_with_layout_held("Ora", "Modo");
    if (HasFatalFailure()) return;

    // The old "Ora" title, then a trip to another tab and back: once back,
    // the click has been handled.
    click_at(row->title(1), row->middle());
    select("segment", "Foglio");
    select("segment", "Colonne");
    auto ora = find_in_dump(dump(), "button", "Colonna Ora");
    auto modo = find_in_dump(dump(), "button", "Colonna Modo");
    ASSERT_TRUE(ora && modo) << dump();
    EXPECT_TRUE(ora->selected) << dump();
    EXPECT_FALSE(modo->selected) << dump();

    // The old border after "Ora", dragged 30 px to the right.
    const int bx = row->border(1), by = row->middle();
    move(bx, by);
    xdotool({"mousedown", "1"});
    for (int i = 1; i <= 6; ++i) move(bx + 5 * i, by);
    xdotool({"mouseup", "1"});

    // The layout lands; a later change shows that the saved file has
    // everything before it.
    fs::remove(hold_path());
    select("segment", "Foglio");
    auto landscape = wait_widget("segment", "Orizzontale");
    ASSERT_TRUE(landscape) << dump();
    click(*landscape);
    ASSERT_TRUE(wait_for(kBound, [&] { return saved().find("\"landscape\": true") != std::string::npos; }))
        << saved();
    const std::vector<SavedColumn> columns = saved_columns(saved());
    ASSERT_GE(columns.size(), 3u) << saved();
    EXPECT_EQ(columns[0].id, "DATE");
    EXPECT_EQ(columns[1].id, "MODE");
    EXPECT_EQ(columns[2].id, "TIME");
    size_t fixed = 0;
    for (const SavedColumn& c : columns) fixed += c.width.has_value();
    EXPECT_EQ(fixed, 0u) << ids_of(columns);
}

// «Sposta giù» on «Ora», and its layout held until the pointer is on the
// old «Ora» title; then the layout lands in the very frame that takes a
// click there (the loop is held while both come). The click was aimed at
// the old sheet, whose titles were waiting: it opens nothing, though the
// frame shows «Modo» at that place. The next click opens «Modo», the title
// now shown there.
TEST_F(PreviewEditsWindowRun, AClickInTheFrameItsSheetLandsOpensNothing) {
    start_on_columns(true);
    if (IsSkipped() || HasFatalFailure()) return;
    std::shared_ptr<const Document> doc = sample_document();
    ASSERT_GE(doc->column_widths.size(), 3u);
    ASSERT_EQ(doc->settings.columns[1].id, "TIME");
    ASSERT_EQ(doc->settings.columns[2].id, "MODE");
    Settings moved = settings_default();
    std::swap(moved.columns[1], moved.columns[2]);
    std::shared_ptr<const Document> after = sample_document(moved);
    select("button", "Colonna Ora");
    std::optional<TitleRow> row = title_row(*doc);
    ASSERT_TRUE(row);
    // The old «Ora» title's middle lies on the new «Modo» title, away from
    // its borders.
    const int x = row->title(1), y = row->middle();
    const float scale = (row->edges[1] - row->edges[0]) / doc->column_widths[0];
    const float modo_end = row->edges[1] + after->column_widths[1] * scale;
    ASSERT_LT(float(x) + 8, modo_end);

    move_down_with_layout_held("Ora", "Modo");
    if (HasFatalFailure()) return;

    test::write_file(loop_hold_path(), "");
    move(x, y);
    ASSERT_TRUE(wait_for(kBound, [&] { return fs::exists(loop_held_path()); })) << "the loop was not held";
    fs::remove(hold_path());
    ASSERT_TRUE(wait_for(kBound, [&] { return held_jobs_ran(); })) << "the held layout did not end";
    test::write_file(loop_press_path(), "");
    xdotool({"mousedown", "1"});
    xdotool({"mouseup", "1"});
    fs::remove(loop_hold_path());

    // A trip to another tab and back: once back, the click has been handled.
    select("segment", "Foglio");
    select("segment", "Colonne");
    auto ora = find_in_dump(dump(), "button", "Colonna Ora");
    auto modo = find_in_dump(dump(), "button", "Colonna Modo");
    ASSERT_TRUE(ora && modo) << dump();
    EXPECT_TRUE(ora->selected) << "the click opened the column the sheet showed only in its own frame";
    EXPECT_FALSE(modo->selected);

    click_at(x, y);
    EXPECT_TRUE(wait_widget("button", "Colonna Modo", true)) << dump();
}

// «Orizzontale», then «Verticale», and a press on a border with no move
// while the portrait layout is still running (held here): the sheet shows
// the landscape page, whose automatic widths fill 273 mm, and the settings
// have the portrait page of 186 mm. The press takes no widths; once the
// portrait sheet is shown, a press fixes that sheet's widths.
TEST_F(PreviewEditsWindowRun, ABorderPressedWhileThePageChangesTakesNoWidths) {
    start_on("foglio", true);
    if (IsSkipped() || HasFatalFailure()) return;
    Settings landscape = settings_default();
    landscape.landscape = true;
    std::shared_ptr<const Document> wide = sample_document(landscape);
    ASSERT_GE(wide->column_widths.size(), 3u);
    ASSERT_TRUE(wide->pages[0].has_title_row);
    select("segment", "Orizzontale");
    std::optional<TitleRow> row = title_row(*wide);
    ASSERT_TRUE(row) << "the landscape sheet is not shown";

    test::write_file(hold_path(), "");
    select("segment", "Verticale");
    ASSERT_TRUE(wait_for(kBound, [&] { return fs::exists(held_path()); })) << "no job was held";
    move(row->border(0), row->middle());
    xdotool({"mousedown", "1"});
    xdotool({"mouseup", "1"});
    // A trip to another tab and back: once back, the press has been
    // handled. Then a change after it, which the saved file shows.
    select("segment", "Testi");
    select("segment", "Foglio");
    select("segment", "Ampie");
    fs::remove(held_path());
    fs::remove(hold_path());
    ASSERT_TRUE(wait_for(kBound, [&] {
        const std::string s = saved();
        return s.find("\"density\": \"Wide\"") != std::string::npos &&
               s.find("\"landscape\": false") != std::string::npos;
    })) << saved();
    std::vector<SavedColumn> columns = saved_columns(saved());
    ASSERT_GE(columns.size(), 3u) << saved();
    float fixed_mm = 0;
    for (const SavedColumn& c : columns) fixed_mm += c.width.value_or(0);
    ASSERT_EQ(fixed_mm, 0) << "fixed widths on a portrait page: " << ids_of(columns);

    // The portrait sheet, now laid out: a press fixes its widths, which
    // fill its printable width.
    Settings portrait = settings_default();
    portrait.density = Density::Wide;
    std::shared_ptr<const Document> tall = sample_document(portrait);
    row = title_row(*tall, true);
    ASSERT_TRUE(row) << "the portrait sheet is not shown";
    move(row->border(0), row->middle());
    xdotool({"mousedown", "1"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_for(kBound, [&] {
        columns = saved_columns(saved());
        return !columns.empty() && columns[0].width;
    })) << saved();
    ASSERT_EQ(columns.size(), tall->column_widths.size()) << ids_of(columns);
    fixed_mm = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        ASSERT_TRUE(columns[i].width) << ids_of(columns);
        EXPECT_NEAR(*columns[i].width, tall->column_widths[i] / kPointsPerMm, 0.05) << ids_of(columns);
        fixed_mm += *columns[i].width;
    }
    EXPECT_NEAR(fixed_mm, tall->printable_width / kPointsPerMm, 0.5) << ids_of(columns);
}

}  // namespace
}  // namespace vel
