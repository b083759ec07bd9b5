// The preview's numbers: scale and grid, scroll targets, the sheet in view,
// border drags and the shapes a display list becomes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/preview_rules.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "seal/seal.h"
#include "settings/models.h"
#include "settings/settings.h"

using namespace vel;

namespace {

constexpr float kA4W = 595.28f, kA4H = 841.89f;

PreviewGeometry geometry(PreviewState& s, float aw, float ah, size_t sheets, float zs = 1, bool over = true) {
    return preview_geometry(s, aw, ah, kA4W, kA4H, sheets, zs, over);
}

}  // namespace

TEST(PreviewGeometry, FitWidthOnA1000PxArea) {
    PreviewState s;
    PreviewGeometry g = geometry(s, 1000, 700, 10);
    EXPECT_NEAR(g.scale, 944.0f / kA4W, 1e-5);
    EXPECT_NEAR(g.scale, 1.586f, 0.001f);
    EXPECT_EQ(g.per_row, 1u);
    EXPECT_EQ(g.rows, 10u);
    EXPECT_FLOAT_EQ(g.row_pitch, kA4H * g.scale + 22);
    EXPECT_FLOAT_EQ(g.content_h, 10 * g.row_pitch + 22);
    EXPECT_NEAR(s.shown_zoom, g.scale * 72 / 96, 1e-6);
}

TEST(PreviewGeometry, FitWidthStopsAt220PerCent) {
    PreviewState s;
    EXPECT_FLOAT_EQ(geometry(s, 3000, 700, 1).scale, 2.2f);
}

TEST(PreviewGeometry, WholeSheetInAWideLowWindowPutsSheetsSideBySide) {
    PreviewState s;
    s.zoom_mode = ZoomMode::WholeSheet;
    PreviewGeometry g = geometry(s, 1400, 500, 10);
    EXPECT_NEAR(g.scale, (500.0f - 44) / kA4H, 1e-6);
    EXPECT_GE(g.per_row, 2u);
    EXPECT_EQ(g.rows, (10 + g.per_row - 1) / g.per_row);
    EXPECT_FLOAT_EQ(g.content_w, (g.sheet_w + 22) * float(g.per_row) + 22);
}

TEST(PreviewGeometry, SheetsPerRowNeverExceedTheSheets) {
    PreviewState s;
    s.zoom_mode = ZoomMode::WholeSheet;
    EXPECT_EQ(geometry(s, 3000, 300, 2).per_row, 2u);
    EXPECT_EQ(geometry(s, 3000, 300, 0).per_row, 1u);
    EXPECT_EQ(geometry(s, 3000, 300, 0).rows, 0u);
}

TEST(PreviewGeometry, ZoomGestureSwitchesToFreeWithinItsLimits) {
    struct Case {
        ZoomMode mode;
        float zoom_factor, step;
        bool over;
        ZoomMode mode_after;
        float factor_after;  // < 0: the scale's own zoom
    };
    const Case cases[] = {
        {ZoomMode::FitWidth, 1, 1.1f, true, ZoomMode::Free, -1},
        {ZoomMode::Free, 3.9f, 1.5f, true, ZoomMode::Free, 4.0f},    // limited to 4
        {ZoomMode::Free, 0.16f, 0.5f, true, ZoomMode::Free, 0.15f},  // limited to 0.15
        {ZoomMode::FitWidth, 1, 1.1f, false, ZoomMode::FitWidth, 1},  // pointer elsewhere
        {ZoomMode::WholeSheet, 1, 1.0f, true, ZoomMode::WholeSheet, 1},
    };
    for (const Case& c : cases) {
        PreviewState s;
        s.zoom_mode = c.mode;
        s.zoom_factor = c.zoom_factor;
        PreviewGeometry g = geometry(s, 1000, 700, 3, c.step, c.over);
        EXPECT_EQ(s.zoom_mode, c.mode_after);
        if (c.factor_after < 0) {
            EXPECT_NEAR(s.zoom_factor, g.scale * 72 / 96, 1e-5);
        } else {
            EXPECT_FLOAT_EQ(s.zoom_factor, c.factor_after);
        }
        EXPECT_LE(g.scale, 5.4f);
        EXPECT_GE(g.scale, 0.15f);
    }
}

