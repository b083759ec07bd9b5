// The shared widgets under a headless toolkit: real ids, active items,
// popups and disabled scopes.
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include "log/filter.h"
#include "support/drawn_shapes.h"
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
        // The return value means "changed", not "clicked", so the counter tells a real change from
        // a click on the segment already lit.
        if (segmented_control(value, period_kind_options())) ++changes;
    }));
    const WidgetInfo* tutto = d.find("Tutto", WidgetKind::Segment);
    ASSERT_NE(tutto, nullptr);
    EXPECT_TRUE(tutto->selected);
    // The widget is looked up again after each step, because the recorded list is replaced as new
    // frames are drawn.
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
    // The gap is measured from the right edge of one segment to the left edge of its neighbour;
    // the next check wants both equally wide.
    EXPECT_FLOAT_EQ(b->x0 - a->x1, 4.0f);
    EXPECT_FLOAT_EQ(a->x1 - a->x0, b->x1 - b->x0);
}

TEST(SegmentedControl, TwoBarsInOnePanelKeepApartAndAnUnknownValueLightsNothing) {
    ImGuiDriver d;
    bool landscape = false;
    uint8_t heading = 7;  // matches no option
    d.frame(in_panel([&] {
        // The two bars share a window, so a clash of ids would let a click on one act on the
        // other. The checks after each click therefore read both values.
        bool_segments(landscape, landscape_options());
        segmented_control(heading, heading_options());
    }));
    for (const char* s : {"Solo sul primo", "Su tutti", "Nessuna"}) EXPECT_FALSE(d.find(s)->selected) << s;
    ASSERT_TRUE(d.click("Nessuna"));
    // Picking an option recovers from the unknown value: 7 becomes 0, the value of "Nessuna".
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
    // The closed combo is recorded as its label, a colon and the current choice, so the name to
    // look for changes with the value.
    ASSERT_TRUE(d.click("Conferme: Tutti, confermati o no"));
    // One more frame is drawn before the open list's entries are looked up.
    d.frame();
    ASSERT_NE(d.find("Confermati su eQSL", WidgetKind::ComboItem), nullptr);
    ASSERT_TRUE(d.click("Confermati su eQSL"));
    EXPECT_EQ(confirm, ConfirmFilter::Eqsl);
    d.frame();
    EXPECT_NE(d.find("Conferme: Confermati su eQSL"), nullptr);
    EXPECT_EQ(d.find("Confermati su LoTW"), nullptr);  // the list closed
}

// One typing case: the text, the value beforehand and the value expected once it is confirmed.
// Where the text must be ignored, `after` equals `before`.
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
    // The range 4 to 200 is what the cases lean on: 250 is pulled down to 200 and 3 up to 4.
    d.frame(in_panel([&] { mm_drag_value("Larghezza", width, 4, 200, " mm"); }));
    ASSERT_TRUE(d.click("Larghezza"));
    d.frames(2);  // the text field takes the keyboard
    // Without a second argument the typing is also confirmed; the Escape test passes false to
    // leave the edit open.
    d.type(c.typed);
    d.frames(2);
    EXPECT_EQ(width, c.after) << '"' << c.typed << '"';
}

// A comma is the decimal mark and an exponent is accepted, so "1,5e1" gives 1.5 x 10 = 15, and
// blanks around a number do not matter. "nan", a number followed by its unit and an empty text all
// leave the 10 as it was, rather than being clamped or read in part.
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
    // The edit stays unconfirmed, so Escape has something to throw away: 30 lies within the range
    // and would be stored if it were confirmed.
    d.type("30", false);
    d.key(test::kKeyEscape);
    d.frames(2);
    EXPECT_EQ(margin, 12.25f);
    // Clicking in and out again without typing does not round the value.
    ASSERT_TRUE(d.click("Alto"));
    d.frames(2);
    // A click away from the field ends the editing without Enter or Escape.
    d.click_at(300, 700);
    d.frames(2);
    EXPECT_EQ(margin, 12.25f);
}

