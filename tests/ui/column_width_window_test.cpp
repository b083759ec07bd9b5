// «Auto» of the column editor unticked while a layout is behind the
// settings, in the real program on the virtual display: after «Sposta giù»,
// after «Orizzontale», and with the window closed before that layout lands.
// The layout is held (the first job started once the hold is set; the saves
// after it run), so the untick always comes before it. What the untick
// stored is read from the settings file; the widths it should hold come
// from the same layout made here. Skips without the test display or
// xdotool.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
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
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/widget_dump.h"
#include "support/window_close.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::find_in_dump;
using test::wait_for;

constexpr size_t kName = 4;  // «Nome» in the default columns

class ColumnWidthWindowRun : public test::ProgramRun {
protected:
    void TearDown() override {
        // The held layout goes on, so that the program can end.
        std::error_code ec;
        fs::remove(hold_path(), ec);
        ProgramRun::TearDown();
    }

    fs::path hold_path() const { return dir.path() / "hold"; }
    fs::path held_path() const { return dir.path() / "hold.held"; }
    fs::path ran_path() const { return dir.path() / "hold.ran"; }

    // Starts the program on a tab with the sample log, its jobs held while
    // hold_path() exists.
    void start_on(const std::string& tab) {
        std::vector<std::pair<std::string, std::string>> variables =
            test::preload_variables(VEL_THREAD_HOLD_LIBRARY);
        variables.emplace_back("VEL_HOLD_THREADS", hold_path().string());
        start({"--tab", tab}, variables);
        if (IsSkipped()) return;
        ASSERT_TRUE(wait_settled()) << dump();
        window = test::program_window();
        ASSERT_FALSE(window.empty());
    }

