/*
 * Checks what the page painter puts on a page by painting small hand-built documents and searching
 * the resulting draw list for the expected texts, rectangles, polylines and images. make_doc fills
 * in the log, the resolved columns, the page positions and the counts directly, so the expected
 * coordinates can be worked out by hand from its numbers. Each test then alters some fields, calls
 * paint_page again and looks up items through find_text or all_of. A few tests drive the drawing
 * helpers on a PagePainter of their own. The y axis grows downwards, and text y values are
 * baselines.
 */
#include "layout/painter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fonts/font_face.h"
#include "fonts/text_measure.h"
#include "layout/colors.h"
#include "layout/document.h"
#include "log/columns.h"
#include "log/log.h"
#include "seal/seal.h"

namespace vel {
namespace {

// 12 mm at 2.8346457 points per millimetre is about 34.02 pt. Heading positions below are written
// as offsets from it.
constexpr float kT = 12.0f * 2.8346457f;  // default top margin in points

std::shared_ptr<const FontSet> builtin_fonts() { return builtin_font_set(); }

// The two records differ on purpose. The first has a LoTW confirmation, a short name and a call
// with one zero; the second has no confirmation, a name too long for an 80 pt column and a call
// without a zero. Tests that count ticks or slashes rely on this.
const char* kAdif =
    "<ADIF_VER:5>3.1.4<EOH>\n"
    "<CALL:5>IK0AB<QSO_DATE:8>20240105<TIME_ON:4>1000<BAND:3>20m<MODE:3>SSB"
    "<NAME:4>Mario<LOTW_QSL_RCVD:1>Y<EOR>\n"
    "<CALL:4>DL1X<QSO_DATE:8>20240106<TIME_ON:4>1100<BAND:3>40m<MODE:2>CW"
    "<NAME:60>Un nome davvero molto lungo che non entra in una colonna stretta<EOR>\n";

// A hand-made document: one page holding every QSO of the log above, with
// the given columns at 80 pt each.
std::shared_ptr<Document> make_doc(std::vector<std::string> keys = {"CALL", "NAME", "LOTW_RX"}) {
    auto d = std::make_shared<Document>();
    d->settings = settings_default();
    d->settings.columns.clear();
    for (const auto& k : keys) d->settings.columns.push_back(column_new(k));
    Expected<Log> log = load_adif_log("t", kAdif);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(log.ok());
    d->log = std::make_shared<const Log>(std::move(log.value()));
    d->font_set = builtin_fonts();
    for (uint32_t i = 0; i < d->log->qsos.size(); ++i) d->rows.push_back(i);
    // settings.columns, resolved_columns and column_widths run in parallel by index, so a test
    // that swaps the columns must replace all three.
    for (const Column& c : d->settings.columns) {
        d->resolved_columns.push_back(resolve_column(*d->log, c));
        d->column_widths.push_back(80.0f);
    }
    d->period_text = "Log completo";
    d->heading_call = "IQ0VEL";
    d->qso_count = d->rows.size();
    d->distinct_calls = 2;
    d->country_count = 1;
    d->page_width = 595.2756f;
    d->page_height = 841.8898f;
    // Wider than the three default columns, which take 3 x 80 = 240 pt. Tests can so tell items
    // aligned to the page width (right edge 534) from those aligned to the table (right edge 274).
    d->printable_width = 500.0f;
    d->font_size = 9.0f;
    d->title_row_height = 18.0f;
    d->row_height = 14.0f;
    d->extra_line_height = 10.0f;
    d->today = Date{2026, 3, 7};
    Page page;
    page.has_title_row = 1;
    page.left_x = 34.0f;
    // Leaves room for the full heading, whose rule runs from kT + 41 to kT + 42.6.
    page.title_y = kT + 52.0f;
    float y = page.title_y + d->title_row_height;
    for (uint64_t r = 0; r < d->rows.size(); ++r) {
        // The fields are the row's index, its number of text lines and whether it is shaded. Even
        // indexes are shaded, so of the two rows just the first is.
        page.blocks.push_back(PageBlock{y, d->row_height, QsoRowBlock{r, 1, r % 2 == 0}});
        y += d->row_height;
    }
    // Zero-based with both ends included: (0, 1) for two rows, which the footer prints as 1–2. The
    // subtraction is unsigned, so rows must not be empty here.
    page.row_range = std::make_pair(uint64_t(0), uint64_t(d->rows.size() - 1));
    d->pages.push_back(page);
    return d;
}

// Collects copies of the items of one type in drawing order. Since they are copies, the result
// stays valid when the list passed in was a temporary.
template <class T>
std::vector<T> all_of(const DrawList& items) {
    std::vector<T> out;
    for (const DrawItem& i : items)
        if (const T* t = std::get_if<T>(&i)) out.push_back(*t);
    return out;
}

// Returns the first text item equal to the whole string, or null if there is none. A longer text
// that merely contains the string does not match. The pointer leads into the list, so the list
// must outlive its use; a temporary list lasts just to the end of the statement.
const DrawText* find_text(const DrawList& items, std::string_view text) {
    for (const DrawItem& i : items)
        if (const DrawText* t = std::get_if<DrawText>(&i); t && t->text == text) return t;
    return nullptr;
}

// With centre (100, 200) and size 10, the points lie at -0.36, -0.09 and +0.378 of the size
// across, and 0, +0.27 and -0.306 down. The stroke is 0.13 of the size, so the mark scales as a
// whole.
TEST(PushTickMark, Points) {
    auto d = make_doc();
    PagePainter p{*d, {}, 0, Rgb{}};
    push_tick_mark(p, 100, 200, 10, Rgb{1, 2, 3});
    ASSERT_EQ(p.items.size(), 1u);
    const auto& mark = std::get<DrawPolyline>(p.items[0]);
    ASSERT_EQ(mark.points.size(), 3u);
    EXPECT_NEAR(mark.points[0].x, 96.4f, 1e-4);
    EXPECT_NEAR(mark.points[0].y, 200.0f, 1e-4);
    EXPECT_NEAR(mark.points[1].x, 99.1f, 1e-4);
    EXPECT_NEAR(mark.points[1].y, 202.7f, 1e-4);
    EXPECT_NEAR(mark.points[2].x, 103.78f, 1e-4);
    EXPECT_NEAR(mark.points[2].y, 196.94f, 1e-4);
    EXPECT_NEAR(mark.width, 1.3f, 1e-5);
    EXPECT_EQ(mark.color, (Rgb{1, 2, 3}));
}

TEST(DrawAlignedText, PlacementAndCutting) {
    auto d = make_doc();
    PagePainter p{*d, {}, 0, Rgb{}};
    // Empty text adds no item but still returns the place where it would start: x = 10 for left,
    // 10 + 100 = 110 for right, 10 + 50 = 60 for centre.
    EXPECT_EQ(draw_aligned_text(p, 10, 100, 50, 9, false, Rgb{}, kAlignLeft, ""), 10.0f);
    EXPECT_EQ(draw_aligned_text(p, 10, 100, 50, 9, false, Rgb{}, kAlignRight, ""), 110.0f);
    EXPECT_EQ(draw_aligned_text(p, 10, 100, 50, 9, false, Rgb{}, kAlignCentre, ""), 60.0f);
    EXPECT_TRUE(p.items.empty());

    EXPECT_EQ(draw_aligned_text(p, 10, 100, 50, 9, false, Rgb{}, 0, "abc"), 10.0f);
    float w = text_width(*d->font_set, "abc", 9, false);
    EXPECT_FLOAT_EQ(draw_aligned_text(p, 10, 100, 50, 9, false, Rgb{}, kAlignRight, "abc"),
                    10 + 100 - w);

    // Too wide for its room: cut with "…", then placed to end at x + width.
    std::string long_text = "Una frase piuttosto lunga per questa colonna";
    float x = draw_aligned_text(p, 10, 60, 50, 9, true, Rgb{}, kAlignRight, long_text);
    const auto& t = std::get<DrawText>(p.items.back());
    // The ellipsis takes three bytes in UTF-8, hence the last three bytes of the string.
    EXPECT_EQ(t.text.substr(t.text.size() - 3), "\xE2\x80\xA6");
    EXPECT_LT(t.text.size(), long_text.size());
    EXPECT_NEAR(x + text_width(*d->font_set, t.text, 9, true), 70.0f, 1e-3);
    EXPECT_TRUE(t.bold);
    EXPECT_EQ(t.y, 50.0f);

    // Characters the fonts cannot draw become '?'.
    draw_aligned_text(p, 0, 500, 50, 9, false, Rgb{}, kAlignLeft, "a\xE6\xA8\xAA" "b");
    EXPECT_EQ(std::get<DrawText>(p.items.back()).text, "a?b");
}

TEST(PaintPage, HeadingFirstFullThenCompact) {
    auto d = make_doc();
    d->settings.heading = Heading::First;
    // A copy of the first page is enough, since the heading style depends on the page index passed
    // to paint_page.
    d->pages.push_back(d->pages[0]);
    DrawList p0 = paint_page(*d, 0);
    DrawList p1 = paint_page(*d, 1);
    const DrawText* big = find_text(p0, "IQ0VEL");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size, 22.0f);
    EXPECT_TRUE(big->bold);
    EXPECT_FLOAT_EQ(big->y, kT + 19.0f);
    EXPECT_EQ(big->color, d->settings.color);
    bool rule = false;
    // The full heading's rule is a filled rectangle, while the compact one's is a polyline, so the
    // two are searched for by type. The exact comparison needs the painter to reach the same float
    // value as kT + 41.
    for (const DrawRect& r : all_of<DrawRect>(p0))
        if (r.y == kT + 41.0f && r.height == 1.6f && r.width == 500.0f) rule = true;
    EXPECT_TRUE(rule);

