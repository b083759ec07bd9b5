// Filling the pages: page breaks, headings, groups, zebra bands, wrapped
// rows, cut texts, the end-of-log blocks and the seal.
#include <gtest/gtest.h>

#include <cmath>

#include "fonts/font_face.h"
#include "layout/geometry.h"
#include "layout/pages.h"
#include "layout_fixture.h"
#include "seal/seal.h"

namespace vel {
namespace {

using namespace vel::test;

// Points per millimetre, 72 / 25.4; settings give margins and column widths in millimetres, while
// page positions are in points.
constexpr float k = 2.8346457f;

// Lowest y that rows and flowing blocks may reach: the page height less the bottom margin, the
// footer and the seal band. On A4 with a 12 mm margin, a 16 point footer and no band this is
// 841.89 - 34.02 - 16 = 791.87.
float limit_of(const Document& d) {
    const Settings& s = d.settings;
    float limit = d.page_height - s.margins[2] * k;
    limit -= footer_height(s, d.resolved_columns);
    limit -= seal_reserve(d, seal_height(d));
    return limit;
}

// Every row once, in order; rows and headings inside the limit unless a row
// is alone on its page; blocks top to bottom without overlap.
void check_pages(const Document& d) {
    const float limit = limit_of(d);
    // Runs on across the pages, so a row that is lost, repeated or out of order shows up as a
    // mismatch on the page where it happens.
    uint64_t next = 0;
    for (size_t p = 0; p < d.pages.size(); ++p) {
        const Page& page = d.pages[p];
        // Blocks start below the title row, or at title_y itself on a page that has none.
        float bottom = page.title_y + (page.has_title_row ? d.title_row_height : 0.0f);
        size_t rows_here = 0;
        for (const auto& b : page.blocks) {
            // Seals are placed from the bottom limit, not after the block before them, so they
            // stay out of the running bottom.
            if (std::holds_alternative<SealBlock>(b.kind)) continue;
            // With a single seal at the end, the signature space starts 46 points above the limit
            // while the seal ends 16 above it. The two overlap in height, and the top to bottom
            // check would fail on them.
            if (std::holds_alternative<SignatureSpaceBlock>(b.kind) && d.seal && !d.settings.seal_every)
                continue;
            EXPECT_GE(b.y + 0.001f, bottom) << "page " << p;
            bottom = b.y + b.height;
            if (auto* r = std::get_if<QsoRowBlock>(&b.kind)) {
                EXPECT_EQ(r->row, next) << "page " << p;
                ++next;
                ++rows_here;
            }
        }
        // A row too tall for any page still has to be printed and may pass the limit, but then it
        // must be alone. Two or more rows on a page must therefore all fit.
        if (rows_here > 1) {
            for (const auto& b : page.blocks) {
                if (!std::holds_alternative<QsoRowBlock>(b.kind)) continue;
                EXPECT_LE(b.y + b.height, limit + 0.01f) << "page " << p;
            }
        }
        // A page with just end-of-log blocks has no row range.
        if (page.row_range) {
            EXPECT_LE(page.row_range->first, page.row_range->second);
        }
    }
    EXPECT_EQ(next, d.rows.size());
}

std::vector<const QsoRowBlock*> rows_of(const Page& p) { return blocks_of<QsoRowBlock>(p); }

// The tests that lay out a stamp pass these to lay() in place of its default fonts.
std::shared_ptr<const FontSet> real_fonts() { return builtin_fonts(); }

Settings stamp_settings() {
    Settings s = settings_with({"CALL"});
    s.seal = SealKind::Stamp;
    s.stamp_call = "IK1ABC";
    return s;
}

TEST(Pages, PageBreaksWithHeadingFirst) {
    Settings s = settings_with({"CALL"});
    auto d = lay(make_log(plain_records(120)), s);
    check_pages(*d);
    const float top = 12 * k;
    ASSERT_GE(d->pages.size(), 3u);
    // The heading takes 52 points on the first page and 22 on the later ones, counted from the top
    // margin.
    EXPECT_FLOAT_EQ(d->pages[0].title_y, top + 52);
    EXPECT_FLOAT_EQ(d->pages[1].title_y, top + 22);
    EXPECT_FLOAT_EQ(d->pages[2].title_y, top + 22);
    const float limit = limit_of(*d);
    EXPECT_FLOAT_EQ(limit, 841.88977f - 12 * k - 16);
    // As many rows as fit, and not one more.
    const float rh = d->row_height;
    // The 18 is the title row and 0.01 the tolerance for rounding; the cast drops the part of a
    // row left over. With rows of 15.48 points, page 0 has 687.87 points of room and takes 44
    // rows, while page 1 has 30 points more and takes 46.
    const size_t first = size_t((limit + 0.01f - (top + 52 + 18)) / rh);
    const size_t second = size_t((limit + 0.01f - (top + 22 + 18)) / rh);
    EXPECT_EQ(rows_of(d->pages[0]).size(), first);
    EXPECT_EQ(rows_of(d->pages[1]).size(), second);
    // The range is zero-based and includes both ends, so 44 rows give 0 to 43.
    EXPECT_EQ(d->pages[0].row_range, std::make_pair(uint64_t(0), uint64_t(first - 1)));
    EXPECT_EQ(d->pages[0].blocks[0].y, d->pages[0].title_y + d->title_row_height);
    // The totals follow the last row.
    const Page& last = d->pages.back();
    ASSERT_TRUE(std::holds_alternative<TotalsBlock>(last.blocks.back().kind));
    for (const auto& p : d->pages) EXPECT_EQ(p.has_title_row, 1u);
}

TEST(Pages, HeadingEveryAndNone) {
    Settings s = settings_with({"CALL"});
    s.heading = Heading::Every;
    auto every = lay(make_log(plain_records(120)), s);
    // The full 52 points now repeat on later pages, where the default gives 22; with Heading::None
    // the title row sits right at the margin.
    for (const auto& p : every->pages) EXPECT_FLOAT_EQ(p.title_y, 12 * k + 52);
    s.heading = Heading::None;
    auto none = lay(make_log(plain_records(120)), s);
    for (const auto& p : none->pages) EXPECT_FLOAT_EQ(p.title_y, 12 * k);
    check_pages(*every);
    check_pages(*none);
}

TEST(Pages, MirroredBindingAlternates) {
    Settings s = settings_with({"CALL"});
    s.binding = Binding::Mirrored;
    s.binding_mm = 10;
    auto d = lay(make_log(plain_records(200)), s);
    ASSERT_GE(d->pages.size(), 4u);
    // Page index 0 is a right-hand page, so its binding edge is on the left: 12 + 10 = 22 mm. On
    // odd indexes the extra 10 mm moves to the right side and left_x falls back to 12 mm.
    for (size_t p = 0; p < d->pages.size(); ++p)
        EXPECT_FLOAT_EQ(d->pages[p].left_x, (p % 2 == 0 ? 22.0f : 12.0f) * k) << p;
    s.binding = Binding::Left;
    auto left = lay(make_log(plain_records(200)), s);
    for (const auto& p : left->pages) EXPECT_FLOAT_EQ(p.left_x, 22 * k);
    // The binding takes its 10 mm from one side or the other, so column widths hold for all pages.
    EXPECT_EQ(left->printable_width, d->printable_width);
}

TEST(Pages, NoFooterRunsToTheBottomMargin) {
    Settings s = settings_with({"CALL", "LOTW_RX"});
    s.page_numbers = false;
    s.print_date = false;
    // A note made of spaces counts as no note.
    s.footer_note = "  ";
    // With number, date and note all gone, a confirmation column shown as ticks is enough to keep
    // the footer.
    EXPECT_EQ(footer_height(s, lay(make_log(plain_records(1)), s)->resolved_columns), 16.0f);  // tick column
    s.columns[1].confirm = ConfirmStyle::YesNo;
    auto d = lay(make_log(plain_records(1)), s);
    EXPECT_EQ(footer_height(d->settings, d->resolved_columns), 0.0f);
    s.footer_note = "nota";
    // The resolved columns are still the YesNo ones, so the note alone brings the footer back.
    EXPECT_EQ(footer_height(s, d->resolved_columns), 16.0f);
}

// Groups of 3, 2 and 1 records, so a heading with the wrong count or in the wrong place can't pass
// for another.
std::vector<Fields> month_records() {
    auto records = plain_records(3, "20240301");
    auto april = plain_records(2, "20240415");
    records.insert(records.end(), april.begin(), april.end());
    records.push_back({{"CALL", "ND"}});  // undated
    return records;
}

// Titles in page order with their counts; a heading that continues a group carries no count.
std::vector<std::pair<std::string, std::optional<uint64_t>>> headings_of(const Document& d) {
    std::vector<std::pair<std::string, std::optional<uint64_t>>> out;
    for (const auto& p : d.pages)
        for (auto* h : blocks_of<GroupHeadingBlock>(p)) out.emplace_back(h->title, h->count);
    return out;
}

TEST(Pages, GroupHeadingsByMonthOldestAndNewest) {
    Settings s = settings_with({"CALL"});
    s.group = Grouping::Month;
    auto d = lay(make_log(month_records()), s);
    using H = std::vector<std::pair<std::string, std::optional<uint64_t>>>;
    EXPECT_EQ(headings_of(*d), (H{{"Marzo 2024", 3}, {"Aprile 2024", 2}, {"Senza data", 1}}));
    check_pages(*d);
    // A heading is 1.15 rows tall and the zebra restarts after it.
    const auto& b = d->pages[0].blocks;
    // Blocks 0 to 5 are the March heading, its three rows, the April heading and the first April
    // row.
    EXPECT_FLOAT_EQ(b[0].height, 1.15f * d->row_height);
    EXPECT_FLOAT_EQ(b[1].y, b[0].y + b[0].height);
    EXPECT_FALSE(std::get<QsoRowBlock>(b[1].kind).shaded);
    EXPECT_TRUE(std::get<QsoRowBlock>(b[2].kind).shaded);
    EXPECT_FALSE(std::get<QsoRowBlock>(b[3].kind).shaded);
    // Without the restart this fourth row would be shaded, as the pattern here alternates plain
    // and shaded.
    EXPECT_FALSE(std::get<QsoRowBlock>(b[5].kind).shaded);  // after "Aprile 2024"

    s.sort = SortOrder::Newest;
    // Undated records come last in the default order and first here, so the group order is fully
    // reversed.
    EXPECT_EQ(headings_of(*lay(make_log(month_records()), s)),
              (H{{"Senza data", 1}, {"Aprile 2024", 2}, {"Marzo 2024", 3}}));
    // In call order the rows of one month need not be together, so the grouping setting has no
    // effect.
    s.sort = SortOrder::Call;
    EXPECT_TRUE(headings_of(*lay(make_log(month_records()), s)).empty());
}

TEST(Pages, GroupTitlesByDayAndYear) {
    // Day titles keep the month in lower case, while month titles start with a capital. Key fields
    // finer than the grouping are 0 and do not show in the title.
    EXPECT_EQ(group_title(GroupKey{2024, 3, 5}, Grouping::Day), "5 marzo 2024");
    EXPECT_EQ(group_title(GroupKey{2024, 12, 0}, Grouping::Month), "Dicembre 2024");
    EXPECT_EQ(group_title(GroupKey{2024, 0, 0}, Grouping::Year), "Anno 2024");
    EXPECT_EQ(group_title(std::nullopt, Grouping::Day), "Senza data");
    Settings s = settings_with({"CALL"});
    s.group = Grouping::Day;
    auto d = lay(make_log(month_records()), s);
    // Index 1 is the April heading because the three March records share one day and make a single
    // group.
    EXPECT_EQ(headings_of(*d)[1].first, "15 aprile 2024");
}

TEST(Pages, GroupRunningOverAPageBreakSaysSegue) {
    Settings s = settings_with({"CALL"});
    s.group = Grouping::Month;
    auto d = lay(make_log(plain_records(120)), s);
    check_pages(*d);
    ASSERT_GE(d->pages.size(), 3u);
    auto first = blocks_of<GroupHeadingBlock>(d->pages[0]);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->title, "Marzo 2024");
    // The count covers the whole group, not the rows that fit on this page.
    EXPECT_EQ(first[0]->count, 120u);
    for (size_t p = 1; p < d->pages.size(); ++p) {
        auto h = blocks_of<GroupHeadingBlock>(d->pages[p]);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0]->title, "Marzo 2024 (segue)");
        EXPECT_FALSE(h[0]->count);
        EXPECT_TRUE(std::holds_alternative<GroupHeadingBlock>(d->pages[p].blocks[0].kind));
    }
}

