/*
 * Checks how the current print settings relate to the built-in and saved models: which name they
 * are shown under, which list entry is marked, and what choosing, deleting and saving a model
 * changes. The label is worked out by comparing settings, and the saved name it matched is passed
 * on to the functions that mark an entry. Naming a model runs through an optional string that
 * serves as the state of the name row: no value means closed, an empty string means open and
 * blank. The tests hold the settings, the model list and that string themselves and pass them in.
 */
#include "app/model_rules.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

// Returns a reference into the built-in list, so that list must outlive the call. An unknown name
// throws instead of letting a test go on with the wrong model.
const PrintModel& builtin(std::string_view name) {
    for (const PrintModel& m : builtin_print_models())
        if (m.name == name) return m;
    throw std::runtime_error("no model");
}

// A built-in model covers the columns and the text size, not the paper, margins or colour:
// changing those keeps the label, while a new title, width, alignment or size turns it into
// "Personalizzato".
TEST(ModelLabel, Table) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(Settings&);
        std::string label;
    };
    const Case cases[] = {
        {"defaults", [](Settings&) {}, "Essenziale"},
        {"paper", [](Settings& s) { s.paper = Paper::A3; }, "Essenziale"},
        {"margins and colours", [](Settings& s) { s.margins = {5, 5, 5, 5}; s.color = {1, 2, 3}; }, "Essenziale"},
        {"title", [](Settings& s) { s.columns[3].title = "Call"; }, "Personalizzato"},
        {"width", [](Settings& s) { s.columns[0].width = 20.0f; }, "Personalizzato"},
        {"size", [](Settings& s) { s.size = 9.5f; }, "Personalizzato"},
        {"align", [](Settings& s) { s.columns[1].align = Align::Left; }, "Personalizzato"},
        {"compatto", [](Settings& s) { apply_print_model(builtin("Compatto"), s); }, "Compatto"},
        {"completo, nearly", [](Settings& s) { apply_print_model(builtin("Completo"), s); s.size = 8.4f; }, "Personalizzato"},
    };
    for (const Case& c : cases) {
        Settings s = settings_default();
        c.change(s);
        ModelLabel l = model_label(s, {});
        EXPECT_EQ(l.label, c.label) << c.what;
        EXPECT_EQ(l.matched_saved_name, std::nullopt) << c.what;
    }
}

TEST(ModelLabel, SavedModelWinsOverBuiltin) {
    Settings s = settings_default();
    std::vector<SavedModel> models;
    models.push_back({"Altro", settings_default()});
    // Paper alone keeps "Altro" from matching. Saved models are compared on it, whereas the
    // built-in ones ignore it.
    models.back().settings.paper = Paper::Legal;
    models.push_back({"Mio", settings_default()});
    models.push_back({"Secondo", settings_default()});  // equal settings: the first one names it

    ModelLabel l = model_label(s, models);
    EXPECT_EQ(l.label, "Mio");
    EXPECT_EQ(l.matched_saved_name, "Mio");
    // Selection goes by the matched name, with case significant. "Secondo" has equal settings but
    // stays unmarked, so a single entry is highlighted.
    EXPECT_TRUE(saved_model_selected(l.matched_saved_name, "Mio"));
    EXPECT_FALSE(saved_model_selected(l.matched_saved_name, "Secondo"));
    EXPECT_FALSE(saved_model_selected(l.matched_saved_name, "mio"));
    // Essenziale still matches, but is not marked while a saved one is.
    EXPECT_TRUE(print_model_matches(builtin("Essenziale"), s));
    EXPECT_FALSE(builtin_model_selected(l.matched_saved_name, builtin("Essenziale"), s));

    ModelLabel none = model_label(s, {});
    EXPECT_TRUE(builtin_model_selected(none.matched_saved_name, builtin("Essenziale"), s));
    EXPECT_FALSE(builtin_model_selected(none.matched_saved_name, builtin("Compatto"), s));
}

