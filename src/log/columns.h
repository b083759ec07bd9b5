// The column catalogue: what each column key means (title, description, how
// its cells are made, alignment), a Column prepared for one Log, fill
// counts, the further fields of a log and the column search.
// Constant data and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "log/qso.h"
#include "settings/settings.h"

namespace vel {

// How the cells of a column are made. Use the variants by name only.
enum class ColumnKind : uint8_t {
    Field,         // the value of `field`
    FieldIntl,     // the value of `paired_field` (the _INTL field) when present, else of `field`
    Number,        // the row number
    Date,          // the QSO date
    TimeOn,        // the start time
    TimeOff,       // the end time
    Call,          // the call sign
    Band,          // the band
    Mode,          // the mode
    Freq,          // the frequency
    Confirmation,  // the flag `field` with its date in `paired_field`
    Extra,         // the field whose ADIF name is the column key
    Blank,         // always empty
};

// One row of the catalogue of standard columns.
struct ColumnDef {
    std::string_view key;
    std::string_view description;
    std::string_view title;
    ColumnKind kind;
    FieldId field;         // Field, FieldIntl (plain), Confirmation (flag); else unused
    FieldId paired_field;  // FieldIntl (the _INTL field), Confirmation (date); else unused
    bool long_text;
    Align align;  // Left, Center or Right
};

// One row of the table of further ADIF fields.
struct ExtraField {
    std::string_view key;  // the ADIF field name
    std::string_view description;
    std::string_view title;
};

// The 28 standard columns, "NUM" to "NOTES", in catalogue order.
std::span<const ColumnDef> column_catalogue();
// The 39 further ADIF fields, "TX_PWR" to "K_INDEX".
std::span<const ExtraField> extra_field_table();
// The 32 ADIF field names that the standard columns show.
std::span<const std::string_view> standard_field_names();

// The catalogue row of a key (exact bytes), or null.
const ColumnDef* find_column_def(std::string_view key);
// The further-field row of a key, or null.
const ExtraField* find_extra_field(std::string_view key);
// A key that is not in the catalogue and begins with the five bytes "BLANK".
bool is_blank_key(std::string_view key);

// Short title: catalogue title, "Annotazioni" for BLANK keys, further-field
// title, else the key with every '_' turned into a space.
std::string column_title(std::string_view key);
// The column's own title when it has one (the empty one too), else column_title.
std::string column_display_title(const Column& column);
// Catalogue description, "Colonna vuota", further-field description, else the key.
std::string column_description(std::string_view key);
// Catalogue kind; Blank for BLANK keys; Extra otherwise.
ColumnKind column_kind(std::string_view key);
// The column's own alignment unless Auto; else the catalogue's; else Left.
Align column_align(const Column& column);
// Catalogue long_text flag; true for every key outside the catalogue.
bool column_is_long_text(std::string_view key);
// Whether the column's values are numbers: FREQ, CQZ, ITUZ and the further
// fields of an ADIF number type (TX_PWR, RX_PWR, DISTANCE, STX, SRX, ANT_AZ,
// ANT_EL, FREQ_RX, AGE, SFI, A_INDEX, K_INDEX); false for every other key,
// unknown field names included.
bool column_is_numeric(std::string_view key);

// A Column prepared for one Log.
struct ResolvedColumn {
    std::optional<FieldId> field_id;  // the key as a field name of the log, when it is one
    ColumnKind kind = ColumnKind::Blank;
    ConfirmStyle confirm = ConfirmStyle::Tick;
    FieldId field = 0;         // from the catalogue row (see ColumnDef)
    FieldId paired_field = 0;  // from the catalogue row (see ColumnDef)
};

ResolvedColumn resolve_column(const Log& log, const Column& column);

// How many QSOs of the log would have something in a column with this key.
uint64_t column_fill_count(const Log& log, std::string_view key);

// The field names used by at least one QSO that are not standard field
// names: most used first, equal counts by name.
std::vector<std::string> extra_fields_in_log(const Log& log);

// search must be trimmed and lower-cased already; empty matches every key.
// Otherwise the lower-cased description, or else the lower-cased key, must
// contain it.
bool column_matches_search(std::string_view search, std::string_view key);

// The candidate, unless it equals one of the chosen texts byte for byte or
// the search does not match it.
std::optional<std::string> keep_new_matching_text(std::span<const std::string> chosen,
                                                  std::string_view search, std::string candidate);

// Walks the catalogue from position on and returns the first key that
// keep_new_matching_text keeps, leaving position after that row; nothing
// when the rows run out.
std::optional<std::string> keep_new_matching_text_fold(size_t& position, std::span<const std::string> chosen,
                                                       std::string_view search);

}  // namespace vel
