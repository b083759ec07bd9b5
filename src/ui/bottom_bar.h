// The bar under the preview: the sheet arrows and field, a spinner while a
// layout runs, and at the right the zoom controls. Returns what the user
// asked for in this frame; the caller hands it to the preview.
#pragma once

#include <cstdint>

#include "app/navigation_rules.h"
#include "layout/document.h"

namespace vel {

struct BottomBarInputs {
    const Document* document = nullptr;  // without one the bar stays empty
    uint64_t current_page = 0;           // 0-based, the sheet the preview shows
    bool layout_running = false;
    float shown_zoom = 1.0f;   // the zoom really used in the last frame
    bool whole_sheet = false;  // the zoom mode is "Foglio intero"
    bool fit_width = false;    // the zoom mode is "Larghezza"
};

// Drawn into the bottom panel (42 px high, margins 12, 12, 0, 0).
BottomBarActions bottom_bar_panel_ui(const BottomBarInputs& in);

// The centred "Impagino…" of the preview while no document exists.
void layout_pending_label();

}  // namespace vel
