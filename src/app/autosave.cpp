#include "app/autosave.h"

#include "app/app.h"

namespace vel {

using namespace std::chrono_literals;

bool saved_changed(const Saved& now, const Saved& written) {
    if (!settings_equal(now.settings, written.settings)) return true;
    if (!saved_models_equal(now.models, written.models)) return true;
    if (now.recent.size() != written.recent.size()) return true;
    for (size_t i = 0; i < now.recent.size(); ++i)
        if (!paths_equal(now.recent[i], written.recent[i])) return true;
    return now.printer != written.printer;
}

std::optional<Duration> autosave_step(App& app) {
    if (!app.settings_dir) return std::nullopt;
    if (!saved_changed(app.saved, app.saved_written)) {
        app.autosave_since.reset();
        return std::nullopt;
    }
    const Instant now = app.now();
    if (!app.autosave_since) {
        app.autosave_since = now;
        return std::chrono::duration_cast<Duration>(900ms);
    }
    Duration elapsed = now - *app.autosave_since;
    if (elapsed < Duration::zero()) elapsed = Duration::zero();
    if (elapsed <= std::chrono::duration_cast<Duration>(800ms))
        return std::chrono::duration_cast<Duration>(300ms);
    SaveResult r = save_saved_state(app.saved, *app.settings_dir);
    if (!r.ok)
        app.set_status_text(
            "Non riesco a salvare le tue scelte sul disco: resteranno solo fino alla chiusura.",
            true);
    app.saved_written = app.saved;
    app.autosave_since.reset();
    return std::nullopt;
}

void app_on_exit(App& app) {
    if (!app.settings_dir) return;
    if (!saved_changed(app.saved, app.saved_written)) return;
    (void)save_saved_state(app.saved, *app.settings_dir);
}

}  // namespace vel