TEST(PreviewGeometry, GestureFrameMayReachTheGeneralLimitThenFreeStaysBelow) {
    PreviewState s;
    s.zoom_mode = ZoomMode::Free;
    s.zoom_factor = 4.0f;
    PreviewGeometry g = geometry(s, 1000, 700, 1, 1.5f);
    EXPECT_FLOAT_EQ(g.scale, 5.4f);
    EXPECT_FLOAT_EQ(s.zoom_factor, 4.0f);
    g = geometry(s, 1000, 700, 1);
    EXPECT_NEAR(g.scale, 4.0f * 96 / 72, 1e-5);
}

TEST(PreviewScroll, TargetsInOrder) {
    PreviewState s;
    PreviewGeometry g = geometry(s, 1000, 700, 10);
    s.scroll_to_end = true;
    s.requested_page = 5;
    auto t = take_scroll_target(s, g, 700);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(*t, g.content_h - 700);
    EXPECT_FALSE(s.scroll_to_end);
    ASSERT_TRUE(s.requested_page);  // left for the next frame
    t = take_scroll_target(s, g, 700);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(*t, 5 * g.row_pitch);
    EXPECT_FALSE(s.requested_page);
    EXPECT_FALSE(take_scroll_target(s, g, 700));  // nothing changed
}

TEST(PreviewScroll, EndOfAShortDocumentIsTheTop) {
    PreviewState s;
    PreviewGeometry g = geometry(s, 1000, 5000, 1);
    s.scroll_to_end = true;
    EXPECT_FLOAT_EQ(*take_scroll_target(s, g, 5000), 0.0f);
}

TEST(PreviewScroll, RequestedSheetScrollsToTheTopOfItsRow) {
    PreviewState s;
    s.zoom_mode = ZoomMode::WholeSheet;
    PreviewGeometry g = geometry(s, 1400, 500, 12);
    ASSERT_GE(g.per_row, 2u);
    s.requested_page = 5;
    EXPECT_FLOAT_EQ(*take_scroll_target(s, g, 500), float(5 / g.per_row) * g.row_pitch);
}

TEST(PreviewScroll, ZoomKeepsTheMiddleOfTheView) {
    PreviewState s;
    PreviewGeometry g1 = geometry(s, 1000, 700, 20);
    take_scroll_target(s, g1, 700);
    s.last_scroll = 3000;
    const float middle_row = (3000 + 350) / g1.row_pitch;  // in rows
    s.zoom_mode = ZoomMode::WholeSheet;
    PreviewGeometry g2 = geometry(s, 1000, 700, 20);
    auto t = take_scroll_target(s, g2, 700);
    ASSERT_TRUE(t);
    EXPECT_NEAR((*t + 350) / g2.row_pitch, middle_row, 1e-4);
    EXPECT_FLOAT_EQ(s.last_scale, g2.scale);
    EXPECT_FLOAT_EQ(s.last_row_pitch, g2.row_pitch);
}

TEST(PreviewScroll, FirstFrameHasNoAnchor) {
    PreviewState s;
    PreviewGeometry g = geometry(s, 1000, 700, 20);
    EXPECT_FALSE(take_scroll_target(s, g, 700));
}

TEST(PreviewCurrentPage, FromTheVisiblePart) {
    PreviewState s;
    s.zoom_mode = ZoomMode::WholeSheet;
    PreviewGeometry g = geometry(s, 1400, 500, 11);  // several per row
    ASSERT_GE(g.per_row, 2u);
    const size_t last_row_first = (g.rows - 1) * g.per_row;
    EXPECT_EQ(current_page(0, 500, g, 11), 0u);
    EXPECT_EQ(current_page(g.content_h - 500, g.content_h, g, 11), last_row_first);
    const float t = 2 * g.row_pitch;  // the middle lies in row 2
    EXPECT_EQ(current_page(t, t + 100, g, 11), std::min<size_t>(2 * g.per_row, 10));
    EXPECT_EQ(current_page(0, 500, g, 0), 0u);
}