    // The next job the program starts waits (a layout, asked for right
    // after this); the ones after it run.
    void hold_next_job() { test::write_file(hold_path(), "1"); }
    bool a_job_is_held() const { return fs::exists(held_path()) && !fs::exists(ran_path()); }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        run_and_read(args);
    }
    void click(const Box& b) {
        xdotool({"mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy())});
        xdotool({"click", "1"});
    }
    // Clicks the widget and waits for it to show selected.
    void select(const std::string& kind, const std::string& label) {
        auto b = wait_widget(kind, label);
        ASSERT_TRUE(b) << dump();
        click(*b);
        ASSERT_TRUE(wait_widget(kind, label, true)) << dump();
    }

    // Unticks «Auto» in the open editor and waits until it shows unticked.
    void untick_auto() {
        auto box = wait_widget("check_box", "Auto", true);
        ASSERT_TRUE(box) << dump();
        click(*box);
        ASSERT_TRUE(wait_for(kBound, [&] {
            auto now = find_in_dump(dump(), "check_box", "Auto");
            return now && !now->selected;
        })) << dump();
    }

    // The settings file as the program's own reader reads it.
    std::optional<Saved> saved_file() const { return read_saved_text(saved()); }

    // The width the file gives the first column with this id, once it gives
    // it one.
    std::optional<float> wait_saved_width(const std::string& id) const {
        std::optional<float> width;
        wait_for(kBound, [&] {
            std::optional<Saved> s = saved_file();
            if (!s) return false;
            for (const Column& c : s->settings.columns)
                if (c.id == id) return (width = c.width).has_value();
            return false;
        });
        return width;
    }

    // The width, in whole mm, of column i in the program's layout of the
    // sample log with these settings.
    static float laid_out_mm(const Settings& settings, size_t i) {
        auto log = load_adif_log("Log di esempio", make_sample_log());
        EXPECT_TRUE(log.ok());
        QsoFilter all;
        all.period = PeriodKind::All;
        auto doc = layout_document(std::make_shared<const Log>(std::move(log).value()), settings, all,
                                   load_font_set(settings.font));
        return std::round(doc->column_widths.at(i) / kPointsPerMm);
    }

    // «Nome»'s editor opened, «Sposta giù» pressed with the layout of the
    // move held, «Auto» unticked.
    void move_name_down_and_untick() {
        select("button", "Colonna Nome");
        hold_next_job();
        auto down = wait_widget("button", "Sposta gi\xC3\xB9");
        ASSERT_TRUE(down) << dump();
        click(*down);
        ASSERT_TRUE(wait_for(kBound, [&] {
            auto name = find_in_dump(dump(), "button", "Sposta Nome");
            auto rst = find_in_dump(dump(), "button", "Sposta RST ricevuto");
            return name && rst && rst->y0 < name->y0;
        })) << dump();
        ASSERT_TRUE(wait_for(kBound, [&] { return fs::exists(held_path()); })) << "no layout was held";
        untick_auto();
        ASSERT_TRUE(a_job_is_held()) << "the layout of the move ran before the untick";
    }

    std::string window;
};

// «Sposta giù» on «Nome», then «Auto» unticked before the layout of the move
// lands: the file gets «Nome»'s own width in that layout, not the width the
// old layout has at its new place (that of «RST ricevuto»).
TEST_F(ColumnWidthWindowRun, AnUntickAfterAMoveStoresTheColumnsOwnWidth) {
    start_on("colonne");
    if (IsSkipped() || HasFatalFailure()) return;
    Settings moved = settings_default();
    ASSERT_EQ(moved.columns[kName].id, "NAME");
    std::swap(moved.columns[kName], moved.columns[kName + 1]);
    const float want = laid_out_mm(moved, kName + 1);
    const float stale = laid_out_mm(settings_default(), kName + 1);
    ASSERT_NE(want, stale) << "the sample log shows no stale width";

    move_name_down_and_untick();
    if (HasFatalFailure()) return;
    fs::remove(hold_path());
    std::optional<float> width = wait_saved_width("NAME");
    ASSERT_TRUE(width) << saved();
    EXPECT_EQ(*width, want) << "the old layout's width at that place is " << stale;
    // The box stayed unticked throughout, and shows so now.
    auto box = find_in_dump(dump(), "check_box", "Auto");
    ASSERT_TRUE(box) << dump();
    EXPECT_FALSE(box->selected);
}

// «Orizzontale», then «Auto» of «Nome» unticked before the landscape layout
// lands: the file gets «Nome»'s landscape width, not its portrait one.
TEST_F(ColumnWidthWindowRun, AnUntickAfterAPageChangeStoresTheNewPagesWidth) {
    start_on("foglio");
    if (IsSkipped() || HasFatalFailure()) return;
    Settings landscape = settings_default();
    landscape.landscape = true;
    const float want = laid_out_mm(landscape, kName);
    const float stale = laid_out_mm(settings_default(), kName);
    ASSERT_NE(want, stale) << "the sample log shows no stale width";

    hold_next_job();
    select("segment", "Orizzontale");
    ASSERT_TRUE(wait_for(kBound, [&] { return fs::exists(held_path()); })) << "no layout was held";
    select("segment", "Colonne");
    select("button", "Colonna Nome");
    untick_auto();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a_job_is_held()) << "the landscape layout ran before the untick";
    fs::remove(hold_path());
    std::optional<float> width = wait_saved_width("NAME");
    ASSERT_TRUE(width) << saved();
    EXPECT_EQ(*width, want) << "the portrait width is " << stale;
    std::optional<Saved> s = saved_file();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->settings.landscape);
}

// The window closed right after the untick, the layout of the move still
// held: the untick is not lost, and the file has «Nome»'s width in a
// layout of the settings as they were at the close.
TEST_F(ColumnWidthWindowRun, AnUntickIsKeptWhenTheWindowClosesBeforeItsLayout) {
    start_on("colonne");
    if (IsSkipped() || HasFatalFailure()) return;
    Settings moved = settings_default();
    std::swap(moved.columns[kName], moved.columns[kName + 1]);
    const float want = laid_out_mm(moved, kName + 1);
    ASSERT_NE(want, laid_out_mm(settings_default(), kName + 1)) << "the sample log shows no stale width";

    move_name_down_and_untick();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test::send_close(getenv("VEL_TEST_DISPLAY"), std::stoul(window)));
    const std::optional<int> status = wait_program_end();
    ASSERT_EQ(test::describe_status(status), "exit status 0");
    EXPECT_TRUE(a_job_is_held()) << "the layout of the move ran before the close";
    std::optional<Saved> s = saved_file();
    ASSERT_TRUE(s) << saved();
    ASSERT_GT(s->settings.columns.size(), kName + 1);
    ASSERT_EQ(s->settings.columns[kName + 1].id, "NAME") << saved();
    ASSERT_TRUE(s->settings.columns[kName + 1].width) << saved();
    EXPECT_EQ(*s->settings.columns[kName + 1].width, want);
}

}  // namespace
}  // namespace vel