TEST(ModelChoice, BuiltinClosesEditorSavedKeepsIt) {
    Settings s = settings_default();
    std::optional<EditedColumn> edited = EditedColumn{"CALL", 0};
    SavedModel saved{"Mio", settings_default()};
    saved.settings.columns[3].title = "Call";
    saved.settings.footer_note = "nota";
    // A saved model replaces the settings as a whole, footer note included. The edited column
    // isn't passed in, so the editor stays open.
    choose_saved_model(s, saved);
    EXPECT_TRUE(settings_equal(s, saved.settings));
    EXPECT_EQ(edited, (EditedColumn{"CALL", 0}));

    s.footer_note = "mine";  // the chosen copy is independent of the model
    EXPECT_EQ(saved.settings.footer_note, "nota");

    // A built-in model brings its own columns and orientation but leaves the footer note alone. It
    // also clears the edited column, whose position may not fit the new set of columns.
    choose_builtin_model(s, edited, builtin("Controllo conferme"));
    EXPECT_EQ(edited, std::nullopt);
    EXPECT_EQ(s.columns.size(), 11u);
    EXPECT_TRUE(s.landscape);
    EXPECT_EQ(s.footer_note, "mine");
}

TEST(ModelDelete, RemovesByIndex) {
    std::vector<SavedModel> models = {{"A", settings_default()}, {"B", settings_default()}};
    delete_saved_model(models, 0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].name, "B");
    // Only one model is left, so index 5 is out of range and the call must leave the list as it
    // is.
    delete_saved_model(models, 5);
    EXPECT_EQ(models.size(), 1u);
    delete_saved_model(models, 0);
    EXPECT_TRUE(models.empty());
}

// The last two arguments of finish_naming_model are save and cancel. With neither set, the row and
// the typed text stay as they are, untrimmed.
TEST(ModelNaming, SaveCancelAndBlankNames) {
    std::vector<SavedModel> models = {{"Mio", settings_default()}, {"Altro", settings_default()},
                                      {"mio", settings_default()}};
    Settings current = settings_default();
    current.size = 11.0f;
    std::optional<std::string> pending;

    // Without the name row nothing happens.
    EXPECT_EQ(finish_naming_model(pending, models, current, true, false), std::nullopt);
    EXPECT_EQ(models.size(), 3u);

    start_naming_model(pending);
    EXPECT_EQ(pending, "");
    *pending = "   \t";
    EXPECT_EQ(finish_naming_model(pending, models, current, true, false), std::nullopt);
    EXPECT_EQ(pending, "   \t");  // a blank name: the row stays open
    EXPECT_EQ(models.size(), 3u);

    *pending = "  Mio ";
    EXPECT_EQ(finish_naming_model(pending, models, current, false, false), std::nullopt);  // no save flag
    EXPECT_EQ(pending, "  Mio ");

    auto status = finish_naming_model(pending, models, current, true, false);
    // The name is trimmed before it is stored and shown, so "  Mio " replaces the existing "Mio"
    // rather than joining it.
    EXPECT_EQ(status, "Modello \xC2\xABMio\xC2\xBB salvato: lo ritrovi nell'elenco.");
    EXPECT_EQ(pending, std::nullopt);
    // The old "Mio" is gone, "mio" (other case) stays, the new one is last.
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].name, "Altro");
    EXPECT_EQ(models[1].name, "mio");
    EXPECT_EQ(models[2].name, "Mio");
    EXPECT_EQ(models[2].settings.size, 11.0f);
    // Size 11 was stored with the new "Mio" only, so the label shows that the current settings
    // were saved and not the old ones.
    EXPECT_EQ(model_label(current, models).label, "Mio");

    start_naming_model(pending);
    *pending = "Nuovo";
    start_naming_model(pending);  // "Salva il mio" again empties the field
    EXPECT_EQ(pending, "");
    *pending = "Nuovo";
    EXPECT_EQ(finish_naming_model(pending, models, current, true, true), std::nullopt);  // Annulla wins
    EXPECT_EQ(pending, std::nullopt);
    EXPECT_EQ(models.size(), 3u);
}

}  // namespace
}  // namespace vel