TEST(PreviewVisibleSheets, OnlyRowsInView) {
    PreviewState s;
    PreviewGeometry g = geometry(s, 1000, 700, 10);
    auto [first, end] = visible_sheets(0, 700, g, 10);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, size_t(std::ceil(700 / g.row_pitch)));
    std::tie(first, end) = visible_sheets(g.content_h - 700, g.content_h, g, 10);
    EXPECT_EQ(end, 10u);
    EXPECT_LT(first, end);
}

TEST(PreviewSheetOrigin, NarrowContentIsCentred) {
    PreviewState s;
    s.zoom_mode = ZoomMode::Free;
    s.zoom_factor = 0.5f;
    PreviewGeometry g = geometry(s, 2000, 700, 1);
    auto [x, y] = sheet_origin(0, g, 2000);
    EXPECT_FLOAT_EQ(x, (2000 - g.content_w) / 2 + 22);
    EXPECT_FLOAT_EQ(y, 22);
    auto [x1, y1] = sheet_origin(1, g, 2000);  // one per row: the next row
    EXPECT_FLOAT_EQ(x1, x);
    EXPECT_FLOAT_EQ(y1, 22 + g.row_pitch);
}

TEST(BorderDrag, MovesWidthBetweenNeighbours) {
    struct Case {
        float left, right, dx, scale, left_after, right_after;
    };
    const float m = 10.0f / 2.0f / 2.8346457f;  // 1.76 mm
    const Case cases[] = {
        {20, 30, 10, 2, 20 + m, 30 - m},
        {20, 30, -10, 2, 20 - m, 30 + m},
        {20, 5, 100, 1, 21, 4},     // the right one stops at 4 mm
        {5, 20, -100, 1, 4, 21},    // the left one too
        {4, 3.5f, 10, 1, 4, 3.5f},  // together under 8 mm: unchanged
        {3, 3, -10, 1, 3, 3},
        {4, 4, 10, 1, 4, 4},        // exactly 8 mm: no room, no change
        // Narrower than 4 mm: not moved, nothing changes; moved, at least 4 mm.
        {3, 20, 0, 1, 3, 20},
        {20, 2.5f, 0, 2, 20, 2.5f},
        {3, 20, -1, 1, 4, 19},
        {3, 20, 10, 2, 3 + m, 20 - m},
    };
    for (const Case& c : cases) {
        auto [l, r] = border_drag_step(c.left, c.right, c.dx, c.scale);
        EXPECT_NEAR(l, c.left_after, 1e-4) << c.left << " " << c.right << " " << c.dx;
        EXPECT_NEAR(r, c.right_after, 1e-4);
        EXPECT_NEAR(l + r, c.left + c.right, 1e-4);
    }
    EXPECT_NEAR(m, 1.76f, 0.005f);
}

TEST(BorderDrag, StartFixesEveryColumnInMillimetres) {
    Settings s;
    s.columns = columns_from_ids(std::vector<std::string>{"a", "b", "c"});
    fix_column_widths(s, {28.346457f, 56.692914f});
    ASSERT_TRUE(s.columns[0].width && s.columns[1].width);
    EXPECT_NEAR(*s.columns[0].width, 10.0f, 1e-4);
    EXPECT_NEAR(*s.columns[1].width, 20.0f, 1e-4);
    EXPECT_FALSE(s.columns[2].width);
}

TEST(TitleClicks, OnlyWhenTheColumnsMatch) {
    Document d;
    d.settings.columns = columns_from_ids(std::vector<std::string>{"a", "b"});
    d.pages.resize(2);
    d.pages[0].has_title_row = 1;
    Settings same = d.settings, other = d.settings;
    other.columns.push_back(column_new("c"));
    Settings none;
    EXPECT_TRUE(sheet_titles_editable(d, 0, same));
    EXPECT_FALSE(sheet_titles_editable(d, 0, other));
    EXPECT_FALSE(sheet_titles_editable(d, 1, same));  // no title row
    EXPECT_FALSE(sheet_titles_editable(d, 5, same));
    d.settings.columns.clear();
    EXPECT_FALSE(sheet_titles_editable(d, 0, none));  // no columns at all
}