TEST(MmField, DraggingBelowTheRangeKeepsItAtTheEnd) {
    ImGuiDriver d;
    float margin = 2.0f;
    d.frame(in_panel([&] {
        // Pushes the field 300 px down, leaving room above it for the upward drag of 100 px.
        ImGui::Dummy(ImVec2(10, 300));
        mm_drag_value("Basso", margin, 0, 50, " mm");
    }));
    // The long drag to the left would carry 2 mm below zero; the value must stop at the range's
    // lower end.
    ASSERT_TRUE(d.drag("Basso", -200, 0, 8));
    EXPECT_EQ(margin, 0.0f);
    // Upwards counts as more: 100 px up is 10 mm.
    ASSERT_TRUE(d.drag("Basso", 0, -100, 5));
    // The second drag counts from the clamped 0, not from where the first would have ended: 100 px
    // at 0.1 mm each gives 10. The tolerance allows for float steps added up over the drag.
    EXPECT_NEAR(margin, 10.0f, 1e-4);
}

TEST(CheckBox, ClickTogglesAndIsRecordedWithItsState) {
    ImGuiDriver d;
    bool skip = false;
    d.frame(in_panel([&] { check_box("Togli i QSO ripetuti (3)", skip); }));
    EXPECT_FALSE(d.find("Togli i QSO ripetuti (3)")->selected);
    const WidgetInfo* w = d.find("Togli i QSO ripetuti (3)");
    // The recorded area is 27 px high, the same height the radio buttons are held to below.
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
    // The click does find the disabled arrow and so returns true; that nothing happened shows in
    // `before`, which must stay at 0.
    ASSERT_TRUE(d.click("Anno prima"));
    ASSERT_TRUE(d.click("Anno dopo"));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 1);
}

TEST(AppModalDialog, TwoDialogsAtOnceAndTheBackdropClickCloses) {
    ImGuiDriver d;
    int ok = 0;
    // Whether a dialog is open is held by the caller, not by the dialog: a flag that turns false
    // stops the dialog from being submitted in the next frame.
    bool first_open = true, second_open = true;
    d.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        text_button("Sotto");
        ImGui::End();
        // The call returns true when the dialog asks to be closed, by Escape or by a click on the
        // backdrop. The buttons in its body report through their own results, so pressing "Stampa"
        // raises `ok` and leaves the dialog open.
        if (first_open && app_modal_dialog("stampa", [&] {
                if (text_button("Stampa").clicked) ++ok;
            }))
            first_open = false;
        // Submitted after the print dialog, which puts it in front and makes it the one that gets
        // Escape first.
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

// The side panel's area: a window with no inner margin of its own, which is
// what pop-ups opened from it would inherit.
std::function<void()> in_bare_panel(std::function<void()> body) {
    // The body is moved into the returned function, which can then be drawn frame after frame
    // without depending on the argument's lifetime.
    return [body = std::move(body)] {
        // The zero padding is popped only after End(), so it is still in force while the body runs
        // and pop-ups opened there would pick it up.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(372, 860));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::PopStyleVar();
    };
}

// The horizontal extent of the vertices.
float extent_x(const std::vector<test::DrawnVertex>& vs) {
    // The bounds start inverted so that the first vertex sets both. With no vertices the result is
    // 0 instead of a huge negative width, which lets the radio test measure a missing dot.
    float lo = 1e9f, hi = -1e9f;
    for (const test::DrawnVertex& v : vs) {
        lo = std::min(lo, v.x);
        hi = std::max(hi, v.x);
    }
    return vs.empty() ? 0.0f : hi - lo;
}

TEST(DisabledScope, SegmentsCheckBoxesAndSlidersFadeIgnoreClicksAndAreRecordedDisabled) {
    // The same steps run enabled and disabled; the enabled pass proves that the clicks really
    // land, without which the disabled pass would prove nothing.
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        ImGuiDriver d;
        // Applied before the first frame, because the sizes, colours and alpha checked later come
        // from the app's style.
        apply_app_style(ImGui::GetStyle());
        uint8_t group = 2;
        bool new_page = true;
        int strength = 20;
        d.frame(in_panel([&] {
            ImGui::BeginDisabled(disabled);
            segmented_control(group, grouping_options());
            check_box("Ogni gruppo comincia su un foglio nuovo", new_page);
            slider_int("##intensita", strength, 3, 50, std::to_string(strength) + " %", "Intensit\xC3\xA0");
            ImGui::EndDisabled();
        }));
        // Taken before the clicks, so the alpha is measured on the untouched widgets.
        const std::vector<test::DrawnVertex> drawn = test::drawn_vertices("panel");
        for (const char* label :
             {"No", "Giorno", "Mese", "Anno", "Ogni gruppo comincia su un foglio nuovo", "Intensit\xC3\xA0"}) {
            const WidgetInfo* w = d.find(label);
            ASSERT_NE(w, nullptr) << label;
            EXPECT_EQ(w->enabled, !disabled) << label;
            // Half the style's alpha inside the scope, everything drawn.
            EXPECT_EQ(test::max_alpha(test::drawn_in(drawn, *w)), disabled ? 128 : 255) << label;
        }
        ASSERT_TRUE(d.click("Giorno"));
        ASSERT_TRUE(d.click("Ogni gruppo comincia su un foglio nuovo"));
        const WidgetInfo* rail = d.find("Intensit\xC3\xA0");
        // Two pixels from the rail's right end is close enough to select the maximum, 50.
        d.click_at(rail->x1 - 2, (rail->y0 + rail->y1) / 2);
        // The groupings count from 0 for "No", so "Giorno" is 1; the disabled pass keeps the
        // starting 2, "Mese".
        EXPECT_EQ(group, disabled ? 2 : 1);
        // It starts true and a click turns it false, so the expected value happens to equal
        // `disabled` in both passes.
        EXPECT_EQ(new_page, disabled);
        EXPECT_EQ(strength, disabled ? 20 : 50);
    }
}

