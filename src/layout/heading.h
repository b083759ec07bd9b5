// The texts and numbers of the page heading and the totals line: the
// station's call, name, place and locator (typed or taken from the log),
// the counts over the selected rows, and the countries worked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "log/log.h"
#include "settings/settings.h"

namespace vel {

struct HeaderDefaults {
    std::string call;
    std::string name;
    std::string city;
    std::string grid;
};

// Among the rows, the non-empty value of the field that occurs most often;
// equal counts go to the smallest text in byte order. None when no row has
// a value.
std::optional<std::string> most_frequent_value(std::span<const Qso> qsos,
                                               std::span<const uint32_t> rows, FieldId field);

// call: STATION_CALLSIGN, else OPERATOR, upper-cased; name, city, grid:
// MY_NAME, MY_CITY, MY_GRIDSQUARE as stored. Empty when the log has none.
HeaderDefaults header_defaults_from_log(const Log& log, std::span<const uint32_t> rows);

// The non-empty texts among the three, in order.
std::vector<std::string> collect_header_parts(std::string_view op, std::string_view place,
                                              std::string_view locator);

struct HeadingTexts {
    std::string heading_call;
    std::vector<std::string> header_parts;
};

// The typed station (trimmed) or the log's call; the typed operator, place
// and locator (trimmed) or the log's name, city and grid.
HeadingTexts heading_texts(const Settings& settings, const HeaderDefaults& defaults);

struct SelectionCounts {
    uint64_t qsos = 0;
    uint64_t lotw = 0;
    uint64_t eqsl = 0;
    uint64_t paper = 0;
    uint64_t distinct_calls = 0;
    uint64_t countries = 0;
};

// Upper-cased COUNTRY -> DXCC as stored, from the rows (in print order) that
// have both; a later row replaces an earlier one.
std::unordered_map<std::string, std::string_view> dxcc_country_names(std::span<const uint32_t> rows,
                                                                     const Log& log);

// A DXCC text without its leading '0' characters; none when it is empty or
// made only of zeros.
std::optional<std::string_view> dxcc_identity(std::string_view dxcc);

SelectionCounts count_selection(const Log& log, std::span<const uint32_t> rows);

}  // namespace vel
