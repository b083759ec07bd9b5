#include "output/csv.h"

#include <utility>

#include "layout/document.h"
#include "log/cells.h"
#include "log/columns.h"
#include "log/log.h"

namespace vel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A sign, digits and at most one decimal separator between digits: "-12",
// "+05", "-3,5", "-3.5". A spreadsheet reads it as a number, never as a
// formula.
bool is_signed_number(std::string_view text) {
    if (text.empty() || (text[0] != '-' && text[0] != '+')) return false;
    size_t i = 1;
    const size_t digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == digits) return false;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        const size_t decimals = ++i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == decimals) return false;
    }
    return i == text.size();
}

// Whether a spreadsheet could take the text for a formula: it begins with
// '=', '@', a tab or a carriage return, or with '+' or '-' and is neither
// that sign alone nor a signed number.
bool starts_like_formula(std::string_view text) {
    if (text.empty()) return false;
    switch (text[0]) {
        case '=':
        case '@':
        case '\t':
        case '\r': return true;
        case '+':
        case '-': return text.size() > 1 && !is_signed_number(text);
        default: return false;
    }
}

}  // namespace

std::string table_cell_text(std::string text, bool numeric) {
    if (!numeric) return text;
    size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == text.size() || text[i] != '.') return text;
    const size_t point = i++;
    const size_t decimals = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == decimals || i != text.size()) return text;
    text[point] = ',';
    // ".5" reads as text in a spreadsheet; "0,5" as the number.
    if (point == digits) text.insert(point, 1, '0');
    return text;
}

void append_csv_field(std::string& out, std::string_view field) {
    // The apostrophe makes a spreadsheet take the cell as text.
    const std::string_view apostrophe = starts_like_formula(field) ? "'" : "";
    // A lone carriage return is quoted too: spreadsheets end the row there.
    if (field.find_first_of(";\"\n\r") == std::string_view::npos) {
        out += apostrophe;
        out += field;
        return;
    }
    out += '"';
    out += apostrophe;
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string write_table_csv(const Document& document) {
    const Settings& settings = document.settings;
    std::string out = "\xEF\xBB\xBF";
    for (size_t i = 0; i < settings.columns.size(); ++i) {
        if (i > 0) out += ';';
        append_csv_field(out, column_display_title(settings.columns[i]));
    }
    std::vector<ResolvedColumn> columns;
    std::vector<bool> numeric;
    columns.reserve(settings.columns.size());
    numeric.reserve(settings.columns.size());
    for (const Column& c : settings.columns) {
        columns.push_back(resolve_column(*document.log, c));
        numeric.push_back(column_is_numeric(c.id));
    }
    const std::vector<Qso>& qsos = document.log->qsos;
    LocalOffsetCache offsets;
    for (size_t k = 0; k < document.rows.size(); ++k) {
        out += "\r\n";
        const Qso& qso = qsos[document.rows[k]];
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) out += ';';
            CellValue cell = cell_text(columns[i], qso, uint64_t(k + 1), settings, offsets);
            if (cell.is_tick()) out += "S\xC3\xAC";
            else append_csv_field(out, table_cell_text(std::move(cell.text), numeric[i]));
        }
    }
    out += "\r\n";
    return out;
}

}  // namespace vel
