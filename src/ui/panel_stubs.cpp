// Areas whose contents are still to come: each draws nothing yet, so the
// window shows the area's fill. A panel's own file replaces its line here.
#include "ui/panels.h"

namespace vel {

void side_panel_ui(App&) {}
void bottom_bar_panel_ui(App&) {}

}  // namespace vel