TEST(Pages, GroupHeadingNeedsRoomForTwoRows) {
    // Fill page 0 so that exactly one more row fits, then start a new group:
    // the heading with its row and room for one more does not fit.
    Settings s = settings_with({"CALL"});
    s.group = Grouping::Month;
    auto probe = lay(make_log(plain_records(200)), s);
    // The probe's page 0 holds one heading and as many rows as fit below it, so the same month
    // with one row fewer leaves space for exactly one row.
    const size_t per_page = rows_of(probe->pages[0]).size();
    auto records = plain_records(int(per_page) - 1, "20240301");
    auto april = plain_records(3, "20240401");
    records.insert(records.end(), april.begin(), april.end());
    auto d = lay(make_log(records), s);
    check_pages(*d);
    ASSERT_GE(d->pages.size(), 2u);
    auto h = blocks_of<GroupHeadingBlock>(d->pages[1]);
    // One heading with a count and without "(segue)" means that the whole April group moved and no
    // row of it stayed on page 0.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]->title, "Aprile 2024");
    EXPECT_EQ(h[0]->count, 3u);
}

TEST(Pages, GroupNewPage) {
    Settings s = settings_with({"CALL"});
    s.group = Grouping::Month;
    s.group_new_page = true;
    auto d = lay(make_log(month_records()), s);
    // Exactly three pages: the first group causes no empty page before it, and the totals still
    // fit below the last group.
    ASSERT_EQ(d->pages.size(), 3u);
    const char* titles[] = {"Marzo 2024", "Aprile 2024", "Senza data"};
    for (size_t p = 0; p < 3; ++p) {
        ASSERT_FALSE(d->pages[p].blocks.empty());
        auto* h = std::get_if<GroupHeadingBlock>(&d->pages[p].blocks[0].kind);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->title, titles[p]);
        EXPECT_TRUE(h->count);
        EXPECT_EQ(d->pages[p].has_title_row, 1u);
    }
    check_pages(*d);
}

