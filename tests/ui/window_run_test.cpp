// The real program in a virtual display: the widget registry's dump says
// where a control is, xdotool clicks it, and the settings file shows what
// the click changed. Skips without the test display or xdotool.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

using test::Box;
using test::find_in_dump;
using test::wait_for;

class PanelWindowRun : public test::ProgramRun {
protected:
    void SetUp() override { start(); }

    // Waits for the dump to hold the entry (selected, when asked); moves
    // the pointer by a pixel now and then, so that a window waiting for
    // input draws another frame.
    std::optional<Box> wait_for_entry(const std::string& window, const std::string& kind,
                                      const std::string& label, bool selected = false) {
        return wait_for_entry_where(window, kind, label, [&](const Box& b) { return !selected || b.selected; });
    }
    // The same, once the entry also stands as `ready` says.
    std::optional<Box> wait_for_entry_where(const std::string& window, const std::string& kind,
                                            const std::string& label, const std::function<bool(const Box&)>& ready) {
        std::optional<Box> found;
        int tick = 0;
        const bool came = wait_for(kBound, [&] {
            found = find_in_dump(dump(), kind, label);
            if (found && ready(*found)) return true;
            if (++tick % 10 == 0 && !window.empty())
                run_and_read({"xdotool", "mousemove_relative", "--", tick % 20 ? "1" : "-1", "0"});
            return false;
        });
        return came ? found : std::nullopt;
    }

    // Moves the pointer onto the middle of the box and clicks there: the
    // window acts on a press where the pointer is when it comes, also in
    // the frame the pointer arrives in.
    void click(const std::string& window, const Box& b) {
        int x = static_cast<int>((b.x0 + b.x1) / 2), y = static_cast<int>((b.y0 + b.y1) / 2);
        run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        run_and_read({"xdotool", "click", "1"});
    }
};

TEST_F(PanelWindowRun, ClicksFoundThroughTheRegistryChangeTheSelectionAndTheSavedChoices) {
    ASSERT_TRUE(wait_settled()) << dump();
    std::string window = test::program_window();
    ASSERT_FALSE(window.empty());

    // A period segment: the selection changes (it is never saved).
    auto anno = wait_for_entry(window, "segment", "Anno");
    ASSERT_TRUE(anno) << dump();
    click(window, *anno);
    ASSERT_TRUE(wait_for_entry(window, "segment", "Anno", true)) << dump();

    // The order: opening the combo and picking an entry writes the settings
    // file.
    auto order = wait_for_entry(window, "combo", "Ordine: Data, dal pi\xC3\xB9 vecchio");
    ASSERT_TRUE(order) << dump();
    click(window, *order);
    // A list is placed only in its second frame: in the first it opens at
    // the pointer, over the combo's middle, and sticks out past its right
    // edge. Placed, it stands under (or over) the combo, as wide as it.
    auto band = wait_for_entry_where(window, "combo_item", "Banda, poi data", [&](const Box& item) {
        return item.x0 >= order->x0 && item.x1 <= order->x1;
    });
    ASSERT_TRUE(band) << dump();
    click(window, *band);
    ASSERT_TRUE(wait_for_entry(window, "combo", "Ordine: Banda, poi data")) << dump();
    // The autosave's 0.8 s delay is tested on a manual clock elsewhere; here
    // only that the change reaches the file, with room for a loaded machine.
    EXPECT_TRUE(wait_for(kBound, [&] {
        return test::read_file(saved_path()).find("\"Band\"") != std::string::npos;
    })) << test::read_file(saved_path());
}

// Clicks that come faster than the frames (sent while the program is
// stopped): one on a band, two on the next one, then one on a third after
// the pointer has moved there. Each acts, on the band the pointer was over
// when it came.
TEST_F(PanelWindowRun, ClicksFasterThanAFrameEachActWhereThePointerWas) {
    ASSERT_TRUE(wait_settled()) << dump();
    std::string window = test::program_window();
    ASSERT_FALSE(window.empty());
    const char* bands[] = {"80m", "40m", "30m"};
    std::vector<Box> at;
    for (const char* band : bands) {
        auto b = find_in_dump(dump(), "pill", band);
        ASSERT_TRUE(b && !b->selected) << dump();
        at.push_back(*b);
    }
    auto move_and_click = [&](const Box& b, const char* times) {
        return std::vector<std::string>{"mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy()),
                                        "click", "--repeat", times, "--delay", "1", "1"};
    };
    std::vector<std::string> argv{"xdotool"};
    for (auto [box, times] : {std::pair{at[0], "1"}, {at[1], "2"}, {at[2], "1"}}) {
        std::vector<std::string> part = move_and_click(box, times);
        argv.insert(argv.end(), part.begin(), part.end());
    }
    stop_program();
    run_and_read(argv);
    resume_program();
    ASSERT_TRUE(wait_for_entry(window, "pill", "30m", true)) << dump();
    auto once = find_in_dump(dump(), "pill", "80m");
    auto twice = find_in_dump(dump(), "pill", "40m");
    ASSERT_TRUE(once && twice);
    EXPECT_TRUE(once->selected) << dump();
    EXPECT_FALSE(twice->selected) << dump();
}

}  // namespace
}  // namespace vel
