// The side panel, the period tab and the bottom bar under a headless
// toolkit: what only real widgets show.
#include <gtest/gtest.h>

#include "support/imgui_driver.h"
#include "ui/bottom_bar.h"
#include "ui/side_panel.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using test::ImGuiDriver;

// The window's left panel: 372 px wide, no inner margin.
void left_panel(const std::function<void()>& body) {
    // The window spans y 60 to 860 and x 0 to 372; the expected positions and pointer coordinates
    // in the side panel tests rest on these numbers.
    ImGui::SetNextWindowPos(ImVec2(0, 60));
    ImGui::SetNextWindowSize(ImVec2(372, 800));
    // ImGui reads the window padding in Begin, so the zero padding is popped straight after it and
    // the body runs with the style's own value.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    body();
    ImGui::End();
}

// State that the panel edits (tab, settings, filter) next to the data it shows. Tests change these
// fields between frames and read them back after clicks.
struct PanelFixture {
    PanelTab tab = PanelTab::Periodo;
    Settings settings;
    QsoFilter filter;
    Log log;
    MonthCounts counts;
    Document document;
    bool with_document = true;

    PanelFixture() {
        // Twelve counts, January first: index 2 is March, so 2022 has QSOs in March alone, and
        // index 5 makes June the only such month of 2024. The month tests depend on these gaps.
        counts[2022] = {0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        counts[2023] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        counts[2024] = {0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
        log.station_calls = {{"IK1AAA", 1234}, {"IK1BBB", 3}};
        log.bands = {{"40m", 10}, {"20m", 5}};
        log.modes = {{"FT8", 12}, {"SSB", 3}};
        log.duplicates = 2;
        log.undated = 3;
        document.rows = {0, 1, 2};
        document.pages.resize(2);
        document.period_text = "Log completo";
        // A count above zero brings up the remedy buttons in the summary; setting it to 0 takes
        // them away.
        document.cut_text_count = 2;
    }

    // The returned function holds a pointer to this fixture, so the fixture must outlive each
    // frame that runs it, and a field changed between frames shows in the next one. The sheet
    // function is copied in, since the caller's temporary is gone by then.
    std::function<void()> ui(std::function<void()> sheet = {}) {
        return [this, sheet] {
            left_panel([&] {
                SidePanelInputs in;
                // A fixed "today", 10 March 2024, keeps the date presets independent of the clock.
                in.period = {&log, &counts, Date{2024, 3, 10}};
                in.document = with_document ? &document : nullptr;
                in.sheet_tab = sheet;
                side_panel_ui(tab, settings, filter, in);
            });
        };
    }
};

TEST(SidePanel, ATabSwitchShowsTheNewTabFromItsTopInTheSameFrame) {
    PanelFixture f;
    f.tab = PanelTab::Foglio;
    ImGuiDriver d;
    d.frame(f.ui([] {
        text_button("Primo");
        // Far taller than the 800 px panel, so that there is something to scroll.
        ImGui::Dummy(ImVec2(10, 3000));
    }));
    d.frame();
    const float top = d.find("Primo")->y0;
    // The wheel acts on the window under the pointer, so the pointer first goes inside the panel.
    d.hover(200, 400);
    d.wheel(-30);
    d.frames(2);
    // Without a real scroll here, the final comparison with the starting position would hold
    // trivially.
    ASSERT_LT(d.find("Primo")->y0, top - 100);  // scrolled down
    ASSERT_TRUE(d.click("Testi"));
    EXPECT_EQ(f.tab, PanelTab::Testi);
    // The release frame is the one that switches back: no scrolled frame.
    ASSERT_TRUE(d.click("Foglio"));
    EXPECT_EQ(f.tab, PanelTab::Foglio);
    ASSERT_NE(d.find("Primo"), nullptr);
    EXPECT_FLOAT_EQ(d.find("Primo")->y0, top);
}

TEST(SidePanel, SummaryTextsAndTheRemedyButtonThatHidesItself) {
    PanelFixture f;
    f.settings.landscape = false;
    f.settings.overflow = Overflow::Cut;
    ImGuiDriver d;
    d.frame(f.ui());
    d.frame();
    // The summary stands along the bottom, as high as its content.
    const WidgetInfo* button = d.find("Metti in orizzontale");
    ASSERT_NE(button, nullptr);
    // The panel ends at 60 + 800 = 860, and the button stops 9 px above that.
    EXPECT_NEAR(button->y1, 860 - 9, 1.0);
    ASSERT_TRUE(d.click("Metti in orizzontale"));
    EXPECT_TRUE(f.settings.landscape);
    d.frame();
    EXPECT_EQ(d.find("Metti in orizzontale"), nullptr);  // gone from the next frame
    EXPECT_NE(d.find("Vai a capo"), nullptr);
    // The summary still describes the old document until a new one comes.
    f.document.cut_text_count = 0;
    d.frame();
    EXPECT_EQ(d.find("Vai a capo"), nullptr);
}

TEST(SidePanel, WithoutADocumentTheSummaryWaits) {
    PanelFixture f;
    // The fixture's document still has two cut texts, so the missing button is due to the null
    // pointer alone.
    f.with_document = false;
    ImGuiDriver d;
    d.frame(f.ui());
    d.frame();
    EXPECT_EQ(d.find("Metti in orizzontale"), nullptr);
}

TEST(PeriodTab, YearAndMonthCellsWithCtrl) {
    PanelFixture f;
    f.filter.year = 2023;
    // Months are a bit mask with January at bit 0, so bit 5 is June.
    f.filter.months = 1 << 5;
    ImGuiDriver d;
    d.frame(f.ui());
    ASSERT_TRUE(d.click("Anno", WidgetKind::Segment));
    EXPECT_EQ(f.filter.period, PeriodKind::Year);
    // Newest first, three to a row.
    const WidgetInfo* y24 = d.find("2024");
    const WidgetInfo* y22 = d.find("2022");
    ASSERT_TRUE(y24 && y22);
    EXPECT_LT(y24->x0, y22->x0);
    EXPECT_FLOAT_EQ(y24->y0, y22->y0);
    EXPECT_FLOAT_EQ(y24->y1 - y24->y0, 46.0f);
    ASSERT_TRUE(d.click("2022"));
    EXPECT_EQ(f.filter.year, 2022);

    ASSERT_TRUE(d.click("Mese", WidgetKind::Segment));
    // 2022 is the oldest year in the counts, so there is nothing before it to step to.
    EXPECT_FALSE(d.find("Anno prima")->enabled);
    EXPECT_TRUE(d.find("Anno dopo")->enabled);
    // June has no QSOs in 2022 and is not chosen after the pick below, so it
    // cannot be clicked; March can.
    ASSERT_TRUE(d.click("Anno dopo"));
    EXPECT_EQ(f.filter.year, 2023);
    EXPECT_EQ(f.filter.months, 1 << 5);  // June has QSOs in 2023: kept
    ASSERT_TRUE(d.ctrl_click("Marzo"));
    // A Ctrl click adds March to June; the plain click on August below replaces the whole choice.
    EXPECT_EQ(f.filter.months, (1 << 5) | (1 << 2));
    ASSERT_TRUE(d.click("Agosto"));
    EXPECT_EQ(f.filter.months, 1 << 7);
    ASSERT_TRUE(d.click("Anno prima"));
    EXPECT_EQ(f.filter.year, 2022);
    // August, chosen in 2023, is empty in 2022, so it cannot be carried over.
    EXPECT_EQ(f.filter.months, 1 << 2);  // only March has QSOs in 2022
    EXPECT_FALSE(d.find("Giugno")->enabled);
    // The click reports true because the cell exists, even though it is disabled; the unchanged
    // mask below is what shows that it had no effect.
    ASSERT_TRUE(d.click("Giugno"));
    EXPECT_EQ(f.filter.months, 1 << 2);
    // The year combo lists the years newest first; a pick sets the months
    // as the arrows do.
    ASSERT_TRUE(d.click("Anno del mese"));
    d.frame();
    const WidgetInfo* newest = d.find("2024", WidgetKind::ComboItem);
    const WidgetInfo* oldest = d.find("2022", WidgetKind::ComboItem);
    ASSERT_TRUE(newest && oldest);
    EXPECT_LT(newest->y0, oldest->y0);
    EXPECT_TRUE(oldest->selected);
    ASSERT_TRUE(d.click("2024", WidgetKind::ComboItem));
    EXPECT_EQ(f.filter.year, 2024);
    EXPECT_EQ(f.filter.months, 1 << 5);  // June, the only month with QSOs
}

TEST(PeriodTab, PresetsFillTheDatesAndShowSelected) {
    PanelFixture f;
    f.filter.period = PeriodKind::Range;
    ImGuiDriver d;
    d.frame(f.ui());
    ASSERT_TRUE(d.click("Ultimi 7 giorni"));
    // Both ends count: seven days ending on the 10th begin on the 4th.
    EXPECT_EQ(f.filter.from_text, "04/03/2024");
    EXPECT_EQ(f.filter.to_text, "10/03/2024");
    // One more frame draws the presets from the dates just filled in.
    d.frame();
    EXPECT_TRUE(d.find("Ultimi 7 giorni")->selected);
    EXPECT_FALSE(d.find("Oggi")->selected);
}

TEST(PeriodTab, FilterRowsAndClearingThemKeepsThePeriod) {
    PanelFixture f;
    f.filter.period = PeriodKind::Range;
    f.filter.from_text = "01/03/2024";
    ImGuiDriver d;
    d.frame(f.ui());
    d.frame();
    EXPECT_NE(d.find("Nominativo: Tutti quelli usati"), nullptr);
    EXPECT_NE(d.find("Togli i QSO ripetuti (2)"), nullptr);
    // A period and its dates do not count as filters, so there is nothing to clear yet.
    EXPECT_EQ(d.find("Togli tutti i filtri"), nullptr);
    ASSERT_TRUE(d.click("20m"));
    EXPECT_EQ(f.filter.bands, (std::set<std::string>{"20m"}));
    d.frame();
    EXPECT_TRUE(d.find("20m")->selected);
    ASSERT_NE(d.find("Togli tutti i filtri"), nullptr);
    ASSERT_TRUE(d.click("Togli tutti i filtri"));
    EXPECT_TRUE(f.filter.bands.empty());
    EXPECT_EQ(f.filter.from_text, "01/03/2024");
    EXPECT_EQ(f.filter.period, PeriodKind::Range);
    d.frame();
    EXPECT_EQ(d.find("Togli tutti i filtri"), nullptr);

    ASSERT_TRUE(d.click("Nominativo: Tutti quelli usati"));
    d.frame();
    // The label groups thousands with a dot, so 1234 QSOs read 1.234.
    ASSERT_TRUE(d.click("IK1AAA  (1.234)"));
    EXPECT_EQ(f.filter.station_call, "IK1AAA");
    d.frame();  // "Togli tutti i filtri" comes back and moves the rows below
    ASSERT_TRUE(d.click("Ordine: Data, dal pi\xC3\xB9 vecchio"));
    d.frame();

    ASSERT_TRUE(d.click("Banda, poi data"));
    EXPECT_EQ(f.settings.sort, SortOrder::Band);
}

TEST(PeriodTab, ASingleStationAndNoDuplicatesHideTheirRows) {
    PanelFixture f;
    f.log.station_calls = {{"IK1AAA", 5}};
    f.log.duplicates = 0;
    f.log.bands.clear();
    f.filter.skip_duplicates = true;  // left on from another log
    ImGuiDriver d;
    d.frame(f.ui());
    d.frame();
    // The whole list is scanned because a station label goes on after its first word; rfind from
    // position 0 tests just the prefix.
    for (const WidgetInfo& w : last_frame_widgets()) {
        EXPECT_EQ(w.label.rfind("Nominativo", 0), std::string::npos) << w.label;
        EXPECT_NE(w.label, "40m");
    }
    // The leftover option still counts as a filter although its row is hidden, so the user keeps a
    // way to turn it off.
    EXPECT_NE(d.find("Togli tutti i filtri"), nullptr);
}

// --- bottom bar ---

struct BarFixture {
    Document document;
    BottomBarInputs in;
    BottomBarActions last;
    explicit BarFixture(size_t sheets, uint64_t current) {
        document.pages.resize(sheets);
        // This points into the fixture itself, so a copied fixture would still refer to the
        // original's document.
        in.document = &document;
        in.current_page = current;
    }
    std::function<void()> ui() {
        return [this] {
            // The bar starts at the side panel's right edge, 372, and ends at the same bottom, 818
            // + 42 = 860.
            ImGui::SetNextWindowPos(ImVec2(372, 818));
            ImGui::SetNextWindowSize(ImVec2(988, 42));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 0));
            ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            BottomBarActions a = bottom_bar_panel_ui(in);
            // Frames without an action return an empty value; skipping those keeps a click's
            // result readable after later frames.
            if (a != BottomBarActions{}) last = a;
            ImGui::End();
        };
    }
};

