// The top bar under a headless toolkit: what is usable in each state and the
// recent logs' menu.
#include "ui/top_bar.h"

#include <gtest/gtest.h>

#include "support/imgui_driver.h"

namespace vel {
namespace {

using test::ImGuiDriver;

// Draws the bar in a fixed window and gathers its clicks. The closure from ui() captures `this`,
// so a Bar must stay in place for as long as the driver draws with it.
struct Bar {
    TopBarView view;
    std::vector<std::string> recent;
    TopBarClicks clicks;
    std::function<void()> ui() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1360, 60));
            ImGui::Begin("##top", nullptr, ImGuiWindowFlags_NoDecoration);
            // Pointed at the member again on every frame, so a test can fill `recent` after
            // building the Bar.
            view.recent = &recent;
            TopBarClicks c = top_bar_ui(view);
            // Clicks are kept, not overwritten: the frames after a click report nothing and would
            // otherwise wipe the result before the test reads it.
            if (c.recent) clicks.recent = c.recent;
            clicks.print |= c.print;
            clicks.merge |= c.merge;
            ImGui::End();
        };
    }
};

TEST(TopBarUi, ClickingARecentEntryOpensExactlyThatPath) {
    ImGuiDriver d;
    Bar bar;
    bar.view.state = top_bar_state(false, false, true);
    bar.recent = {"/home/op/log/uno.adi", "/home/op/altro/due.adi"};
    d.frame(bar.ui());
    d.frame();
    ASSERT_TRUE(d.click("Recenti"));
    d.frames(2);
    // The menu entry is found by its file name, while the result must be the full path, directory
    // included.
    ASSERT_TRUE(d.click("due.adi"));
    ASSERT_TRUE(bar.clicks.recent);
    EXPECT_EQ(*bar.clicks.recent, "/home/op/altro/due.adi");
}

TEST(TopBarUi, NoRecentButtonWithoutRecentLogs) {
    ImGuiDriver d;
    Bar bar;
    bar.view.state = top_bar_state(true, false, true);
    d.frame(bar.ui());
    d.frame();
    EXPECT_EQ(d.find("Recenti"), nullptr);
}

TEST(TopBarUi, WhileAJobRunsTheOutputsAndMergeWait) {
    ImGuiDriver d;
    Bar bar;
    bar.view.state = top_bar_state(false, true, true);
    d.frame(bar.ui());
    d.frame();
    for (const char* label : {"Aggiungi…", "   Stampa…   ", "Salva PDF", "Excel"}) {
        const WidgetInfo* w = d.find(label, WidgetKind::Button);
        ASSERT_NE(w, nullptr) << label;
        EXPECT_FALSE(w->enabled) << label;
    }
    // Opening another log stays possible during the job.
    EXPECT_TRUE(d.find("Apri ADIF", WidgetKind::Button)->enabled);
    // The outcome of the click itself is not checked; what counts is that the disabled button
    // reports no print.
    d.click("   Stampa…   ", WidgetKind::Button);
    EXPECT_FALSE(bar.clicks.print);
}

TEST(TopBarUi, SampleLogLightsOpenNotPrint) {
    ImGuiDriver d;
    Bar bar;
    bar.view.state = top_bar_state(true, false, true);
    d.frame(bar.ui());
    d.frame();
    EXPECT_TRUE(d.find("Apri ADIF", WidgetKind::Button)->selected);
    EXPECT_FALSE(d.find("   Stampa…   ", WidgetKind::Button)->selected);
    EXPECT_FALSE(d.find("Aggiungi…", WidgetKind::Button)->enabled);
}

}  // namespace
}  // namespace vel
