#include "app/columns_rules.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/preview_rules.h"  // with columns_rules.h: one mm-to-point conversion for both
#include "layout/document.h"
#include "log/columns.h"
#include "log/log.h"

namespace vel {
namespace {

// Rows 30 px high with 4 px between them, starting at y = 100.
std::vector<ScreenRect> rows_of(size_t n) {
    std::vector<ScreenRect> r;
    for (size_t i = 0; i < n; ++i) {
        float top = 100.0f + 34.0f * float(i);
        r.push_back({0, top, 300, top + 30});
    }
    return r;
}

std::vector<std::string> ids_of(const std::vector<Column>& cols) {
    std::vector<std::string> ids;
    for (const Column& c : cols) ids.push_back(c.id);
    return ids;
}

TEST(DragSwapTarget, Table) {
    const auto five = rows_of(5);  // middles 115, 149, 183, 217, 251
    const auto one = rows_of(1);
    struct Case {
        const std::vector<ScreenRect>* rows;
        size_t dragged;
        float y;
        std::optional<SwapRequest> want;
    };
    const Case cases[] = {
        {&five, 0, 0.0f, std::nullopt},          // first row dragged far up
        {&five, 4, 2000.0f, std::nullopt},       // last row dragged far down
        {&five, 2, 183.0f, std::nullopt},        // resting on its own row
        {&five, 2, 149.5f, std::nullopt},        // not yet above the middle of row 1
        {&five, 2, 149.0f, std::nullopt},        // exactly on the middle: not above it
        {&five, 2, 148.9f, SwapRequest{2, 1}},   // just above the middle of the row above
        {&five, 2, 110.0f, SwapRequest{2, 1}},   // two rows away: still one step
        {&five, 2, 217.1f, SwapRequest{2, 3}},   // below the middle of the row under it
        {&five, 2, 260.0f, SwapRequest{2, 3}},   // two rows down: one step
        {&five, 2, 217.0f, std::nullopt},
        {&one, 0, -500.0f, std::nullopt},        // a single column never swaps
        {&one, 0, 900.0f, std::nullopt},
        {&five, 7, 100.0f, std::nullopt},        // an index outside the rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dragged " << c.dragged << " y " << c.y);
        EXPECT_EQ(drag_swap_target(*c.rows, c.dragged, c.y), c.want);
    }
}

// The drag rule frame by frame: the pointer jumps above row 0 while row 3 is
// dragged, and each frame the rows are redrawn in the new order.
TEST(DragSwapTarget, FastDragMovesOneRowPerFrame) {
    std::vector<Column> cols = columns_from_ids(std::vector<std::string>{"A", "B", "C", "D", "E"});
    const auto rects = rows_of(5);
    size_t dragged = 3;
    for (int frame = 0; frame < 10; ++frame) {
        ColumnListRequests req;
        req.swap = drag_swap_target(rects, dragged, 90.0f);
        if (!req.swap) break;
        apply_column_requests(cols, req);
        dragged = req.swap->second;
    }
    EXPECT_EQ(dragged, 0u);
    EXPECT_EQ(ids_of(cols), (std::vector<std::string>{"D", "A", "B", "C", "E"}));
}

TEST(ColumnRequests, SwapThenRemoveByDrawnIndices) {
    struct Case {
        ColumnListRequests req;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{SwapRequest{0, 1}, std::nullopt}, {"B", "A", "C", "D"}},
        {{std::nullopt, 2}, {"A", "B", "D"}},
        // The swap happens first: index 1 then holds A, which is removed.
        {{SwapRequest{0, 1}, 1}, {"B", "C", "D"}},
        {{SwapRequest{2, 3}, 3}, {"A", "B", "D"}},
        {{SwapRequest{0, 9}, 9}, {"A", "B", "C", "D"}},  // outside: ignored
        {{}, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        std::vector<Column> cols = columns_from_ids(std::vector<std::string>{"A", "B", "C", "D"});
        apply_column_requests(cols, c.req);
        EXPECT_EQ(ids_of(cols), c.want);
    }
}

TEST(ColumnRequests, LastColumnStays) {
    EXPECT_FALSE(column_remove_enabled(1));
    EXPECT_TRUE(column_remove_enabled(2));
    std::vector<Column> cols = columns_from_ids(std::vector<std::string>{"CALL"});
    apply_column_requests(cols, {std::nullopt, 0});
    EXPECT_EQ(ids_of(cols), (std::vector<std::string>{"CALL"}));
}

// The rows whose editor is open.
std::vector<size_t> open_rows(const std::optional<EditedColumn>& edited, const std::vector<Column>& cols) {
    std::vector<size_t> open;
    for (size_t i = 0; i < cols.size(); ++i)
        if (column_row_open(edited, cols, i)) open.push_back(i);
    return open;
}

// Clicks on column names, one after another: after each, the rows open. One
// field in two columns (a settings file can hold that) opens only the row
// clicked.
TEST(EditedColumn, ClicksOpenOneRowAtATime) {
    using Rows = std::vector<size_t>;
    struct Click {
        size_t row;
        Rows open;
    };
    struct Case {
        std::vector<std::string> ids;
        std::vector<Click> clicks;
    } cases[] = {
        {{"CALL", "NAME"}, {{0, {0}}, {1, {1}}, {1, {}}, {0, {0}}, {0, {}}}},
        {{"CALL", "NAME", "CALL"}, {{0, {0}}, {2, {2}}, {0, {0}}, {0, {}}, {2, {2}}, {2, {}}}},
        {{"CALL", "CALL", "CALL"}, {{1, {1}}, {2, {2}}, {0, {0}}, {1, {1}}, {1, {}}}},
        {{"BLANK1", "BLANK1"}, {{1, {1}}, {0, {0}}}},
        {{"CALL"}, {{0, {0}}, {5, {0}}, {0, {}}}},  // a row outside the list changes nothing
    };
    for (const Case& c : cases) {
        const std::vector<Column> cols = columns_from_ids(c.ids);
        std::optional<EditedColumn> edited;
        EXPECT_EQ(open_rows(edited, cols), Rows{});
        for (size_t k = 0; k < c.clicks.size(); ++k) {
            toggle_edited_column(edited, cols, c.clicks[k].row);
            EXPECT_EQ(open_rows(edited, cols), c.clicks[k].open) << c.ids.size() << " columns, click " << k;
        }
    }
}

// The open editor through a frame's swap and removal: it stays with its
// column, and a removed column's twin does not inherit it.
TEST(EditedColumn, FollowsItsColumnThroughTheRequests) {
    using Rows = std::vector<size_t>;
    struct Case {
        std::vector<std::string> ids;
        std::optional<EditedColumn> before;
        ColumnListRequests requests;
        std::optional<EditedColumn> after;
        Rows open;
    } cases[] = {
        {{"CALL", "NAME"}, EditedColumn{"CALL", 0}, {SwapRequest{0, 1}, std::nullopt}, EditedColumn{"CALL", 0}, {1}},
        {{"CALL", "CALL", "NAME"}, EditedColumn{"CALL", 0}, {SwapRequest{0, 1}, std::nullopt},
         EditedColumn{"CALL", 1}, {1}},
        {{"CALL", "CALL", "NAME"}, EditedColumn{"CALL", 1}, {SwapRequest{1, 0}, std::nullopt},
         EditedColumn{"CALL", 0}, {0}},
        {{"CALL", "NAME", "CALL"}, EditedColumn{"CALL", 1}, {SwapRequest{2, 1}, std::nullopt},
         EditedColumn{"CALL", 1}, {1}},
        {{"CALL", "CALL", "NAME"}, EditedColumn{"CALL", 1}, {std::nullopt, 0}, EditedColumn{"CALL", 0}, {0}},
        {{"CALL", "CALL", "NAME"}, EditedColumn{"CALL", 0}, {std::nullopt, 2}, EditedColumn{"CALL", 0}, {0}},
        {{"CALL", "CALL"}, EditedColumn{"CALL", 1}, {std::nullopt, 1}, std::nullopt, {}},
        {{"CALL", "CALL"}, EditedColumn{"CALL", 0}, {std::nullopt, 0}, std::nullopt, {}},
        {{"CALL", "NAME"}, EditedColumn{"CALL", 0}, {std::nullopt, 0}, EditedColumn{"CALL", 0}, {}},
        {{"CALL", "CALL", "NAME"}, EditedColumn{"CALL", 0}, {SwapRequest{0, 1}, 2}, EditedColumn{"CALL", 1}, {1}},
        {{"CALL", "NAME"}, EditedColumn{"FREQ", 0}, {SwapRequest{0, 1}, 0}, EditedColumn{"FREQ", 0}, {}},
        {{"CALL", "NAME"}, std::nullopt, {SwapRequest{0, 1}, std::nullopt}, std::nullopt, {}},
        {{"CALL"}, EditedColumn{"CALL", 0}, {std::nullopt, 0}, EditedColumn{"CALL", 0}, {0}},  // the last stays
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        std::vector<Column> cols = columns_from_ids(c.ids);
        std::optional<EditedColumn> edited = c.before;
        follow_column_requests(edited, cols, c.requests);
        apply_column_requests(cols, c.requests);
        EXPECT_EQ(edited, c.after) << "case " << k;
        EXPECT_EQ(open_rows(edited, cols), c.open) << "case " << k;
    }
}

TEST(ColumnOccurrence, SaltsRepeatedIds) {
    std::vector<Column> cols = columns_from_ids(std::vector<std::string>{"CALL", "NAME", "CALL", "CALL"});
    EXPECT_EQ(column_occurrence(cols, 0), 0u);
    EXPECT_EQ(column_occurrence(cols, 1), 0u);
    EXPECT_EQ(column_occurrence(cols, 2), 1u);
    EXPECT_EQ(column_occurrence(cols, 3), 2u);
}

TEST(ColumnNameTexts, DescriptionAndGreyTitle) {
    struct Case {
        Column column;
        std::string description;
        std::optional<std::string> title;
    };
    Column titled = column_new("CALL");
    titled.title = "Nominativo";  // same bytes as the description: one text
    Column empty_title = column_new("NAME");
    empty_title.title = "";
    const Case cases[] = {
        {column_new("CALL"), "Nominativo", "Call"},
        {column_new("GRID"), "Locator", std::nullopt},
        {titled, "Nominativo", std::nullopt},
        {empty_title, "Nome", ""},
        {column_new("BLANK2"), "Colonna vuota", "Annotazioni"},
        {column_new("TX_PWR"), "Potenza in watt", "Watt"},
        {column_new("MY_X_Y"), "MY_X_Y", "MY X Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column.id);
        ColumnNameTexts t = column_name_texts(c.column);
        EXPECT_EQ(t.description, c.description);
        EXPECT_EQ(t.title, c.title);
    }
}

TEST(ColumnWidths, ResetButtonAndEffect) {
    std::vector<Column> cols = columns_from_ids(std::vector<std::string>{"DATE", "CALL", "NAME"});
    EXPECT_FALSE(any_column_width(cols));
    cols[2].width = 31.5f;
    EXPECT_TRUE(any_column_width(cols));
    cols[0].width = 0.0f;  // a zero width is still a width
    reset_column_widths(cols);
    EXPECT_FALSE(any_column_width(cols));
    EXPECT_EQ(cols[1].id, "CALL");
}

TEST(ColumnEditor, AutomaticWidthAndUntick) {
    Document doc;
    doc.settings.columns = columns_from_ids(std::vector<std::string>{"CALL", "NAME", "CALL"});
    doc.column_widths = {67.3f, 40.0f};
    // By place, as the editor shows it while "Auto" is ticked.
    EXPECT_FLOAT_EQ(automatic_width_mm(nullptr, size_t(0)), 20.0f);
    EXPECT_FLOAT_EQ(automatic_width_mm(&doc, size_t(2)), 20.0f);  // no entry for that index
    EXPECT_NEAR(automatic_width_mm(&doc, size_t(0)), 23.742f, 0.001f);
    // By the column's key, as an untick takes it.
    EXPECT_FLOAT_EQ(automatic_width_mm(nullptr, EditedColumn{"CALL", 0}), 20.0f);
    EXPECT_FLOAT_EQ(automatic_width_mm(&doc, EditedColumn{"CALL", 1}), 20.0f);  // no entry for that column
    EXPECT_FLOAT_EQ(automatic_width_mm(&doc, EditedColumn{"QTH", 0}), 20.0f);   // not laid out
    EXPECT_NEAR(automatic_width_mm(&doc, EditedColumn{"CALL", 0}), 23.742f, 0.001f);
    EXPECT_NEAR(automatic_width_mm(&doc, EditedColumn{"NAME", 0}), 14.111f, 0.001f);
    struct Case {
        float automatic;
        float want;
    };
    const Case cases[] = {{20.0f, 20.0f}, {23.742f, 24.0f}, {23.5f, 24.0f}, {23.49f, 23.0f}, {4.5f, 5.0f}};
    for (const Case& c : cases) EXPECT_EQ(width_when_auto_unticked(c.automatic), c.want) << c.automatic;
    EXPECT_EQ(width_when_auto_unticked(automatic_width_mm(&doc, EditedColumn{"CALL", 0})), 24.0f);
}

// ---- The width an unticked "Auto" gives, and its wait for the layout ----

std::vector<Column> columns_of(std::initializer_list<std::string> ids) {
    return columns_from_ids(std::vector<std::string>(ids));
}

// The last finished layout, when there is one: the settings it was laid out
// from, and the widths it gave them (mm).
struct LastLayout {
    std::vector<Column> columns;
    bool landscape = false;
    std::vector<float> widths_mm;
    bool other_log = false;
    bool other_filter = false;
};

// Which settings the last layout started was of.
enum class Started { none, now, last_layout };

struct WaitCase {
    const char* what;
    std::vector<Column> now;  // the settings' columns as they are now
    bool landscape = false;
    std::optional<LastLayout> last;
    Started started = Started::now;
    bool running = false;
    std::vector<EditedColumn> waiting;
    std::vector<std::optional<float>> want;  // the widths after the step
    std::vector<EditedColumn> still;         // those that wait on
};

TEST(WaitingWidths, Table) {
    const std::vector<Column> dnr = columns_of({"DATE", "NAME", "RST_RCVD"});
    const std::vector<Column> drn = columns_of({"DATE", "RST_RCVD", "NAME"});
    const std::vector<float> dnr_mm = {20.2f, 24.4f, 16.3f};
    const EditedColumn name{"NAME", 0}, rst{"RST_RCVD", 0};
    const std::optional<float> a;  // automatic
    const WaitCase cases[] = {
        {"laid out from the settings as they are now: at once", dnr, false, LastLayout{dnr, false, dnr_mm},
         Started::now, false, {name}, {a, 24.0f, a}, {}},
        {"moved down, its layout under way: waits", drn, false, LastLayout{dnr, false, dnr_mm}, Started::now, true,
         {name}, {a, a, a}, {name}},
        {"moved down, its layout not started yet: waits", drn, false, LastLayout{dnr, false, dnr_mm},
         Started::last_layout, false, {name}, {a, a, a}, {name}},
        {"moved down, its layout landed: the column's own width, not its place's", drn, false,
         LastLayout{drn, false, {20.2f, 16.3f, 24.4f}}, Started::now, false, {name}, {a, a, 24.0f}, {}},
        {"turned landscape, its layout under way: waits", dnr, true, LastLayout{dnr, false, dnr_mm}, Started::now,
         true, {name}, {a, a, a}, {name}},
        {"turned landscape, its layout landed", dnr, true, LastLayout{dnr, true, {30.6f, 40.7f, 20.0f}},
         Started::now, false, {name}, {a, 41.0f, a}, {}},
        {"the layout is of another log: waits", dnr, false, LastLayout{dnr, false, dnr_mm, true}, Started::now,
         true, {name}, {a, a, a}, {name}},
        {"the layout is of another period or filter: waits", dnr, false,
         LastLayout{dnr, false, dnr_mm, false, true}, Started::now, true, {name}, {a, a, a}, {name}},
        {"the layout of the settings as they are now failed: the last one's, by the key", drn, false,
         LastLayout{dnr, false, dnr_mm}, Started::now, false, {name}, {a, a, 24.0f}, {}},
        {"no layout, and none to come: 20 mm", dnr, false, std::nullopt, Started::now, false, {name},
         {a, 20.0f, a}, {}},
        {"no layout yet, the first to come: waits", dnr, false, std::nullopt, Started::none, false, {name},
         {a, a, a}, {name}},
        {"two unticked: both from one layout", dnr, false, LastLayout{dnr, false, dnr_mm}, Started::now, false,
         {name, rst}, {a, 24.0f, 16.0f}, {}},
        {"a field printed twice: the occurrence picks the column", columns_of({"CALL", "NAME", "CALL"}), false,
         LastLayout{columns_of({"CALL", "NAME", "CALL"}), false, {23.1f, 24.4f, 30.8f}}, Started::now, false,
         {EditedColumn{"CALL", 1}}, {a, a, 31.0f}, {}},
        {"a column no longer printed waits no more", columns_of({"DATE", "RST_RCVD"}), false,
         LastLayout{columns_of({"DATE", "RST_RCVD"}), false, {20.2f, 16.3f}}, Started::now, true, {name}, {a, a},
         {}},
    };
    const auto log = std::make_shared<const Log>(), other_log = std::make_shared<const Log>();
    const QsoFilter filter;
    QsoFilter other_filter;
    other_filter.period = PeriodKind::Year;
    for (const WaitCase& c : cases) {
        Settings settings = settings_default();
        settings.columns = c.now;
        settings.landscape = c.landscape;
        Document doc;
        LayoutsNow layouts;
        layouts.log = log.get();
        layouts.filter = &filter;
        if (c.last) {
            doc.settings = settings;
            doc.settings.columns = c.last->columns;
            doc.settings.landscape = c.last->landscape;
            doc.log = c.last->other_log ? other_log : log;
            doc.selection = c.last->other_filter ? other_filter : filter;
            for (float mm : c.last->widths_mm) doc.column_widths.push_back(mm * kPointsPerMm);
            layouts.document = &doc;
        }
        const Settings started = c.started == Started::now ? settings : doc.settings;
        if (c.started != Started::none) layouts.last_started = &started;
        layouts.running = c.running;

        std::vector<EditedColumn> waiting = c.waiting;
        const bool set = !settle_waiting_widths(waiting, settings, layouts).empty();
        std::vector<std::optional<float>> widths;
        for (const Column& col : settings.columns) widths.push_back(col.width);
        EXPECT_EQ(widths, c.want) << c.what;
        EXPECT_EQ(waiting, c.still) << c.what;
        EXPECT_EQ(set, widths != std::vector<std::optional<float>>(widths.size())) << c.what;
    }
}

// A width the user gave the column since the untick (the field, a border
// on the sheet) is kept, and the column waits no more.
TEST(WaitingWidths, AWidthSetMeanwhileIsKept) {
    Settings settings = settings_default();
    settings.columns = columns_of({"DATE", "NAME"});
    Document doc;
    doc.settings = settings;
    doc.column_widths = {20 * kPointsPerMm, 24 * kPointsPerMm};
    auto log = std::make_shared<const Log>();
    doc.log = log;
    const QsoFilter filter;
    LayoutsNow layouts{&doc, log.get(), &filter, &settings, false};
    std::vector<EditedColumn> waiting = {{"NAME", 0}};
    settings.columns[1].width = 30.0f;
    doc.settings = settings;  // laid out with it, too
    EXPECT_TRUE(settle_waiting_widths(waiting, settings, layouts).empty());
    EXPECT_EQ(settings.columns[1].width, 30.0f);
    EXPECT_TRUE(waiting.empty());
}

// "Auto" as the editor shows and toggles it: an untick waits (shown
// unticked at once) until the step gives the width; ticking again, or a
// width typed, ends the wait.
TEST(WaitingWidths, TickUntickAndTheField) {
    std::vector<Column> cols = columns_of({"DATE", "NAME", "RST_RCVD"});
    std::vector<EditedColumn> waiting;
    EXPECT_TRUE(auto_ticked(cols, waiting, 1));
    toggle_auto(cols, waiting, 1, false);
    EXPECT_FALSE(auto_ticked(cols, waiting, 1));
    EXPECT_EQ(cols[1].width, std::nullopt);  // still automatic in the settings
    EXPECT_EQ(waiting, (std::vector<EditedColumn>{{"NAME", 0}}));
    toggle_auto(cols, waiting, 2, false);  // several in a row
    EXPECT_EQ(waiting.size(), 2u);
    toggle_auto(cols, waiting, 1, true);  // ticked again before the layout lands
    EXPECT_TRUE(auto_ticked(cols, waiting, 1));
    EXPECT_EQ(cols[1].width, std::nullopt);
    EXPECT_EQ(waiting, (std::vector<EditedColumn>{{"RST_RCVD", 0}}));
    set_column_width(cols, waiting, 2, 18.0f);
    EXPECT_EQ(cols[2].width, 18.0f);
    EXPECT_TRUE(waiting.empty());
    EXPECT_FALSE(auto_ticked(cols, waiting, 2));
    toggle_auto(cols, waiting, 2, true);
    EXPECT_EQ(cols[2].width, std::nullopt);
    toggle_auto(cols, waiting, 7, false);  // outside the list: nothing
    EXPECT_TRUE(waiting.empty());
}

// The waiting columns follow the list's swaps and removals as drawn: a
// removed one waits no more, and one renumbered by the removal of another
// column of its field keeps naming its own column.
TEST(WaitingWidths, FollowTheListsRequests) {
    const std::vector<Column> drawn = columns_of({"CALL", "NAME", "CALL", "QTH"});
    struct Case {
        ColumnListRequests requests;
        std::vector<EditedColumn> waiting, want;
    };
    const Case cases[] = {
        {{SwapRequest{1, 2}, std::nullopt}, {{"NAME", 0}}, {{"NAME", 0}}},
        {{SwapRequest{0, 1}, std::nullopt}, {{"CALL", 1}}, {{"CALL", 1}}},
        {{std::nullopt, 1}, {{"NAME", 0}, {"QTH", 0}}, {{"QTH", 0}}},      // removed: waits no more
        {{std::nullopt, 0}, {{"CALL", 1}}, {{"CALL", 0}}},                 // the first CALL goes
        {{std::nullopt, 2}, {{"CALL", 1}, {"CALL", 0}}, {{"CALL", 0}}},    // the second CALL goes
        {{std::nullopt, std::nullopt}, {{"BAND", 0}}, {}},                 // names no column
    };
    for (const Case& c : cases) {
        std::vector<EditedColumn> waiting = c.waiting;
        follow_waiting_widths(waiting, drawn, c.requests);
        EXPECT_EQ(waiting, c.want);
    }
}

// A model saved while «Nome» waits gets the width the settings get, at the
// same key, or, when the settings' wait ended without one («Auto» ticked
// again, another model chosen), the last layout's; the model's own width
// stays, a model gone is skipped, and the wait of a model lasts as long as
// the settings' columns wait.
TEST(WaitingWidths, AModelSavedDuringTheWaitGetsTheWidthToo) {
    const EditedColumn name{"NAME", 0}, qth{"QTH", 0};
    struct Case {
        const char* what;
        std::vector<EditedColumn> waited;   // when the model was saved
        std::optional<float> model_width;   // «Nome» in the model
        std::vector<SettledWidth> settled;
        std::vector<EditedColumn> still;    // the settings' columns that still wait
        const char* saved_as;               // the model's name in the list now
        std::optional<float> want;          // «Nome» in the model after
        std::vector<EditedColumn> waits;    // what the model waits for after
    };
    const Case cases[] = {
        {"settled", {name}, std::nullopt, {{name, 24}}, {}, "Mio", 24.0f, {}},
        {"still to come", {name, qth}, std::nullopt, {}, {name, qth}, "Mio", std::nullopt, {name, qth}},
        {"one of two", {name, qth}, std::nullopt, {{name, 24}}, {qth}, "Mio", 24.0f, {qth}},
        {"its own width", {name}, 30.0f, {{name, 24}}, {}, "Mio", 30.0f, {}},
        {"not what it waited for", {qth}, std::nullopt, {{name, 24}}, {}, "Mio", std::nullopt, {}},
        {"ticked again", {name}, std::nullopt, {}, {}, "Mio", 26.0f, {}},
        {"deleted", {name}, std::nullopt, {{name, 24}}, {}, "Altro", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        Document last;
        last.settings.columns = columns_of({"DATE", "NAME", "QTH"});
        last.column_widths = {18 * kPointsPerMm, 25.6f * kPointsPerMm, 30 * kPointsPerMm};
        std::vector<SavedModel> models{{c.saved_as, settings_default()}};
        models[0].settings.columns = columns_of({"DATE", "NAME", "QTH"});
        models[0].settings.columns[1].width = c.model_width;
        std::vector<WaitingModel> waiting_models;
        note_model_saved(waiting_models, c.waited, "Mio");
        settle_waiting_models(waiting_models, models, c.settled, c.still, &last);
        EXPECT_EQ(models[0].settings.columns[1].width, c.want) << c.what;
        std::vector<EditedColumn> waits;
        for (const WaitingModel& m : waiting_models) waits.insert(waits.end(), m.keys.begin(), m.keys.end());
        EXPECT_EQ(waits, c.waits) << c.what;
    }
}

// A model saved again under its name, with nothing waiting by then, waits
// no more: the widths still to come were for the model it replaced.
TEST(WaitingWidths, AModelSavedAgainWithNothingWaitingWaitsNoMore) {
    std::vector<WaitingModel> waiting_models;
    note_model_saved(waiting_models, std::vector<EditedColumn>{{"NAME", 0}}, "Mio");
    note_model_saved(waiting_models, std::vector<EditedColumn>{{"QTH", 0}}, "Altro");
    note_model_saved(waiting_models, std::vector<EditedColumn>{}, "Mio");
    ASSERT_EQ(waiting_models.size(), 1u);
    EXPECT_EQ(waiting_models[0].name, "Altro");
}

TEST(ColumnEditor, TitleFromField) {
    EXPECT_EQ(title_from_field(""), std::nullopt);
    EXPECT_EQ(title_from_field("  "), "  ");  // blanks are kept as typed
    EXPECT_EQ(title_from_field(" Call "), " Call ");
}

TEST(ColumnEditor, AlignmentClicks) {
    struct Case {
        std::string id;
        Align stored;
        Align clicked;
        Align want;
    };
    const Case cases[] = {
        {"FREQ", Align::Auto, Align::Right, Align::Auto},    // the lit one: stays Auto
        {"FREQ", Align::Auto, Align::Center, Align::Center},
        {"FREQ", Align::Auto, Align::Left, Align::Left},
        {"TX_PWR", Align::Auto, Align::Left, Align::Auto},   // outside the catalogue: Left is lit
        {"TX_PWR", Align::Auto, Align::Right, Align::Right},
        {"CALL", Align::Right, Align::Right, Align::Right},
        {"CALL", Align::Right, Align::Left, Align::Left},    // back to the catalogue's, stored
    };
    for (const Case& c : cases) {
        Column col = column_new(c.id);
        col.align = c.stored;
        click_column_align(col, c.clicked);
        EXPECT_EQ(col.align, c.want) << c.id;
    }
    Column freq = column_new("FREQ");
    EXPECT_EQ(column_align(freq), Align::Right);
}

TEST(ColumnEditor, ConfirmStyleOnlyForConfirmationColumns) {
    const std::vector<std::string> confirmations = {"LOTW_RX", "LOTW_TX", "EQSL_RX",
                                                    "EQSL_TX", "QSL_RX",  "QSL_TX"};
    std::vector<std::string> shown;
    for (const ColumnDef& d : column_catalogue())
        if (shows_confirm_style(d.key)) shown.push_back(std::string(d.key));
    EXPECT_EQ(shown, confirmations);
    EXPECT_FALSE(shows_confirm_style("BLANK1"));
    EXPECT_FALSE(shows_confirm_style("TX_PWR"));
    EXPECT_FALSE(shows_confirm_style("LOTW_QSL_RCVD"));  // the ADIF field itself is no catalogue key
    EXPECT_FALSE(shows_confirm_style("lotw_rx"));
}

TEST(ColumnEditor, MoveButtons) {
    EXPECT_FALSE(move_up_enabled(0));
    EXPECT_TRUE(move_up_enabled(1));
    EXPECT_TRUE(move_down_enabled(0, 2));
    EXPECT_FALSE(move_down_enabled(1, 2));
    EXPECT_FALSE(move_up_enabled(0));
    EXPECT_FALSE(move_down_enabled(0, 1));  // a single column: neither
}

TEST(DateStyleSamples, FixedDay) {
    auto s = date_style_samples(kDateSampleDay);
    EXPECT_EQ(s[0], "07/03/2026");
    EXPECT_EQ(s[1], "07/03/26");
    EXPECT_EQ(s[2], "2026-03-07");
    EXPECT_EQ(s[3], "7 Mar 2026");
}

}  // namespace
}  // namespace vel
