// The print model section of the "Colonne" tab: which model the current
// settings are shown as, what choosing, deleting and saving a model does.
// Plain functions over Settings and the saved models.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/tab_state.h"
#include "settings/models.h"
#include "settings/saved.h"

namespace vel {

inline constexpr std::string_view kCustomModelLabel = "Personalizzato";

// The combo's text and, when a saved model matches, its name: the first
// saved model equal to the settings, else the first built-in model that
// matches, else "Personalizzato".
struct ModelLabel {
    std::string label;
    std::optional<std::string> matched_saved_name;
};
ModelLabel model_label(const Settings& settings, std::span<const SavedModel> models);

// Entry marks in the open menu.
bool saved_model_selected(const std::optional<std::string>& matched_saved_name, std::string_view name);
bool builtin_model_selected(const std::optional<std::string>& matched_saved_name,
                            const PrintModel& model, const Settings& settings);

// Choosing a saved model: the settings become a copy of its settings; the
// open column editor is left alone.
void choose_saved_model(Settings& settings, const SavedModel& model);
// Choosing a built-in model applies it and closes the column editor.
void choose_builtin_model(Settings& settings, std::optional<EditedColumn>& edited_column,
                          const PrintModel& model);

// Removes the saved model at the index (nothing when outside the list).
void delete_saved_model(std::vector<SavedModel>& models, size_t index);

// "Salva il mio": shows the name row with an empty name.
void start_naming_model(std::optional<std::string>& pending_model_name);

// The name row of a frame. Cancel closes the row and saves nothing. Save
// with a name that is not blank once trimmed removes every model of that
// exact name, appends a copy of the settings under it at the end, closes the
// row and gives the status text; a blank name changes nothing. Without a
// pending name nothing happens.
std::optional<std::string> finish_naming_model(std::optional<std::string>& pending_model_name,
                                               std::vector<SavedModel>& models,
                                               const Settings& settings, bool save, bool cancel);

}  // namespace vel
