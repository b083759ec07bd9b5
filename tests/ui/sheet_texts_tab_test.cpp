// The "Foglio" and "Testi" tabs under a headless toolkit.
#include <gtest/gtest.h>

#include "layout/document.h"
#include "support/imgui_driver.h"
#include "ui/sheet_tab.h"
#include "ui/texts_tab.h"
#include "util/unicode.h"

namespace vel {
namespace {

using test::ImGuiDriver;

// Tall enough for the whole tab: nothing scrolls out of reach.
std::function<void()> in_panel(std::function<void()> body) { return test::in_panel(std::move(body), 2000); }

// The drawn body holds s by reference, so the test can change a setting directly and call
// d.frame() to draw the same tab again with it. Clicks write back into the same s.
TEST(SheetTab, PaperRowsAndNormalisation) {
    ImGuiDriver d;
    Settings s = settings_default();
    s.size = 16.0f;
    s.shade_strength = 12.4f;
    s.margins = {12, 12, 10, 12};
    const std::vector<std::string> families = {"Segoe UI", "Arial"};
    d.frame(in_panel([&] { sheet_tab_ui(s, families, nullptr); }));
    EXPECT_EQ(s.size, 13.0f);  // brought into range just by being shown
    // 12.4 comes back as the whole number 12, while the size of 16 above is cut to 13.
    EXPECT_EQ(s.shade_strength, 12.0f);
    // Margins of 12, 12, 10 and 12 belong to none of the three presets, so none may show as
    // selected.
    for (const char* preset : {"Stretti", "Normali", "Larghi"}) EXPECT_FALSE(d.find(preset)->selected) << preset;
    ASSERT_TRUE(d.click("Larghi"));
    EXPECT_EQ(s.margins, (std::array<float, 4>{20, 20, 20, 20}));
    ASSERT_TRUE(d.click("Orizzontale"));
    EXPECT_TRUE(s.landscape);

    EXPECT_EQ(d.find("Spazio per i fori"), nullptr);
    s.binding = Binding::Left;
    // find() answers from what was last drawn, so a setting changed by hand needs a new frame
    // before the lookup.
    d.frame();
    EXPECT_NE(d.find("Spazio per i fori"), nullptr);

    // Grouping needs a date order; the stored grouping stays.
    s.sort = SortOrder::Call;
    s.group = Grouping::Month;
    d.frame();
    ASSERT_NE(d.find("Giorno"), nullptr);
    // click() returning true means only that the segment was found and clicked. The unchanged
    // grouping below is what shows that a disabled segment ignores it.
    ASSERT_TRUE(d.click("Giorno"));
    EXPECT_EQ(s.group, Grouping::Month);

    // The stepper: "−" disabled at 1, "+" gives 2.
    s.plain_rows = 1;
    d.frame();
    EXPECT_FALSE(d.find("Righe bianche: meno")->enabled);
    ASSERT_TRUE(d.click("Righe bianche: pi\xC3\xB9"));
    EXPECT_EQ(s.plain_rows, 2u);
    ASSERT_TRUE(d.click("Bordeaux"));
    EXPECT_EQ(s.color, (Rgb{128, 36, 50}));
    ASSERT_TRUE(d.click("Righe gialle"));
    EXPECT_EQ(s.shade_color, (Rgb{236, 190, 40}));
    ASSERT_TRUE(d.click("Righe come i titoli"));
    // An empty shade_color means the rows follow the titles' colour. The yellow chosen just before
    // makes this a real reset and not a value left from the start.
    EXPECT_EQ(s.shade_color, std::nullopt);
}

TEST(SheetTab, GroupingControlsAreDisabledWithoutADateOrderAndTheCheckBoxWithoutAGrouping) {
    struct Case {
        SortOrder sort;
        Grouping group;
        bool segments_enabled, check_box_enabled;
    };
    // The first row has a grouping but no date order, the second a date order but no grouping.
    // Only the third has both, which the check box needs.
    const Case cases[] = {
        {SortOrder::Call, Grouping::Month, false, false},
        {SortOrder::Oldest, Grouping::None, true, false},
        {SortOrder::Newest, Grouping::Day, true, true},
    };
    const char* kNewPage = "Ogni gruppo comincia su un foglio nuovo";
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.sort));
        ImGuiDriver d;
        d.io().DisplaySize = ImVec2(1360, 2000);  // the whole tab within reach of the mouse
        Settings s = settings_default();
        s.sort = c.sort;
        s.group = c.group;
        // Starts ticked, so a click that counts must clear it: the third case ends false, the
        // first two stay true.
        s.group_new_page = true;
        const std::vector<std::string> families = {"Segoe UI"};
        d.frame(in_panel([&] { sheet_tab_ui(s, families, nullptr); }));
        for (const char* segment : {"No", "Giorno", "Mese", "Anno"})
            EXPECT_EQ(d.find(segment, WidgetKind::Segment)->enabled, c.segments_enabled) << segment;
        EXPECT_EQ(d.find(kNewPage, WidgetKind::CheckBox)->enabled, c.check_box_enabled);
        ASSERT_TRUE(d.click(kNewPage));
        EXPECT_EQ(s.group_new_page, !c.check_box_enabled);  // a click only counts when enabled
    }
}

