/*
 * Keeps the built-in print models and colour palettes as constant tables and hands them out as
 * spans over static storage, so a span stays valid while the program runs. Applying a model turns
 * its column ids into fresh columns and overwrites a few layout fields of a Settings. Matching
 * runs that same step on a copy and compares the result, so a field added to the applying step is
 * tested as well. The first model also supplies the default columns in settings.cpp, which finds
 * it by position.
 */
#include "settings/models.h"

namespace vel {

namespace {
// The order of the ids is the order of the resulting columns, and columns_equal compares by
// position: swapping two ids here makes settings that matched the model stop matching.
constexpr std::string_view kEssenziale[] = {"DATE",     "TIME",     "MODE",    "CALL",   "NAME",
                                            "RST_RCVD", "RST_SENT", "LOTW_RX", "EQSL_RX"};
constexpr std::string_view kCompleto[] = {"NUM",  "DATE",     "TIME",     "CALL",    "BAND",    "FREQ",
                                          "MODE", "RST_RCVD", "RST_SENT", "NAME",    "QTH",     "GRID",
                                          "COUNTRY", "LOTW_RX", "EQSL_RX", "QSL_RX"};
constexpr std::string_view kDx[] = {"DATE", "TIME", "CALL", "BAND",    "MODE",    "COUNTRY",
                                    "CONT", "CQZ",  "ITUZ", "LOTW_RX", "EQSL_RX", "QSL_RX"};
constexpr std::string_view kConferme[] = {"DATE",    "TIME",    "CALL",    "BAND",   "MODE",  "LOTW_TX",
                                          "LOTW_RX", "EQSL_TX", "EQSL_RX", "QSL_TX", "QSL_RX"};
constexpr std::string_view kContest[] = {"NUM",      "DATE", "TIME",       "BAND",     "MODE", "CALL",
                                         "RST_SENT", "STX",  "STX_STRING", "RST_RCVD", "SRX",  "SRX_STRING"};
constexpr std::string_view kCompatto[] = {"DATE",     "TIME",     "CALL", "BAND",    "MODE",
                                          "RST_RCVD", "RST_SENT", "NAME", "LOTW_RX", "EQSL_RX"};

// Entry 0 must stay first and keep a non-empty id list, since settings_default and clamp_settings
// take their columns from it. The sizes lie within the 5 to 16 that clamp_settings allows, so
// clamping leaves an applied model matching.
constexpr PrintModel kModels[] = {
    {"Essenziale", "Data, ora, modo, call, nome, RST, LoTW ed eQSL", kEssenziale, 9.0f,
     ConfirmStyle::Tick, Density::Normal, false},
    {"Completo", "Anche banda, frequenza, QTH, locator e paese, in orizzontale", kCompleto, 8.5f,
     ConfirmStyle::Tick, Density::Normal, true},
    {"DX e paesi", "Paese, continente, zone e conferme", kDx, 8.5f, ConfirmStyle::Tick,
     Density::Normal, false},
    {"Controllo conferme", "Inviate e ricevute, con la data di arrivo", kConferme, 9.0f,
     ConfirmStyle::Date, Density::Normal, true},
    {"Contest", "Progressivi e rapporti scambiati", kContest, 8.5f, ConfirmStyle::Tick,
     Density::Normal, false},
    {"Compatto", "Più righe possibile su ogni foglio", kCompatto, 7.0f, ConfirmStyle::Tick,
     Density::Tight, false},
};

constexpr PaletteEntry kText[] = {
    {"Testo nero", {28, 32, 30}},
    {"Testo grigio scuro", {74, 80, 77}},
    {"Testo blu scuro", {22, 44, 96}},
    {"Testo marrone", {84, 50, 28}},
};
constexpr PaletteEntry kHeading[] = {
    {"Verde", {30, 94, 70}},     {"Blu", {33, 74, 130}},   {"Bordeaux", {128, 36, 50}},
    {"Petrolio", {18, 96, 112}}, {"Viola", {86, 58, 124}}, {"Nero", {34, 34, 34}},
};
constexpr PaletteEntry kInk[] = {
    {"Inchiostro blu", {34, 60, 150}},  {"Inchiostro rosso", {182, 32, 42}},
    {"Inchiostro verde", {22, 112, 70}}, {"Inchiostro viola", {96, 48, 140}},
    {"Inchiostro nero", {40, 42, 46}},
};
constexpr PaletteEntry kShade[] = {
    {"Righe grigie", {105, 110, 108}}, {"Righe gialle", {236, 190, 40}},
    {"Righe azzurre", {40, 135, 215}}, {"Righe verdi", {60, 165, 90}},
    {"Righe rosa", {218, 80, 135}},
};
}  // namespace

std::span<const PrintModel> builtin_print_models() { return kModels; }

void apply_print_model(const PrintModel& model, Settings& s) {
    s.columns = columns_from_ids(model.column_ids);
    // Needed after the rebuild because column_new sets the id alone; "Controllo conferme" thus
    // gets Date on all eleven columns.
    for (Column& c : s.columns) c.confirm = model.confirm;
    s.landscape = model.landscape;
    s.size = model.size;
    s.density = model.density;
}

bool print_model_matches(const PrintModel& model, const Settings& s) {
    // Fields the model does not set are the same on both sides, so they cannot cause a mismatch,
    // except a NaN, which equals nothing. With "Compatto", a size of 7.5 in s becomes 7.0 in the
    // copy and the answer is false.
    Settings copy = s;
    apply_print_model(model, copy);
    return settings_equal(copy, s);
}

std::span<const PaletteEntry> text_palette() { return kText; }
std::span<const PaletteEntry> heading_palette() { return kHeading; }
std::span<const PaletteEntry> ink_palette() { return kInk; }
std::span<const PaletteEntry> shade_palette() { return kShade; }

}  // namespace vel