// The sheet was laid out with the columns on the left; the settings now
// have those on the right. Only the very same columns let a title or border
// of the sheet stand for the settings' column at its place.
TEST(TitleClicks, OnlyWhileTheLayoutHasTheSettingsColumns) {
    auto columns = [](std::vector<std::string> ids) { return columns_from_ids(ids); };
    auto titled = [](std::vector<Column> cs, size_t i, const char* title) {
        cs[i].title = title;
        return cs;
    };
    auto wide = [](std::vector<Column> cs, size_t i, float mm) {
        cs[i].width = mm;
        return cs;
    };
    const std::vector<Column> dtm = columns({"DATE", "TIME", "MODE"});
    const std::vector<Column> twice = titled(columns({"DATE", "TIME", "DATE"}), 2, "Fine");
    struct Case {
        std::vector<Column> laid_out, current;
        bool editable;
    } cases[] = {
        {dtm, dtm, true},
        {dtm, columns({"DATE", "MODE", "TIME"}), false},  // moved down, same count
        {dtm, columns({"TIME", "DATE", "MODE"}), false},
        {dtm, wide(dtm, 1, 30), false},                    // a width the layout has not caught up with
        {wide(dtm, 1, 30), dtm, false},                    // widths back to automatic
        {dtm, titled(dtm, 0, "Giorno"), false},
        {twice, twice, true},
        // The field printed twice, its two columns swapped: the same ids.
        {twice, titled(columns({"DATE", "TIME", "DATE"}), 0, "Fine"), false},
        {columns({"DATE", "DATE"}), columns({"DATE", "DATE"}), true},
    };
    for (const Case& c : cases) {
        Document d;
        d.settings.columns = c.laid_out;
        d.pages.resize(1);
        d.pages[0].has_title_row = 1;
        Settings now;
        now.columns = c.current;
        EXPECT_EQ(sheet_titles_editable(d, 0, now), c.editable) << &c - cases;
    }
}

// A document of three columns laid out at 20, 30 and 40 mm.
Document three_columns() {
    Document d;
    d.settings.columns = columns_from_ids(std::vector<std::string>{"DATE", "TIME", "MODE"});
    d.column_widths = {20 * kPointsPerMm, 30 * kPointsPerMm, 40 * kPointsPerMm};
    d.pages.resize(1);
    d.pages[0].has_title_row = 1;
    return d;
}

// Each frame the border is where the pointer's travel since the press puts
// it, whatever the pointer did before the press and however its moves fell
// into frames; a jump in the press's own frame moves nothing.
TEST(BorderDrag, FollowsTheTravelSinceThePress) {
    const float mm = 1 / 2.0f / kPointsPerMm;  // one px at C = 2
    struct Case {
        const char* what;
        std::vector<float> pointer;  // x of each frame after the press
        float left_after;            // mm, border after DATE
    } cases[] = {
        {"pressed and released", {}, 20},
        {"no move", {400, 400}, 20},
        {"10 px in one frame", {410}, 20 + 10 * mm},
        {"10 px in five frames", {402, 404, 406, 408, 410}, 20 + 10 * mm},
        {"out and back", {430, 380, 400}, 20},
        {"left", {390}, 20 - 10 * mm},
        {"far right: the right one stops at 4 mm", {4000}, 46},
        {"far left: the left one stops at 4 mm", {-4000}, 4},
    };
    for (const Case& c : cases) {
        Document d = three_columns();
        Settings s;
        s.columns = d.settings.columns;
        std::optional<BorderDrag> drag = start_border_drag(s, d, 0, 0, 400, 2);
        ASSERT_TRUE(drag) << c.what;
        // The press fixed every width at the sheet's.
        ASSERT_TRUE(s.columns[0].width && s.columns[1].width && s.columns[2].width) << c.what;
        EXPECT_NEAR(*s.columns[2].width, 40, 1e-4) << c.what;
        EXPECT_TRUE(follow_border_drag(s, *drag, 400)) << c.what;  // the press frame
        for (float x : c.pointer) EXPECT_TRUE(follow_border_drag(s, *drag, x)) << c.what;
        EXPECT_NEAR(*s.columns[0].width, c.left_after, 1e-3) << c.what;
        EXPECT_NEAR(*s.columns[0].width + *s.columns[1].width, 50, 1e-3) << c.what;
        EXPECT_NEAR(*s.columns[2].width, 40, 1e-4) << c.what;
    }
}

