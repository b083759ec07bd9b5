// The section "Modello" of the "Colonne" tab: the combo naming the model the
// settings match, its menu of saved and built-in models, "Salva il mio" and
// the row that names a new saved model.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/tab_state.h"
#include "settings/saved.h"

namespace vel {

// Draws the section; gives the status text when a model was saved.
std::optional<std::string> model_section_ui(Settings& settings, std::vector<SavedModel>& models,
                                            std::optional<EditedColumn>& edited_column,
                                            std::optional<std::string>& pending_model_name);

}  // namespace vel
