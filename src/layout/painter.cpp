/*
 * Appends rectangles, lines, texts and images to the item list of a PagePainter, in the order they
 * are to be drawn, so fills come before the text that lies on them. paint_page sets up that state,
 * paints the heading and title row, sends each block of the page to its own painter, then adds the
 * full grid and the footer. Positions and heights are read from the finished Document and not
 * worked out again, so the fixed offsets used here have to fit the space that the page layout set
 * aside. Texts that must fit a width go through draw_aligned_text, which shortens them and returns
 * the x where they start.
 */
#include "layout/painter.h"

#include <cmath>
#include <string>
#include <vector>

#include "fonts/font_face.h"
#include "fonts/text_measure.h"
#include "layout/colors.h"
#include "layout/document.h"
#include "layout/geometry.h"
#include "layout/pages.h"
#include "log/cells.h"
#include "log/columns.h"
#include "seal/seal.h"
#include "util/numbers.h"
#include "util/unicode.h"

namespace vel {

namespace {

constexpr std::string_view kMiddleDotSep2 = "  \xC2\xB7  ";    // two spaces each side
constexpr std::string_view kMiddleDotSep3 = "   \xC2\xB7   ";  // three spaces each side
constexpr std::string_view kMiddleDotSep1 = " \xC2\xB7 ";

// Empty parts are skipped together with their separator, so callers can pass optional texts
// unchecked: an empty call followed by a title gives the title alone, with no dot in front.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

DrawPolyline line(float x0, float y0, float x1, float y1, float width, Rgb color) {
    DrawPolyline p;
    p.points = {{x0, y0}, {x1, y1}};
    p.width = width;
    p.color = color;
    return p;
}

// Shared by the title row, QSO rows, group headings and totals, so that their texts line up at the
// same inset.
float cell_pad(const Document& d) { return cell_inset(d.settings.density, d.font_size); }

// The slash over every '0' of a text drawn from x: from (x + 0.3a, baseline
// - low) to (x + 0.7a, baseline - high), a being the character's advance.
void push_slashed_zeros(PagePainter& p, std::string_view text, float x, float baseline,
                        float size, bool bold, float low, float high, float width, Rgb color) {
    const FontSet& fonts = *p.document.font_set;
    size_t pos = 0;
    while (pos < text.size()) {
        // next_utf8 moves pos past the whole character, so the loop steps by characters and not by
        // bytes.
        char32_t c = next_utf8(text, pos);
        float a = glyph_advance(fonts, c, bold) * size;
        if (c == U'0') p.items.push_back(line(x + 0.3f * a, baseline - low, x + 0.7f * a,
                                              baseline - high, width, color));
        // Every character moves x on, not just the zeros; otherwise a slash would land too far
        // left after the first other character.
        x += a;
    }
}

void paint_full_heading(PagePainter& p, float T) {
    const Document& d = p.document;
    const Settings& s = d.settings;
    const FontSet& fonts = *d.font_set;
    const float L = p.left_x, W = d.printable_width;
    const Rgb Ch = p.heading_color;
    const std::string title = composed_text(trim_white(s.title));
    // The call takes the large line when there is one, and the title then moves down to the small
    // line; without a call the title itself is the large text. The view `big` points into either
    // the document or the local `title`, so `title` has to stay alive until the last use of `big`.
    bool big_is_call = !d.heading_call.empty();
    std::string_view big = big_is_call ? std::string_view(d.heading_call) : title;

    float measured = text_width(fonts, d.period_text, 13.0f, true);
    float cap = 0.55f * W;
    // The period takes its natural width up to 55% of the line, and the large text gets the rest
    // less a 12 pt gap. With W = 500 and a period 120 wide, big_width is 368; a period 400 wide is
    // held to 275, which leaves 213.
    float dw = std::isnan(cap) ? measured : std::min(measured, cap);
    float big_width = W - dw - 12.0f;
    draw_aligned_text(p, L, big_width, T + 19.0f, 22.0f, true, Ch, kAlignLeft, big);
    // Slashes are added only when the call fits uncut. They are placed from the full string, so on
    // a shortened call they would no longer match the characters drawn. The three sizes are 0.15,
    // 0.55 and 0.065 of the 22 pt text, the same proportions as in the QSO rows.
    if (big_is_call && s.slashed_zero && text_width(fonts, big, 22.0f, true) <= big_width)
        push_slashed_zeros(p, big, L, T + 19.0f, 22.0f, true, 3.3f, 12.1f, 1.43f, Ch);
    draw_aligned_text(p, L + W - dw, dw, T + 19.0f, 13.0f, true, s.text_color, kAlignRight,
                      d.period_text);

    std::vector<std::string> left;
    // The title is repeated here only if the call has taken its place above. It may be empty, and
    // join then drops it.
    if (big_is_call) left.emplace_back(title);
    for (const std::string& part : d.header_parts) left.push_back(part);
    std::string left_text = join(left, kMiddleDotSep2);

    std::string right = format_thousands(d.qso_count) + " QSO";
    // The number of countries is mentioned from two upwards; for none or one the text goes
    // straight on to the filter.
    if (d.country_count > 1) right += " \xC2\xB7 " + std::to_string(d.country_count) + " paesi";
    if (!d.filter_text.empty()) right += " \xC2\xB7 " + d.filter_text;
    // Capped like the period above, so that a long filter text cannot push out the left side: with
    // W = 500 the right text gets at most 275 and the left keeps at least 213.
    float rw = std::min(text_width(fonts, right, 8.5f, false), 0.55f * W);
    draw_aligned_text(p, L, W - rw - 12.0f, T + 33.0f, 9.0f, false, kPainterGrey, kAlignLeft,
                      left_text);
    draw_aligned_text(p, L + W - rw, rw, T + 33.0f, 8.5f, false, kPainterGrey, kAlignRight, right);
    p.items.push_back(DrawRect{L, T + 41.0f, W, 1.6f, Ch});
}

void paint_compact_heading(PagePainter& p, float T) {
    const Document& d = p.document;
    const float L = p.left_x, W = d.printable_width;
    std::string text = join({d.heading_call, composed_text(trim_white(d.settings.title))},
                            kMiddleDotSep1);
    draw_aligned_text(p, L, 0.6f * W, T + 9.0f, 8.5f, true, p.heading_color, kAlignLeft, text);
    draw_aligned_text(p, L + 0.6f * W, 0.4f * W, T + 9.0f, 8.5f, false, kPainterGrey, kAlignRight,
                      d.period_text);
    p.items.push_back(line(L, T + 15.0f, L + W, T + 15.0f, 0.6f, p.heading_color));
}

void paint_title_row(PagePainter& p, const Page& page) {
    const Document& d = p.document;
    const Settings& s = d.settings;
    const float L = p.left_x, W = d.printable_width;
    const Rgb Ch = p.heading_color;
    const float y0 = page.title_y, h = d.title_row_height;
    Rgb color = Ch;
    if (s.filled_head) {
        p.items.push_back(DrawRect{L, y0, W, h, Ch});
        // Weighted brightness of the fill, from 0 to 255, decides between dark and white titles. A
        // fill of (200, 200, 200) gives 200 and gets dark text; (0, 90, 160) gives about 71 and
        // gets white.
        float lum = 0.299f * Ch.r + 0.587f * Ch.g + 0.114f * Ch.b;
        color = lum > 150.0f ? Rgb{28, 32, 30} : Rgb{255, 255, 255};
    } else {
        p.items.push_back(line(L, y0 + h, L + W, y0 + h, 1.1f, Ch));
    }
    const float pad = cell_pad(d);
    const float ts = 0.92f * d.font_size;
    // Settings and computed widths are separate lists indexed together, so the loop stops at the
    // shorter one.
    size_t n = std::min(s.columns.size(), d.column_widths.size());
    float x = L;
    for (size_t i = 0; i < n; ++i) {
        float w = d.column_widths[i];
        const Column& c = s.columns[i];
        const std::string title = sheet_column_title(c);
        // The baseline sits 0.35 of the text size below the middle of the row, which makes the
        // capitals look centred vertically. The same factor is used in QSO rows and group
        // headings.
        draw_aligned_text(p, x + pad, w - 2.0f * pad, y0 + h * 0.5f + 0.35f * ts, ts, true, color,
                          column_alignment_code(c), title);
        x += w;
    }
}

// Draws the shading first, then the cells from left to right, then the rule under the row. Each
// cell is centred on the middle of the row by its own number of lines, so a one-line cell beside a
// three-line one sits level with the second line.
void paint_qso_row(PagePainter& p, const PageBlock& block, const QsoRowBlock& row) {
    const Document& d = p.document;
    const Settings& s = d.settings;
    const FontSet& fonts = *d.font_set;
    const float L = p.left_x, W = d.printable_width;
    const Rgb Ch = p.heading_color;
    const float y = block.y, h = block.height, sz = d.font_size;
    const float mid = y + h / 2.0f;
    const float pad = cell_pad(d);
    if (s.zebra && row.shaded) {
        Rgb base = s.shade_color ? *s.shade_color : Ch;
        // A stronger shade means less lightening: a strength of 15 lightens the base colour by
        // 0.85. Without a shade colour of its own the row uses the heading colour.
        p.items.push_back(DrawRect{L, y, W, h, lighten_rgb(base, 1.0f - s.shade_strength / 100.0f)});
    }
    size_t n = std::min(s.columns.size(), d.column_widths.size());
    float x = L;
    for (size_t i = 0; i < n; ++i) {
        float w = d.column_widths[i];
        bool bold = bold_call_column(d, i);
        int align = column_alignment_code(s.columns[i]);
        CellValue cell = row_cell_text(d, row.row, i);
        if (!cell.is_tick()) {
            const std::string* text = &cell.text;
            if (!text->empty()) {
                std::vector<std::string> lines;
                // In a one-line row the text stays whole and draw_aligned_text cuts it to the
                // cell. In taller rows it is wrapped to at most three lines, the most a row is
                // measured for, using the same inner width as the drawing below.
                if (row.lines == 1) lines.push_back(*text);
                else lines = wrap_text_lines(fonts, *text, sz, bold, w - 2.0f * pad, 3);
                // The first baseline is raised by half the height of the extra lines. With three
                // lines and an extra line height of 10 it starts 10 above the one-line position,
                // and the last line ends 10 below it.
                float baseline = mid + 0.35f * sz -
                                 float(lines.size() - 1) * d.extra_line_height / 2.0f;
                // resolved_columns is a third list beside the columns and widths, hence its own
                // bounds check; the loop limit does not cover it.
                bool slashes = s.slashed_zero && i < d.resolved_columns.size() &&
                               d.resolved_columns[i].kind == ColumnKind::Call;
                for (const std::string& l : lines) {
                    float x0 = draw_aligned_text(p, x + pad, w - 2.0f * pad, baseline, sz, bold,
                                                 s.text_color, align, l);
                    if (slashes) {
                        // The cut is repeated with the same arguments because draw_aligned_text
                        // returns only the start x, not the string it drew. Slashing the uncut
                        // line would put marks beyond the ellipsis.
                        std::optional<std::string> cut =
                            ellipsize_text(fonts, l, sz, bold, w - 2.0f * pad);
                        push_slashed_zeros(p, cut ? std::string_view(*cut) : std::string_view(l),
                                           x0, baseline, sz, bold, 0.15f * sz, 0.55f * sz,
                                           0.065f * sz, s.text_color);
                    }
                    baseline += d.extra_line_height;
                }
            }
        } else {
            // push_tick_mark reaches 0.36 of the size to the left of its x and about 0.38 to the
            // right, so 0.4 keeps the mark inside the cell padding. At size 10 it spans 3.6 and
            // 3.78 within a distance of 4.
            float tx = align == kAlignLeft    ? x + pad + 0.4f * sz
                       : align == kAlignRight ? x + w - pad - 0.4f * sz
                                              : x + w / 2.0f;
            push_tick_mark(p, tx, mid, sz, Ch);
        }
        x += w;
    }
    // This rule is also drawn for the full grid; paint_full_grid adds only the frame and the
    // column lines.
    if (s.grid != Grid::None)
        p.items.push_back(line(L, y + h, L + W, y + h, 0.35f, lighten_rgb(Ch, 0.66f)));
}

// Frames the page from the top of the title row to the bottom of its last QSO row, so totals or
// other blocks further down stay outside. A page without QSO rows gets no grid.
void paint_full_grid(PagePainter& p, const Page& page) {
    const Document& d = p.document;
    const float L = p.left_x, W = d.printable_width;
    const PageBlock* last = nullptr;
    for (const PageBlock& b : page.blocks)
        if (std::holds_alternative<QsoRowBlock>(b.kind)) last = &b;
    if (!last) return;
    const float B = last->y + last->height;
    const float y0 = page.title_y;
    const Rgb c = lighten_rgb(p.heading_color, 0.5f);
    p.items.push_back(line(L, y0, L, B, 0.5f, c));
    p.items.push_back(line(L + W, y0, L + W, B, 0.5f, c));
    p.items.push_back(line(L, B, L + W, B, 0.5f, c));
    if (d.column_widths.size() < 2) return;
    float x = L;
    // Stops before the last column, whose right edge is the frame: five columns give four inner
    // lines.
    for (size_t i = 0; i + 1 < d.column_widths.size(); ++i) {
        x += d.column_widths[i];
        float top = y0 + d.title_row_height;
        // Each column line is drawn in pieces that stop at a group heading and resume below it, so
        // none runs through the heading's text. This relies on the blocks being in order from top
        // to bottom. A heading directly under the title row leaves no piece above it, and the
        // comparison skips it.
        for (const PageBlock& b : page.blocks) {
            if (!std::holds_alternative<GroupHeadingBlock>(b.kind)) continue;
            if (top < b.y) p.items.push_back(line(x, top, x, b.y, 0.35f, c));
            top = b.y + b.height;
        }
        if (B > top) p.items.push_back(line(x, top, x, B, 0.35f, c));
    }
}

void paint_footer(PagePainter& p, const Page& page, size_t page_index) {
    const Document& d = p.document;
    const Settings& s = d.settings;
    const FontSet& fonts = *d.font_set;
    const float L = p.left_x, W = d.printable_width;
    bool tick_column = false, time_column = false;
    for (const ResolvedColumn& rc : d.resolved_columns) {
        if (rc.kind == ColumnKind::Confirmation && rc.confirm == ConfirmStyle::Tick)
            tick_column = true;
        if (rc.kind == ColumnKind::TimeOn || rc.kind == ColumnKind::TimeOff) time_column = true;
    }
    std::string_view note = trim_white(s.footer_note);
    // These are the conditions under which footer_height gives 0. Both have to change together, or
    // the footer would be painted where no room was kept, or room kept for nothing. A row range or
    // a time column alone does not bring up a footer.
    if (!s.page_numbers && !s.print_date && note.empty() && !tick_column) return;
    const float b = d.page_height - s.margins[2] * kPointsPerMm - 1.5f;

    std::vector<std::string> right;
    // row_range holds zero-based positions with both ends included, so each gets 1 added: first 0
    // and second 24 read as 1 to 25.
    if (page.row_range) {
        right.push_back("QSO " + format_thousands(page.row_range->first + 1) + "\xE2\x80\x93" +
                        format_thousands(page.row_range->second + 1) + " di " +
                        format_thousands(d.rows.size()));
    }
    if (s.page_numbers)
        right.push_back("Pagina " + std::to_string(page_index + 1) + " di " +
                        std::to_string(d.pages.size()));
    std::string right_text = join(right, kMiddleDotSep3);
    // Measured on the full text, before any cut, because the left side has to begin its own limit
    // from here.
    float rw = text_width(fonts, right_text, 7.5f, false);
    draw_aligned_text(p, L, W, b, 7.5f, false, kPainterGrey, kAlignRight, right_text);

    float x0 = L;
    // The legend explains the tick, so it appears only where the page shows a title row and some
    // column uses ticks. The mark is centred 3 pt in and ends before the word at 8.5 pt; x0 then
    // moves 12 pt past the word.
    if (tick_column && page.has_title_row) {
        push_tick_mark(p, L + 3.0f, b - 2.4f, 7.5f, kPainterGrey);
        p.items.push_back(DrawText{drawable_text(fonts, "confermato", false), L + 8.5f, b, 7.5f,
                                   false, kPainterGrey});
        x0 = L + text_width(fonts, "confermato", 7.5f, false) + 8.5f + 12.0f;
    }
    std::vector<std::string> left;
    if (page.has_title_row && time_column) left.emplace_back(s.local_time ? "Ora locale" : "Ora UTC");
    if (s.print_date) left.push_back("Stampato il " + format_date(d.today, s.date_style));
    if (!note.empty()) left.push_back(composed_text(note));
    // The left notes get what remains between the legend and the right text less 12 pt: with W =
    // 500, rw = 160 and no legend that is 328. A right text that fills the line would make it
    // negative, hence the floor of 0. With 20 pt or less the notes are left out, as little more
    // than an ellipsis would fit.
    float avail = std::max(L + W - rw - 12.0f - x0, 0.0f);
    if (avail > 20.0f)
        draw_aligned_text(p, x0, avail, b, 7.5f, false, kPainterGrey, kAlignLeft,
                          join(left, kMiddleDotSep3));
}

// --- the other blocks -----------------------------------------------------------

void paint_group_heading(PagePainter& p, const PageBlock& block, const GroupHeadingBlock& g) {
    const Document& d = p.document;
    const float L = p.left_x, W = d.printable_width, s = d.font_size;
    const Rgb Ch = p.heading_color;
    const float pad = cell_pad(d);
    p.items.push_back(DrawRect{L, block.y, W, block.height, lighten_rgb(Ch, 0.84f)});
    float b = block.y + block.height * 0.5f + 0.35f * s;
    if (!g.title.empty())
        p.items.push_back(DrawText{drawable_text(*d.font_set, g.title, true), L + pad, b, s, true, Ch});
    // The count is optional in the block. Its area ends one padding before the right edge,
    // mirroring the title's inset on the left.
    if (g.count)
        draw_aligned_text(p, L, W - pad, b, 0.92f * s, false, Ch, kAlignRight,
                          format_thousands(*g.count) + " QSO");
}

// Rounds to the nearest whole percent, halves upwards: 1 of 8 is 12.5 and reads 13%, while 1 of
// 300 reads 0%. A total of zero returns early to avoid the division.
std::string percent_text(uint64_t count, uint64_t total) {
    if (total == 0) return "0%";
    float pct = float(count) * 100.0f / float(total);
    return std::to_string(uint64_t(std::lround(pct))) + "%";
}

void paint_totals(PagePainter& p, const PageBlock& block) {
    const Document& d = p.document;
    const FontSet& fonts = *d.font_set;
    const float L = p.left_x, W = d.printable_width;
    const float pad = cell_pad(d);
    const float b = block.y + 16.0f;
    std::vector<std::string> parts;
    parts.push_back(format_thousands(d.distinct_calls) + " nominativi diversi");
    const std::pair<const char*, uint64_t> confirmations[] = {
        {"LoTW", d.lotw_count}, {"eQSL", d.eqsl_count}, {"QSL cartacea", d.paper_qsl_count}};
    // Confirmation kinds with no QSO are dropped rather than shown as 0. Each share is taken
    // against the total number of QSOs, not against the confirmed ones.
    for (const auto& [label, count] : confirmations) {
        if (count == 0) continue;
        parts.push_back(std::string(label) + " " + format_thousands(count) + " (" +
                        percent_text(count, d.qso_count) + ")");
    }
    std::string total = "Totale " + format_thousands(d.qso_count) + " QSO";
    p.items.push_back(DrawText{drawable_text(fonts, total, true), L + pad, b, 9.5f, true,
                               p.heading_color});
    // The total on the left is drawn whole and never cut; the details get the remaining width, 12
    // pt after it, and are shortened if they need more.
    float tw = text_width(fonts, total, 9.5f, true);
    draw_aligned_text(p, L + tw + pad + 12.0f, W - (tw + pad + 12.0f) - pad, b, 8.5f, false,
                      kPainterGrey, kAlignRight, join(parts, kMiddleDotSep2));
}

// Each label is followed by a writing rule that starts 6 pt after its measured width, so changing
// a label moves its rule. The date's rule ends at 30% of the width and the signature's at the
// right edge.
void paint_signature_space(PagePainter& p, const PageBlock& block) {
    const Document& d = p.document;
    const FontSet& fonts = *d.font_set;
    const float L = p.left_x, W = d.printable_width;
    const float b = block.y + 36.0f;
    p.items.push_back(DrawText{drawable_text(fonts, "Data", false), L, b, 8.5f, false, kPainterGrey});
    p.items.push_back(line(L + text_width(fonts, "Data", 8.5f, false) + 6.0f, b + 1.5f, L + 0.3f * W,
                           b + 1.5f, 0.5f, kPainterGrey));
    std::string_view sign = "Firma dell'operatore";
    p.items.push_back(DrawText{drawable_text(fonts, sign, false), L + 0.5f * W, b, 8.5f, false,
                               kPainterGrey});
    p.items.push_back(line(L + 0.5f * W + text_width(fonts, sign, 8.5f, false) + 6.0f, b + 1.5f,
                           L + W, b + 1.5f, 0.5f, kPainterGrey));
}

void paint_seal(PagePainter& p, const PageBlock& block) {
    const Document& d = p.document;
    if (!d.seal) return;
    const float L = p.left_x, W = d.printable_width;
    // Raising a height of 0 to 1 avoids dividing by zero.
    float aspect = float(d.seal->width) / float(std::max<uint32_t>(d.seal->height, 1));
    float limit = 0.3f * d.page_height;
    float hmax = d.settings.seal_mm * kPointsPerMm;
    if (!std::isnan(limit)) hmax = std::min(hmax, limit);
    // The width limit turned into a height: for an image twice as wide as high and W = 500, q is
    // 150, which gives a width of 300, exactly 0.6 of W.
    float q = 0.6f * W / aspect;
    float h = std::isnan(q) ? hmax : std::min(hmax, q);
    float w = h * aspect;
    p.items.push_back(DrawImage{d.seal, L + W - w, block.y, w, h});
}

}  // namespace

int column_alignment_code(const Column& column) {
    switch (column_align(column)) {
        case Align::Center: return kAlignCentre;
        case Align::Right: return kAlignRight;
        default: return kAlignLeft;
    }
}

float draw_aligned_text(PagePainter& p, float x, float width, float baseline, float size,
                        bool bold, Rgb color, int alignment, std::string_view text) {
    const FontSet& fonts = *p.document.font_set;
    std::optional<std::string> cut = ellipsize_text(fonts, text, size, bold, width);
    std::string_view shown = cut ? std::string_view(*cut) : text;
    // Measured on the shown text, after any cut, so that a shortened text still ends exactly at
    // the right edge. For x = 100, width 80 and a text 30 wide, right alignment starts at 150 and
    // centring at 125.
    float tw = text_width(fonts, shown, size, bold);
    if (alignment == kAlignRight) x = x + width - tw;
    else if (alignment == kAlignCentre) x = x + (width - tw) * 0.5f;
    if (!shown.empty()) {
        DrawText t;
        append_drawable_text(shown, fonts, bold, t.text);
        t.x = x;
        t.y = baseline;
        t.size = size;
        t.bold = bold;
        t.color = color;
        p.items.push_back(std::move(t));
    }
    return x;
}

void push_tick_mark(PagePainter& p, float x, float y, float size, Rgb color) {
    // y grows downwards, so the mark dips and then rises to the right. At size 10, s is 3.6 and
    // the points are (x - 3.6, y), (x - 0.9, y + 2.7) and (x + 3.78, y - 3.06).
    float s = 0.36f * size;
    DrawPolyline mark;
    mark.points = {{x - s, y}, {x - 0.25f * s, y + 0.75f * s}, {x + 1.05f * s, y - 0.85f * s}};
    mark.width = 0.13f * size;
    mark.color = color;
    p.items.push_back(std::move(mark));
}

size_t paint_summary_table(PagePainter& p, const SummaryTable& table, float x, float y,
                           float width, float first_fraction, bool bold_last_row) {
    // A table without rows (a log without any country, say) is left out
    // entirely rather than painted as a bare header band.
    if (table.header.empty() || table.rows.empty()) return 0;
    const Document& d = p.document;
    const Rgb Ch = p.heading_color;
    const float g = d.summary_line_height;
    // The first column takes its fraction and the others share the rest equally: width 500,
    // fraction 0.16 and five header cells give 80 and four times 105. With a single header cell
    // there is nothing to share, and the check avoids a division by zero.
    const float m = first_fraction * width;
    const float t =
        table.header.size() > 1 ? (width - m) / float(table.header.size() - 1) : 0.0f;
    const Rgb band = lighten_rgb(Ch, 0.84f);
    const Rgb rule = lighten_rgb(Ch, 0.66f);
    size_t lines = table.rows.size() + 1;
    for (size_t i = 0; i < lines; ++i) {
        const std::vector<std::string>& cells = i == 0 ? table.header : table.rows[i - 1];
        float top = y + float(i) * g;
        float baseline = top + 0.5f * g + 2.8f;
        // The last line is styled like the header when the caller asks for it, as is done for the
        // band and mode table.
        bool emphasised = i == 0 || (bold_last_row && i == lines - 1);
        if (emphasised) p.items.push_back(DrawRect{x, top, width, g, band});
        Rgb color = emphasised ? Ch : d.settings.text_color;
        for (size_t j = 0; j < cells.size(); ++j) {
            if (j == 0)
                draw_aligned_text(p, x + 3.5f, m - 7.0f, baseline, 8.0f, emphasised, color,
                                  kAlignLeft, cells[j]);
            else
                draw_aligned_text(p, x + m + float(j - 1) * t + 3.5f, t - 7.0f, baseline, 8.0f,
                                  emphasised, color, kAlignRight, cells[j]);
        }
        p.items.push_back(line(x, top + g, x + width, top + g, 0.35f, rule));
    }
    return lines;
}

DrawList paint_page(const Document& d, size_t page_index) {
    const Page& page = d.pages[page_index];
    PagePainter p{d, {}, page.left_x, d.settings.color};
    // An estimate to limit reallocation: a QSO row usually needs one item per column, plus its
    // shading and its rule. Wrapped lines and slashed zeros can exceed it, and the list then
    // grows.
    p.items.reserve(64 + page.blocks.size() * (d.column_widths.size() + 2));
    const Settings& s = d.settings;
    const float T = s.margins[0] * kPointsPerMm;
    const float L = p.left_x, W = d.printable_width;

    // The choice has to agree with heading_height, which keeps 52 pt for the full form and 22 pt
    // for the compact one.
    if (s.heading == Heading::Every || (s.heading == Heading::First && page_index == 0))
        paint_full_heading(p, T);
    else if (s.heading == Heading::First)
        paint_compact_heading(p, T);

    if (page.has_title_row) paint_title_row(p, page);

    for (const PageBlock& block : page.blocks) {
        // The branch is chosen at compile time by block type. There is no final else, so a block
        // type added without a branch here compiles and paints nothing.
        std::visit(
            [&](const auto& kind) {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, QsoRowBlock>) paint_qso_row(p, block, kind);
                else if constexpr (std::is_same_v<K, GroupHeadingBlock>)
                    paint_group_heading(p, block, kind);
                else if constexpr (std::is_same_v<K, TotalsBlock>) paint_totals(p, block);
                else if constexpr (std::is_same_v<K, SignatureSpaceBlock>)
                    paint_signature_space(p, block);
                else if constexpr (std::is_same_v<K, SealBlock>) paint_seal(p, block);
                else if constexpr (std::is_same_v<K, SummaryTitleBlock>)
                    p.items.push_back(DrawText{drawable_text(*d.font_set, "Riepilogo", true), L,
                                               block.y + 20.0f, 13.0f, true, p.heading_color});
                else if constexpr (std::is_same_v<K, BandModeSummaryBlock>)
                    paint_summary_table(p, d.band_mode_table, L, block.y, W, 0.16f, true);
                else if constexpr (std::is_same_v<K, PeriodCountrySummaryBlock>) {
                    // Two tables side by side with 18 pt between them: W = 500 gives 241 each, the
                    // second starting at L + 259. Either one may paint nothing without moving the
                    // other.
                    float half = (W - 18.0f) * 0.5f;
                    paint_summary_table(p, d.period_table, L, block.y, half, 0.4f, false);
                    paint_summary_table(p, d.country_table, L + half + 18.0f, block.y, half, 0.56f,
                                        false);
                }
            },
            block.kind);
    }

    // Comes after the blocks so that the lines lie on top of the row shading instead of being
    // covered by it.
    if (s.grid == Grid::Full && page.has_title_row) paint_full_grid(p, page);

    if (d.rows.empty() && page_index == 0) {
        float top = page.has_title_row ? page.title_y : 0.0f;
        draw_aligned_text(p, L, W, top + d.title_row_height + kNoRowsMessageBaseline, 10.0f, false, kPainterGrey,
                          kAlignCentre, "Nessun collegamento in questo periodo.");
    }

    paint_footer(p, page, page_index);
    // The list is a member of a local, which a return statement would otherwise copy, so the move
    // is written out.
    return std::move(p.items);
}

}  // namespace vel