TEST(PopUps, ListsMenusAndTooltipsKeepSixPixelsInsideWhateverTheirWindowHas) {
    ImGuiDriver d;
    apply_app_style(ImGui::GetStyle());
    ConfirmFilter confirm = ConfirmFilter::All;
    d.frame(in_bare_panel([&] {
        choice_combo("Conferme", confirm, confirmations_options());
        if (text_button("Modelli").clicked) ImGui::OpenPopup("modelli");
        tooltip("I modelli salvati");
        if (begin_popup("modelli")) {
            text_button("Elimina");
            ImGui::EndPopup();
        }
    }));
    // The window of the topmost open pop-up, or null when none is open. The null is what shows,
    // after an outside click, that the pop-up has closed.
    auto open_window = [] {
        ImGuiContext& g = *GImGui;
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    };

    // The combo's list: its first entry lies wholly inside, below the border.
    ASSERT_TRUE(d.click("Conferme: Tutti, confermati o no", WidgetKind::Combo));
    ImGuiWindow* list = open_window();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->WindowPadding.x, 6.0f);
    EXPECT_EQ(list->WindowPadding.y, 6.0f);
    const WidgetInfo* first = d.find("Tutti, confermati o no", WidgetKind::ComboItem);
    ASSERT_NE(first, nullptr);
    // The 1 px is the border: an entry starting at the window's very edge would be drawn over it.
    EXPECT_GE(first->y0, list->Pos.y + 1);
    EXPECT_GE(first->x0, list->Pos.x + 1);
    d.click_at(300, 800);  // outside: closes the list
    ASSERT_EQ(open_window(), nullptr);

    // A menu: its first button starts 6 px in from both edges.
    ASSERT_TRUE(d.click("Modelli"));
    ImGuiWindow* menu = open_window();
    ASSERT_NE(menu, nullptr);
    const WidgetInfo* elimina = d.find("Elimina");
    ASSERT_NE(elimina, nullptr);
    // Measured on the drawn button as well as on the window's setting, so the six pixels are
    // checked where they are seen.
    EXPECT_FLOAT_EQ(elimina->x0, menu->Pos.x + 6);
    EXPECT_FLOAT_EQ(elimina->y0, menu->Pos.y + 6);
    d.click_at(300, 800);
    ASSERT_EQ(open_window(), nullptr);

    // The tooltip of a hovered button.
    ASSERT_TRUE(d.hover("Modelli"));
    // The tooltip gets one further frame to appear after the pointer has arrived.
    d.frame();
    // The toolkit's own internal name for its first tooltip window.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    // A window can be found by name even after it is no longer shown, so finding it is not proof
    // enough.
    EXPECT_TRUE(tip->Active);
    EXPECT_EQ(tip->WindowPadding.x, 6.0f);
    EXPECT_EQ(tip->WindowPadding.y, 6.0f);
}

