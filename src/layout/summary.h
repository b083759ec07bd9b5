// The end-of-log summary: counting maps turned into ordered lists and into
// rows of printable texts (QSOs by band and mode, by month or year, by
// country), and the row limit that keeps each table on one page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "layout/summary_table.h"

namespace vel {

// Hash and equality for maps keyed by std::string that are looked up with a
// string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

using SummaryRow = std::vector<std::string>;

// mode -> QSOs
using ModeCounts = std::unordered_map<std::string, uint64_t, TextHash, TextEqual>;
// band -> (mode -> QSOs)
using BandModeCounts = std::unordered_map<std::string, ModeCounts, TextHash, TextEqual>;

struct ModeEntry {
    std::string mode;
    uint64_t count = 0;
    friend bool operator==(const ModeEntry&, const ModeEntry&) = default;
};

struct PeriodKey {
    int32_t year = 0;
    uint32_t month = 0;  // 1 to 12; 0 = the whole year
    auto operator<=>(const PeriodKey&) const = default;
};
struct PeriodCount {
    uint64_t qsos = 0;
    uint64_t lotw = 0;
    uint64_t eqsl = 0;
};
using PeriodCounts = std::map<PeriodKey, PeriodCount>;  // ascending

struct CountryCount {
    uint64_t qsos = 0;
    uint64_t confirmed = 0;
};
// COUNTRY as stored (case kept) -> counts
using CountryCounts = std::unordered_map<std::string, CountryCount, TextHash, TextEqual>;
struct CountryEntry {
    std::string country;
    uint64_t qsos = 0;
    uint64_t confirmed = 0;
    friend bool operator==(const CountryEntry&, const CountryEntry&) = default;
};

// What the counting pass over the selected rows gathers.
struct SummaryCounts {
    BandModeCounts bands;
    ModeCounts modes;
    PeriodCounts months;  // dated QSOs by (year, month)
    CountryCounts countries;
};

// "·" for 0, else format_thousands.
std::string summary_count_cell(uint64_t n);

// Lists from the maps, in the maps' own (meaningless) order: sort them.
std::vector<ModeEntry> mode_counts_from_map(ModeCounts counts);
std::vector<std::string> band_names_from_map(const BandModeCounts& bands);
std::vector<CountryEntry> country_counts_from_map(CountryCounts counts);

// More QSOs first, equal counts by mode text (bytes). Stable.
void sort_summary_modes(std::vector<ModeEntry>& modes);
// By band table position, names outside the table after it, then by bytes.
bool band_name_less(std::string_view a, std::string_view b);
void sort_summary_bands(std::vector<std::string>& bands);
// More QSOs first, then more confirmed first, then country text. Stable.
void sort_summary_countries(std::vector<CountryEntry>& countries);

// The count of the mode in the band (which must be a key); 0 when absent.
uint64_t band_mode_count(const BandModeCounts& bands, std::string_view band, std::string_view mode);

// For "Altre": the mode's count summed over bands[from..]. Every band must
// be a key of the map. sum_counts_from_shim is the same.
uint64_t sum_counts_from(const BandModeCounts& counts, std::span<const std::string> bands,
                         size_t from, std::string_view mode);
uint64_t sum_counts_from_shim(const BandModeCounts& counts, std::span<const std::string> bands,
                              size_t from, std::string_view mode);
// For "Totale": the count stored for the name in the mode list, 0 when
// absent. name_position is the same.
uint64_t lookup_by_name(std::span<const ModeEntry> modes, std::string_view name);
uint64_t name_position(std::span<const ModeEntry> modes, std::string_view name);

// Appends one count cell per mode entry, from count(mode text).
void summary_count_cells(std::span<const ModeEntry> modes,
                         const std::function<uint64_t(std::string_view)>& count, SummaryRow& row);

// A row of the band-by-mode table named by a fixed text: the counts of the
// first `shown` modes, the sum of the others when shown < modes.size(), and
// the total over all modes, all from `count`.
SummaryRow summary_group_row(std::string_view name, std::span<const ModeEntry> modes, size_t shown,
                             const std::function<uint64_t(std::string_view)>& count);

// One row per band: name, counts of the first `shown` modes, the sum of the
// rest (only when shown < modes.size()), the band's total.
std::vector<SummaryRow> band_mode_summary_rows(std::span<const std::string> bands,
                                               std::span<const ModeEntry> modes, size_t shown,
                                               const BandModeCounts& counts);

// One row per entry after the first `skip`: "{month name} {year}" or the
// year, then the QSO, LoTW and eQSL cells.
void period_summary_rows(const std::vector<std::pair<PeriodKey, PeriodCount>>& entries, size_t skip,
                         std::vector<SummaryRow>& out);

// One row for each of the first min(limit, size) entries.
std::vector<SummaryRow> country_summary_rows(std::span<const CountryEntry> countries, size_t limit);

// The number of body rows a table may have before its tail is folded:
// max(n - 2, 3) with n the 13-pt lines of the free height of a page.
size_t summary_row_limit(float page_height, float top_margin_mm, float bottom_margin_mm,
                         float footer_height, float seal_reserve, bool has_heading);

struct SummaryTables {
    SummaryTable band_mode;
    SummaryTable period;
    SummaryTable country;
};

// The three tables from the counts, folded at the row limit.
SummaryTables make_summary_tables(SummaryCounts counts, size_t row_limit);

}  // namespace vel