TEST(Pages, ZebraPatternRestartsOnEveryPage) {
    Settings s = settings_with({"CALL"});
    s.shaded_rows = 2;
    s.plain_rows = 3;
    auto d = lay(make_log(plain_records(120)), s);
    for (const auto& p : d->pages) {
        auto rows = rows_of(p);
        // Plain rows come first: of each five, indexes 0 to 2 are plain, 3 and 4 shaded. The index
        // counts from the top of the page, not of the log.
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->shaded, i % 5 >= 3) << i;
    }
    // Set whatever zebra says.
    s.zebra = false;
    auto off = lay(make_log(plain_records(10)), s);
    EXPECT_TRUE(rows_of(off->pages[0])[3]->shaded);
}

Settings name_settings(Overflow overflow) {
    Settings s = settings_with({"CALL", "NAME"});
    // The inset is 0.42 x 9 = 3.78 points on each side and a test font character is 4.5 wide, so
    // 10 characters take 45 points and 11 would take 49.5.
    s.columns[1].width = 20.0f;  // 56.69 pt, room 49.13 pt at size 9: 10 characters
    s.overflow = overflow;
    return s;
}

// At 10 characters a line holds two words, so the eight words of the third record would need four
// lines.
std::shared_ptr<const Log> name_log() {
    return make_log({
        {{"NAME", "aaaa bbbb"}},                               // fits
        {{"NAME", "aaaa bbbb cccc"}},                          // two lines
        {{"NAME", "aaaa bbbb cccc dddd eeee ffff gggg hhhh"}},  // more than three
        {{"NAME", ""}},
    });
}

