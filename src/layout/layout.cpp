// layout_document: the steps from a Log and the settings to a Document.
#include <algorithm>

#include "fonts/text_measure.h"
#include "layout/document.h"
#include "layout/geometry.h"
#include "layout/heading.h"
#include "layout/measure.h"
#include "layout/pages.h"
#include "layout/selection.h"
#include "layout/summary.h"
#include "log/bands.h"
#include "log/cells.h"
#include "log/log.h"
#include "seal/seal.h"
#include "util/unicode.h"

namespace vel {

// row is a position in print order, not a log index: d.rows turns it into one, and row + 1 is the
// number handed to cell_text. The text is composed just as measure_column_cells does it, so the
// width measured and the text drawn belong together.
CellValue row_cell_text(const Document& d, uint64_t row, size_t column) {
    CellValue v = cell_text(d.resolved_columns[column], d.log->qsos[d.rows[row]], row + 1, d.settings);
    compose_in_place(v.text);
    return v;
}

std::string sheet_column_title(const Column& column) { return composed_text(column_display_title(column)); }

// Measuring and wrapping both take their weight from here; a different test in one of them would
// make the widths wrong for the call column.
bool bold_call_column(const Document& d, size_t column) {
    return d.settings.bold_call && d.resolved_columns[column].kind == ColumnKind::Call;
}

std::optional<GroupKey> group_key_of_row(const Document& d, uint64_t row) {
    if (d.settings.group == Grouping::None) return std::nullopt;
    return group_key_of(qso_datetime(d.log->qsos[d.rows[row]], d.settings.local_time), d.settings.group);
}

namespace {

// Key for a QSO without band or mode, so that it still counts in both tallies.
const std::string kEmDash = "\xE2\x80\x94";

// Labels come from log fields as stored, so they are composed here, after counting and before the
// Document is used.
void compose_table(SummaryTable& table) {
    for (std::string& cell : table.header) compose_in_place(cell);
    for (auto& row : table.rows)
        for (std::string& cell : row) compose_in_place(cell);
}

// when[p] must belong to rows[p]: both run in print order and have the same length.
SummaryCounts count_summary(const Log& log, std::span<const uint32_t> rows,
                            std::span<const std::optional<DateTime>> when) {
    SummaryCounts c;
    for (size_t p = 0; p < rows.size(); ++p) {
        const Qso& q = log.qsos[rows[p]];
        std::string band = qso_band(q);
        std::string mode = qso_mode(q);
        if (band.empty()) band = kEmDash;
        if (mode.empty()) mode = kEmDash;
        auto b = c.bands.find(band);
        if (b == c.bands.end()) b = c.bands.emplace(band, ModeCounts{}).first;
        auto bm = b->second.find(mode);
        if (bm == b->second.end()) bm = b->second.emplace(mode, 0).first;
        ++bm->second;
        auto m = c.modes.find(mode);
        // mode is moved into the map here, so nothing after this line may read it; the band's own
        // map took a copy above.
        if (m == c.modes.end()) m = c.modes.emplace(std::move(mode), 0).first;
        ++m->second;

        const bool lotw = is_lotw_confirmed(q), eqsl = is_eqsl_confirmed(q);
        // A QSO without a date is missing from the months but still counts under bands, modes and
        // countries.
        if (when[p]) {
            PeriodCount& pc = c.months[PeriodKey{when[p]->date.year, when[p]->date.month}];
            ++pc.qsos;
            if (lotw) ++pc.lotw;
            if (eqsl) ++pc.eqsl;
        }
        std::string_view country = q.value(fid::COUNTRY);
        if (!country.empty()) {
            auto it = c.countries.find(country);
            if (it == c.countries.end()) it = c.countries.emplace(std::string(country), CountryCount{}).first;
            ++it->second.qsos;
            // Adds at most 1 per QSO: one confirmed by both LoTW and eQSL raises each of those
            // month counts but the country's confirmed count once.
            if (lotw || eqsl || is_paper_qsl_received(q)) ++it->second.confirmed;
        }
    }
    return c;
}

}  // namespace

// Fills one Document step by step, each step reading what earlier ones stored, so the order
// matters. The Document shares ownership of the log and the fonts, and both pointers must be
// non-null because they are dereferenced at once. Without a given today, the local date is used.
std::shared_ptr<const Document> layout_document(std::shared_ptr<const Log> log_ptr,
                                                const Settings& settings, const QsoFilter& selection,
                                                std::shared_ptr<const FontSet> font_set,
                                                std::optional<Date> today) {
    auto doc = std::make_shared<Document>();
    Document& d = *doc;
    d.log = std::move(log_ptr);
    d.font_set = std::move(font_set);
    // Taken from the Document's own pointers, since the parameters have been moved from.
    const Log& log = *d.log;
    const FontSet& fonts = *d.font_set;

    // 1, 2: the rows in print order.
    d.rows = select_matching_qsos(selection, log, settings.local_time, 0, uint32_t(log.qsos.size()));
    // Must come before the dates are gathered: when, the cells and the group keys are all indexed
    // by position in this order.
    order_rows(d.rows, log, settings.sort);

    // Each row's date and time in the chosen time base, once.
    std::vector<std::optional<DateTime>> when;
    when.reserve(d.rows.size());
    {
        LocalOffsetCache cache;
        for (uint32_t r : d.rows) when.push_back(qso_datetime(log.qsos[r], settings.local_time, cache));
    }

    // 3: the sheet.
    const SheetSize sheet = sheet_size(settings.paper, settings.landscape);
    d.page_width = sheet.width;
    d.page_height = sheet.height;
    d.printable_width = printable_width(settings, d.page_width);

    // 4: heading texts.
    HeadingTexts heading = heading_texts(settings, header_defaults_from_log(log, d.rows));
    d.heading_call = std::move(heading.heading_call);
    d.header_parts = std::move(heading.header_parts);
    // The texts the sheet shows are kept in composed form, so that each
    // accent is measured and drawn with its letter as one character.
    compose_in_place(d.heading_call);
    for (std::string& part : d.header_parts) compose_in_place(part);

    // 5: the columns.
    d.resolved_columns = resolve_columns_for_layout(settings.columns, log);

    // 6: counts.
    const SelectionCounts counts = count_selection(log, d.rows);
    d.qso_count = counts.qsos;
    d.lotw_count = counts.lotw;
    d.eqsl_count = counts.eqsl;
    d.paper_qsl_count = counts.paper;
    d.distinct_calls = counts.distinct_calls;
    d.country_count = counts.countries;

    // 7: period and filter texts.
    d.period_text = describe_period(selection);
    // This exact text from describe_period is the signal to show the span of dates instead, so the
    // two must change together. When no row has a date, the text stays as it is.
    if (d.period_text == "Log completo") {
        std::optional<Date> first, last;
        for (const auto& w : when) {
            if (!w) continue;
            // The rows may be sorted by something other than date, so every date is compared.
            // first and last are set together, which is why testing first alone is enough below.
            if (!first || w->date < *first) first = w->date;
            if (!last || w->date > *last) last = w->date;
        }
        if (first)
            d.period_text = format_date(*first, settings.date_style) + " \xE2\x80\x93 " +
                            format_date(*last, settings.date_style);
    }
    d.filter_text = describe_filter(selection);
    compose_in_place(d.period_text);
    compose_in_place(d.filter_text);

    // 8: the Document's own settings and selection; from here on read only d.settings.
    d.settings = settings;
    d.selection = selection;
    const Settings& s = d.settings;

    // 9: every cell measured once at size 1; natural widths; font fitting.
    const size_t ncols = std::min(s.columns.size(), d.resolved_columns.size());
    std::vector<std::vector<float>> cells(ncols);
    std::vector<float> natural(ncols);
    std::vector<uint8_t> bold(ncols);
    // A plain array, because std::vector<bool> packs its bits and cannot be seen as a span of
    // bool. The weights in bold are bytes for a similar reason: each is a separate element.
    std::unique_ptr<bool[]> long_text(new bool[ncols ? ncols : 1]);
    for (size_t c = 0; c < ncols; ++c) {
        const Column& col = s.columns[c];
        bold[c] = bold_call_column(d, c);
        // Kept until the pages are filled. Widths at size 1 are multiplied by the font size later,
        // so no cell needs measuring again after the size is settled.
        cells[c] = measure_column_cells(d, c, bold[c], 0, d.rows.size());
        long_text[c] = column_is_long_text(col.id);
        // The title is measured bold at 0.92 of the font size, which keeps it in the same units as
        // the cells.
        const float title = text_width(fonts, sheet_column_title(col), 0.92f, true);
        natural[c] = natural_width_from_cells(title, cells[c], long_text[c],
                                              d.resolved_columns[c].kind == ColumnKind::Blank);
    }
    // Needs the printable width of step 3, and must precede the row heights, insets and cell room,
    // which all depend on the size chosen here.
    FittedColumns fit = fit_columns(s, natural, std::span<const bool>(long_text.get(), ncols),
                                    d.printable_width);
    d.font_size = fit.font_size;
    d.column_widths = std::move(fit.widths);

    // 10: row heights.
    d.row_height = row_height_factor(s.density) * d.font_size;
    d.title_row_height = 2.0f * d.font_size;
    d.extra_line_height = 1.22f * d.font_size;
    d.summary_line_height = 13.0f;

    // 11: today and the seal.
    d.today = today ? *today : today_local();
    {
        // Uses the composed heading call and the date just set. It has to run before steps 12 and
        // 13, where the seal's height reduces the room on the page.
        SealResult seal = render_seal(s, d.heading_call, format_date(d.today, s.date_style), fonts);
        if (seal.has_image()) d.seal = std::move(seal.image);
        else if (seal.has_message()) d.seal_error = std::move(seal.message);
    }

    // 12: the summary tables.
    if (s.summary) {
        // Footer and reserve come from the same functions fill_pages uses, so the row limit of the
        // tables and the page limit rest on the same heights.
        const float footer = footer_height(s, d.resolved_columns);
        const float reserve = seal_reserve(d, seal_height(d));
        const size_t limit = summary_row_limit(d.page_height, s.margins[0], s.margins[2], footer, reserve,
                                               s.heading != Heading::None);
        SummaryTables tables = make_summary_tables(count_summary(log, d.rows, when), limit);
        d.band_mode_table = std::move(tables.band_mode);
        d.period_table = std::move(tables.period);
        d.country_table = std::move(tables.country);
        compose_table(d.band_mode_table);
        compose_table(d.period_table);
        compose_table(d.country_table);
    }

    // 13: the pages.
    std::vector<std::optional<GroupKey>> keys;
    // The same condition as in fill_pages. Otherwise keys stays empty and no group headings are
    // placed.
    if (s.group != Grouping::None && (s.sort == SortOrder::Oldest || s.sort == SortOrder::Newest)) {
        keys.reserve(d.rows.size());
        for (const auto& w : when) keys.push_back(group_key_of(w, s.group));
    }
    // The keys now carry what is needed of the dates; nothing below may read when.
    when = {};
    const float inset2 = 2.0f * cell_inset(s.density, d.font_size);
    std::vector<float> room(ncols);
    for (size_t c = 0; c < ncols && c < d.column_widths.size(); ++c) room[c] = d.column_widths[c] - inset2;
    const bool wrap = s.overflow == Overflow::Wrap;
    // fill_pages calls this once per row. It captures locals by reference, so it must not be kept
    // after layout_document returns.
    auto measure = [&](uint64_t r) {
        RowMeasure m;
        for (size_t c = 0; c < ncols && c < d.column_widths.size(); ++c) {
            const float raw = cells[c][r];
            // Exact comparison works because the markers are stored constants, never computed.
            // They must be caught before the multiplication, which would turn them into negative
            // widths.
            if (raw == kTickCell || raw == kEmptyCell) continue;
            const float width = raw * d.font_size;
            // A cell 12 units wide at 8 pt takes 96 pt and overflows a room of 90. The 0.01 keeps
            // rounding from cutting a cell that just fits, and the negated test lets a NaN width
            // count as fitting.
            if (!(width > room[c] + 0.01f)) continue;
            if (!wrap) {
                // Without wrapping the row keeps its height, and each cell too wide for its column
                // adds one cut.
                ++m.cuts;
                continue;
            }
            // The text is fetched again only for cells that overflow; the measuring pass kept
            // widths alone.
            const CellValue v = row_cell_text(d, r, c);
            const auto lines = wrap_text_lines(fonts, v.text, d.font_size, bold[c], room[c], 3);
            m.lines = std::max<uint64_t>(m.lines, lines.size());
            // A wrapped line ending in kEllipsis marks the cell as cut. The break makes the cell
            // count once, however many of its lines end so.
            for (const auto& line : lines) {
                if (line.size() >= kEllipsis.size() &&
                    std::string_view(line).substr(line.size() - kEllipsis.size()) == kEllipsis) {
                    ++m.cuts;
                    break;
                }
            }
        }
        // The row is as tall as its tallest cell, up to the 3 lines allowed to wrap_text_lines
        // above.
        m.lines = std::min<uint64_t>(m.lines, 3);
        return m;
    };
    // Comes last because it reads the settings, heights, seal and table sizes set by the steps
    // above.
    fill_pages(d, keys, measure);
    return doc;
}

}  // namespace vel
