// Writing the user's choices (the Saved record) shortly after they change
// and once more at exit. The frame only serializes the state; the file is
// written by a job, so neither a slow disk nor another program holding the
// settings lock ever holds a frame back.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "settings/saved.h"
#include "settings/settings_file.h"  // SavedFile

namespace vel {

struct App;
struct SettingsSaved;

// How long the exit save may take in all (an autosave waits for the
// settings lock saved_lock_wait).
inline constexpr std::chrono::milliseconds exit_save_wait{3000};

// The toast of a save that could not be made.
inline constexpr std::string_view kSaveFailedMessage =
    "Non riesco a salvare le tue scelte sul disco: resteranno solo fino alla chiusura.";

// What the exit save says on standard error when it could not write in time.
inline constexpr const char* kExitSaveLateMessage =
    "Le tue ultime scelte non sono salvate: il file delle scelte \xC3\xA8 rimasto bloccato da "
    "un altro programma, o il disco non ha risposto in tempo.";

// The App's saves of the settings file: at most one autosave runs at a
// time, and every save, the exit's too, gets the next number.
struct SettingsSaves {
    std::shared_ptr<SaveSequence> sequence = std::make_shared<SaveSequence>();
    uint64_t last_number = 0;
    std::optional<uint64_t> running;  // the number of the autosave under way
    Saved running_state;              // the state it writes
    // scelte.json is there but could not be read: no save of this run
    // writes it, so that nothing of it is lost.
    bool file_left_alone = false;
};

// The start-up's answer to what the read of the settings file found: a
// file that is there but could not be read is left alone for the whole run,
// and the toast of a failed save says so at once.
void note_settings_file(App& app, SavedFile found);

// Whether two Saved states differ: settings, then models, then the recent
// list (as paths), then the printer name.
bool saved_changed(const Saved& now, const Saved& written);

// The autosave step of a frame (only with a settings folder): the first
// change starts a wait; the first frame more than 0.8 s after it starts the
// save job, unless one still runs. Gives the repaint delay the step asks
// for, if any. Never waits. While the file is left alone, that frame puts
// up the toast of a failed save instead, writes nothing, and asks for a
// repaint at once, so that the toast shows.
std::optional<Duration> autosave_step(App& app);

// The result of an autosave job: a written state becomes the last written
// one; a failure shows the error toast, and the state is not tried again
// until it changes; a lock that stayed busy leaves the change unsaved, so
// the next autosave tries again.
void apply_settings_saved(App& app, const SettingsSaved& saved);

// How long the close waits for the layout that a column whose unticked
// "Auto" still waits needs; without it in time, the width saved first stays.
inline constexpr std::chrono::milliseconds exit_layout_wait{5000};

// The exit save: the state, when it changed (or while an autosave is still
// under way), written at once, waiting at most `wait`. A column whose
// unticked "Auto" still waits for a layout is saved first at the width the
// last layout gives it by its key (20 mm without one); the layout of the
// settings as they are now, made meanwhile by a job and waited for at most
// `layout_wait`, then gives its own width, and the state is written again
// (App::saved_at_close). A save that could not be made in that time is
// reported on standard error (kExitSaveLateMessage), once; other errors are
// ignored. Nothing is written while the file is left alone.
void app_on_exit(App& app, std::chrono::milliseconds wait = exit_save_wait,
                 std::chrono::milliseconds layout_wait = exit_layout_wait);

}  // namespace vel
