/*
 * Breaks the rows and the end-of-log blocks into pages. A running y moves down from the title row,
 * and a block that would pass the bottom limit opens a new page. The limit already leaves out the
 * bottom margin, the footer and, when the seal stands on every page, the seal's space. Rows come
 * first, then totals, summary, signature and seal. The sizes, tables and seal in the Document must
 * be final before fill_pages runs.
 */
#include "layout/pages.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "layout/geometry.h"
#include "log/cells.h"
#include "seal/seal.h"
#include "util/unicode.h"

namespace vel {

namespace {

// 24 bytes hold the longest 64-bit value with its sign, 20 characters, so the conversion cannot
// run out of room.
std::string decimal(int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, end);
}

// One number per group key; undated rows share one.
uint64_t pack_key(const std::optional<GroupKey>& k) {
    if (!k) return ~uint64_t(0);
    // Year in the upper 32 bits, then 16 bits each for month and day, so different dates give
    // different numbers.
    return (uint64_t(uint32_t(k->year)) << 32) | (uint64_t(k->month & 0xFFFF) << 16) | (k->day & 0xFFFF);
}

}  // namespace

float footer_height(const Settings& s, std::span<const ResolvedColumn> columns) {
    if (s.page_numbers || s.print_date || !trim_white(s.footer_note).empty()) return 16.0f;
    // A column of tick marks claims the footer space even when no footer text is set.
    for (const auto& c : columns)
        if (c.kind == ColumnKind::Confirmation && c.confirm == ConfirmStyle::Tick) return 16.0f;
    return 0.0f;
}

// The smallest of three limits: the size asked for, 0.3 of the page height, and the height at
// which the seal is 0.6 of the printable width. A 30 mm seal is about 85 pt, but an image four
// times as wide as high, on a printable width of 500, is held to 300 / 4 = 75.
float seal_height(const Document& d) {
    if (!d.seal) return 0.0f;
    float h = std::min(d.settings.seal_mm * kPointsPerMm, 0.3f * d.page_height);
    const float aspect = float(d.seal->width) / std::max(float(d.seal->height), 1.0f);
    // An image of zero width would otherwise divide by zero below.
    if (aspect > 0.0f) {
        const float widest = 0.6f * d.printable_width;
        h = std::min(h, widest / aspect);
    }
    return h;
}

// The 8 pt are the gap between the page's content and the seal. A result above 0 also tells
// fill_pages to put a seal on each page.
float seal_reserve(const Document& d, float seal_h) {
    return (d.settings.seal_every && d.seal) ? seal_h + 8.0f : 0.0f;
}

std::string group_title(const std::optional<GroupKey>& key, Grouping grouping) {
    if (!key) return "Senza data";
    auto month_name = [&](bool lower) {
        // The range check guards the table lookup; a month outside 1 to 12 gives an empty name.
        std::string m(key->month >= 1 && key->month <= 12 ? kMonthNames[key->month - 1] : "");
        return lower ? ascii_lower(m) : m;
    };
    switch (grouping) {
        case Grouping::Day:
            return decimal(key->day) + " " + month_name(true) + " " + decimal(key->year);
        case Grouping::Month: return month_name(false) + " " + decimal(key->year);
        case Grouping::Year: return "Anno " + decimal(key->year);
        case Grouping::None: break;
    }
    return "Senza data";
}

float heading_height(Heading heading, size_t page) {
    switch (heading) {
        case Heading::None: return 0.0f;
        case Heading::Every: return 52.0f;
        case Heading::First: return page == 0 ? 52.0f : 22.0f;
    }
    return 0.0f;
}

