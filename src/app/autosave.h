// Writing the user's choices (the Saved record) shortly after they change
// and once more at exit.
#pragma once

#include <optional>

#include "platform/clock.h"
#include "settings/saved.h"

namespace vel {

struct App;

// Whether two Saved states differ: settings, then models, then the recent
// list (as paths), then the printer name.
bool saved_changed(const Saved& now, const Saved& written);

// The autosave step of a frame (only with a settings folder): the first
// change starts a wait; the first frame more than 0.8 s after it writes.
// Gives the repaint delay the step asks for, if any.
std::optional<Duration> autosave_step(App& app);

// The exit write: the state, when it changed, written once; errors ignored.
void app_on_exit(App& app);

}  // namespace vel
