// The "Colonne" tab under a headless toolkit: dragging a column over several
// frames, the remove button, the editor, adding a column and the model menu.
#include "ui/columns_tab.h"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>

#include "layout/document.h"
#include "layout/geometry.h"
#include "log/log.h"
#include "support/imgui_driver.h"
#include "ui/model_menu.h"

namespace vel {
namespace {

using test::ImGuiDriver;

Log tiny_log() {
    auto log = load_adif_log("t.adi",
                             "<EOH><CALL:4>I1AA<QSO_DATE:8>20240101<TIME_ON:4>1000<BAND:3>20m<TX_PWR:3>100<EOR>\n"
                             "<CALL:4>I1BB<QSO_DATE:8>20240102<TIME_ON:4>1000<BAND:3>40m<EOR>\n");
    EXPECT_TRUE(log.ok());
    return std::move(log).value();
}

using test::in_panel;

// No layout, and none to come: the last one started, of these settings,
// gave no Document.
LayoutsNow no_layout(const Settings& s) {
    LayoutsNow layouts;
    layouts.last_started = &s;
    return layouts;
}

std::vector<std::string> ids(const Settings& s) {
    std::vector<std::string> out;
    for (const Column& c : s.columns) out.push_back(c.id);
    return out;
}

// The whole tab over the tiny log, from the default settings with no saved
// model, drawn in every frame of its driver.
struct WholeTab {
    ImGuiDriver d;
    Log log = tiny_log();
    Settings s = settings_default();
    std::vector<SavedModel> models;
    ColumnsTabState state;
    // Draws a first frame, the layouts as given in each frame from now on.
    void draw(const LayoutsNow& layouts) {
        d.frame(in_panel([this, layouts] { columns_tab_ui(s, models, state, layouts, log); }));
    }
};

TEST(ColumnsTab, DraggingRowThreeUpPastTwoRowsKeepsTheHandle) {
    ImGuiDriver d;
    Settings s = settings_default();  // DATE, TIME, MODE, CALL, ...
    std::optional<EditedColumn> edited;
    std::vector<EditedColumn> waiting;
    d.frame(in_panel([&] { printed_columns_ui(s, edited, waiting, no_layout(s)); }));
    const WidgetInfo* handle = d.find("Sposta Modo");
    const WidgetInfo* first = d.find("Sposta Data");
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(first, nullptr);
    const float x = (handle->x0 + handle->x1) / 2, y = (handle->y0 + handle->y1) / 2;
    const float target = first->y0 - 4;  // above the first row

    d.io().MousePos = ImVec2(x, y);
    d.frame();
    d.io().MouseDown[0] = true;
    d.frame();
    const ImGuiID active = ImGui::GetActiveID();
    ASSERT_NE(active, 0u);
    auto mode_index = [&] {
        std::vector<std::string> now = ids(s);
        return size_t(std::find(now.begin(), now.end(), "MODE") - now.begin());
    };
    size_t last = mode_index();
    ASSERT_EQ(last, 2u);
    for (int i = 1; i <= 8; ++i) {
        // The pointer reaches the top in the first frame: the row still moves one place a frame.
        d.io().MousePos = ImVec2(x, target);
        d.frame();
        EXPECT_EQ(ImGui::GetActiveID(), active) << "frame " << i;
        size_t now = mode_index();
        EXPECT_LE(last - now, 1u) << "frame " << i;
        last = now;
    }
    EXPECT_EQ(last, 0u);
    d.io().MouseDown[0] = false;
    d.frame();
    EXPECT_EQ(ids(s), (std::vector<std::string>{"MODE", "DATE", "TIME", "CALL", "NAME", "RST_RCVD", "RST_SENT",
                                                "LOTW_RX", "EQSL_RX"}));
}

TEST(ColumnsTab, RemoveAndEditor) {
    ImGuiDriver d;
    Settings s = settings_default();
    s.columns = columns_from_ids(std::vector<std::string>{"CALL", "FREQ"});
    std::optional<EditedColumn> edited;
    std::vector<EditedColumn> waiting;
    d.frame(in_panel([&] { printed_columns_ui(s, edited, waiting, no_layout(s)); }));
    EXPECT_EQ(d.find("Rimetti le larghezze automatiche"), nullptr);

    ASSERT_TRUE(d.click("Colonna Frequenza in MHz"));
    EXPECT_EQ(edited, (EditedColumn{"FREQ", 0}));
    // Auto alignment of FREQ lights "Destra"; clicking it keeps Auto.
    ASSERT_NE(d.find("Destra"), nullptr);
    EXPECT_TRUE(d.find("Destra")->selected);
    ASSERT_TRUE(d.click("Destra"));
    EXPECT_EQ(s.columns[1].align, Align::Auto);
    ASSERT_TRUE(d.click("Centro"));
    EXPECT_EQ(s.columns[1].align, Align::Center);
    EXPECT_EQ(d.find("Mostra"), nullptr);  // no confirmation column

    // Unticking "Auto" without a layout gives 20 mm, and the reset button shows.
    ASSERT_TRUE(d.click("Auto", WidgetKind::CheckBox));
    EXPECT_EQ(s.columns[1].width, 20.0f);
    d.frame();
    ASSERT_NE(d.find("Rimetti le larghezze automatiche"), nullptr);
    ASSERT_TRUE(d.click("Sposta su"));
    EXPECT_EQ(ids(s), (std::vector<std::string>{"FREQ", "CALL"}));
    EXPECT_EQ(edited, (EditedColumn{"FREQ", 0}));  // the editor follows the column
    d.frame();                  // the rows as the user now sees them

    ASSERT_TRUE(d.click("Togli Nominativo"));
    EXPECT_EQ(ids(s), (std::vector<std::string>{"FREQ"}));
    d.frame();
    const WidgetInfo* remove = d.find("Togli Frequenza in MHz");
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->enabled);
    ASSERT_TRUE(d.click("Togli Frequenza in MHz"));
    EXPECT_EQ(s.columns.size(), 1u);

