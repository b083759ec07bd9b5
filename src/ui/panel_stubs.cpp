// Areas whose contents are still to come: each draws nothing yet, so the
// window shows the area's fill. A panel's own file replaces its line here.
#include "ui/panels.h"

namespace vel {

void top_bar_panel_ui(App&) {}
void sample_log_banner_ui() {}
void preview_panel_ui(App&) {}
void print_dialog_ui(App&) {}

}  // namespace vel
