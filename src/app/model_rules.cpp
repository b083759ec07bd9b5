/*
 * Finds the model that the current settings correspond to by comparing values, and carries out
 * choosing, deleting and saving models. The name found by model_label is what the two selection
 * tests expect, so that label and menu marks agree. The name row lives in an optional string:
 * unset means closed, an empty string means open with nothing typed.
 */
#include "app/model_rules.h"

#include "util/unicode.h"

namespace vel {

ModelLabel model_label(const Settings& settings, std::span<const SavedModel> models) {
    // Saved models come first: one equal to a built-in model shows under its own name, and
    // builtin_model_selected then marks no built-in entry.
    for (const SavedModel& m : models)
        if (settings_equal(m.settings, settings)) return {m.name, m.name};
    for (const PrintModel& m : builtin_print_models())
        if (print_model_matches(m, settings)) return {std::string(m.name), std::nullopt};
    return {std::string(kCustomModelLabel), std::nullopt};
}

bool saved_model_selected(const std::optional<std::string>& matched_saved_name, std::string_view name) {
    return matched_saved_name && *matched_saved_name == name;
}

bool builtin_model_selected(const std::optional<std::string>& matched_saved_name,
                            const PrintModel& model, const Settings& settings) {
    return !matched_saved_name && print_model_matches(model, settings);
}

void choose_saved_model(Settings& settings, const SavedModel& model) {
    settings = model.settings;
}

void choose_builtin_model(Settings& settings, std::optional<EditedColumn>& edited_column,
                          const PrintModel& model) {
    apply_print_model(model, settings);
    edited_column.reset();
}

void delete_saved_model(std::vector<SavedModel>& models, size_t index) {
    if (index < models.size()) models.erase(models.begin() + static_cast<std::ptrdiff_t>(index));
}

void start_naming_model(std::optional<std::string>& pending_model_name) {
    pending_model_name = std::string();
}

std::optional<std::string> finish_naming_model(std::optional<std::string>& pending_model_name,
                                               std::vector<SavedModel>& models,
                                               const Settings& settings, bool save, bool cancel) {
    if (!pending_model_name) return std::nullopt;
    // Cancel is tested before save, so a frame reporting both closes the row and stores nothing.
    if (cancel) {
        pending_model_name.reset();
        return std::nullopt;
    }
    std::string name(trim_white(*pending_model_name));
    if (!save || name.empty()) return std::nullopt;
    // Removing before appending leaves one model of this name, moved to the end: saving A over A,
    // B gives B, A.
    std::erase_if(models, [&](const SavedModel& m) { return m.name == name; });
    models.push_back(SavedModel{name, settings});
    pending_model_name.reset();
    return "Modello \xC2\xAB" + name + "\xC2\xBB salvato: lo ritrovi nell'elenco.";
}

}  // namespace vel