    // The compact heading does contain the call, but find_text compares whole strings, so this
    // rules out just the large call on its own.
    EXPECT_FALSE(find_text(p1, "IQ0VEL"));
    const DrawText* compact = find_text(p1, "IQ0VEL \xC2\xB7 Log di stazione");
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->size, 8.5f);
    EXPECT_FLOAT_EQ(compact->y, kT + 9.0f);
    bool thin = false;
    for (const DrawPolyline& l : all_of<DrawPolyline>(p1))
        if (l.width == 0.6f && l.points[0].y == kT + 15.0f) thin = true;
    EXPECT_TRUE(thin);

    d->settings.heading = Heading::None;
    DrawList none = paint_page(*d, 0);
    EXPECT_FALSE(find_text(none, "IQ0VEL"));
    EXPECT_FALSE(find_text(none, "Log completo"));
}

TEST(PaintPage, HeadingDetails) {
    auto d = make_doc();
    d->qso_count = 12345;
    DrawList a = paint_page(*d, 0);
    EXPECT_TRUE(find_text(a, "12.345 QSO"));
    EXPECT_TRUE(find_text(a, "Log di stazione"));
    // The fixture's single country left the count out of the line above; with two it appears
    // between the QSO count and the filter.
    d->country_count = 2;
    d->filter_text = "Banda 20m";
    d->header_parts = {"Operatore Mario", "Roma"};
    DrawList b = paint_page(*d, 0);
    EXPECT_TRUE(find_text(b, "12.345 QSO \xC2\xB7 2 paesi \xC2\xB7 Banda 20m"));
    EXPECT_TRUE(find_text(b, "Log di stazione  \xC2\xB7  Operatore Mario  \xC2\xB7  Roma"));
    const DrawText* period = find_text(b, "Log completo");
    ASSERT_TRUE(period);
    EXPECT_EQ(period->size, 13.0f);
    EXPECT_EQ(period->color, d->settings.text_color);
}