// A column the sheet has narrower than 4 mm (a fixed width of the
// settings file, many columns on a small sheet): a tap on its border, or a
// drag that comes back to the press, leaves the widths as they were.
TEST(BorderDrag, ANarrowColumnChangesOnlyWhenTheBorderMoves) {
    struct Case {
        const char* what;
        std::vector<float> pointer;
        float left_after;
    } cases[] = {
        {"pressed and released", {}, 3},
        {"no move", {400, 400}, 3},
        {"out and back", {430, 380, 400}, 3},
        {"moved", {401}, 4},
    };
    for (const Case& c : cases) {
        Document d = three_columns();
        d.column_widths[0] = 3 * kPointsPerMm;
        Settings s;
        s.columns = d.settings.columns;
        std::optional<BorderDrag> drag = start_border_drag(s, d, 0, 0, 400, 2);
        ASSERT_TRUE(drag) << c.what;
        EXPECT_TRUE(follow_border_drag(s, *drag, 400)) << c.what;  // the press frame
        for (float x : c.pointer) EXPECT_TRUE(follow_border_drag(s, *drag, x)) << c.what;
        EXPECT_NEAR(*s.columns[0].width, c.left_after, 1e-3) << c.what;
        EXPECT_NEAR(*s.columns[0].width + *s.columns[1].width, 33, 1e-3) << c.what;
    }
}

// No drag begins on a sheet laid out with other columns than the
// settings', and nothing changes.
TEST(BorderDrag, NoPressWhileTheLayoutIsBehind) {
    Document d = three_columns();
    Settings moved;
    moved.columns = columns_from_ids(std::vector<std::string>{"DATE", "MODE", "TIME"});
    const Settings before = moved;
    EXPECT_FALSE(start_border_drag(moved, d, 0, 0, 400, 2));
    EXPECT_TRUE(settings_equal(moved, before));
    // Nor past the last column, nor on a sheet without titles.
    Settings s;
    s.columns = d.settings.columns;
    EXPECT_FALSE(start_border_drag(s, d, 0, 2, 400, 2));
    EXPECT_FALSE(start_border_drag(s, d, 1, 0, 400, 2));
    EXPECT_FALSE(s.columns[0].width);
}

// The drag writes widths, so the layouts behind it differ from the
// settings in widths only: it goes on through them. Columns that move or
// change under it end it, with nothing written.
TEST(BorderDrag, EndsWhenTheColumnsChangeUnderIt) {
    Document d = three_columns();
    Settings s;
    s.columns = d.settings.columns;
    std::optional<BorderDrag> drag = start_border_drag(s, d, 0, 1, 400, 2);
    ASSERT_TRUE(drag);
    ASSERT_TRUE(follow_border_drag(s, *drag, 420));
    EXPECT_TRUE(border_drag_holds(*drag, d, s));  // the layout is behind by the widths
    Document later = d;
    later.settings = s;
    EXPECT_TRUE(border_drag_holds(*drag, later, s));

    Settings swapped = s;
    std::swap(swapped.columns[0], swapped.columns[1]);
    const Settings before = swapped;
    EXPECT_FALSE(border_drag_holds(*drag, d, swapped));
    EXPECT_FALSE(follow_border_drag(swapped, *drag, 440));
    EXPECT_TRUE(settings_equal(swapped, before));
    Settings shorter = s;
    shorter.columns.pop_back();
    EXPECT_FALSE(follow_border_drag(shorter, *drag, 440));
    // A Document laid out with other columns while the settings came back.
    Document other = d;
    other.settings = swapped;
    EXPECT_FALSE(border_drag_holds(*drag, other, s));
}

