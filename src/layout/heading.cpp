/*
 * Turns the selected rows of a log into the heading texts and the totals counts. The row numbers
 * index log.qsos, and the same list must go to the defaults, the heading and the counts for the
 * page to agree. A value typed in the settings wins over one voted from the log, field by field.
 * Counting takes two passes over the rows, because a QSO without a DXCC may need one found in
 * another row. The maps and sets hold views of field values while they work, so the log must stay
 * unchanged meanwhile.
 */
#include "layout/heading.h"

#include <unordered_set>

#include "layout/selection.h"
#include "util/unicode.h"

namespace vel {

std::optional<std::string> most_frequent_value(std::span<const Qso> qsos,
                                               std::span<const uint32_t> rows, FieldId field) {
    std::unordered_map<std::string_view, uint64_t> counts;
    for (uint32_t r : rows) {
        std::string_view v = qsos[r].value(field);
        if (!v.empty()) ++counts[v];
    }
    if (counts.empty()) return std::nullopt;
    std::string_view best;
    uint64_t best_count = 0;
    for (const auto& [value, count] : counts) {
        // The tie rule makes the result independent of the map's iteration order: with "EA" and
        // "DL" both seen 3 times, "DL" wins however the map is laid out.
        if (count > best_count || (count == best_count && value < best)) {
            best = value;
            best_count = count;
        }
    }
    return std::string(best);
}

HeaderDefaults header_defaults_from_log(const Log& log, std::span<const uint32_t> rows) {
    HeaderDefaults d;
    auto call = most_frequent_value(log.qsos, rows, fid::STATION_CALLSIGN);
    // OPERATOR is asked only when no row at all has a STATION_CALLSIGN, so one row with a station
    // call outweighs any number of operators.
    if (!call) call = most_frequent_value(log.qsos, rows, fid::OPERATOR);
    if (call) d.call = unicode_upper(*call);
    d.name = most_frequent_value(log.qsos, rows, fid::MY_NAME).value_or("");
    d.city = most_frequent_value(log.qsos, rows, fid::MY_CITY).value_or("");
    d.grid = most_frequent_value(log.qsos, rows, fid::MY_GRIDSQUARE).value_or("");
    return d;
}

std::vector<std::string> collect_header_parts(std::string_view op, std::string_view place,
                                              std::string_view locator) {
    std::vector<std::string> parts;
    for (std::string_view t : {op, place, locator})
        if (!t.empty()) parts.emplace_back(t);
    return parts;
}

HeadingTexts heading_texts(const Settings& settings, const HeaderDefaults& defaults) {
    HeadingTexts h;
    std::string_view station = trim_white(settings.station);
    h.heading_call = station.empty() ? defaults.call : std::string(station);
    // Text of white space alone counts as not typed. The view returned points into the settings or
    // the defaults, which is enough because collect_header_parts copies it into strings.
    auto typed_or = [](const std::string& typed, const std::string& fallback) -> std::string_view {
        std::string_view t = trim_white(typed);
        return t.empty() ? std::string_view(fallback) : t;
    };
    h.header_parts = collect_header_parts(typed_or(settings.operator_, defaults.name),
                                          typed_or(settings.place, defaults.city),
                                          typed_or(settings.locator, defaults.grid));
    return h;
}

std::unordered_map<std::string, std::string_view> dxcc_country_names(std::span<const uint32_t> rows,
                                                                     const Log& log) {
    std::unordered_map<std::string, std::string_view> names;
    for (uint32_t r : rows) {
        const Qso& q = log.qsos[r];
        std::string_view dxcc = q.value(fid::DXCC);
        std::string_view country = q.value(fid::COUNTRY);
        if (dxcc.empty() || country.empty()) continue;
        names[upper_text(country)] = dxcc;
    }
    return names;
}

std::optional<std::string_view> dxcc_identity(std::string_view dxcc) {
    // "001" and "1" both give "1", while "000" gives none. The result is a view into the argument,
    // not a copy.
    const size_t first = dxcc.find_first_not_of('0');
    if (first == std::string_view::npos) return std::nullopt;  // empty or all zeros
    return dxcc.substr(first);
}

SelectionCounts count_selection(const Log& log, std::span<const uint32_t> rows) {
    SelectionCounts c;
    c.qsos = rows.size();
    std::unordered_set<std::string_view> calls;
    calls.reserve(rows.size());
    bool any_country_without_dxcc = false;
    for (uint32_t r : rows) {
        const Qso& q = log.qsos[r];
        if (is_lotw_confirmed(q)) ++c.lotw;
        if (is_eqsl_confirmed(q)) ++c.eqsl;
        if (is_paper_qsl_received(q)) ++c.paper;
        calls.insert(q.value(fid::CALL));
        if (q.value(fid::DXCC).empty() && !q.value(fid::COUNTRY).empty()) any_country_without_dxcc = true;
    }
    c.distinct_calls = calls.size();

    // Countries: a QSO's own DXCC; else the DXCC that other QSOs of the same
    // country name carry; else the country name itself. Leading zeros never
    // make a different country, and a DXCC of zeros is no country.
    std::unordered_map<std::string, std::string_view> borrowed;
    // The map is built only when some row has a country but no DXCC; otherwise the lookups below
    // never need it.
    if (any_country_without_dxcc) borrowed = dxcc_country_names(rows, log);
    std::unordered_set<std::string> identities;
    std::unordered_set<std::string_view> dxcc_identities;
    for (uint32_t r : rows) {
        const Qso& q = log.qsos[r];
        std::string_view dxcc = q.value(fid::DXCC);
        if (!dxcc.empty()) {
            if (auto id = dxcc_identity(dxcc)) dxcc_identities.insert(*id);
            // A row with its own DXCC ends here even when that DXCC is all zeros; its country name
            // is not used instead.
            continue;
        }
        std::string_view country = q.value(fid::COUNTRY);
        if (country.empty()) continue;
        auto it = borrowed.find(upper_text(country));
        if (it != borrowed.end()) {
            if (auto id = dxcc_identity(it->second)) dxcc_identities.insert(*id);
        } else {
            identities.insert(std::string(country));
        }
    }
    // Both kinds of identity meet in one set. Rows (001, Canada), (no DXCC, CANADA) and (no DXCC,
    // Malta) give "1", the borrowed "1" and "Malta", so 2 countries.
    for (std::string_view d : dxcc_identities) identities.insert(std::string(d));
    c.countries = identities.size();
    return c;
}

}  // namespace vel
