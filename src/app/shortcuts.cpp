/*
 * Turns one frame's keys into requests through two gates in order: an open dialog stops
 * everything, a focused text widget stops only the page keys.
 */
#include "app/shortcuts.h"

#include <algorithm>

namespace vel {

ShortcutOutcome decide_shortcuts(const FrameKeys& keys, bool dialog_open, bool has_rows,
                                 uint64_t current_page, uint64_t sheets) {
    ShortcutOutcome out;
    if (dialog_open) return out;
    if (keys.ctrl && keys.o) out.ask_log_files = true;
    if (keys.ctrl && keys.p && has_rows) out.start_print = true;
    if (keys.ctrl && keys.s && has_rows) out.start_export = true;
    if (keys.text_focus) return out;
    // Pages count from 0, so 5 sheets give last = 4; with no sheets it stays 0 instead of wrapping
    // below zero.
    const uint64_t last = sheets == 0 ? 0 : sheets - 1;
    if (keys.page_down) out.requested_page = std::min(current_page + 1, last);
    if (keys.page_up) out.requested_page = current_page == 0 ? 0 : current_page - 1;
    if (keys.home) out.requested_page = 0;
    if (keys.end) out.requested_page = last;
    return out;
}

}  // namespace vel