// The sheet was laid out from the settings on the left; the settings now
// are those on the right, with the same columns in every case. Titles and
// borders stand for the settings only when the layout had them all: a
// press on a sheet of another page, margin, font or model would fix its
// widths on the settings' page. A drag begun on a current sheet ends when
// such a change comes, from a layout that lands or from the settings.
TEST(TitleClicks, OnlyOnASheetLaidOutFromTheSettingsAsTheyAreNow) {
    auto with = [](auto change) {
        Settings s = settings_default();
        change(s);
        return s;
    };
    const Settings base = settings_default();
    const Settings larger = with([](Settings& s) { s.size = 11; });
    const Settings essenziale = with([](Settings& s) { apply_print_model(builtin_print_models()[0], s); });
    ASSERT_TRUE(columns_equal(larger.columns, essenziale.columns));
    struct Case {
        const char* what;
        Settings laid_out, current;
        bool editable;
    } cases[] = {
        {"the same", base, base, true},
        {"portrait after landscape", with([](Settings& s) { s.landscape = true; }), base, false},
        {"landscape after portrait", base, with([](Settings& s) { s.landscape = true; }), false},
        {"a paper", base, with([](Settings& s) { s.paper = Paper::A3; }), false},
        {"a margin", base, with([](Settings& s) { s.margins[3] = 25; }), false},
        {"a binding", base, with([](Settings& s) { s.binding = Binding::Left; }), false},
        {"the binding's space", with([](Settings& s) { s.binding = Binding::Left; }),
         with([](Settings& s) {
             s.binding = Binding::Left;
             s.binding_mm = 15;
         }),
         false},
        {"a font size", base, larger, false},
        {"a font", base, with([](Settings& s) { s.font = "DejaVu Sans"; }), false},
        {"a density", base, with([](Settings& s) { s.density = Density::Wide; }), false},
        {"a heading's text", base, with([](Settings& s) { s.station = "IK1ABC"; }), false},
        {"a date style", base, with([](Settings& s) { s.date_style = DateStyle::Words; }), false},
        {"a model applied over a larger size", larger, essenziale, false},
        {"a colour", base, with([](Settings& s) { s.color = Rgb{120, 30, 30}; }), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(columns_equal(c.laid_out.columns, c.current.columns)) << c.what;
        Document d = three_columns();
        d.settings = c.laid_out;
        d.column_widths.resize(c.laid_out.columns.size(), 20 * kPointsPerMm);
        EXPECT_EQ(sheet_titles_editable(d, 0, c.current), c.editable) << c.what;
        Settings pressed = c.current;
        std::optional<BorderDrag> drag = start_border_drag(pressed, d, 0, 0, 400, 2);
        EXPECT_EQ(drag.has_value(), c.editable) << c.what;
        if (!c.editable) {
            EXPECT_TRUE(settings_equal(pressed, c.current)) << c.what << ": the press fixed widths";
        }

        // A drag begun on a sheet of the laid-out settings, then the
        // change: a layout of it lands, or the settings get it.
        Document shown = d;
        Settings s = c.laid_out;
        drag = start_border_drag(s, shown, 0, 0, 400, 2);
        ASSERT_TRUE(drag) << c.what;
        ASSERT_TRUE(follow_border_drag(s, *drag, 410)) << c.what;
        Settings changed = c.current;
        for (size_t i = 0; i < changed.columns.size(); ++i) changed.columns[i].width = s.columns[i].width;
        Document landed = shown;
        landed.settings = changed;
        EXPECT_EQ(border_drag_holds(*drag, landed, s), c.editable) << c.what << ": a layout landed";
        EXPECT_EQ(border_drag_holds(*drag, shown, changed), c.editable) << c.what << ": the settings changed";
        const Settings before = changed;
        EXPECT_EQ(follow_border_drag(changed, *drag, 430), c.editable) << c.what;
        if (!c.editable) {
            EXPECT_TRUE(settings_equal(changed, before)) << c.what << ": a drag that is over wrote widths";
        }
    }
}

TEST(PreviewLists, ANewDocumentNeverShowsTheOldLists) {
    auto make = [] {
        auto d = std::make_shared<Document>();
        d->font_set = builtin_font_set();
        d->page_width = kA4W;
        d->page_height = kA4H;
        d->pages.resize(2);
        return std::shared_ptr<const Document>(d);
    };
    PreviewState s;
    auto d1 = make();
    auto l1 = sheet_display_list(s, d1, 0);
    EXPECT_EQ(sheet_display_list(s, d1, 0), l1);  // kept
    auto d2 = make();
    auto l2 = sheet_display_list(s, d2, 0);
    EXPECT_NE(l2, l1);
    EXPECT_EQ(s.page_lists.size(), 1u);
    EXPECT_EQ(s.page_lists_document, d2);
}

TEST(PreviewOps, SmallTextsBecomeBars) {
    const DrawList list{DrawText{"ABCDE", 100, 200, 8, false, Rgb{28, 32, 30}}};
    auto ops = preview_ops(list, 0.3f, 10, 20, 1);
    ASSERT_EQ(ops.size(), 1u);
    const auto* bar = std::get_if<OpRect>(&ops[0]);
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->h, 0.96f, 1e-5);
    EXPECT_NEAR(bar->w, 1.2f * 5, 1e-5);
    EXPECT_NEAR(bar->x, 10 + 30, 1e-4);
    EXPECT_NEAR(bar->y, 20 + 60 - 1.2f, 1e-4);  // its top 1.2 px above the baseline
    EXPECT_EQ(bar->color, (Rgba{28, 32, 30, 89}));
    // Premultiplied that is (10, 11, 11, 89), give or take the rounding of 89 / 255 against 0.35.
    const Rgba pm = premultiplied(bar->color);
    EXPECT_NEAR(pm.r, 10, 1);
    EXPECT_NEAR(pm.g, 11, 1);
    EXPECT_NEAR(pm.b, 11, 1);
    EXPECT_EQ(pm.a, 89);

    ops = preview_ops(list, 0.3125f, 10, 20, 1);
    const auto* text = std::get_if<OpText>(&ops[0]);
    ASSERT_TRUE(text);
    EXPECT_FLOAT_EQ(text->size, 2.5f);
    EXPECT_NEAR(text->baseline, 20 + 200 * 0.3125f, 1e-4);
    EXPECT_EQ(text->color, (Rgba{28, 32, 30, 255}));
}