// A tooltip opened from a panel with square corners has the pop-ups' 8 px.
TEST(PopUps, ATooltipHasThePopUpRoundingWhateverItsWindowHas) {
    ImGuiDriver d;
    apply_app_style(ImGui::GetStyle());
    d.frame([&] {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);  // as the window's areas
        // The function returned by in_bare_panel() is called on the spot, so the panel and its
        // tooltip are drawn while the square corners are still pushed.
        in_bare_panel([] {
            text_button("Modelli");
            tooltip("I modelli salvati");
        })();
        ImGui::PopStyleVar();
    });
    ASSERT_TRUE(d.hover("Modelli"));
    d.frame();
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    ASSERT_TRUE(tip->Active);
    EXPECT_EQ(tip->WindowRounding, 8.0f);
    // The control for the check above: the panel did get rounding 0, so the tooltip's 8 px is not
    // just the style left unchanged.
    EXPECT_EQ(ImGui::FindWindowByName("panel")->WindowRounding, 0.0f);
}

// Escape closes an open list or menu, and only it: a dialog it opened from
// stays, and closes at the next Escape.
TEST(PopUps, EscapeClosesAnOpenListOrMenuAndNothingBehindIt) {
    ImGuiDriver d;
    apply_app_style(ImGui::GetStyle());
    ConfirmFilter confirm = ConfirmFilter::All;
    // `dialog` stays false for the first two parts, so the list and the menu are first tried with
    // no dialog behind them.
    bool dialog = false, dialog_open = true;
    d.frame(in_bare_panel([&] {
        choice_combo("Conferme", confirm, confirmations_options());
        if (text_button("Modelli").clicked) ImGui::OpenPopup("modelli");
        if (begin_popup("modelli")) {
            text_button("Elimina");
            ImGui::EndPopup();
        }
        if (dialog && dialog_open && app_modal_dialog("stampa", [&] {
                ImGui::SetNextItemWidth(200);
                // Shares `confirm` with the panel's combo; the different label keeps the two apart
                // in the lookups.
                choice_combo("Lati", confirm, confirmations_options());
            }))
            dialog_open = false;
    }));
    // Counts lists and menus but not the modal dialog: further down it is false while
    // `dialog_open` is still true. That is why the dialog needs a flag of its own.
    auto popup_open = [] { return !GImGui->OpenPopupStack.empty(); };

    ASSERT_TRUE(d.click("Conferme: Tutti, confermati o no", WidgetKind::Combo));
    ASSERT_TRUE(popup_open());
    d.send("Escape");
    EXPECT_FALSE(popup_open());
    // Escape leaves the list without picking an entry, so the choice is unchanged.
    EXPECT_EQ(confirm, ConfirmFilter::All);

    ASSERT_TRUE(d.click("Modelli"));
    ASSERT_TRUE(popup_open());
    d.send("Escape");
    EXPECT_FALSE(popup_open());

    dialog = true;
    d.frames(2);
    ASSERT_TRUE(d.click("Lati: Tutti, confermati o no", WidgetKind::Combo));
    ASSERT_TRUE(popup_open());
    d.send("Escape");
    EXPECT_FALSE(popup_open());
    // The first Escape is used up by the list. If it also reached the dialog, both would close at
    // a single key press.
    EXPECT_TRUE(dialog_open);
    d.send("Escape");
    EXPECT_FALSE(dialog_open);
}

