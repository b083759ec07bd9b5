/*
 * Holds the constant tables that give column keys their meaning and answers questions about keys
 * from them. A key is looked up in the catalogue first, then tested for the BLANK prefix, and
 * otherwise taken as an ADIF field name, so unknown keys still work. resolve_column does these
 * lookups once per column and log, and its result then serves for making the cells. The fill
 * counts and the list of further fields read the totals kept in the Log instead of going through
 * its QSOs. The search functions walk the catalogue in table order.
 */
#include "log/columns.h"

#include <algorithm>

#include "util/unicode.h"

namespace vel {

namespace {
using K = ColumnKind;
constexpr Align L = Align::Left, C = Align::Center, R = Align::Right;

// Row order matters: keep_new_matching_text_fold offers keys in this order and its position is an
// index into this table. The zeros in the two field places are fillers for kinds that take their
// value from elsewhere, and are not read for those kinds.
constexpr ColumnDef kCatalogue[] = {
    {"NUM", "Numero progressivo", "N.", K::Number, 0, 0, false, R},
    {"DATE", "Data", "Data", K::Date, 0, 0, false, L},
    {"TIME", "Ora", "Ora", K::TimeOn, 0, 0, false, L},
    {"TIME_OFF", "Ora di fine", "Fine", K::TimeOff, 0, 0, false, L},
    {"CALL", "Nominativo", "Call", K::Call, 0, 0, false, L},
    {"NAME", "Nome", "Nome", K::FieldIntl, fid::NAME, fid::NAME_INTL, true, L},
    {"BAND", "Banda", "Banda", K::Band, 0, 0, false, C},
    {"FREQ", "Frequenza in MHz", "MHz", K::Freq, 0, 0, false, R},
    {"MODE", "Modo", "Modo", K::Mode, 0, 0, false, C},
    {"RST_RCVD", "RST ricevuto", "RST rx", K::Field, fid::RST_RCVD, 0, false, C},
    {"RST_SENT", "RST trasmesso", "RST tx", K::Field, fid::RST_SENT, 0, false, C},
    {"LOTW_RX", "LoTW ricevuta", "LoTW rx", K::Confirmation, fid::LOTW_QSL_RCVD, fid::LOTW_QSLRDATE, false, C},
    {"LOTW_TX", "LoTW inviata", "LoTW tx", K::Confirmation, fid::LOTW_QSL_SENT, fid::LOTW_QSLSDATE, false, C},
    {"EQSL_RX", "eQSL ricevuta", "eQSL rx", K::Confirmation, fid::EQSL_QSL_RCVD, fid::EQSL_QSLRDATE, false, C},
    {"EQSL_TX", "eQSL inviata", "eQSL tx", K::Confirmation, fid::EQSL_QSL_SENT, fid::EQSL_QSLSDATE, false, C},
    {"QSL_RX", "QSL cartacea ricevuta", "QSL rx", K::Confirmation, fid::QSL_RCVD, fid::QSLRDATE, false, C},
    {"QSL_TX", "QSL cartacea inviata", "QSL tx", K::Confirmation, fid::QSL_SENT, fid::QSLSDATE, false, C},
    {"QTH", "QTH", "QTH", K::FieldIntl, fid::QTH, fid::QTH_INTL, true, L},
    {"GRID", "Locator", "Locator", K::Field, fid::GRIDSQUARE, 0, false, L},
    {"COUNTRY", "Paese", "Paese", K::FieldIntl, fid::COUNTRY, fid::COUNTRY_INTL, true, L},
    {"DXCC", "Codice DXCC", "DXCC", K::Field, fid::DXCC, 0, false, R},
    {"CONT", "Continente", "Cont.", K::Field, fid::CONT, 0, false, C},
    {"CQZ", "Zona CQ", "CQ", K::Field, fid::CQZ, 0, false, R},
    {"ITUZ", "Zona ITU", "ITU", K::Field, fid::ITUZ, 0, false, R},
    {"STATION", "Nominativo usato", "Stazione", K::Field, fid::STATION_CALLSIGN, 0, false, L},
    {"OPERATOR", "Operatore", "Oper.", K::Field, fid::OPERATOR, 0, false, L},
    {"COMMENT", "Commento", "Commento", K::FieldIntl, fid::COMMENT, fid::COMMENT_INTL, true, L},
    {"NOTES", "Note", "Note", K::FieldIntl, fid::NOTES, fid::NOTES_INTL, true, L},
};
// The count is also stated in the header; the check makes whoever adds or removes a row notice it.
static_assert(std::size(kCatalogue) == 28);

// This table only supplies wording. A field name that is missing here still makes a working Extra
// column, with a title and description derived from its key.
constexpr ExtraField kExtraFields[] = {
    {"TX_PWR", "Potenza in watt", "Watt"},
    {"RX_PWR", "Potenza dell'altra stazione", "W dx"},
    {"DISTANCE", "Distanza in km", "km"},
    {"STX", "Progressivo inviato", "Nr tx"},
    {"SRX", "Progressivo ricevuto", "Nr rx"},
    {"STX_STRING", "Rapporto contest inviato", "Exch tx"},
    {"SRX_STRING", "Rapporto contest ricevuto", "Exch rx"},
    {"CONTEST_ID", "Contest", "Contest"},
    {"IOTA", "Isola IOTA", "IOTA"},
    {"SOTA_REF", "Cima SOTA", "SOTA"},
    {"POTA_REF", "Parco POTA", "POTA"},
    {"WWFF_REF", "Area WWFF", "WWFF"},
    {"SIG_INFO", "Attivit\xC3\xA0 speciale", "Attivit\xC3\xA0"},
    {"PROP_MODE", "Propagazione", "Prop."},
    {"SAT_NAME", "Satellite", "Satellite"},
    {"SAT_MODE", "Modo satellite", "Modo sat"},
    {"STATE", "Stato o provincia", "Stato"},
    {"CNTY", "Contea", "Contea"},
    {"PFX", "Prefisso WPX", "WPX"},
    {"QSL_VIA", "QSL via", "QSL via"},
    {"QSL_SENT_VIA", "Modo di invio QSL", "Invio"},
    {"QSLMSG", "Messaggio QSL", "Messaggio"},
    {"ADDRESS", "Indirizzo", "Indirizzo"},
    {"EMAIL", "E-mail", "E-mail"},
    {"WEB", "Sito web", "Web"},
    {"RIG", "Apparato", "Apparato"},
    {"MY_RIG", "Il mio apparato", "Apparato"},
    {"MY_ANTENNA", "La mia antenna", "Antenna"},
    {"MY_GRIDSQUARE", "Il mio locator", "Mio loc."},
    {"ANT_AZ", "Azimut antenna", "Az."},
    {"ANT_EL", "Elevazione antenna", "El."},
    {"BAND_RX", "Banda di ricezione", "Banda rx"},
    {"FREQ_RX", "Frequenza di ricezione", "MHz rx"},
    {"SUBMODE", "Sottomodo", "Sottomodo"},
    {"DARC_DOK", "DOK", "DOK"},
    {"AGE", "Et\xC3\xA0", "Et\xC3\xA0"},
    {"SFI", "Flusso solare", "SFI"},
    {"A_INDEX", "Indice A", "A"},
    {"K_INDEX", "Indice K", "K"},
};
static_assert(std::size(kExtraFields) == 39);

// extra_fields_in_log leaves these names out of its list. The confirmation date fields are not
// among them, so a filled LOTW_QSLRDATE still appears there as a further field.
constexpr std::string_view kStandardFieldNames[] = {
    "CALL",          "QSO_DATE",      "TIME_ON",       "TIME_OFF",      "BAND",
    "FREQ",          "MODE",          "RST_RCVD",      "RST_SENT",      "NAME",
    "NAME_INTL",     "QTH",           "QTH_INTL",      "GRIDSQUARE",    "COUNTRY",
    "COUNTRY_INTL",  "DXCC",          "CONT",          "CQZ",           "ITUZ",
    "LOTW_QSL_RCVD", "LOTW_QSL_SENT", "EQSL_QSL_RCVD", "EQSL_QSL_SENT", "QSL_RCVD",
    "QSL_SENT",      "STATION_CALLSIGN", "OPERATOR",   "COMMENT",       "COMMENT_INTL",
    "NOTES",         "NOTES_INTL",
};
static_assert(std::size(kStandardFieldNames) == 32);

// The keys whose values are numbers: the frequency and the zones, and the
// further fields whose ADIF type is Number, Integer or PositiveInteger.
constexpr std::string_view kNumericKeys[] = {
    "FREQ",   "CQZ",    "ITUZ",    "TX_PWR",  "RX_PWR", "DISTANCE", "STX", "SRX",
    "ANT_AZ", "ANT_EL", "FREQ_RX", "AGE",     "SFI",    "A_INDEX",  "K_INDEX",
};

constexpr std::string_view kBlankTitle = "Annotazioni";
constexpr std::string_view kBlankDescription = "Colonna vuota";

// The counts are indexed by field id and may be shorter than the range of ids; an id past the end
// counts as never used.
uint64_t fill_of(const Log& log, FieldId id) {
    return id < log.fill_counts.size() ? log.fill_counts[id] : 0;
}

bool is_standard_field_name(std::string_view name) {
    return std::find(std::begin(kStandardFieldNames), std::end(kStandardFieldNames), name) !=
           std::end(kStandardFieldNames);
}
}  // namespace

std::span<const ColumnDef> column_catalogue() { return kCatalogue; }
std::span<const ExtraField> extra_field_table() { return kExtraFields; }
std::span<const std::string_view> standard_field_names() { return kStandardFieldNames; }

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed. The comparison is case-sensitive: "call" finds nothing.
const ColumnDef* find_column_def(std::string_view key) {
    for (const ColumnDef& d : kCatalogue)
        if (d.key == key) return &d;
    return nullptr;
}

const ExtraField* find_extra_field(std::string_view key) {
    for (const ExtraField& e : kExtraFields)
        if (e.key == key) return &e;
    return nullptr;
}

// substr from position 0 accepts keys shorter than five bytes, so "BLAN" is simply no match, while
// "BLANK" and "BLANK2" both are. The catalogue test lets a catalogue key with this prefix, should
// one be added, keep its own meaning.
bool is_blank_key(std::string_view key) {
    return key.substr(0, 5) == "BLANK" && find_column_def(key) == nullptr;
}

// The order of the tests must stay in step with column_description and column_kind, or a key could
// carry the title of one kind and the cells of another. A key in no table, such as MY_SOTA_REF,
// becomes "MY SOTA REF".
std::string column_title(std::string_view key) {
    if (const ColumnDef* d = find_column_def(key)) return std::string(d->title);
    if (is_blank_key(key)) return std::string(kBlankTitle);
    if (const ExtraField* e = find_extra_field(key)) return std::string(e->title);
    std::string out(key);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

std::string column_display_title(const Column& column) {
    if (column.title) return *column.title;
    return column_title(column.id);
}

std::string column_description(std::string_view key) {
    if (const ColumnDef* d = find_column_def(key)) return std::string(d->description);
    if (is_blank_key(key)) return std::string(kBlankDescription);
    if (const ExtraField* e = find_extra_field(key)) return std::string(e->description);
    return std::string(key);
}

ColumnKind column_kind(std::string_view key) {
    if (const ColumnDef* d = find_column_def(key)) return d->kind;
    return is_blank_key(key) ? ColumnKind::Blank : ColumnKind::Extra;
}

// The further-field table has no alignment, so even a numeric field such as TX_PWR is set to the
// left unless the column says otherwise.
Align column_align(const Column& column) {
    if (column.align != Align::Auto) return column.align;
    if (const ColumnDef* d = find_column_def(column.id)) return d->align;
    return Align::Left;
}

bool column_is_long_text(std::string_view key) {
    if (const ColumnDef* d = find_column_def(key)) return d->long_text;
    return true;
}

// Being numeric is independent of alignment: DXCC and NUM are right-aligned in the catalogue but
// are not in this list.
bool column_is_numeric(std::string_view key) {
    return std::find(std::begin(kNumericKeys), std::end(kNumericKeys), key) != std::end(kNumericKeys);
}

// The result belongs to the log it was made with, because field_id comes from that log's
// dictionary. Resolve the column again for another log.
ResolvedColumn resolve_column(const Log& log, const Column& column) {
    ResolvedColumn r;
    // Looked up for every column, but cell_text uses it only for the Extra kind; catalogue kinds
    // use the fixed ids in field and paired_field.
    r.field_id = log.dictionary.lookup(column.id);
    r.confirm = column.confirm;
    if (const ColumnDef* d = find_column_def(column.id)) {
        r.kind = d->kind;
        r.field = d->field;
        r.paired_field = d->paired_field;
    } else {
        r.kind = is_blank_key(column.id) ? ColumnKind::Blank : ColumnKind::Extra;
    }
    return r;
}

uint64_t column_fill_count(const Log& log, std::string_view key) {
    const uint64_t n = log.qsos.size();
    // Null for keys outside the catalogue. The cases below that dereference it are safe from that,
    // since column_kind returns Field, FieldIntl and Confirmation only for catalogue keys.
    const ColumnDef* d = find_column_def(key);
    switch (column_kind(key)) {
        case ColumnKind::Number:
        case ColumnKind::Blank: return n;
        // The comparison prevents the unsigned subtraction from wrapping to a huge number. With 10
        // QSOs of which 3 are undated the result is 7.
        case ColumnKind::Date: return log.undated <= n ? n - log.undated : 0;
        case ColumnKind::TimeOn: return fill_of(log, fid::TIME_ON);
        case ColumnKind::TimeOff: return fill_of(log, fid::TIME_OFF);
        case ColumnKind::Call: return fill_of(log, fid::CALL);
        // Adds up the log's own count per band rather than the use of one field: 3 QSOs on one
        // band and 2 on another give 5.
        case ColumnKind::Band: {
            uint64_t sum = 0;
            for (const TextCount& b : log.bands) sum += b.count;
            return sum;
        }
        case ColumnKind::Mode: return fill_of(log, fid::MODE);
        case ColumnKind::Freq: return fill_of(log, fid::FREQ);
        case ColumnKind::Field: return fill_of(log, d->field);
        // The totals do not tell how many QSOs carry both fields, and a sum would count those
        // twice. The larger total is a lower bound: 10 plain and 4 _INTL values give 10.
        case ColumnKind::FieldIntl: return std::max(fill_of(log, d->field), fill_of(log, d->paired_field));
        // Counts the QSOs that have the flag at all, an "N" included, not only the confirmed ones.
        case ColumnKind::Confirmation: return fill_of(log, d->field);
        case ColumnKind::Extra: {
            auto id = log.dictionary.lookup(key);
            return id ? fill_of(log, *id) : 0;
        }
    }
    return 0;
}

std::vector<std::string> extra_fields_in_log(const Log& log) {
    // The name is a view of the dictionary's text, which avoids copying strings while sorting; the
    // names become strings of their own only in the returned list.
    struct Entry {
        uint64_t count;
        std::string_view name;
    };
    std::vector<Entry> entries;
    const auto& names = log.dictionary.names();
    for (size_t id = 0; id < names.size(); ++id) {
        // The position in the name list is the field id, so it also indexes the fill counts. Names
        // that no QSO uses are skipped.
        if (id >= log.fill_counts.size() || log.fill_counts[id] == 0) continue;
        if (is_standard_field_name(names[id])) continue;
        entries.push_back({log.fill_counts[id], names[id]});
    }
    // Counts of 5 for B, 5 for A and 9 for C give the order C, A, B. The tie rule makes the order
    // independent of when a name entered the dictionary.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out.emplace_back(e.name);
    return out;
}

// The short title is not searched. "potenza" finds TX_PWR through its description "Potenza in
// watt", and "pwr" finds it through the key. The search text itself is not lower-cased here, so
// one with capitals would find nothing.
bool column_matches_search(std::string_view search, std::string_view key) {
    if (search.empty()) return true;
    if (unicode_lower(column_description(key)).find(search) != std::string::npos) return true;
    return unicode_lower(key).find(search) != std::string::npos;
}

std::optional<std::string> keep_new_matching_text(std::span<const std::string> chosen,
                                                  std::string_view search, std::string candidate) {
    for (const std::string& c : chosen)
        if (c == candidate) return std::nullopt;
    if (!column_matches_search(search, candidate)) return std::nullopt;
    return candidate;
}

// Meant to be called repeatedly with the same position until it returns nothing. With "lotw",
// position 0 and nothing chosen, the first call returns LOTW_RX and leaves 12, the second returns
// LOTW_TX and leaves 13, and the third runs to 28 and returns nothing.
std::optional<std::string> keep_new_matching_text_fold(size_t& position, std::span<const std::string> chosen,
                                                       std::string_view search) {
    while (position < std::size(kCatalogue)) {
        // The position moves on before the row is tested, so a kept row is not offered again by
        // the next call.
        const ColumnDef& d = kCatalogue[position++];
        if (auto kept = keep_new_matching_text(chosen, search, std::string(d.key))) return kept;
    }
    return std::nullopt;
}

}  // namespace vel