    ASSERT_TRUE(d.click("Colonna Frequenza in MHz"));  // the open one closes
    EXPECT_EQ(edited, std::nullopt);
}

// «Sposta giù» on «Nome», and «Auto» unticked while the last layout is of
// the old order: the box shows unticked at once, the column waits for the
// layout of the new order, and takes its own width there when it lands.
TEST(ColumnsTab, AnUntickWaitsForTheLayoutOfTheSettingsAsTheyAre) {
    ImGuiDriver d;
    Settings s = settings_default();  // DATE, TIME, MODE, CALL, NAME, RST_RCVD, ...
    auto log = std::make_shared<const Log>(tiny_log());
    const QsoFilter filter;
    auto laid_out = [&](std::vector<float> widths_mm) {
        auto doc = std::make_shared<Document>();
        doc->settings = s;
        doc->log = log;
        for (float mm : widths_mm) doc->column_widths.push_back(mm * kPointsPerMm);
        return doc;
    };
    std::shared_ptr<Document> doc = laid_out({20, 12, 12, 22, 24.4f, 16.2f, 16, 10, 10});
    Settings started = s;
    LayoutsNow layouts{doc.get(), log.get(), &filter, &started, false};
    std::optional<EditedColumn> edited;
    std::vector<EditedColumn> waiting;
    d.frame(in_panel([&] { printed_columns_ui(s, edited, waiting, layouts); }));
    ASSERT_TRUE(d.click("Colonna Nome"));
    d.frame();
    ASSERT_TRUE(d.click("Sposta gi\xC3\xB9"));
    ASSERT_EQ(s.columns[5].id, "NAME");
    started = s;  // the layout of the move is under way
    layouts.running = true;
    d.frame();
    ASSERT_NE(d.find("Auto", WidgetKind::CheckBox), nullptr);
    EXPECT_TRUE(d.find("Auto", WidgetKind::CheckBox)->selected);

    ASSERT_TRUE(d.click("Auto", WidgetKind::CheckBox));
    EXPECT_EQ(s.columns[5].width, std::nullopt);
    EXPECT_FALSE(d.find("Auto", WidgetKind::CheckBox)->selected);
    d.frame();
    EXPECT_FALSE(d.find("Auto", WidgetKind::CheckBox)->selected);
    ASSERT_NE(d.find("Rimetti le larghezze automatiche"), nullptr);  // a column shows a fixed width
    EXPECT_EQ(s.columns[5].width, std::nullopt);

    // The layout of the move lands: «Nome» is 24.4 mm wide there.
    doc = laid_out({20, 12, 12, 22, 16.2f, 24.4f, 16, 10, 10});
    layouts.document = doc.get();
    layouts.running = false;
    d.frame();
    EXPECT_EQ(s.columns[5].width, 24.0f);
    EXPECT_TRUE(waiting.empty());
    EXPECT_FALSE(d.find("Auto", WidgetKind::CheckBox)->selected);

    // Ticked again and unticked over the layout of the settings as they
    // are now: the width comes at once.
    ASSERT_TRUE(d.click("Auto", WidgetKind::CheckBox));
    EXPECT_EQ(s.columns[5].width, std::nullopt);
    doc = laid_out({20, 12, 12, 22, 16.2f, 24.4f, 16, 10, 10});
    layouts.document = doc.get();
    started = s;
    ASSERT_TRUE(d.click("Auto", WidgetKind::CheckBox));
    EXPECT_EQ(s.columns[5].width, 24.0f);
}

TEST(ColumnsTab, SameIdTwiceDoesNotReactTogether) {
    ImGuiDriver d;
    Settings s = settings_default();
    s.columns = columns_from_ids(std::vector<std::string>{"CALL", "CALL", "NAME"});
    s.columns[1].title = "Secondo";
    std::optional<EditedColumn> edited;
    std::vector<EditedColumn> waiting;
    d.frame(in_panel([&] { printed_columns_ui(s, edited, waiting, no_layout(s)); }));
    // The second "×" of the pair: only that column goes.
    const auto& widgets = last_frame_widgets();
    std::vector<WidgetInfo> removes;
    for (const WidgetInfo& w : widgets)
        if (w.label == "Togli Nominativo") removes.push_back(w);
    ASSERT_EQ(removes.size(), 2u);
    d.click_at((removes[1].x0 + removes[1].x1) / 2, (removes[1].y0 + removes[1].y1) / 2);
    ASSERT_EQ(s.columns.size(), 2u);
    EXPECT_EQ(s.columns[0].title, std::nullopt);
    EXPECT_EQ(s.columns[1].id, "NAME");
}

// One field in two columns (a settings file can hold that): a click on one
// name opens that column's editor only, and a click on the other moves it.
TEST(ColumnsTab, OneFieldInTwoColumnsOpensOneEditor) {
    ImGuiDriver d;
    Settings s = settings_default();
    s.columns = columns_from_ids(std::vector<std::string>{"CALL", "NAME", "CALL"});
    std::optional<EditedColumn> edited;
    std::vector<EditedColumn> waiting;
    d.frame(in_panel([&] { printed_columns_ui(s, edited, waiting, no_layout(s)); }));
    auto labelled = [](std::string_view label) {
        std::vector<WidgetInfo> out;
        for (const WidgetInfo& w : last_frame_widgets())
            if (w.label == label) out.push_back(w);
        return out;
    };
    std::vector<WidgetInfo> names = labelled("Colonna Nominativo");
    ASSERT_EQ(names.size(), 2u);
    d.click_at((names[1].x0 + names[1].x1) / 2, (names[1].y0 + names[1].y1) / 2);
    d.frame();
    EXPECT_EQ(labelled("Titolo della colonna").size(), 1u);
    names = labelled("Colonna Nominativo");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_FALSE(names[0].selected);
    EXPECT_TRUE(names[1].selected);
    const std::vector<WidgetInfo> titles = labelled("Titolo della colonna");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_GT(titles[0].y0, names[1].y1);  // under the clicked row

    d.click_at((names[0].x0 + names[0].x1) / 2, (names[0].y0 + names[0].y1) / 2);
    d.frame();
    EXPECT_EQ(labelled("Titolo della colonna").size(), 1u);
    names = labelled("Colonna Nominativo");
    EXPECT_TRUE(names[0].selected);
    EXPECT_FALSE(names[1].selected);
}

TEST(ColumnsTab, AddingColumns) {
    WholeTab t;
    ImGuiDriver& d = t.d;
    Settings& s = t.s;
    ColumnsTabState& state = t.state;
    t.draw(no_layout(s));
    ASSERT_TRUE(d.click("Aggiungi Banda"));
    EXPECT_EQ(s.columns.back().id, "BAND");
    d.frame();
    EXPECT_EQ(d.find("Aggiungi Banda"), nullptr);  // printed now

    // The search narrows the list (the blank column lies below the visible
    // part of the list until then).
    ASSERT_TRUE(d.click("Cerca una colonna", WidgetKind::TextField));
    d.type("  VUOTA ", false);
    d.frame();
    EXPECT_EQ(d.find("Aggiungi Numero progressivo"), nullptr);
    ASSERT_TRUE(d.click("Aggiungi Colonna vuota"));
    d.frame();  // the added row pushed the list down: see where it is now
    ASSERT_TRUE(d.click("Aggiungi Colonna vuota"));

    EXPECT_EQ(s.columns[s.columns.size() - 2].id, "BLANK1");
    EXPECT_EQ(s.columns.back().id, "BLANK2");
    EXPECT_EQ(state.column_search, "  VUOTA ");  // kept after adding
    EXPECT_EQ(state.edited_column, std::nullopt);

    state.column_search = "qqq";
    d.frame();
    EXPECT_EQ(d.find("Aggiungi Colonna vuota"), nullptr);
}

TEST(ModelMenu, StaysOpenAfterElimina) {
    ImGuiDriver d;
    Settings s = settings_default();
    std::vector<SavedModel> models = {{"Mio", settings_default()}};
    std::optional<EditedColumn> edited = EditedColumn{"CALL", 0};
    std::optional<std::string> pending;
    d.frame(in_panel([&] { model_section_ui(s, models, edited, pending); }));
    ASSERT_NE(d.find("Modello: Mio", WidgetKind::Combo), nullptr);
    ASSERT_TRUE(d.click("Modello: Mio", WidgetKind::Combo));
    d.frame();
    ASSERT_NE(d.find("Mio", WidgetKind::ComboItem), nullptr);
    EXPECT_TRUE(d.find("Mio", WidgetKind::ComboItem)->selected);
    EXPECT_FALSE(d.find("Essenziale", WidgetKind::ComboItem)->selected);

    ASSERT_TRUE(d.click("Elimina Mio"));
    EXPECT_TRUE(models.empty());
    d.frame();
    // The menu is still open, now with the built-in models only.
    ASSERT_NE(d.find("Essenziale", WidgetKind::ComboItem), nullptr);
    EXPECT_TRUE(d.find("Essenziale", WidgetKind::ComboItem)->selected);
    EXPECT_EQ(d.find("Mio", WidgetKind::ComboItem), nullptr);
    EXPECT_EQ(edited, (EditedColumn{"CALL", 0}));

    ASSERT_TRUE(d.click("Compatto", WidgetKind::ComboItem));
    EXPECT_EQ(s.columns.size(), 10u);
    EXPECT_EQ(edited, std::nullopt);
    d.frame();
    EXPECT_EQ(d.find("Essenziale", WidgetKind::ComboItem), nullptr);  // closed
}

// A model chosen while an untick waits for its layout replaces the columns,
// and the wait with them: the model's columns are automatic as it has them.
TEST(ModelMenu, AModelChosenDropsTheUntickThatWaits) {
    WholeTab t;
    t.state.waiting_widths = {{"NAME", 0}};
    t.draw(LayoutsNow{});
    ASSERT_TRUE(t.d.click("Modello: Essenziale", WidgetKind::Combo));
    t.d.frame();
    ASSERT_TRUE(t.d.click("Completo", WidgetKind::ComboItem));
    EXPECT_TRUE(t.state.waiting_widths.empty());
    for (const Column& c : t.s.columns) EXPECT_EQ(c.width, std::nullopt) << c.id;
}

TEST(ModelMenu, EnterSavesLeavingTheFieldDoesNot) {
    ImGuiDriver d;
    Settings s = settings_default();
    std::vector<SavedModel> models;
    std::optional<EditedColumn> edited;
    std::optional<std::string> pending;
    std::optional<std::string> status;
    d.frame(in_panel([&] {
        if (auto st = model_section_ui(s, models, edited, pending)) status = st;
    }));
    ASSERT_TRUE(d.click("Salva il mio"));
    EXPECT_EQ(pending, "");

    // Typing and then clicking elsewhere keeps the row open and saves nothing.
    ASSERT_TRUE(d.click("Nome del modello", WidgetKind::TextField));
    d.type("Mio", false);
    d.click_at(200, 800);
    EXPECT_TRUE(models.empty());
    EXPECT_EQ(pending, "Mio");

    // Enter in the field saves.
    ASSERT_TRUE(d.click("Nome del modello", WidgetKind::TextField));
    d.type(" bis");
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].name, "Mio bis");
    EXPECT_EQ(pending, std::nullopt);
    EXPECT_EQ(status, "Modello \xC2\xABMio bis\xC2\xBB salvato: lo ritrovi nell'elenco.");
    d.frame();
    EXPECT_NE(d.find("Modello: Mio bis", WidgetKind::Combo), nullptr);
    EXPECT_EQ(d.find("Nome del modello"), nullptr);
}

}  // namespace
}  // namespace vel