// Recognises heading slashes by their stroke width, 0.065 x 22 pt = 1.43. Slashes in the table
// cells are 0.065 x 9 = 0.585 wide and are not counted.
size_t heading_slashes(const DrawList& items) {
    size_t n = 0;
    for (const DrawPolyline& l : all_of<DrawPolyline>(items))
        if (std::abs(l.width - 1.43f) < 1e-5) ++n;
    return n;
}

TEST(PaintPage, SlashedZeroInTheHeadingCallOnly) {
    auto d = make_doc();
    d->heading_call = "I0ABC";
    DrawList items = paint_page(*d, 0);
    ASSERT_EQ(heading_slashes(items), 1u);
    const FontSet& f = *d->font_set;
    // glyph_advance gives a fraction of the font size, so it is multiplied by the heading's 22 pt.
    float a_i = glyph_advance(f, U'I', true) * 22.0f;
    float a0 = glyph_advance(f, U'0', true) * 22.0f;
    for (const DrawPolyline& l : all_of<DrawPolyline>(items)) {
        if (std::abs(l.width - 1.43f) > 1e-5) continue;
        // The slash starts after the "I", 30% into the zero and 0.15 x 22 = 3.3 above the
        // baseline, and rises to 70% across and 0.55 x 22 = 12.1 above it.
        EXPECT_NEAR(l.points[0].x, 34.0f + a_i + 0.3f * a0, 1e-3);
        EXPECT_NEAR(l.points[0].y, kT + 19.0f - 3.3f, 1e-3);
        EXPECT_NEAR(l.points[1].x, 34.0f + a_i + 0.7f * a0, 1e-3);
        EXPECT_NEAR(l.points[1].y, kT + 19.0f - 12.1f, 1e-3);
    }
    d->settings.slashed_zero = false;
    EXPECT_EQ(heading_slashes(paint_page(*d, 0)), 0u);
    // Switched back on so that the zero counts below come from the heading's content and not from
    // this setting.
    d->settings.slashed_zero = true;

    // Shortened call: no slashes.
    d->printable_width = 80.0f;
    d->heading_call = "I0ABCDEFGHIJKLMNOP";
    EXPECT_EQ(heading_slashes(paint_page(*d, 0)), 0u);

    // A heading made from the title gets none.
    d->printable_width = 500.0f;
    d->heading_call = "";
    // Three zeros in the title, and still no slash is expected.
    d->settings.title = "Log 2020 0";
    DrawList t = paint_page(*d, 0);
    EXPECT_TRUE(find_text(t, "Log 2020 0"));
    EXPECT_EQ(heading_slashes(t), 0u);
}

