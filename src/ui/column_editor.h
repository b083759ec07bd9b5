// The column editor: the rows that open under a printed column in the
// "Colonne stampate" list (title, width, alignment, how a confirmation is
// shown) and the two buttons that move the column one place.
#pragma once

#include <cstddef>
#include <optional>

#include "app/columns_rules.h"
#include "settings/settings.h"

namespace vel {

// The editor's rows for one column, edited in place; auto_width_mm is the
// column's laid-out width (automatic_width_mm).
void column_properties_grid(Column& column, float auto_width_mm);

// "Sposta su" / "Sposta giù": write the list's swap request.
void column_move_buttons_ui(size_t index, size_t column_count, std::optional<SwapRequest>& swap);

}  // namespace vel
