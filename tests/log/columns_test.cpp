/*
 * Checks what a column key stands for: its title, description, kind, alignment, source field and
 * fill count, and whether a search finds it. Keys in column_catalogue or extra_field_table take
 * their properties from there, keys that begin with BLANK give empty columns, and other keys
 * become extra columns tied to a field of the log by name. Keys are compared byte for byte, so
 * another case makes another key. The count tests fill the counters of a Log by hand; these are
 * indexed by field id, so they must be sized after the names are interned.
 */
#include "log/columns.h"

#include <gtest/gtest.h>

#include "settings/models.h"

namespace vel {
namespace {

TEST(ColumnCatalogue, TablesAndOrder) {
    auto cat = column_catalogue();
    ASSERT_EQ(cat.size(), 28u);
    const char* keys[] = {"NUM",     "DATE",    "TIME",    "TIME_OFF", "CALL",    "NAME",     "BAND",
                          "FREQ",    "MODE",    "RST_RCVD", "RST_SENT", "LOTW_RX", "LOTW_TX", "EQSL_RX",
                          "EQSL_TX", "QSL_RX",  "QSL_TX",  "QTH",      "GRID",    "COUNTRY",  "DXCC",
                          "CONT",    "CQZ",     "ITUZ",    "STATION",  "OPERATOR", "COMMENT", "NOTES"};
    // The order matters beyond this test: keep_new_matching_text_fold offers the keys in catalogue
    // order.
    for (size_t i = 0; i < 28; ++i) EXPECT_EQ(cat[i].key, keys[i]);
    ASSERT_EQ(extra_field_table().size(), 39u);
    EXPECT_EQ(extra_field_table()[0].key, "TX_PWR");
    EXPECT_EQ(extra_field_table()[38].key, "K_INDEX");
    EXPECT_EQ(standard_field_names().size(), 32u);
    // Every model's column is a catalogue key or a further field.
    for (const PrintModel& m : builtin_print_models())
        for (auto id : m.column_ids) EXPECT_TRUE(find_column_def(id) || find_extra_field(id)) << id;
}

TEST(ColumnCatalogue, Titles) {
    struct Case {
        const char* key;
        const char* title;
    } cases[] = {
        {"CALL", "Call"},       {"NUM", "N."},          {"FREQ", "MHz"},
        {"TX_PWR", "Watt"},     {"SIG_INFO", "Attivit\xC3\xA0"}, {"BLANK", "Annotazioni"},
        {"BLANK7", "Annotazioni"}, {"BLANK_3", "Annotazioni"}, {"MY_CITY", "MY CITY"},
        {"APP_LOTW_RXQSL", "APP LOTW RXQSL"}, {"call", "call"}, {"", ""},
        {"blank", "blank"},     {"BLAN", "BLAN"},
    };
    // BLANK is matched as a prefix, so BLANK7 and BLANK_3 share its title, while blank and BLAN do
    // not. A key without a title of its own shows its name with underscores turned into spaces, as
    // in MY CITY.
    for (const auto& c : cases) EXPECT_EQ(column_title(c.key), c.title) << c.key;
}

TEST(ColumnCatalogue, DisplayTitle) {
    Column c = column_new("CALL");
    EXPECT_EQ(column_display_title(c), "Call");
    // An empty title is a choice of its own: it is shown as empty and is not replaced by the
    // catalogue title.
    c.title = "";
    EXPECT_EQ(column_display_title(c), "");
    c.title = "Nominativo";
    EXPECT_EQ(column_display_title(c), "Nominativo");
}

TEST(ColumnCatalogue, Descriptions) {
    struct Case {
        const char* key;
        const char* description;
    } cases[] = {
        {"QSL_RX", "QSL cartacea ricevuta"}, {"BLANKX", "Colonna vuota"}, {"MY_STATE", "MY_STATE"},
        {"RX_PWR", "Potenza dell'altra stazione"}, {"AGE", "Et\xC3\xA0"}, {"STATION", "Nominativo usato"},
    };
    // Unlike the title, the description of MY_STATE keeps the key as written, underscore included.
    for (const auto& c : cases) EXPECT_EQ(column_description(c.key), c.description) << c.key;
}

TEST(ColumnCatalogue, Kinds) {
    struct Case {
        const char* key;
        ColumnKind kind;
    } cases[] = {
        {"NUM", ColumnKind::Number},     {"DATE", ColumnKind::Date},      {"TIME", ColumnKind::TimeOn},
        {"TIME_OFF", ColumnKind::TimeOff}, {"CALL", ColumnKind::Call},    {"NAME", ColumnKind::FieldIntl},
        {"BAND", ColumnKind::Band},      {"FREQ", ColumnKind::Freq},      {"MODE", ColumnKind::Mode},
        {"GRID", ColumnKind::Field},     {"QSL_TX", ColumnKind::Confirmation}, {"TX_PWR", ColumnKind::Extra},
        {"FOO_BAR", ColumnKind::Extra},  {"BLAN", ColumnKind::Extra},     {"BLANKET", ColumnKind::Blank},
        {"BLANK", ColumnKind::Blank},    {"blank1", ColumnKind::Extra},
    };
    // Whatever follows the BLANK prefix is ignored, so even BLANKET is a blank column. Keys that
    // match nothing, blank1 in lower case among them, end as Extra.
    for (const auto& c : cases) EXPECT_EQ(column_kind(c.key), c.kind) << c.key;
    const ColumnDef* lotw = find_column_def("LOTW_RX");
    ASSERT_TRUE(lotw);
    EXPECT_EQ(lotw->field, fid::LOTW_QSL_RCVD);
    // The paired field depends on the kind: for a confirmation it is the date that goes with the
    // flag, and for a name it is the international spelling.
    EXPECT_EQ(lotw->paired_field, fid::LOTW_QSLRDATE);
    const ColumnDef* name = find_column_def("NAME");
    EXPECT_EQ(name->field, fid::NAME);
    EXPECT_EQ(name->paired_field, fid::NAME_INTL);
}

TEST(ColumnCatalogue, Alignment) {
    // An alignment set on the column wins, and Auto falls back to the default for the key. That
    // default does not follow column_is_numeric: TX_PWR is numeric yet left aligned, and DXCC is
    // right aligned yet not numeric.
    auto align_of = [](const char* id, Align own) {
        Column c = column_new(id);
        c.align = own;
        return column_align(c);
    };
    EXPECT_EQ(align_of("FREQ", Align::Auto), Align::Right);
    EXPECT_EQ(align_of("FREQ", Align::Left), Align::Left);
    EXPECT_EQ(align_of("TX_PWR", Align::Auto), Align::Left);
    EXPECT_EQ(align_of("BLANK1", Align::Auto), Align::Left);
    EXPECT_EQ(align_of("BLANK1", Align::Right), Align::Right);
    for (const char* k : {"NUM", "FREQ", "DXCC", "CQZ", "ITUZ"}) EXPECT_EQ(align_of(k, Align::Auto), Align::Right) << k;
    for (const char* k : {"BAND", "MODE", "RST_RCVD", "RST_SENT", "LOTW_RX", "LOTW_TX", "EQSL_RX", "EQSL_TX",
                          "QSL_RX", "QSL_TX", "CONT"})
        EXPECT_EQ(align_of(k, Align::Auto), Align::Center) << k;
    for (const char* k : {"DATE", "TIME", "CALL", "NAME", "QTH", "GRID", "COUNTRY", "STATION", "NOTES"})
        EXPECT_EQ(align_of(k, Align::Auto), Align::Left) << k;
}

TEST(ColumnCatalogue, LongText) {
    EXPECT_TRUE(column_is_long_text("NAME"));
    EXPECT_TRUE(column_is_long_text("COMMENT"));
    EXPECT_FALSE(column_is_long_text("CALL"));
    EXPECT_FALSE(column_is_long_text("GRID"));
    // Extra and blank columns count as long text whatever they hold, so TX_PWR is both numeric and
    // long.
    EXPECT_TRUE(column_is_long_text("TX_PWR"));
    EXPECT_TRUE(column_is_long_text("BLANK"));
}

TEST(ColumnCatalogue, NumericColumns) {
    // The frequency, the zones and the further fields of an ADIF number type.
    for (const char* k : {"FREQ", "FREQ_RX", "TX_PWR", "RX_PWR", "DISTANCE", "ANT_AZ", "ANT_EL", "AGE", "SFI",
                          "A_INDEX", "K_INDEX", "STX", "SRX", "CQZ", "ITUZ"})
        EXPECT_TRUE(column_is_numeric(k)) << k;
    // Texts, codes, dates and marks; keys in no table, an ADIF number field
    // among them, and keys in another case.
    for (const char* k : {"NUM",        "DATE",       "TIME",     "CALL",     "NAME",    "BAND",     "MODE",
                          "RST_RCVD",   "RST_SENT",   "LOTW_RX",  "QSL_TX",   "QTH",     "GRID",     "COUNTRY",
                          "DXCC",       "CONT",       "STATION",  "OPERATOR", "COMMENT", "NOTES",    "STX_STRING",
                          "SRX_STRING", "CONTEST_ID", "IOTA",     "SOTA_REF", "POTA_REF", "WWFF_REF", "SIG_INFO",
                          "STATE",      "CNTY",       "PFX",      "QSLMSG",   "ADDRESS", "MY_GRIDSQUARE", "BAND_RX",
                          "SUBMODE",    "DARC_DOK",   "BLANK",    "ALTITUDE", "APP_TEST_DB", "freq", "Tx_Pwr", ""})
        EXPECT_FALSE(column_is_numeric(k)) << k;
    // All 15 are keys of the catalogue or of the further fields: a misspelt
    // one would be missing from this count.
    size_t numeric = 0;
    // Each true adds one. As the 15 keys above are already known to be numeric, a total of 15 also
    // proves that no other key of the two tables is. A new numeric field has to be added to the
    // list and to the count.
    for (const ColumnDef& d : column_catalogue()) numeric += column_is_numeric(d.key);
    for (const ExtraField& e : extra_field_table()) numeric += column_is_numeric(e.key);
    EXPECT_EQ(numeric, 15u);
}

// The log knows the standard field names but has no contacts and no counters; tests that need
// these add them.
Log small_log() {
    Log log;
    log.dictionary = FieldDictionary::with_known_fields();
    return log;
}

TEST(ColumnCatalogue, Resolve) {
    Log log = small_log();
    Column tx = column_new("TX_PWR");
    tx.confirm = ConfirmStyle::Letter;
    // Resolving does not intern the name, so TX_PWR has no field id yet, and the confirmation
    // style is copied even for an extra column.
    ResolvedColumn r = resolve_column(log, tx);
    EXPECT_EQ(r.kind, ColumnKind::Extra);
    EXPECT_FALSE(r.field_id.has_value());
    EXPECT_EQ(r.confirm, ConfirmStyle::Letter);

    FieldId id = log.dictionary.intern("TX_PWR");
    // A column has to be resolved again after its name enters the dictionary; the id found then is
    // the one that intern returned.
    r = resolve_column(log, tx);
    ASSERT_TRUE(r.field_id.has_value());
    EXPECT_EQ(*r.field_id, id);

    r = resolve_column(log, column_new("CALL"));
    EXPECT_EQ(r.kind, ColumnKind::Call);
    ASSERT_TRUE(r.field_id.has_value());
    EXPECT_EQ(*r.field_id, fid::CALL);

    r = resolve_column(log, column_new("DATE"));  // not a field name
    EXPECT_EQ(r.kind, ColumnKind::Date);
    EXPECT_FALSE(r.field_id.has_value());

    r = resolve_column(log, column_new("BLANK2"));
    EXPECT_EQ(r.kind, ColumnKind::Blank);
}

TEST(ColumnCatalogue, FillCounts) {
    Log log = small_log();
    // The ten contacts are empty, so the expected counts can only come from the counters and not
    // from a scan of the fields.
    log.qsos.resize(10);
    log.undated = 2;
    log.fill_counts.assign(log.dictionary.name_count(), 0);
    log.fill_counts[fid::NAME] = 6;
    log.fill_counts[fid::NAME_INTL] = 3;
    log.fill_counts[fid::TIME_ON] = 9;
    log.fill_counts[fid::TIME_OFF] = 4;
    log.fill_counts[fid::CALL] = 10;
    log.fill_counts[fid::MODE] = 7;
    log.fill_counts[fid::FREQ] = 5;
    log.fill_counts[fid::LOTW_QSL_RCVD] = 3;
    log.fill_counts[fid::LOTW_QSLRDATE] = 1;
    log.fill_counts[fid::QTH_INTL] = 4;
    log.fill_counts[fid::GRIDSQUARE] = 2;
    log.bands = {{"40m", 3}, {"20m", 4}};
    FieldId tx = log.dictionary.intern("TX_PWR");
    // Interning TX_PWR after the counters were sized gives it an id just past their end. This
    // entry makes room, so the next line stays within the vector.
    log.fill_counts.push_back(0);
    log.fill_counts[tx] = 8;
    log.dictionary.intern("SOTA_REF");  // beyond fill_counts

    struct Case {
        const char* key;
        uint64_t count;
    } cases[] = {
        {"NUM", 10},    {"BLANK", 10},   {"BLANK9", 10}, {"DATE", 8},    {"TIME", 9},    {"TIME_OFF", 4},
        {"CALL", 10},   {"NAME", 6},     {"QTH", 4},     {"BAND", 7},    {"MODE", 7},    {"FREQ", 5},
        {"LOTW_RX", 3}, {"LOTW_TX", 0},  {"GRID", 2},    {"TX_PWR", 8},  {"SOTA_REF", 0}, {"NOPE", 0},
    };
    // DATE is 10 contacts less 2 undated, and BAND is the sum 3 + 4 of the band list. NAME gives 6
    // and not 9, so the two spellings are not added together, while QTH takes its 4 from the
    // international field alone. SOTA_REF has an id but no counter and must give 0 without reading
    // past the end.
    for (const auto& c : cases) EXPECT_EQ(column_fill_count(log, c.key), c.count) << c.key;
}

TEST(ColumnCatalogue, ExtraFieldsInLog) {
    Log log = small_log();
    FieldId tx = log.dictionary.intern("TX_PWR");
    FieldId sota = log.dictionary.intern("SOTA_REF");
    FieldId rig = log.dictionary.intern("MY_RIG");
    FieldId header_only = log.dictionary.intern("PROGRAMID");
    FieldId ab = log.dictionary.intern("AB");
    FieldId a = log.dictionary.intern("A");
    // This must follow the interning above, because the ids index the vector. LATE is interned
    // afterwards on purpose, to get an id that has no counter.
    log.fill_counts.assign(log.dictionary.name_count(), 0);
    log.fill_counts[tx] = 5;
    log.fill_counts[sota] = 5;
    log.fill_counts[rig] = 9;
    log.fill_counts[header_only] = 0;
    log.fill_counts[ab] = 1;
    log.fill_counts[a] = 1;
    log.fill_counts[fid::CALL] = 20;
    log.fill_counts[fid::LOTW_QSLRDATE] = 2;
    log.fill_counts[fid::MY_GRIDSQUARE] = 3;
    log.fill_counts[fid::SUBMODE] = 4;
    log.dictionary.intern("LATE");  // no fill count entry at all
    // The highest count comes first, and ties go by name: SOTA_REF before TX_PWR although TX_PWR
    // was interned earlier, and A before AB. CALL is left out despite its 20 uses because it has a
    // catalogue column, and PROGRAMID because its count is zero. LOTW_QSLRDATE is listed, as it
    // has no column of its own.
    std::vector<std::string> want = {"MY_RIG", "SOTA_REF", "TX_PWR", "SUBMODE", "MY_GRIDSQUARE",
                                     "LOTW_QSLRDATE", "A", "AB"};
    EXPECT_EQ(extra_fields_in_log(log), want);
}

TEST(ColumnCatalogue, Search) {
    EXPECT_TRUE(column_matches_search("", "ANYTHING"));
    EXPECT_TRUE(column_matches_search("zona", "CQZ"));
    EXPECT_TRUE(column_matches_search("zona", "ITUZ"));
    EXPECT_FALSE(column_matches_search("zona", "CALL"));
    // Only the column's texts are lowered, not the search text, so the caller must pass it in
    // lower case.
    EXPECT_FALSE(column_matches_search("ZONA", "CQZ"));
    EXPECT_TRUE(column_matches_search("nominativo", "CALL"));
    // The word is not in the key STATION but in its description, "Nominativo usato", so
    // descriptions are searched too.
    EXPECT_TRUE(column_matches_search("nominativo", "STATION"));
    EXPECT_TRUE(column_matches_search("call", "CALL"));        // through the key
    // The underscore matches only the key, since the title reads MY CITY.
    EXPECT_TRUE(column_matches_search("my_c", "MY_CITY"));     // key of no table
    EXPECT_TRUE(column_matches_search("attivit\xC3\xA0", "SIG_INFO"));
    EXPECT_TRUE(column_matches_search("vuota", "BLANK"));
}

TEST(ColumnCatalogue, KeepNewMatchingText) {
    std::vector<std::string> chosen = {"CALL", "BLANK1"};
    EXPECT_EQ(keep_new_matching_text(chosen, "", "DATE"), "DATE");
    EXPECT_FALSE(keep_new_matching_text(chosen, "", "CALL"));
    // Whole keys are compared here, not prefixes, so BLANK1 being chosen does not use up BLANK.
    EXPECT_EQ(keep_new_matching_text(chosen, "", "BLANK"), "BLANK");
    EXPECT_FALSE(keep_new_matching_text(chosen, "banda", "DATE"));
    EXPECT_EQ(keep_new_matching_text(chosen, "banda", "BAND"), "BAND");
    EXPECT_EQ(keep_new_matching_text(chosen, "", "call"), "call");  // bytes, not case
}

TEST(ColumnCatalogue, FoldWalksTheCatalogue) {
    auto collect = [](std::vector<std::string> chosen, std::string_view search) {
        std::vector<std::string> out;
        // The fold keeps its place in pos: each call goes on from there and stops at the next key
        // that fits. It has to start at zero and be passed back unchanged between calls.
        size_t pos = 0;
        while (auto k = keep_new_matching_text_fold(pos, chosen, search)) out.push_back(*k);
        // The walk ends at 28, the size of the catalogue, even when few keys or none matched.
        EXPECT_EQ(pos, 28u);
        return out;
    };
    std::vector<std::string> defaults;
    for (const Column& c : settings_default().columns) defaults.push_back(c.id);
    auto all = collect(defaults, "");
    // An empty search matches every key, so 19 left out of 28 means that nine catalogue columns
    // are chosen by default. DATE and TIME are among them, which is why TIME_OFF directly follows
    // NUM.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), "NUM");
    EXPECT_EQ(all[1], "TIME_OFF");
    EXPECT_EQ(all.back(), "NOTES");
    EXPECT_EQ(collect(defaults, "banda"), std::vector<std::string>{"BAND"});
    EXPECT_EQ(collect({}, "lotw"), (std::vector<std::string>{"LOTW_RX", "LOTW_TX"}));
    // The chosen list and the search are applied together: both LOTW keys match, but the one
    // already chosen is dropped.
    EXPECT_EQ(collect({"LOTW_TX"}, "lotw"), std::vector<std::string>{"LOTW_RX"});
    EXPECT_TRUE(collect({}, "xyzzy").empty());
}

}  // namespace
}  // namespace vel