TEST(PaintPage, TitleRowColoursAndOwnTitles) {
    auto d = make_doc();
    // An empty title that is set differs from one that is not set: it suppresses the default name
    // instead of falling back to it.
    d->settings.columns[1].title = "";
    d->settings.color = Rgb{30, 94, 70};
    DrawList dark = paint_page(*d, 0);
    const DrawText* call = find_text(dark, "Call");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->color, (Rgb{255, 255, 255}));
    EXPECT_TRUE(call->bold);
    EXPECT_FLOAT_EQ(call->size, 0.92f * 9.0f);
    EXPECT_FALSE(find_text(dark, "Nome"));  // an own empty title stays empty

    // On a light fill the title text turns from white to near-black. Without a fill, as below, it
    // takes the settings colour itself.
    d->settings.color = Rgb{236, 190, 40};
    EXPECT_EQ(find_text(paint_page(*d, 0), "Call")->color, (Rgb{28, 32, 30}));

    d->settings.filled_head = false;
    DrawList open = paint_page(*d, 0);
    EXPECT_EQ(find_text(open, "Call")->color, (Rgb{236, 190, 40}));
    bool rule = false;
    // Without the fill, a 1.1 pt rule marks the bottom of the title row, title_row_height = 18
    // below its top.
    for (const DrawPolyline& l : all_of<DrawPolyline>(open))
        if (l.width == 1.1f && l.points[0].y == d->pages[0].title_y + 18.0f) rule = true;
    EXPECT_TRUE(rule);
}

