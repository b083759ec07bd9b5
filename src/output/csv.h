// The semicolon-separated table for spreadsheets: the document's rows and
// columns with the same cell texts as the printed pages, but for the decimal
// comma of a number in a number column.
#pragma once

#include <string>
#include <string_view>

namespace vel {

struct Document;  // layout/document.h

// UTF-8 with byte order mark, ";" between cells, CR LF line ends; titles
// and cells are written by append_csv_field, each cell first through
// table_cell_text, numeric for the columns that column_is_numeric names.
// Never fails.
std::string write_table_csv(const Document& document);

// The cell as the table writes it. In a numeric column, a plain decimal
// number (an optional '+' or '-', digits or none, one point, digits, nothing
// else) gets a decimal comma, and a 0 before it when no digit comes first, so
// a spreadsheet set for Italian reads 14.082 MHz as 14,082 and not 14082, and
// .5 W as 0,5; any other text, and every cell of another column, unchanged.
std::string table_cell_text(std::string text, bool numeric);

// Appends the field, after an apostrophe when a spreadsheet could take it
// for a formula (it begins with '=', '@', a tab or a carriage return, or with
// '+' or '-' and is neither the sign alone nor a signed number such as "-12",
// "+05" or "-3,5"), and between double quotes (inner ones doubled) when it
// holds ';', '"', a line feed or a carriage return.
void append_csv_field(std::string& out, std::string_view field);

}  // namespace vel
