// Areas whose contents are still to come: each draws nothing yet, so the
// window shows the area's fill. A panel's own file replaces its line here.
#include "ui/panels.h"

namespace vel {}  // namespace vel