TEST(Pages, WrapToThreeLinesAtMost) {
    auto d = lay(name_log(), name_settings(Overflow::Wrap));
    EXPECT_NEAR(d->column_widths[1], 20 * k, 1e-4);
    auto rows = rows_of(d->pages[0]);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->lines, 1u);
    EXPECT_EQ(rows[1]->lines, 2u);
    EXPECT_EQ(rows[2]->lines, 3u);
    EXPECT_EQ(rows[3]->lines, 1u);
    // Wrapping to two lines loses nothing; the third record counts because its fourth line is
    // dropped.
    EXPECT_EQ(d->cut_text_count, 1u);
    const auto& b = d->pages[0].blocks;
    // Lines after the first add extra_line_height, not a full row height, and the next block
    // starts below the grown row.
    EXPECT_FLOAT_EQ(b[1].height, d->row_height + d->extra_line_height);
    EXPECT_FLOAT_EQ(b[2].height, d->row_height + 2 * d->extra_line_height);
    EXPECT_FLOAT_EQ(b[3].y, b[2].y + b[2].height);
}

TEST(Pages, CutAndShrinkCountCutCellsOnOneLine) {
    auto d = lay(name_log(), name_settings(Overflow::Cut));
    for (auto* r : rows_of(d->pages[0])) EXPECT_EQ(r->lines, 1u);
    // The texts of 14 and 39 characters exceed the room for 10; the short and the empty one do
    // not.
    EXPECT_EQ(d->cut_text_count, 2u);
}

