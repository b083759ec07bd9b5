// The shared widgets under a headless toolkit: real ids, active items,
// popups and disabled scopes.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include "log/filter.h"
#include "support/imgui_driver.h"

namespace vel {
namespace {

using test::ImGuiDriver;

using test::in_panel;

TEST(SegmentedControl, ClickSetsTheValueOnlyWhenItChanges) {
    ImGuiDriver d;
    uint8_t value = 0;
    int changes = 0;
    d.frame(in_panel([&] {
        if (segmented_control(value, period_kind_options())) ++changes;
    }));
    const WidgetInfo* tutto = d.find("Tutto", WidgetKind::Segment);
    ASSERT_NE(tutto, nullptr);
    EXPECT_TRUE(tutto->selected);
    EXPECT_FALSE(d.find("Anno")->selected);
    ASSERT_TRUE(d.click("Anno"));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(d.find("Anno")->selected);
    ASSERT_TRUE(d.click("Anno"));  // already selected: nothing
    EXPECT_EQ(changes, 1);
    // Four segments over the window's content width, 4 px apart.
    const WidgetInfo* a = d.find("Tutto");
    const WidgetInfo* b = d.find("Anno");
    EXPECT_FLOAT_EQ(b->x0 - a->x1, 4.0f);
    EXPECT_FLOAT_EQ(a->x1 - a->x0, b->x1 - b->x0);
}

TEST(SegmentedControl, TwoBarsInOnePanelKeepApartAndAnUnknownValueLightsNothing) {
    ImGuiDriver d;
    bool landscape = false;
    uint8_t heading = 7;  // matches no option
    d.frame(in_panel([&] {
        bool_segments(landscape, landscape_options());
        segmented_control(heading, heading_options());
    }));
    for (const char* s : {"Solo sul primo", "Su tutti", "Nessuna"}) EXPECT_FALSE(d.find(s)->selected) << s;
    ASSERT_TRUE(d.click("Nessuna"));
    EXPECT_EQ(heading, 0);
    EXPECT_FALSE(landscape);
    ASSERT_TRUE(d.click("Orizzontale"));
    EXPECT_TRUE(landscape);
    EXPECT_EQ(heading, 0);
}

TEST(ChoiceCombo, ReportsItsLabelAndAPickSetsTheValue) {
    ImGuiDriver d;
    ConfirmFilter confirm = ConfirmFilter::All;
    d.frame(in_panel([&] { choice_combo("Conferme", confirm, confirmations_options()); }));
    ASSERT_NE(d.find("Conferme: Tutti, confermati o no", WidgetKind::Combo), nullptr);
    ASSERT_TRUE(d.click("Conferme: Tutti, confermati o no"));
    d.frame();
    ASSERT_NE(d.find("Confermati su eQSL", WidgetKind::ComboItem), nullptr);
    ASSERT_TRUE(d.click("Confermati su eQSL"));
    EXPECT_EQ(confirm, ConfirmFilter::Eqsl);
    d.frame();
    EXPECT_NE(d.find("Conferme: Confermati su eQSL"), nullptr);
    EXPECT_EQ(d.find("Confermati su LoTW"), nullptr);  // the list closed
}

struct FieldCase {
    const char* typed;
    float before;
    float after;
};

class MmFieldTyping : public ::testing::TestWithParam<FieldCase> {};

TEST_P(MmFieldTyping, TypedTextIsReadClampedOrIgnored) {
    const FieldCase& c = GetParam();
    ImGuiDriver d;
    float width = c.before;
    d.frame(in_panel([&] { mm_drag_value("Larghezza", width, 4, 200, " mm"); }));
    ASSERT_TRUE(d.click("Larghezza"));
    d.frames(2);  // the text field takes the keyboard
    d.type(c.typed);
    d.frames(2);
    EXPECT_EQ(width, c.after) << '"' << c.typed << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, MmFieldTyping,
                         ::testing::Values(FieldCase{"250", 10, 200}, FieldCase{"3", 10, 4},
                                           FieldCase{"7,5", 10, 7.5f}, FieldCase{" 9 ", 10, 9},
                                           FieldCase{"1,5e1", 10, 15}, FieldCase{"nan", 10, 10},
                                           FieldCase{"7,5 mm", 10, 10}, FieldCase{"", 10, 10}));

TEST(MmField, ShowsTheCommaAndTheSuffixAndEscapeKeepsTheValue) {
    ImGuiDriver d;
    float margin = 12.25f;
    d.frame(in_panel([&] { mm_drag_value("Alto", margin, 0, 50, " mm"); }));
    ASSERT_TRUE(d.click("Alto"));
    d.frames(2);
    d.type("30", false);
    d.key(test::kKeyEscape);
    d.frames(2);
    EXPECT_EQ(margin, 12.25f);
    // Clicking in and out again without typing does not round the value.
    ASSERT_TRUE(d.click("Alto"));
    d.frames(2);
    d.click_at(300, 700);
    d.frames(2);
    EXPECT_EQ(margin, 12.25f);
}

TEST(MmField, DraggingBelowTheRangeKeepsItAtTheEnd) {
    ImGuiDriver d;
    float margin = 2.0f;
    d.frame(in_panel([&] {
        ImGui::Dummy(ImVec2(10, 300));
        mm_drag_value("Basso", margin, 0, 50, " mm");
    }));
    ASSERT_TRUE(d.drag("Basso", -200, 0, 8));
    EXPECT_EQ(margin, 0.0f);
    // Upwards counts as more: 100 px up is 10 mm.
    ASSERT_TRUE(d.drag("Basso", 0, -100, 5));
    EXPECT_NEAR(margin, 10.0f, 1e-4);
}

TEST(CheckBox, ClickTogglesAndIsRecordedWithItsState) {
    ImGuiDriver d;
    bool skip = false;
    d.frame(in_panel([&] { check_box("Togli i QSO ripetuti (3)", skip); }));
    EXPECT_FALSE(d.find("Togli i QSO ripetuti (3)")->selected);
    const WidgetInfo* w = d.find("Togli i QSO ripetuti (3)");
    EXPECT_FLOAT_EQ(w->y1 - w->y0, 27.0f);
    ASSERT_TRUE(d.click("Togli i QSO ripetuti (3)"));
    EXPECT_TRUE(skip);
    EXPECT_TRUE(d.find("Togli i QSO ripetuti (3)")->selected);
}

TEST(NavArrow, ADisabledArrowNeverClicks) {
    ImGuiDriver d;
    int before = 0, after = 0;
    d.frame(in_panel([&] {
        if (nav_arrow_button("Anno prima", false, false)) ++before;
        ImGui::SameLine();
        if (nav_arrow_button("Anno dopo", true, true)) ++after;
    }));
    EXPECT_FALSE(d.find("Anno prima")->enabled);
    const WidgetInfo* w = d.find("Anno dopo");
    EXPECT_FLOAT_EQ(w->x1 - w->x0, 32.0f);
    ASSERT_TRUE(d.click("Anno prima"));
    ASSERT_TRUE(d.click("Anno dopo"));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
}

TEST(AppModalDialog, TwoDialogsAtOnceAndTheBackdropClickCloses) {
    ImGuiDriver d;
    int ok = 0;
    bool first_open = true, second_open = true;
    d.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        text_button("Sotto");
        ImGui::End();
        if (first_open && app_modal_dialog("stampa", [&] {
                if (text_button("Stampa").clicked) ++ok;
            }))
            first_open = false;
        if (second_open && app_modal_dialog("domanda", [&] { text_button("Unisci"); })) second_open = false;
    });
    d.frames(2);
    ASSERT_NE(d.find("stampa", WidgetKind::Dialog), nullptr);
    ASSERT_NE(d.find("domanda", WidgetKind::Dialog), nullptr);
    // The question is in front: Escape closes it and leaves the print dialog.
    d.key(test::kKeyEscape);
    EXPECT_FALSE(second_open);
    EXPECT_TRUE(first_open);
    d.frames(2);
    ASSERT_TRUE(d.click("Stampa"));
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(first_open);
    // The panel's button is under the backdrop: the click closes the dialog.
    ASSERT_TRUE(d.click("Sotto"));
    EXPECT_FALSE(first_open);
}

}  // namespace
}  // namespace vel
