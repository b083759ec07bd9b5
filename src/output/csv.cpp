#include "output/csv.h"

#include "layout/document.h"
#include "log/cells.h"
#include "log/columns.h"
#include "log/log.h"

namespace vel {

void append_csv_field(std::string& out, std::string_view field) {
    // A lone carriage return is quoted too: spreadsheets end the row there.
    if (field.find_first_of(";\"\n\r") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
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
    columns.reserve(settings.columns.size());
    for (const Column& c : settings.columns) columns.push_back(resolve_column(*document.log, c));
    const std::vector<Qso>& qsos = document.log->qsos;
    LocalOffsetCache offsets;
    for (size_t k = 0; k < document.rows.size(); ++k) {
        out += "\r\n";
        const Qso& qso = qsos[document.rows[k]];
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) out += ';';
            CellValue cell = cell_text(columns[i], qso, uint64_t(k + 1), settings, offsets);
            if (cell.is_tick()) out += "S\xC3\xAC";
            else append_csv_field(out, cell.text);
        }
    }
    out += "\r\n";
    return out;
}

}  // namespace vel