TEST(Pages, EmptyTextIsNeverCut) {
    // A column narrower than twice its inset has a negative room.
    Settings s = settings_with({"CALL", "NAME"});
    // 1 mm is 2.83 points and the insets take 7.56, so the room is -4.72. An empty text has width
    // 0, which is more than that, yet it must not count as cut; only "x" does.
    s.columns[1].width = 1.0f;
    auto d = lay(make_log({{{"NAME", ""}}, {{"NAME", ""}}, {{"NAME", "x"}}}), s);
    EXPECT_EQ(d->cut_text_count, 1u);
}

TEST(Pages, RowTallerThanAPageGetsAPageOfItsOwn) {
    // A5 landscape with 50 mm top and bottom margins: no room at all.
    Settings s = name_settings(Overflow::Wrap);
    s.paper = Paper::A5;
    s.landscape = true;
    s.margins = {50, 12, 50, 12};
    s.size = 16;
    // At size 16 the room is 56.69 - 13.44 = 43.25 points and a character takes 8, so one word
    // fits on a line and the seven words reach the limit of three lines.
    auto records = std::vector<Fields>(4, Fields{{"NAME", "aaaa bbbb cccc dddd eeee ffff gggg"}});
    auto d = lay(make_log(records), s);
    ASSERT_EQ(d->pages.size(), 5u);  // one per row, then the totals
    for (size_t p = 0; p < 4; ++p) {
        auto rows = rows_of(d->pages[p]);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]->row, p);
        EXPECT_EQ(d->pages[p].row_range, std::make_pair(uint64_t(p), uint64_t(p)));
    }
    // The title row belongs to log rows; a page without any starts its blocks at title_y.
    EXPECT_EQ(d->pages[4].has_title_row, 0u);
    ASSERT_EQ(d->pages[4].blocks.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<TotalsBlock>(d->pages[4].blocks[0].kind));
    EXPECT_FLOAT_EQ(d->pages[4].blocks[0].y, d->pages[4].title_y);

    // Each end-of-log block is placed once, in order.
    s.summary = true;
    s.signature = true;
    auto g = lay(make_log(records), s);
    std::vector<size_t> kinds;
    // Pages 0 to 3 hold the rows. The numbers compared below are positions in the variant behind
    // b.kind, so they change if its alternatives are reordered.
    for (size_t p = 4; p < g->pages.size(); ++p)
        for (const auto& b : g->pages[p].blocks) kinds.push_back(b.kind.index());
    EXPECT_EQ(kinds, (std::vector<size_t>{2, 5, 6, 7, 3}));
}