TEST(PopUps, AClosedComboWritesItsTextInsideItsFrameBeforeTheArrow) {
    ImGuiDriver d;
    apply_app_style(ImGui::GetStyle());
    uint8_t paper = 0;
    d.frame(in_panel([&] { choice_combo("Formato del foglio", paper, paper_options()); }));
    const WidgetInfo* combo = d.find("Formato del foglio: A4 (210 \xC3\x97 297 mm)", WidgetKind::Combo);
    ASSERT_NE(combo, nullptr);
    // Keeps just the letters in the ink colour, so the combo's frame does not count as text.
    const auto glyphs =
        test::drawn_in(test::drawn_vertices("panel"), *combo,
                       [](const test::DrawnVertex& v) { return v.glyph && v.colour == ui_colors::kInk; });
    ASSERT_FALSE(glyphs.empty());
    float left = 1e9f, right = -1e9f;
    for (const test::DrawnVertex& v : glyphs) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
    }
    const float padding = ImGui::GetStyle().FramePadding.x;
    EXPECT_GE(left, combo->x0 + padding);
    // The 3 px of slack allow for the blank a letter may have on its left side.
    EXPECT_LT(left, combo->x0 + padding + 3);
    // The arrow takes a square at the right end as wide as the combo is high, so the text must
    // stop one height short of the right edge.
    EXPECT_LE(right, combo->x1 - (combo->y1 - combo->y0));  // the arrow's square
}

TEST(LabelledRow, ControlsStartEightPixelsAfterTheLabelCell) {
    ImGuiDriver d;
    apply_app_style(ImGui::GetStyle());
    bool automatic = true;
    float margin = 12;
    uint8_t grid = 0;
    d.frame(in_panel([&] {
        section_heading("Carta");
        label_cell("Larghezza");
        check_box("Auto", automatic);
        // An empty label still takes up its cell, which keeps a continuation row in line with the
        // labelled rows.
        label_cell("");
        mm_drag_value("Alto", margin, 0, 50, " mm");
        label_cell("Griglia");
        segmented_control(grid, grouping_options());
    }));
    const float left = d.find("Carta", WidgetKind::Heading)->x0;
    // The heading marks the panel's left content edge. From there the label cell takes 104 px and
    // the gap 8, so controls start at 112.
    EXPECT_FLOAT_EQ(d.find("Auto")->x0 - left, 104 + 8);
    EXPECT_FLOAT_EQ(d.find("Alto")->x0 - left, 104 + 8);
    // The first segment sits 2 px inside its bar, hence 114 instead of 112.
    EXPECT_FLOAT_EQ(d.find("No", WidgetKind::Segment)->x0 - left, 104 + 8 + 2);
}

