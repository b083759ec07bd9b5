// What the keyboard does in a frame, decided from the keys pressed.
#pragma once

#include <cstdint>
#include <optional>

namespace vel {

// The keys pressed in this frame (once per press, no repeat for the
// commands) and the state they are read in.
struct FrameKeys {
    bool ctrl = false;
    bool o = false, p = false, s = false;
    bool page_down = false, page_up = false, home = false, end = false;
    bool text_focus = false;  // a widget holds the keyboard
};

struct ShortcutOutcome {
    bool ask_log_files = false;  // Ctrl+O
    bool start_print = false;    // Ctrl+P with rows to print
    bool start_export = false;   // Ctrl+S with rows to print
    std::optional<uint64_t> requested_page;
};

// With a dialog open nothing acts. `sheets` is the document's number of
// sheets (0 without a document).
ShortcutOutcome decide_shortcuts(const FrameKeys& keys, bool dialog_open, bool has_rows,
                                 uint64_t current_page, uint64_t sheets);

}  // namespace vel