TEST(PaintPage, QsoRowCellsTicksAndWrapping) {
    auto d = make_doc();
    d->settings.columns[2].align = Align::Right;
    DrawList items = paint_page(*d, 0);
    const float pad = 9.0f * 0.42f;
    const PageBlock& row0 = d->pages[0].blocks[0];
    const float mid = row0.y + row0.height / 2.0f;
    // The tick of the right-aligned LoTW column of the first row.
    const float s36 = 0.36f * 9.0f;
    bool tick = false;
    for (const DrawPolyline& l : all_of<DrawPolyline>(items)) {
        // A tick has three points, which sets it apart from the two-point slashes and rules.
        if (l.points.size() != 3) continue;
        if (std::abs(l.points[0].x - (34.0f + 240.0f - pad - 0.4f * 9.0f - s36)) < 1e-3 &&
            std::abs(l.points[0].y - mid) < 1e-3)
            tick = true;
    }
    EXPECT_TRUE(tick);
    // The long name of one line is cut, not wrapped.
    size_t name_texts = 0;
    for (const DrawText& t : all_of<DrawText>(items))
        if (t.text.rfind("Un nome", 0) == 0) {
            ++name_texts;
            EXPECT_EQ(t.text.substr(t.text.size() - 3), "\xE2\x80\xA6");
        }
    EXPECT_EQ(name_texts, 1u);
    // The call is bold (bold_call on) and its zero slashed.
    const DrawText* call = find_text(items, "IK0AB");
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->bold);
    size_t cell_slashes = 0;
    for (const DrawPolyline& l : all_of<DrawPolyline>(items))
        if (std::abs(l.width - 0.065f * 9.0f) < 1e-5) ++cell_slashes;
    EXPECT_EQ(cell_slashes, 1u);

    // With three lines allowed the name wraps, centred on the row.
    auto& block = std::get<QsoRowBlock>(d->pages[0].blocks[1].kind);
    block.lines = 3;
    // One row height plus two extra lines: 14 + 2 x 10 = 34. The painter takes the height from the
    // block, so it has to be changed along with the line count.
    d->pages[0].blocks[1].height = 34.0f;
    DrawList wrapped = paint_page(*d, 0);
    const PageBlock& b1 = d->pages[0].blocks[1];
    std::vector<DrawText> lines;
    // Picks the name's lines by their exact left edge, the second column's start plus padding, and
    // by baselines inside this row.
    for (const DrawText& t : all_of<DrawText>(wrapped))
        if (t.x == 34.0f + 80.0f + pad && t.size == 9.0f && t.y > b1.y && t.y < b1.y + b1.height)
            lines.push_back(t);
    // Must stop the test on failure, because lines[0] and lines[1] are read below.
    ASSERT_GE(lines.size(), 2u);
    ASSERT_LE(lines.size(), 3u);
    // A single line has its baseline 0.35 of the size below the row's middle. More lines move the
    // first one up by half their total spacing: 5 pt for two lines, 10 pt for three.
    float first = b1.y + b1.height / 2 + 0.35f * 9.0f - float(lines.size() - 1) * 10.0f / 2;
    EXPECT_NEAR(lines[0].y, first, 1e-3);
    EXPECT_NEAR(lines[1].y, first + 10.0f, 1e-3);
}

TEST(PaintPage, ZebraAndGrid) {
    auto d = make_doc();
    d->settings.grid = Grid::Lines;
    DrawList lines = paint_page(*d, 0);
    Rgb rule = lighten_rgb(d->settings.color, 0.66f);
    size_t rules = 0, shades = 0;
    for (const DrawPolyline& l : all_of<DrawPolyline>(lines))
        if (l.width == 0.35f && l.color == rule) ++rules;
    Rgb shade = lighten_rgb(d->settings.color, 1.0f - 12.0f / 100.0f);
    for (const DrawRect& r : all_of<DrawRect>(lines))
        if (r.color == shade && r.height == 14.0f) ++shades;
    EXPECT_EQ(rules, 2u);
    EXPECT_EQ(shades, 1u);  // only the first row is shaded

    // Full: frame and inner rules, interrupted by a group heading band.
    d->settings.grid = Grid::Full;
    Page& page = d->pages[0];
    // The old y is saved and the row moved down 20 pt before the insertion, since afterwards index
    // 1 is the heading band and no longer the row.
    float gy = page.blocks[1].y;
    page.blocks[1].y += 20.0f;
    page.blocks.insert(page.blocks.begin() + 1, PageBlock{gy, 20.0f, GroupHeadingBlock{"Gennaio 2024", 1}});
    DrawList full = paint_page(*d, 0);
    Rgb grid = lighten_rgb(d->settings.color, 0.5f);
    size_t frame = 0, inner = 0;
    for (const DrawPolyline& l : all_of<DrawPolyline>(full)) {
        if (l.color != grid) continue;
        if (l.width == 0.5f) ++frame;
        if (l.width == 0.35f) ++inner;
    }
    EXPECT_EQ(frame, 3u);
    EXPECT_EQ(inner, 4u);  // two inner boundaries, each above and below the band
    const DrawText* band = find_text(full, "Gennaio 2024");
    ASSERT_TRUE(band);
    EXPECT_TRUE(find_text(full, "1 QSO"));
}