TEST(SheetTab, RowControlsStartEightPixelsAfterTheLabels) {
    ImGuiDriver d;
    Settings s = settings_default();
    const std::vector<std::string> families = {"Segoe UI"};
    d.frame(in_panel([&] { sheet_tab_ui(s, families, nullptr); }));
    // Offsets are taken from the left edge of a heading, so the panel's own place in the window
    // drops out.
    const float left = d.find("Carta", WidgetKind::Heading)->x0;
    EXPECT_FLOAT_EQ(d.find("Carattere", WidgetKind::Combo)->x0 - left, 104 + 8);
    EXPECT_FLOAT_EQ(d.find("Grandezza del carattere", WidgetKind::Slider)->x0 - left, 104 + 8);
    EXPECT_FLOAT_EQ(d.find("Alto", WidgetKind::NumberField)->x0 - left, 104 + 8 + 44 + 4);
}

TEST(TextsTab, StampTextsStopAt28Characters) {
    ImGuiDriver d;
    Settings s = settings_default();
    // Set before the first frame, so that the stamp's own fields are drawn and can be clicked.
    s.seal = SealKind::Stamp;
    s.stamp_text = "";
    s.seal_mm = 8.0f;
    TextsTabOutcome out;
    d.frame(in_panel([&] { out = texts_tab_ui(s, nullptr); }));
    EXPECT_EQ(s.seal_mm, 10.0f);
    ASSERT_TRUE(d.click("Scritta del timbro", WidgetKind::TextField));
    // Thirty digits are typed; the last two, 9 and 0, find no room.
    d.type("123456789012345678901234567890");
    EXPECT_EQ(s.stamp_text, "1234567890123456789012345678");

    // Pasted text, accented letters counted as one each.
    std::string accented;
    // Each letter takes two bytes in UTF-8, so 28 of them fill 56 bytes. A limit counted in bytes
    // would stop after 14 letters.
    for (int i = 0; i < 40; ++i) accented += "\xC3\xA8";
    ImGui::SetClipboardText(accented.c_str());
    ASSERT_TRUE(d.click("Seconda scritta del timbro", WidgetKind::TextField));
    // Selecting everything first makes the paste replace whatever the field already holds.
    d.key(test::kKeyA, true);
    d.key(test::kKeyV, true);
    d.key(test::kKeyEnter);
    EXPECT_EQ(utf8_length(s.stamp_note), 28u);
    EXPECT_EQ(s.stamp_note, accented.substr(0, 56));

    // The heading fields take any length.
    ASSERT_TRUE(d.click("Titolo", WidgetKind::TextField));
    d.key(test::kKeyA, true);
    // Forty characters, well past the stamp's limit of 28, replace the selected title.
    d.type(std::string(40, 'x'));
    EXPECT_EQ(s.title, std::string(40, 'x'));
}

TEST(TextsTab, ScrollRequestAndImageButton) {
    ImGuiDriver d;
    Settings s = settings_default();
    TextsTabOutcome out;
    bool asked = false, imported = false;
    d.frame(in_panel([&] {
        out = texts_tab_ui(s, nullptr);
        // out is overwritten every time the body is drawn, so the requests are gathered with |=.
        // One raised in any frame stays visible until the test clears it.
        asked |= out.show_end_after_layout;
        imported |= out.start_signature_import;
    }));
    EXPECT_EQ(d.find("Altezza della firma o del timbro"), nullptr);
    ASSERT_TRUE(d.click("Timbro"));
    EXPECT_TRUE(asked);
    asked = false;
    // A new ink colour asks for no scrolling, unlike choosing the stamp above or its shape below.
    ASSERT_TRUE(d.click("Inchiostro rosso"));
    EXPECT_EQ(s.stamp_color, (Rgb{182, 32, 42}));
    EXPECT_FALSE(asked);
    ASSERT_TRUE(d.click("Rettangolare"));
    EXPECT_TRUE(asked);
    asked = false;
    ASSERT_TRUE(d.click("Niente"));
    EXPECT_FALSE(asked);
    ASSERT_TRUE(d.click("Immagine"));
    ASSERT_TRUE(d.click("Scegli immagine\xE2\x80\xA6"));
    EXPECT_TRUE(imported);

    // Without a heading its fields are still drawn but disabled, so the test checks that the field
    // exists before reading its state.
    s.heading = Heading::None;
    d.frame();
    ASSERT_NE(d.find("Operatore", WidgetKind::TextField), nullptr);
    EXPECT_FALSE(d.find("Operatore", WidgetKind::TextField)->enabled);
}

}  // namespace
}  // namespace vel
