// The column editor: the rows that open under a printed column in the
// "Colonne stampate" list (title, width, alignment, how a confirmation is
// shown) and the two buttons that move the column one place.
#pragma once

#include <cstddef>
#include <optional>

#include "app/columns_rules.h"
#include "settings/settings.h"

namespace vel {

// The width row's view of its column, and what the user did to it in this
// frame, for the list to apply (toggle_auto, set_column_width).
struct ColumnWidthEdit {
    bool automatic = true;          // "Auto" shows ticked (auto_ticked)
    float automatic_mm = 0;         // shown while ticked: the laid-out width at its place
    float waiting_mm = 0;           // unticked, while it waits: the column's own laid-out width
    std::optional<bool> toggled;    // "Auto" toggled: its new state
    std::optional<float> changed;   // the field's new value
};

// The editor's rows for one column: the title, alignment and confirmation
// rows edit it in place, the width row reports into `width`.
void column_properties_grid(Column& column, ColumnWidthEdit& width);

// "Sposta su" / "Sposta giù": write the list's swap request.
void column_move_buttons_ui(size_t index, size_t column_count, std::optional<SwapRequest>& swap);

}  // namespace vel