TEST(Pages, SealOnEveryPageLeavingNoRoomAtAll) {
    // The seal band takes the whole page: every row and every end-of-log
    // block is too tall, and each gets a page of its own.
    Settings s = stamp_settings();
    s.paper = Paper::A5;
    s.landscape = true;
    s.margins = {50, 12, 50, 12};
    s.seal_every = true;
    s.seal_mm = 70;
    s.summary = true;
    s.signature = true;
    auto d = lay(make_log(plain_records(3)), s, {}, real_fonts());
    ASSERT_TRUE(d->seal);
    // The top margin alone is 50 mm, or 141.73 points, so the limit lies above the place where
    // content starts. With the seal at its cap of 0.3 x 419.53 = 125.86, the limit is 419.53 -
    // 141.73 - 16 - 133.86 = 127.94.
    EXPECT_LT(limit_of(*d), 141.0f);
    // Three rows and five end-of-log blocks, each placed once; a block that never fits must not be
    // retried on new pages without end.
    ASSERT_EQ(d->pages.size(), 3u + 5u);
    for (size_t p = 0; p < d->pages.size(); ++p) {
        const auto& b = d->pages[p].blocks;
        ASSERT_EQ(b.size(), 2u) << p;
        const std::vector<size_t> ends{2, 5, 6, 7, 3};
        EXPECT_EQ(b[0].kind.index(), p < 3 ? size_t(1) : ends[p - 3]) << p;
        EXPECT_TRUE(std::holds_alternative<SealBlock>(b[1].kind));
    }
}

TEST(Pages, EndOfLogBlocksMoveToANewPageWithoutTitleRow) {
    Settings s = settings_with({"CALL"});
    s.signature = true;
    auto probe = lay(make_log(plain_records(200)), s);
    // A longer log shows how many rows fill page 0; a log of just that many then leaves less than
    // one row of space, too little for the totals.
    const size_t per_page = rows_of(probe->pages[0]).size();
    auto d = lay(make_log(plain_records(int(per_page))), s);
    ASSERT_EQ(d->pages.size(), 2u);
    EXPECT_EQ(d->pages[1].has_title_row, 0u);
    EXPECT_FALSE(d->pages[1].row_range);
    ASSERT_EQ(d->pages[1].blocks.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<TotalsBlock>(d->pages[1].blocks[0].kind));
    EXPECT_FLOAT_EQ(d->pages[1].blocks[0].y, d->pages[1].title_y);
    EXPECT_TRUE(std::holds_alternative<SignatureSpaceBlock>(d->pages[1].blocks[1].kind));
    // The totals take 26 points, and the signature space follows directly.
    EXPECT_FLOAT_EQ(d->pages[1].blocks[1].y, d->pages[1].title_y + 26);
}

TEST(Pages, SealAtTheEnd) {
    Settings s = stamp_settings();
    s.signature = true;
    auto d = lay(make_log(plain_records(5)), s, {}, real_fonts());
    ASSERT_TRUE(d->seal) << d->seal_error.value_or("");
    const float h = seal_height(*d);
    EXPECT_GT(h, 0.0f);
    EXPECT_LE(h, 30 * k);
    // With seal_every off nothing is reserved for the seal, so this is the plain limit above the
    // footer.
    const float limit = limit_of(*d);
    ASSERT_EQ(d->pages.size(), 1u);
    const auto& b = d->pages[0].blocks;
    ASSERT_GE(b.size(), 3u);
    const auto& seal = b[b.size() - 2];
    const auto& sign = b[b.size() - 1];
    ASSERT_TRUE(std::holds_alternative<SealBlock>(seal.kind));
    // A signature space lifts the seal by 16 points; without one, as checked at the end, the seal
    // stands right on the limit.
    EXPECT_FLOAT_EQ(seal.y, limit - 16 - h);
    EXPECT_FLOAT_EQ(seal.height, h);
    ASSERT_TRUE(std::holds_alternative<SignatureSpaceBlock>(sign.kind));
    EXPECT_FLOAT_EQ(sign.y, limit - 46);
    // The signature space is not repeated among the pending blocks.
    EXPECT_EQ(blocks_of<SignatureSpaceBlock>(d->pages[0]).size(), 1u);

    s.signature = false;
    auto plain = lay(make_log(plain_records(5)), s, {}, real_fonts());
    const auto& last = plain->pages[0].blocks.back();
    EXPECT_FLOAT_EQ(last.y, limit_of(*plain) - h);
}