TEST(BottomBar, SheetArrowsOnOneSheetAndOnMany) {
    BarFixture one(1, 0);
    ImGuiDriver d;
    d.frame(one.ui());
    EXPECT_FALSE(d.find("Foglio precedente")->enabled);
    EXPECT_FALSE(d.find("Foglio successivo")->enabled);

    // Pages count from 0, so this is the fourth sheet of twelve.
    BarFixture many(12, 3);
    ImGuiDriver e;
    e.frame(many.ui());
    ASSERT_TRUE(e.click("Foglio successivo"));
    EXPECT_EQ(many.last.requested_page, 4u);
    ASSERT_TRUE(e.click("Foglio precedente"));
    // The bar only requests a page and the fixture never applies it: the current page is still 3,
    // so going back gives 2, not 3.
    EXPECT_EQ(many.last.requested_page, 2u);
}

TEST(BottomBar, TheSheetFieldStaysWithinTheDocument) {
    BarFixture f(12, 2);
    ImGuiDriver d;
    d.frame(f.ui());
    ASSERT_TRUE(d.click("Foglio", WidgetKind::NumberField));
    d.frames(2);
    d.type("40");
    d.frames(2);
    // Sheet 40 is beyond the twelve, so the request is held to the last one, index 11.
    EXPECT_EQ(f.last.requested_page, 11u);
    // Cleared so that the next check cannot pass on the typed request.
    f.last = {};
    ASSERT_TRUE(d.drag("Foglio", 0, -300, 6, WidgetKind::NumberField));
    EXPECT_EQ(f.last.requested_page, 11u);
}