TEST(PaintPage, EmptySelectionMessageAndNoFooter) {
    auto d = make_doc();
    d->rows.clear();
    d->pages[0].blocks.clear();
    // With no rows there is no valid inclusive range, so the optional is cleared instead of being
    // set to zeros.
    d->pages[0].row_range.reset();
    DrawList items = paint_page(*d, 0);
    const DrawText* msg = find_text(items, "Nessun collegamento in questo periodo.");
    ASSERT_TRUE(msg);
    EXPECT_FLOAT_EQ(msg->y, d->pages[0].title_y + 18.0f + 30.0f);
    EXPECT_EQ(msg->size, 10.0f);

    d->settings.page_numbers = false;
    d->settings.print_date = false;
    // A lone CALL column leaves neither a time nor a confirmation column that would call for a
    // footer remark. The 7.5 pt size is what the loop below takes as the sign of footer text.
    d->settings.columns = {column_new("CALL")};
    d->resolved_columns = {resolve_column(*d->log, d->settings.columns[0])};
    d->column_widths = {80.0f};
    for (const DrawText& t : all_of<DrawText>(paint_page(*d, 0))) EXPECT_NE(t.size, 7.5f) << t.text;
}

TEST(PaintPage, Footer) {
    auto d = make_doc({"CALL", "TIME", "LOTW_RX"});
    d->settings.footer_note = "  nota  ";
    DrawList items = paint_page(*d, 0);
    // The literal is split before the "2", which would otherwise extend the hex escape. The stored
    // range (0, 1) is printed one-based.
    EXPECT_TRUE(find_text(items, "QSO 1\xE2\x80\x93" "2 di 2   \xC2\xB7   Pagina 1 di 1"));
    EXPECT_TRUE(find_text(items, "confermato"));
    // The spaces around the note are trimmed before it is joined to the other parts.
    EXPECT_TRUE(find_text(items, "Ora UTC   \xC2\xB7   Stampato il 07/03/2026   \xC2\xB7   nota"));
    // The footer's baseline sits 1.5 pt above the bottom margin: 841.89 - 34.02 - 1.5 = about
    // 806.37.
    float b = d->page_height - 12.0f * 2.8346457f - 1.5f;
    EXPECT_FLOAT_EQ(find_text(items, "confermato")->y, b);
}

TEST(PaintBlocks, Totals) {
    auto d = make_doc();
    d->qso_count = 1000;
    d->distinct_calls = 600;
    d->lotw_count = 250;
    d->pages[0].blocks = {PageBlock{300, 30, TotalsBlock{}}};
    DrawList items = paint_page(*d, 0);
    const DrawText* total = find_text(items, "Totale 1.000 QSO");
    ASSERT_TRUE(total);
    EXPECT_FLOAT_EQ(total->y, 316.0f);
    EXPECT_EQ(total->size, 9.5f);
    // Percentages are shares of qso_count: 250 of 1000 is 25%. Below, 2 of 3 rounds to 67% and 1
    // of 3 to 33%, and the LoTW part disappears once its count is zero.
    const DrawText* parts = find_text(items, "600 nominativi diversi  \xC2\xB7  LoTW 250 (25%)");
    ASSERT_TRUE(parts);
    // The parts end at the printable right edge less the cell padding: 534 - 3.78 = 530.22.
    EXPECT_NEAR(parts->x + text_width(*d->font_set, parts->text, 8.5f, false),
                34.0f + 500.0f - 9.0f * 0.42f, 1e-3);

    d->qso_count = 3;
    d->distinct_calls = 3;
    d->lotw_count = 0;
    d->eqsl_count = 2;
    d->paper_qsl_count = 1;
    EXPECT_TRUE(find_text(paint_page(*d, 0),
                          "3 nominativi diversi  \xC2\xB7  eQSL 2 (67%)  \xC2\xB7  QSL cartacea 1 (33%)"));
}

