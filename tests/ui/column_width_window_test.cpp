// «Auto» of the column editor unticked while a layout is behind the
// settings, in the real program on the virtual display: after «Sposta giù»,
// after «Orizzontale», with a model saved before that layout lands, and with
// the window closed before it lands (the close's own layout held too, and
// the program killed meanwhile). The layout is held (the first job started
// once the hold is set; the saves after it run), so the untick always comes
// before it. What the untick stored is read from the settings file; the
// widths it should hold come from the same layout made here. Skips without
// the test display or xdotool.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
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
#include "support/held_program_run.h"
#include "support/widget_dump.h"
#include "support/window_close.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::Box;
using test::find_in_dump;
using test::wait_for;

constexpr size_t kName = 4;  // «Nome» in the default columns

class ColumnWidthWindowRun : public test::HeldProgramRun {
protected:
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

    // The column of the settings file at index i, once the file has it.
    std::optional<Column> saved_column(size_t i) const {
        std::optional<Saved> s = saved_file();
        if (!s || i >= s->settings.columns.size()) return std::nullopt;
        return s->settings.columns[i];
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
        move_down_with_layout_held("Nome", "RST ricevuto");
        if (HasFatalFailure()) return;
        untick_auto();
        ASSERT_TRUE(a_job_is_held()) << "the layout of the move ran before the untick";
    }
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

// «Salva il mio» while the untick waits for the layout of the move (held):
// once it lands, the saved model has «Nome»'s width as the settings do, and
// the model menu names it, not «Personalizzato».
TEST_F(ColumnWidthWindowRun, AModelSavedWhileAnUntickWaitsGetsTheWidthToo) {
    start_on("colonne");
    if (IsSkipped() || HasFatalFailure()) return;
    Settings moved = settings_default();
    std::swap(moved.columns[kName], moved.columns[kName + 1]);
    const float want = laid_out_mm(moved, kName + 1);

    move_name_down_and_untick();
    if (HasFatalFailure()) return;
    auto save = wait_widget("button", "Salva il mio");
    ASSERT_TRUE(save) << dump();
    click(*save);
    auto name = wait_widget("text_field", "Nome del modello");
    ASSERT_TRUE(name) << dump();
    click(*name);
    xdotool({"type", "Mio"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(wait_widget("combo", "Modello: Mio")) << dump();
    ASSERT_TRUE(a_job_is_held()) << "the layout of the move ran before the model was saved";

    fs::remove(hold_path());
    std::optional<float> width = wait_saved_width("NAME");
    ASSERT_TRUE(width) << saved();
    ASSERT_EQ(*width, want);
    std::optional<Saved> s = saved_file();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->models.size(), 1u) << saved();
    EXPECT_EQ(s->models[0].name, "Mio");
    ASSERT_GT(s->models[0].settings.columns.size(), kName + 1);
    ASSERT_EQ(s->models[0].settings.columns[kName + 1].id, "NAME");
    EXPECT_EQ(s->models[0].settings.columns[kName + 1].width, want) << saved();
    // The frame that gave the width has been drawn: the file was written after it.
    EXPECT_TRUE(find_in_dump(dump(), "combo", "Modello: Mio")) << dump();
}

// «Salva il mio» while the untick waits, then another model chosen before
// the layout lands: the settings' wait ends there, and the saved model keeps
// «Nome» unticked, at the width the last layout shown gives it.
TEST_F(ColumnWidthWindowRun, AModelSavedWhileAnUntickWaitsKeepsItWhenAnotherIsChosen) {
    start_on("colonne");
    if (IsSkipped() || HasFatalFailure()) return;
    const float want = laid_out_mm(settings_default(), kName);

    move_name_down_and_untick();
    if (HasFatalFailure()) return;
    auto save = wait_widget("button", "Salva il mio");
    ASSERT_TRUE(save) << dump();
    click(*save);
    auto name = wait_widget("text_field", "Nome del modello");
    ASSERT_TRUE(name) << dump();
    click(*name);
    xdotool({"type", "Mio"});
    xdotool({"key", "Return"});
    auto menu = wait_widget("combo", "Modello: Mio");
    ASSERT_TRUE(menu) << dump();
    click(*menu);
    // A list is placed only in its second frame (in the first it opens at
    // the pointer): the entry is taken once it stands under the combo, at
    // its left edge.
    std::optional<Box> other;
    ASSERT_TRUE(wait_for(kBound, [&] {
        other = find_in_dump(dump(), "combo_item", "Completo");
        return other && other->y0 >= menu->y1 && std::abs(other->x0 - menu->x0) < 8;
    })) << dump();
    click(*other);
    ASSERT_TRUE(wait_widget("combo", "Modello: Completo")) << dump();
    ASSERT_TRUE(a_job_is_held()) << "the layout of the move ran before the other model was chosen";

    std::optional<float> width;
    wait_for(kBound, [&] {
        std::optional<Saved> s = saved_file();
        if (!s || s->models.size() != 1) return false;
        for (const Column& c : s->models[0].settings.columns)
            if (c.id == "NAME") return (width = c.width).has_value();
        return false;
    });
    EXPECT_EQ(width, want) << saved();
    fs::remove(hold_path());
}

// How the close with the untick waiting ends: killed (SIGKILL, as a session
// that ends soon after it asked) while the close's layout is held, or left to
// end on its own while it stays held.
enum class Ending { killed, left };
void PrintTo(Ending e, std::ostream* os) { *os << (e == Ending::killed ? "killed" : "left to end"); }

class CloseDuringItsLayout : public ColumnWidthWindowRun, public ::testing::WithParamInterface<Ending> {};

// SIGTERM right after the untick, the layout of the move still held, and the
// layout the close makes for «Nome» held too (on a large log it takes
// seconds): before that layout, the file already holds the move and «Nome»
// at the width the last layout shown gives it. Left alone, the close waits
// for that layout only so long, and ends with that width saved.
TEST_P(CloseDuringItsLayout, TheChoicesAreSavedBeforeTheLayout) {
    start_on("colonne");
    if (IsSkipped() || HasFatalFailure()) return;
    const float shown = laid_out_mm(settings_default(), kName);  // «Nome» in the layout shown

    move_name_down_and_untick();
    if (HasFatalFailure()) return;
    // The autosave of the move has written; nothing starts a job again
    // until the close.
    ASSERT_TRUE(wait_for(kBound, [&] {
        std::optional<Column> c = saved_column(kName + 1);
        return c && c->id == "NAME";
    })) << saved();
    ASSERT_FALSE(saved_column(kName + 1)->width) << saved();
    hold_next_job();
    ASSERT_EQ(kill(child, SIGTERM), 0);
    ASSERT_TRUE(wait_for(kBound, [&] { return held_count() == 2; })) << "the close started no job";

    std::optional<int> status;
    if (GetParam() == Ending::killed) {
        wait_for(kBound, [&] {
            std::optional<Column> c = saved_column(kName + 1);
            return (c && c->width) || test::process_state(child) == 'Z';
        });
        kill(child, SIGKILL);
        status = wait_program_end();
    } else {
        status = wait_program_end();
        EXPECT_EQ(test::describe_status(status), "exit status 0");
    }
    EXPECT_TRUE(a_job_is_held()) << "the close's layout was not held";
    std::optional<Column> c = saved_column(kName + 1);
    ASSERT_TRUE(c) << saved();
    ASSERT_EQ(c->id, "NAME") << saved();
    ASSERT_TRUE(c->width) << "no width for Nome while the close's first job waited ("
                          << test::describe_status(status) << "): " << saved();
    EXPECT_EQ(*c->width, shown);
}

INSTANTIATE_TEST_SUITE_P(Endings, CloseDuringItsLayout, ::testing::Values(Ending::killed, Ending::left));

}  // namespace
}  // namespace vel