TEST(BottomBar, ZoomButtonsStartFromTheShownZoom) {
    BarFixture f(3, 0);
    f.in.shown_zoom = 3.5f;
    f.in.fit_width = true;
    ImGuiDriver d;
    d.frame(f.ui());
    EXPECT_TRUE(d.find("Larghezza")->selected);
    EXPECT_FALSE(d.find("Foglio intero")->selected);
    // Left to right: "−", the percentage, "+", "Larghezza", "Foglio intero".
    EXPECT_LT(d.find("\xE2\x88\x92")->x1, d.find("+")->x0);
    // Comparing one button's right edge with the next one's left edge checks the order and also
    // that they do not overlap.
    EXPECT_LT(d.find("+")->x1, d.find("Larghezza")->x0);
    EXPECT_LT(d.find("Larghezza")->x1, d.find("Foglio intero")->x0);
    ASSERT_TRUE(d.click("+"));
    EXPECT_EQ(f.last.zoom, ZoomPick::Free);
    // The step up starts from the 3.5 on screen, even though the zoom comes from fitting the
    // width.
    EXPECT_FLOAT_EQ(f.last.zoom_factor, 4.0f);
    ASSERT_TRUE(d.click("Foglio intero"));
    EXPECT_EQ(f.last.zoom, ZoomPick::WholeSheet);
}

TEST(BottomBar, EmptyWithoutADocument) {
    BottomBarInputs in;
    ImGuiDriver d;
    d.frame([&] {
        ImGui::Begin("bottom");
        bottom_bar_panel_ui(in);
        ImGui::End();
    });
    // The window itself is open, so an empty list means that the bar drew no widgets in it.
    EXPECT_TRUE(last_frame_widgets().empty());
}

}  // namespace
}  // namespace vel