TEST(Slider, TheRailIsFilledUpToTheGrabAndTheValueIsWrittenClearOfIt) {
    float previous_grab = 0;
    // The two ends of the range and a value between them, in rising order, because each grab must
    // lie to the right of the previous one.
    for (int value : {10, 30, 60}) {
        SCOPED_TRACE(value);
        ImGuiDriver d;
        apply_app_style(ImGui::GetStyle());
        int mm = value;
        d.frame(in_panel([&] {
            label_cell("Altezza");
            slider_int("##altezza", mm, 10, 60, std::to_string(mm) + " mm", "Altezza della firma");
        }));
        const WidgetInfo* rail = d.find("Altezza della firma", WidgetKind::Slider);
        ASSERT_NE(rail, nullptr);
        EXPECT_FLOAT_EQ(rail->x1 - rail->x0, 130);
        const std::vector<test::DrawnVertex> drawn = test::drawn_vertices("panel");
        // Builds a filter for shapes of one colour. Letters are left out, so text cannot widen the
        // measured extent.
        const auto shape_of = [](ImU32 colour) {
            return [colour](const test::DrawnVertex& v) { return !v.glyph && v.colour == colour; };
        };
        const auto grab = test::drawn_in(drawn, *rail, shape_of(ui_colors::kGreen));
        const auto filled = test::drawn_in(drawn, *rail, shape_of(ui_colors::kFillPressed));
        ASSERT_FALSE(grab.empty());
        // Holds at the minimum too: with the value at 10 the rail must still show a filled part.
        ASSERT_FALSE(filled.empty());
        float grab_lo = 1e9f, grab_hi = -1e9f, fill_lo = 1e9f, fill_hi = -1e9f;
        for (const auto& v : grab) grab_lo = std::min(grab_lo, v.x), grab_hi = std::max(grab_hi, v.x);
        for (const auto& v : filled) fill_lo = std::min(fill_lo, v.x), fill_hi = std::max(fill_hi, v.x);
        const float grab_centre = (grab_lo + grab_hi) / 2;
        EXPECT_NEAR(fill_lo, rail->x0, 1.0f);
        // The fill is measured against the middle of the grab, not its edge, so the two must move
        // together.
        EXPECT_NEAR(fill_hi, grab_centre, 1.5f);
        EXPECT_GT(grab_centre, previous_grab);
        previous_grab = grab_centre;
        // The value's letters: on the rail's line, right of the rail.
        WidgetInfo row = *rail;
        // A copy of the rail's area stretched to x = 372, since the value is written to the right
        // of the rail and outside its recorded rectangle.
        row.x1 = 372;
        const auto letters = test::drawn_in(
            drawn, row, [](const test::DrawnVertex& v) { return v.glyph && v.colour == ui_colors::kInk; });
        ASSERT_FALSE(letters.empty());
        // Checked letter by letter: 8 px clear of the rail, less half a pixel for rounding.
        for (const auto& v : letters) EXPECT_GE(v.x, rail->x1 + 8 - 0.5f);
    }
}

TEST(RadioButton, HasTheCheckBoxLookAndMarksOnlyTheChosenOne) {
    ImGuiDriver d;
    apply_app_style(ImGui::GetStyle());
    int choice = 0;
    const char* labels[3] = {"Tutti", "Questo (5)", "Scegli"};
    d.frame(in_panel([&] {
        for (int i = 0; i < 3; ++i) {
            if (i) ImGui::SameLine();
            // The button just reports the click; which one is chosen belongs to the caller. With
            // one shared `choice`, picking a button unmarks the others.
            if (radio_button(labels[i], choice == i)) choice = i;
        }
    }));
    const std::vector<test::DrawnVertex> drawn = test::drawn_vertices("panel");
    for (int i = 0; i < 3; ++i) {
        const WidgetInfo* w = d.find(labels[i], WidgetKind::Radio);
        ASSERT_NE(w, nullptr) << labels[i];
        EXPECT_FLOAT_EQ(w->y1 - w->y0, 27.0f);
        EXPECT_EQ(w->selected, i == 0);
        const auto ring = test::drawn_in(drawn, *w, [](const test::DrawnVertex& v) {
            return !v.glyph && v.colour == ui_colors::kBorderRest;
        });
        // The ring is 17 px across; the tolerance of about a pixel allows for the edges of the
        // drawn outline.
        EXPECT_NEAR(extent_x(ring), 17.0f, 1.01f) << labels[i];
        const auto dot = test::drawn_in(drawn, *w, [](const test::DrawnVertex& v) {
            return !v.glyph && v.colour == ui_colors::kInk;
        });
        // The ink-coloured dot is what marks the choice, so it must be there for the first button
        // and missing from the other two.
        EXPECT_EQ(dot.empty(), i != 0) << labels[i];
        // Passes for the unmarked buttons as well, since the extent of no vertices is 0.
        EXPECT_LE(extent_x(dot), 10.0f);
    }
    ASSERT_TRUE(d.click("Scegli"));
    EXPECT_EQ(choice, 2);
    d.frame();  // the buttons drawn before the click show it from the next frame
    EXPECT_TRUE(d.find("Scegli")->selected);
    EXPECT_FALSE(d.find("Tutti")->selected);
}

}  // namespace
}  // namespace vel
