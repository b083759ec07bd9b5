// Files dropped on the window: the question "Cosa faccio con questo file?"
// when logs are dropped on a real log, and the overlay shown while files are
// dragged over the window. The decisions are in app/dropped_files.h.
#pragma once

#include <string>
#include <vector>

#include "app/dropped_files.h"

namespace vel {

// The question's content for the waiting paths.
void merge_or_replace_dialog_ui(const std::vector<std::string>& paths, DropAnswer& answer);

// Shows the question for one frame: its answer and whether a backdrop click
// or Escape asked to close it.
struct DropQuestionFrame {
    DropAnswer answer = DropAnswer::None;
    bool close_requested = false;
};
DropQuestionFrame show_drop_question(const std::vector<std::string>& paths);

// The dark overlay over the whole window with what dropping will do. Drawn
// only while the window layer reports files dragged over the window, which
// GLFW 3.3 never does: the input stays false there.
void drop_hover_overlay_ui(bool files_hovered);

inline constexpr const char* kDropHoverText = "Rilascia qui il log ADIF o l'immagine della firma";

}  // namespace vel
