// The "Colonne" tab of the side panel: the print model, the printed columns
// (drag to reorder, remove, the inline column editor), adding a column, and
// the date and time formats. Edits the settings and saved models in place.
#pragma once

#include <vector>

#include "app/columns_rules.h"  // LayoutsNow
#include "app/tab_state.h"
#include "settings/saved.h"

namespace vel {

struct Document;
struct Log;

// The whole tab. layouts: the last finished layout and what the App knows of
// the ones to come; log: the open log (the sample log while no file is open).
ColumnsTabOutcome columns_tab_ui(Settings& settings, std::vector<SavedModel>& models, ColumnsTabState& state,
                                 const LayoutsNow& layouts, const Log& log);

// The section "Colonne stampate" alone; waiting_widths: the columns whose
// unticked "Auto" waits for its width. Gives the widths that the waiting
// columns got in this frame.
std::vector<SettledWidth> printed_columns_ui(Settings& settings, std::optional<EditedColumn>& edited_column,
                                             std::vector<EditedColumn>& waiting_widths, const LayoutsNow& layouts);

// The section "Data e ora" alone.
void date_time_ui(Settings& settings);

}  // namespace vel