TEST(PreviewOps, BarWidthCountsCharactersNotBytes) {
    auto ops = preview_ops({DrawText{"città", 0, 0, 8, false, Rgb{}}}, 0.3f, 0, 0, 1);
    EXPECT_NEAR(std::get<OpRect>(ops[0]).w, 1.2f * 5, 1e-5);
}

TEST(PreviewOps, HairlinesAreOnePixelAndFainter) {
    struct Case {
        float width, scale, px_width;
        uint8_t alpha;
    };
    const Case cases[] = {
        {0.35f, 1.5f, 1, uint8_t(std::floor(255 * 0.525f + 0.5f))},
        {0.35f, 1.0f, 1, uint8_t(std::floor(255 * 0.45f + 0.5f))},
        {1.0f, 2.0f, 2, 255},
    };
    for (const Case& c : cases) {
        auto ops = preview_ops({DrawPolyline{{{0, 0}, {10, 5}}, c.width, Rgb{200, 100, 50}}}, c.scale, 1, 2, 1);
        const auto& line = std::get<OpLine>(ops[0]);
        EXPECT_FLOAT_EQ(line.width, c.px_width);
        EXPECT_EQ(line.color, (Rgba{200, 100, 50, c.alpha}));
        ASSERT_EQ(line.points.size(), 2u);
        EXPECT_FLOAT_EQ(line.points[1].first, 1 + 10 * c.scale);
        EXPECT_FLOAT_EQ(line.points[1].second, 2 + 5 * c.scale);
    }
    auto p = premultiplied(Rgba{200, 100, 50, 134});
    EXPECT_EQ(p, (Rgba{105, 53, 26, 134}));
}

