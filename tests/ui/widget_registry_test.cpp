/*
 * Checks the list of drawn widgets that other tests rely on to find and click things by label. A
 * small button records its own rectangle and state while a frame is drawn, and the driver then
 * looks it up in the last finished frame. Further tests pin the list's JSON text and its dump to a
 * file chosen through an environment variable.
 */
#include "ui/widget_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"
#include "support/imgui_driver.h"

namespace vel {
namespace {

// A plain toolkit button that records itself, as the widget module's do.
bool recorded_button(const char* label, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    // The toolkit gives the rectangle of the last item, so it must be read before another item is
    // submitted.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(WidgetKind::Button, label, false, enabled, a.x, a.y, b.x, b.y);
    return clicked;
}

TEST(WidgetRegistry, HoldsTheLastFinishedFrameAndTheDriverClicksByLabel) {
    test::ImGuiDriver d;
    int a = 0, b = 0;
    bool show_b = true;
    d.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("w");
        if (recorded_button("Uno")) ++a;
        if (show_b && recorded_button("Due")) ++b;
        if (recorded_button("Spento", false)) ++a;
        ImGui::End();
    });
    ASSERT_EQ(last_frame_widgets().size(), 3u);
    const WidgetInfo* due = d.find("Due");
    ASSERT_NE(due, nullptr);
    EXPECT_GT(due->x1, due->x0);
    EXPECT_GT(due->y0, 10.f);
    EXPECT_FALSE(d.find("Spento")->enabled);

    ASSERT_TRUE(d.click("Due"));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 0);
    // click() tells whether the label was found, not whether the widget reacted: true for this
    // disabled button, false for the absent "Tre".
    ASSERT_TRUE(d.click("Spento"));
    EXPECT_EQ(a, 0);  // a disabled button does nothing
    EXPECT_FALSE(d.click("Tre"));

    show_b = false;
    d.frame();
    EXPECT_EQ(d.find("Due"), nullptr);  // gone from the next frame's list
}

TEST(WidgetRegistry, JsonEscapesLabels) {
    std::vector<WidgetInfo> w{{WidgetKind::Segment, "Mesi \"uno\"\n", true, false, 1, 2, 3.5f, 4}};
    EXPECT_EQ(widgets_json(w),
              "[\n{\"kind\":\"segment\",\"label\":\"Mesi \\\"uno\\\"\\u000a\",\"selected\":true,"
              "\"enabled\":false,\"x0\":1,\"y0\":2,\"x1\":3.5,\"y1\":4}\n]\n");
}

TEST(WidgetRegistry, DumpsEachFrameToTheFileNamedByTheEnvironment) {
    test::TempDir dir;
    std::string path = (dir.path() / "widgets.json").string();
    // Set before the driver exists and removed after it is gone, so later tests write no dump.
    setenv("VEL_WIDGET_DUMP", path.c_str(), 1);
    {
        test::ImGuiDriver d;
        d.frame([&] {
            ImGui::Begin("w");
            recorded_button("Anno");
            ImGui::End();
        });
    }
    unsetenv("VEL_WIDGET_DUMP");
    EXPECT_NE(test::read_file(path).find("\"label\":\"Anno\""), std::string::npos);
}

}  // namespace
}  // namespace vel
