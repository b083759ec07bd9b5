// The window road of the program: the window's creation options and the
// App as the window's application object.
#pragma once

#include "app/cli.h"

namespace vel {

// Opens the window on the App built from the options and runs it until it
// is closed. The exit status: 0, or 1 when the window cannot start.
int run_app_window(StartOptions options);

}  // namespace vel