TEST(PreviewOps, RectsAndImageLevels) {
    auto seal = std::make_shared<SealImage>();
    seal->width = 2000;
    seal->height = 800;
    const DrawList list{DrawRect{10, 20, 30, 40, Rgb{1, 2, 3}},
                        DrawImage{seal, 0, 0, 180, 72}, DrawImage{seal, 0, 0, 1500, 600},
                        DrawImage{seal, 0, 0, 1, 1}};
    auto ops = preview_ops(list, 1, 0, 0, 1);
    const auto& r = std::get<OpRect>(ops[0]);
    EXPECT_FLOAT_EQ(r.x, 10);
    EXPECT_FLOAT_EQ(r.h, 40);
    EXPECT_EQ(r.color, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(std::get<OpImage>(ops[1]).level, 3u);
    EXPECT_EQ(std::get<OpImage>(ops[2]).level, 0u);
    EXPECT_EQ(std::get<OpImage>(ops[3]).level, 6u);  // limited to 6
    EXPECT_EQ(image_level(2000, 90, 2), 3u);          // physical pixels count
    EXPECT_EQ(image_level(0, 100, 1), 0u);
    EXPECT_EQ(image_level(2000, 0, 1), 6u);
}

// A glyph box thinner than a pixel (a dash of a small text is 0.8 px tall)
// takes the pixel its middle is in; wider boxes keep their place.
TEST(PreviewGlyphs, ABoxThinnerThanAPixelTakesThePixelOfItsMiddle) {
    struct Case {
        float lo, hi, ppp;
        float want_lo, want_hi;
    };
    const Case cases[] = {
        {10.55f, 11.36f, 1, 10, 11},   // between two pixel centres: drawn on neither before
        {10.2f, 11.0f, 1, 10, 11},     // over the centre 10.5: the same pixel
        {11.6f, 12.3f, 1, 11, 12},     // its middle 11.95 is in pixel 11
        {3.2f, 4.4f, 1, 3.2f, 4.4f},   // wider than a pixel: as it is
        {3.75f, 4.75f, 1, 3.75f, 4.75f},  // a pixel exactly: as it is
        {10.3f, 10.6f, 2, 10, 10.5f},  // 0.6 physical pixels: the physical pixel 20
        {10.3f, 10.9f, 2, 10.3f, 10.9f},
        {5.1f, 5.3f, 0, 5, 6},         // no pixel ratio reported: one px a pixel
        {-0.4f, -0.2f, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " at " << c.ppp);
        const auto [lo, hi] = glyph_box_span(c.lo, c.hi, c.ppp);
        EXPECT_FLOAT_EQ(lo, c.want_lo);
        EXPECT_FLOAT_EQ(hi, c.want_hi);
    }
    // Wherever a thin box falls, it covers one pixel centre, and its middle.
    for (int i = 0; i < 1000; ++i) {
        const float lo = 200 + i * 0.0137f, hi = lo + 0.81f;
        const auto [a, b] = glyph_box_span(lo, hi, 1);
        EXPECT_EQ(std::floor(b - 0.5f) - std::ceil(a - 0.5f) + 1, 1) << lo;
        EXPECT_LE(a, (lo + hi) / 2);
        EXPECT_GE(b, (lo + hi) / 2);
    }
}

TEST(PreviewImages, TexturesStayWithinTheLargestTheGpuTakes) {
    using P = std::pair<uint32_t, uint32_t>;
    struct Case {
        uint32_t w, h, level;
        int max_side;
        P size;
    };
    const Case cases[] = {
        {2000, 800, 0, 8192, {2000, 800}},         {2000, 800, 3, 8192, {250, 100}},
        {1, 50'000'000, 0, 16384, {1, 16384}},     {50'000'000, 1, 0, 16384, {16384, 1}},
        {1, 50'000'000, 6, 8192, {1, 8192}},       {1, 1600, 6, 8192, {1, 25}},  // never 0
        {1600, 1600, 0, 1024, {1024, 1024}},       {800, 1601, 0, 1024, {512, 1024}},
        {1601, 800, 0, 1600, {1600, 800}},         {1600, 1600, 0, 1600, {1600, 1600}},
        {3000, 2001, 1, 1024, {1024, 683}},        {100, 100, 0, 0, {1, 1}},  // no maximum known: 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_texture_size(c.w, c.h, c.level, c.max_side), c.size)
            << c.w << "x" << c.h << " level " << c.level << " max " << c.max_side;
}
