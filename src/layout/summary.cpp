/*
 * Turns the tallies of a log into three tables of Italian texts, with no state kept between calls.
 * make_summary_tables drives the rest: it copies the hash maps into vectors, sorts them, cuts each
 * list at a row limit and adds the tail up into one extra row. Sorting has to come before cutting,
 * because the entries kept are simply the first ones. The sorted mode list also fixes the columns
 * of the band table, so its header and every row must be built from the same list and the same
 * number of shown modes.
 */
#include "layout/summary.h"

#include <algorithm>
#include <charconv>

#include "layout/geometry.h"
#include "log/bands.h"
#include "util/numbers.h"

namespace vel {

namespace {

constexpr std::string_view kMonthNames[12] = {
    "Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
    "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};

// The page heading's height on a page that shows it whole.
constexpr float kFullHeadingHeight = 52.0f;
// The summary's space beside the lines of its tables: its title and the
// gaps below the tables.
constexpr float kSummaryTitleAndGaps = 60.0f;
// The height of one line of a summary table (the Document's
// summary_line_height).
constexpr float kSummaryLineHeight = 13.0f;

std::string decimal(int64_t v) {
    // The longest int64_t, sign included, takes 20 characters, so the conversion cannot run out of
    // room and its error code needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, end);
}

}  // namespace

std::string summary_count_cell(uint64_t n) {
    if (n == 0) return "\xC2\xB7";  // ·
    return format_thousands(n);
}

std::vector<ModeEntry> mode_counts_from_map(ModeCounts counts) {
    std::vector<ModeEntry> out;
    out.reserve(counts.size());
    for (auto& [mode, count] : counts) out.push_back({mode, count});
    return out;
}

std::vector<std::string> band_names_from_map(const BandModeCounts& bands) {
    std::vector<std::string> out;
    out.reserve(bands.size());
    for (const auto& [band, modes] : bands) out.push_back(band);
    return out;
}

std::vector<CountryEntry> country_counts_from_map(CountryCounts counts) {
    std::vector<CountryEntry> out;
    out.reserve(counts.size());
    for (auto& [country, c] : counts) out.push_back({country, c.qsos, c.confirmed});
    return out;
}

void sort_summary_modes(std::vector<ModeEntry>& modes) {
    // Mode texts are unique map keys, so the tie on the text leaves no two entries equal and the
    // result does not depend on the order the hash map gave.
    std::stable_sort(modes.begin(), modes.end(), [](const ModeEntry& a, const ModeEntry& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.mode < b.mode;
    });
}

bool band_name_less(std::string_view a, std::string_view b) {
    // Names outside the band table share one index, so among themselves they are ordered by the
    // byte comparison below.
    const size_t ia = band_index(a), ib = band_index(b);
    if (ia != ib) return ia < ib;
    return a < b;
}

void sort_summary_bands(std::vector<std::string>& bands) {
    std::stable_sort(bands.begin(), bands.end(),
                     [](const std::string& a, const std::string& b) { return band_name_less(a, b); });
}

void sort_summary_countries(std::vector<CountryEntry>& countries) {
    std::stable_sort(countries.begin(), countries.end(),
                     [](const CountryEntry& a, const CountryEntry& b) {
                         if (a.qsos != b.qsos) return a.qsos > b.qsos;
                         if (a.confirmed != b.confirmed) return a.confirmed > b.confirmed;
                         return a.country < b.country;
                     });
}

uint64_t band_mode_count(const BandModeCounts& bands, std::string_view band, std::string_view mode) {
    // The result of find is dereferenced unchecked: a band that is not a key would be undefined
    // behaviour, not a zero count. A missing mode, by contrast, is normal, since a band holds only
    // the modes worked on it.
    const auto& modes = bands.find(band)->second;  // every band asked for is a key
    auto it = modes.find(mode);
    return it == modes.end() ? 0 : it->second;
}

uint64_t sum_counts_from(const BandModeCounts& counts, std::span<const std::string> bands,
                         size_t from, std::string_view mode) {
    uint64_t sum = 0;
    for (size_t i = from; i < bands.size(); ++i) sum += band_mode_count(counts, bands[i], mode);
    return sum;
}

uint64_t sum_counts_from_shim(const BandModeCounts& counts, std::span<const std::string> bands,
                              size_t from, std::string_view mode) {
    return sum_counts_from(counts, bands, from, mode);
}

uint64_t lookup_by_name(std::span<const ModeEntry> modes, std::string_view name) {
    for (const auto& m : modes)
        if (m.mode == name) return m.count;
    return 0;
}

uint64_t name_position(std::span<const ModeEntry> modes, std::string_view name) {
    return lookup_by_name(modes, name);
}

void summary_count_cells(std::span<const ModeEntry> modes,
                         const std::function<uint64_t(std::string_view)>& count, SummaryRow& row) {
    for (const auto& m : modes) row.push_back(summary_count_cell(count(m.mode)));
}

SummaryRow summary_group_row(std::string_view name, std::span<const ModeEntry> modes, size_t shown,
                             const std::function<uint64_t(std::string_view)>& count) {
    // Taking first(shown) of a span shorter than that is undefined, so the number is cut to the
    // list's size.
    shown = std::min(shown, modes.size());
    SummaryRow row;
    // Room for the widest row: the name, the shown modes, the sum of the others and the total.
    row.reserve(shown + 3);
    row.emplace_back(name);
    summary_count_cells(modes.first(shown), count, row);
    uint64_t rest = 0, total = 0;
    // Runs over all modes, so count is asked a second time for the shown ones and must give the
    // same answer both times. With 9 modes and 7 shown, the last two go into rest, all nine into
    // total, and the row has 1 + 7 + 1 + 1 = 10 cells.
    for (size_t i = 0; i < modes.size(); ++i) {
        const uint64_t c = count(modes[i].mode);
        total += c;
        if (i >= shown) rest += c;
    }
    if (shown < modes.size()) row.push_back(summary_count_cell(rest));
    row.push_back(summary_count_cell(total));
    return row;
}

std::vector<SummaryRow> band_mode_summary_rows(std::span<const std::string> bands,
                                               std::span<const ModeEntry> modes, size_t shown,
                                               const BandModeCounts& counts) {
    std::vector<SummaryRow> rows;
    rows.reserve(bands.size());
    for (const auto& band : bands) {
        rows.push_back(summary_group_row(band, modes, shown, [&](std::string_view mode) {
            return band_mode_count(counts, band, mode);
        }));
    }
    return rows;
}

void period_summary_rows(const std::vector<std::pair<PeriodKey, PeriodCount>>& entries, size_t skip,
                         std::vector<SummaryRow>& out) {
    for (size_t i = skip; i < entries.size(); ++i) {
        const auto& [key, c] = entries[i];
        std::string label;
        // Month 0 marks a whole year and gets the year alone; the test also keeps the index into
        // kMonthNames within its 12 entries. Year 2023 with month 3 gives "Marzo 2023".
        if (key.month >= 1 && key.month <= 12) {
            label = std::string(kMonthNames[key.month - 1]) + " " + decimal(key.year);
        } else {
            label = decimal(key.year);
        }
        out.push_back({std::move(label), summary_count_cell(c.qsos), summary_count_cell(c.lotw),
                       summary_count_cell(c.eqsl)});
    }
}

std::vector<SummaryRow> country_summary_rows(std::span<const CountryEntry> countries, size_t limit) {
    std::vector<SummaryRow> rows;
    const size_t n = std::min(limit, countries.size());
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        rows.push_back({countries[i].country, summary_count_cell(countries[i].qsos),
                        summary_count_cell(countries[i].confirmed)});
    }
    return rows;
}

size_t summary_row_limit(float page_height, float top_margin_mm, float bottom_margin_mm,
                         float footer_height, float seal_reserve, bool has_heading) {
    const float margins = top_margin_mm + bottom_margin_mm;
    const float h = page_height - margins * kPointsPerMm;
    float free = h - footer_height;
    free = free - seal_reserve;
    free = free - (has_heading ? kFullHeadingHeight : 0.0f);
    free = free - kSummaryTitleAndGaps;
    const float lines = free / kSummaryLineHeight;
    size_t n = 0;
    // A negative free height leaves n at 0, and the cap keeps the conversion from float within
    // what size_t can hold.
    if (lines > 0.0f) n = lines >= 1e9f ? size_t(1e9) : size_t(lines);
    // The test for n < 2 keeps the unsigned subtraction from wrapping round to a huge limit. With
    // 500 points free, 500 / 13 gives 38 lines and a limit of 36; with 4 lines the difference is 2
    // and the minimum of 3 wins.
    const size_t less = n < 2 ? 0 : n - 2;
    return std::max<size_t>(less, 3);
}

SummaryTables make_summary_tables(SummaryCounts counts, size_t row_limit) {
    SummaryTables t;
    const size_t L = row_limit;

    // Band by mode.
    std::vector<ModeEntry> modes = mode_counts_from_map(std::move(counts.modes));
    sort_summary_modes(modes);
    // Up to 8 modes each get a column. From 9 on, 7 are shown and "Altri" takes the eighth, so it
    // always sums at least two modes.
    const size_t shown = modes.size() < 9 ? modes.size() : 7;
    t.band_mode.header.push_back("Banda");
    for (size_t i = 0; i < shown; ++i) t.band_mode.header.push_back(modes[i].mode);
    if (shown < modes.size()) t.band_mode.header.push_back("Altri");
    t.band_mode.header.push_back("Totale");
    std::vector<std::string> bands = band_names_from_map(counts.bands);
    sort_summary_bands(bands);
    const size_t listed = std::min(bands.size(), L);
    // Gets the whole mode list, not only the shown part, because each row needs the hidden modes
    // for its "Altri" and "Totale" cells.
    t.band_mode.rows = band_mode_summary_rows(std::span<const std::string>(bands).first(listed), modes,
                                              shown, counts.bands);
    // Here listed equals L, so the rows above and the sum from L on cover each band exactly once.
    if (bands.size() > L) {
        t.band_mode.rows.push_back(summary_group_row("Altre", modes, shown, [&](std::string_view m) {
            return sum_counts_from(counts.bands, bands, L, m);
        }));
    }
    // These totals come from the mode list, not from adding up the bands, so they match the
    // columns only if the counts put each QSO under both its band and its mode.
    t.band_mode.rows.push_back(summary_group_row(
        "Totale", modes, shown, [&](std::string_view m) { return lookup_by_name(modes, m); }));

    // Months or years.
    t.period.header = {"Mese", "QSO", "LoTW", "eQSL"};
    // The map is ascending, so this copy is already in date order and needs no sort.
    std::vector<std::pair<PeriodKey, PeriodCount>> periods(counts.months.begin(), counts.months.end());
    const size_t M = std::min<size_t>(L, 12);
    // More than 12 months with QSOs, or more than L if that is lower, switch the whole table from
    // months to years.
    if (periods.size() > M) {
        t.period.header[0] = "Anno";
        std::vector<std::pair<PeriodKey, PeriodCount>> years;
        for (const auto& [key, c] : periods) {
            // Comparing with the last year alone is enough, since the months of one year stand
            // side by side. The new key's month 0 makes period_summary_rows print just the year.
            if (years.empty() || years.back().first.year != key.year)
                years.push_back({PeriodKey{key.year, 0}, PeriodCount{}});
            auto& y = years.back().second;
            y.qsos += c.qsos;
            y.lotw += c.lotw;
            y.eqsl += c.eqsl;
        }
        size_t skip = 0;
        if (years.size() > L) {
            // The oldest years are folded and the latest L keep their own rows. With L = 3 and the
            // years 2018 to 2023, skip is 3: one row "Fino al 2020", then 2021, 2022 and 2023.
            skip = years.size() - L;
            PeriodCount merged;
            for (size_t i = 0; i < skip; ++i) {
                merged.qsos += years[i].second.qsos;
                merged.lotw += years[i].second.lotw;
                merged.eqsl += years[i].second.eqsl;
            }
            // skip is at least 1 in this branch, so skip - 1 is a valid index: the last year
            // merged.
            t.period.rows.push_back({"Fino al " + decimal(years[skip - 1].first.year),
                                     summary_count_cell(merged.qsos), summary_count_cell(merged.lotw),
                                     summary_count_cell(merged.eqsl)});
        }
        period_summary_rows(years, skip, t.period.rows);
    } else {
        period_summary_rows(periods, 0, t.period.rows);
    }

    // Countries.
    std::vector<CountryEntry> countries = country_counts_from_map(std::move(counts.countries));
    sort_summary_countries(countries);
    const size_t S = std::min<size_t>(L, 15);
    t.country.rows = country_summary_rows(countries, S);
    // With 18 countries and S = 15, the three with the fewest QSOs become one row, "Altri 3
    // paesi".
    if (countries.size() > S) {
        uint64_t qsos = 0, confirmed = 0;
        for (size_t i = S; i < countries.size(); ++i) {
            qsos += countries[i].qsos;
            confirmed += countries[i].confirmed;
        }
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, uint64_t(countries.size() - S));
        (void)ec;
        t.country.rows.push_back({"Altri " + std::string(buf, end) + " paesi", summary_count_cell(qsos),
                                  summary_count_cell(confirmed)});
    }
    // Without countries the header stays empty like the rows, which is how a SummaryTable says it
    // is not printed.
    if (!t.country.rows.empty()) t.country.header = {"Paese", "QSO", "Confermati"};
    return t;
}

}  // namespace vel