TEST(PaintBlocks, SealAndSignatureSpace) {
    auto d = make_doc();
    auto img = std::make_shared<SealImage>();
    img->width = 200;
    img->height = 100;
    // Four bytes per pixel, so the buffer holds 200 x 100 x 4 = 80000 bytes.
    img->pixels.assign(200 * 100 * 4, 255);
    d->seal = img;
    d->settings.seal_mm = 30.0f;
    d->pages[0].blocks = {PageBlock{300, 90, SealBlock{}}, PageBlock{400, 50, SignatureSpaceBlock{}}};
    DrawList items = paint_page(*d, 0);
    auto images = all_of<DrawImage>(items);
    ASSERT_EQ(images.size(), 1u);
    // 30 mm sets the height, 30 x 2.8346 = 85.04 pt. The width follows from the image's 2:1 shape,
    // 170.08 pt, and the image ends at the printable right edge.
    EXPECT_NEAR(images[0].height, 85.04f, 0.01f);
    EXPECT_NEAR(images[0].width, 170.08f, 0.01f);
    EXPECT_NEAR(images[0].x, 34.0f + 500.0f - 170.08f, 0.01f);
    EXPECT_EQ(images[0].y, 300.0f);
    // Baseline 36 pt below the top of the block at 400. The second label starts halfway across the
    // printable width.
    EXPECT_EQ(find_text(items, "Data")->y, 436.0f);
    EXPECT_FLOAT_EQ(find_text(items, "Firma dell'operatore")->x, 34.0f + 250.0f);

    // The seal block stays on the page, and without an image it simply draws none.
    d->seal = nullptr;
    EXPECT_TRUE(all_of<DrawImage>(paint_page(*d, 0)).empty());
}

TEST(PaintBlocks, SummaryTables) {
    auto d = make_doc();
    d->band_mode_table = {{"Banda", "SSB", "CW", "Totale"},
                          {{"20m", "1", "\xC2\xB7", "1"}, {"Totale", "1", "1", "2"}}};
    d->period_table = {{"Periodo", "QSO", "LoTW", "eQSL"}, {{"Gennaio 2024", "2", "1", "\xC2\xB7"}}};
    d->country_table = {{"Paese", "QSO", "Conf."}, {}};  // no COUNTRY in the log
    // Heights follow from 13 pt per table line: a header and two rows make 39, a header and one
    // row 26.
    d->pages[0].blocks = {PageBlock{100, 40, SummaryTitleBlock{}},
                          PageBlock{140, 39, BandModeSummaryBlock{}},
                          PageBlock{200, 26, PeriodCountrySummaryBlock{}}};
    DrawList items = paint_page(*d, 0);
    EXPECT_EQ(find_text(items, "Riepilogo")->size, 13.0f);
    Rgb band = lighten_rgb(d->settings.color, 0.84f);
    size_t bands = 0;
    for (const DrawRect& r : all_of<DrawRect>(items))
        if (r.color == band && r.height == 13.0f) ++bands;
    EXPECT_EQ(bands, 3u);  // band-mode header and Totale row, period header
    EXPECT_TRUE(find_text(items, "Gennaio 2024"));
    EXPECT_FALSE(find_text(items, "Paese"));  // the empty country table is left out

    PagePainter p{*d, {}, 34.0f, d->settings.color};
    // The return value counts the lines painted, header included: 1 + 2 = 3. A table without rows
    // returns 0, as its header is not painted either.
    EXPECT_EQ(paint_summary_table(p, d->band_mode_table, 34, 140, 500, 0.16f, true), 3u);
    EXPECT_EQ(paint_summary_table(p, d->country_table, 34, 140, 241, 0.56f, false), 0u);
}

}  // namespace
}  // namespace vel