TEST(Pages, SealOnAFullPageMovesToANewPage) {
    Settings s = stamp_settings();
    auto probe = lay(make_log(plain_records(200)), s, {}, real_fonts());
    // No band is reserved for a seal at the end, so rows fill page 0 down to the limit and leave
    // the seal no room there.
    const size_t per_page = rows_of(probe->pages[0]).size();
    auto d = lay(make_log(plain_records(int(per_page))), s, {}, real_fonts());
    ASSERT_EQ(d->pages.size(), 2u);
    auto seals = blocks_of<SealBlock>(d->pages[1]);
    EXPECT_EQ(seals.size(), 1u);
    EXPECT_TRUE(blocks_of<SealBlock>(d->pages[0]).empty());
}

TEST(Pages, SealOnEveryPage) {
    Settings s = stamp_settings();
    s.seal_every = true;
    s.signature = true;
    auto d = lay(make_log(plain_records(150)), s, {}, real_fonts());
    ASSERT_TRUE(d->seal);
    const float h = seal_height(*d);
    const float limit = limit_of(*d);
    // A seal on every page lowers the room for rows by its height and a gap of 8 points.
    EXPECT_FLOAT_EQ(limit, 841.88977f - 12 * k - 16 - (h + 8));
    ASSERT_GE(d->pages.size(), 3u);
    for (const auto& p : d->pages) {
        ASSERT_FALSE(p.blocks.empty());
        const auto& last = p.blocks.back();
        ASSERT_TRUE(std::holds_alternative<SealBlock>(last.kind));
        // The seal starts after the 8 point gap and so ends exactly where the limit would be
        // without it.
        EXPECT_FLOAT_EQ(last.y, limit + 8);
        EXPECT_FLOAT_EQ(last.height, h);
        EXPECT_EQ(blocks_of<SealBlock>(p).size(), 1u);
    }
    // With a seal on every page the signature space is a pending block.
    EXPECT_EQ(blocks_of<SignatureSpaceBlock>(d->pages.back()).size(), 1u);
    check_pages(*d);
}

TEST(Pages, SealNeverWiderThanSixTenthsOfThePrintableWidth) {
    // Built by hand without lay(), so that each bound on the seal height can be made the smallest
    // in turn.
    Document d;
    d.settings = settings_default();
    d.settings.seal_mm = 70;
    d.page_height = 1000;
    d.printable_width = 100;
    auto img = std::make_shared<SealImage>();
    img->width = 400;
    img->height = 100;
    // The document shares this image, so the later size changes through img reach seal_height().
    d.seal = img;
    // The image is four times as wide as tall: 60 points of width allow a height of 15, far below
    // the 70 mm asked for.
    EXPECT_FLOAT_EQ(seal_height(d), 0.6f * 100 / 4);
    img->width = 100;
    img->height = 100;
    EXPECT_FLOAT_EQ(seal_height(d), 60);
    d.printable_width = 10000;
    // Now the width allows 6000 and the page 0.3 x 1000 = 300, so the 70 mm setting, 198.43
    // points, decides.
    EXPECT_FLOAT_EQ(seal_height(d), 70 * k);
    d.page_height = 300;
    // On a page 300 high the cap of three tenths decides.
    EXPECT_FLOAT_EQ(seal_height(d), 90);
    EXPECT_FLOAT_EQ(seal_reserve(d, 90), 0);
    d.settings.seal_every = true;
    // The reserve is the height plus the 8 point gap, and 0 when the seal comes just at the end.
    EXPECT_FLOAT_EQ(seal_reserve(d, 90), 98);
}

}  // namespace
}  // namespace vel