// Rebuilds d.pages from nothing and sets the cut count. measure is called once for each row, in
// print order.
void fill_pages(Document& d, std::span<const std::optional<GroupKey>> keys,
                const std::function<RowMeasure(uint64_t)>& measure) {
    const Settings& s = d.settings;
    const float k = kPointsPerMm;
    const float top = s.margins[0] * k;
    const float footer = footer_height(s, d.resolved_columns);
    const float seal_h = seal_height(d);
    const float reserve = seal_reserve(d, seal_h);
    float limit = d.page_height - s.margins[2] * k;
    limit = limit - footer;
    limit = limit - reserve;
    // The 0.01 absorbs the rounding that builds up in y, so a block that ends exactly on the limit
    // stays on the page.
    auto fits = [&](float y, float need) { return y + need <= limit + 0.01f; };

    // Headings need rows sorted by date; in another order a group would be scattered and its
    // heading repeated. The size check keeps keys[r] in range.
    const bool grouping = s.group != Grouping::None &&
                          (s.sort == SortOrder::Oldest || s.sort == SortOrder::Newest) &&
                          keys.size() == d.rows.size();

    d.pages.clear();
    // The reference returned is valid until the next page is added, since the vector may move its
    // pages.
    auto new_page = [&](uint32_t title_row) -> Page& {
        const size_t p = d.pages.size();
        float binding = 0.0f;
        if (s.binding == Binding::Left) binding = s.binding_mm;
        // p counts from 0, so the first, third and fifth sheets get the binding on the left; on
        // the others the left margin stands alone.
        if (s.binding == Binding::Mirrored && p % 2 == 0) binding = s.binding_mm;
        Page page;
        page.left_x = (binding + s.margins[3]) * k;
        page.title_y = top + heading_height(s.heading, p);
        page.has_title_row = title_row;
        d.pages.push_back(std::move(page));
        return d.pages.back();
    };

    // Rows of each group, for the counts of the headings.
    std::unordered_map<uint64_t, uint64_t> group_sizes;
    // Counted ahead, because a heading is placed before the rows it counts.
    if (grouping)
        for (const auto& key : keys) ++group_sizes[pack_key(key)];

    const float heading_h = 1.15f * d.row_height;
    const uint64_t cycle = uint64_t(s.shaded_rows) + uint64_t(s.plain_rows);
    float y = 0.0f;
    // Position in the shading pattern; it restarts on each page and after each group heading.
    uint64_t z = 0;
    uint64_t cuts = 0;

    // fresh means the group begins here. Otherwise the heading repeats at the top of a page with "
    // (segue)" and its count is not set.
    auto place_heading = [&](uint64_t r, bool fresh) {
        GroupHeadingBlock h;
        h.title = group_title(keys[r], s.group);
        if (fresh) {
            h.count = group_sizes[pack_key(keys[r])];
        } else {
            h.title += " (segue)";
        }
        d.pages.back().blocks.push_back(PageBlock{y, heading_h, std::move(h)});
        y += heading_h;
        z = 0;
    };

    for (uint64_t r = 0; r < d.rows.size(); ++r) {
        const RowMeasure m = measure(r);
        cuts += m.cuts;
        const uint64_t lines = std::max<uint64_t>(m.lines, 1);
        const float h = d.row_height + float(lines - 1) * d.extra_line_height;
        const bool heading_needed = grouping && (r == 0 || !(keys[r] == keys[r - 1]));
        float need = h;
        // Asks for one row height more than heading and row use: with 12 pt rows, 37.8 pt must be
        // free though 25.8 are taken. A heading is thus never left without its first row.
        if (heading_needed) need = d.row_height + 1.15f * d.row_height + h;

        // A row too tall for any page is still placed on a fresh one, so the loop moves on with
        // each row.
        const bool start_page = d.pages.empty() || !fits(y, need) || (heading_needed && s.group_new_page);
        if (start_page) {
            Page& page = new_page(1);
            y = page.title_y + d.title_row_height;
            z = 0;
            if (grouping) place_heading(r, heading_needed);
        } else if (heading_needed) {
            place_heading(r, true);
        }

        QsoRowBlock row;
        row.row = r;
        row.lines = lines;
        // Plain rows come first: with 2 plain and 1 shaded, z 0 and 1 are plain and 2 is shaded.
        // The test on cycle avoids a remainder by zero.
        row.shaded = cycle > 0 && (z % cycle) >= s.plain_rows;
        Page& page = d.pages.back();
        page.blocks.push_back(PageBlock{y, h, row});
        y += h;
        ++z;
        // Both ends are print positions and inclusive; the first row sets them and later rows move
        // the second.
        if (!page.row_range) page.row_range = std::make_pair(r, r);
        page.row_range->second = r;
    }

    if (d.rows.empty()) {
        // The message that the period holds no QSO stands below the title
        // row; the signature space goes below the message.
        Page& page = new_page(1);
        y = page.title_y + d.title_row_height + kNoRowsMessageSpace;
    }

    // The end-of-log blocks, each on a new page when it does not fit.
    auto place_block = [&](float need, float height, PageBlockKind kind) {
        if (!fits(y, need)) {
            Page& page = new_page(0);
            y = page.title_y;
        }
        d.pages.back().blocks.push_back(PageBlock{y, height, std::move(kind)});
        y += height;
    };
    const bool any_rows = !d.rows.empty();
    const float line = d.summary_line_height;
    if (s.totals && any_rows) place_block(26.0f, 26.0f, TotalsBlock{});
    if (s.summary && any_rows) {
        const float nb = float(d.band_mode_table.rows.size() + 1) * line;
        // The title asks for its own 30 pt plus the table below: with 9 bands, 160 pt must be free
        // while y moves by 30, so the title and table stay together.
        place_block(nb + 30.0f, 30.0f, SummaryTitleBlock{});
        // The 14 pt gap after the table is not part of need, so it never pushes the table to a new
        // page.
        place_block(nb, nb + 14.0f, BandModeSummaryBlock{});
        const float np = float(d.period_table.rows.size() + 1) * line;
        const float nc = float(d.country_table.rows.size() + 1) * line;
        // Both tables share one block, so the longer one sets its height.
        const float m = std::max(np, nc);
        place_block(m, m + 14.0f, PeriodCountrySummaryBlock{});
    }
    // With a single seal at the end, the signature is placed beside it further down instead.
    if (s.signature && (!d.seal || s.seal_every)) place_block(46.0f, 46.0f, SignatureSpaceBlock{});

    if (d.seal && !s.seal_every) {
        const float foot = s.signature ? 16.0f : 0.0f;
        if (!(y + 8.0f + seal_h + foot <= limit + 0.01f)) new_page(0);
        // The single seal is set from the bottom limit upwards, not at y. With limit 797, a
        // signature and an 85 pt seal, it starts at 797 - 16 - 85 = 696, and the signature space
        // starts at 751.
        float seal_y = limit - foot;
        seal_y = seal_y - seal_h;
        d.pages.back().blocks.push_back(PageBlock{seal_y, seal_h, SealBlock{}});
        if (s.signature)
            d.pages.back().blocks.push_back(PageBlock{limit - 46.0f, 46.0f, SignatureSpaceBlock{}});
    }

    // Done last, when no more pages can be added. The limit has already given up this space, so
    // the seal lies 8 pt below it on every page.
    if (reserve > 0.0f) {
        for (Page& page : d.pages) page.blocks.push_back(PageBlock{limit + 8.0f, seal_h, SealBlock{}});
    }
    d.cut_text_count = cuts;
}

}  // namespace vel
