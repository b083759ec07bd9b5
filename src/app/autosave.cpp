#include "app/autosave.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/app.h"
#include "settings/settings_file.h"

namespace vel {

using namespace std::chrono_literals;

namespace {

// Where the exit save's job leaves its result for the waiting UI thread.
struct ExitSaveSlot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<SaveResult> result;
    void put(SaveResult r) {
        {
            std::lock_guard hold(mutex);
            result = std::move(r);
        }
        done.notify_all();
    }
};

}  // namespace

void note_settings_file(App& app, SavedFile found) {
    if (found != SavedFile::unreadable) return;
    app.settings_saves.file_left_alone = true;
    app.set_status_text(kSaveFailedMessage, true);
}

bool saved_changed(const Saved& now, const Saved& written) {
    if (!settings_equal(now.settings, written.settings)) return true;
    if (!saved_models_equal(now.models, written.models)) return true;
    if (now.recent.size() != written.recent.size()) return true;
    for (size_t i = 0; i < now.recent.size(); ++i)
        if (!paths_equal(now.recent[i], written.recent[i])) return true;
    return now.printer != written.printer;
}

namespace {

// Serializes the state here and hands the writing to a job. False when
// no job could be started and the toast of a failed save shows instead.
bool start_autosave(App& app) {
    std::string text;
    std::string error;
    if (app.settings_saves.file_left_alone || !serialize_saved(app.saved, text, error)) {
        app.set_status_text(kSaveFailedMessage, true);
        app.saved_written = app.saved;
        return false;
    }
    SettingsSaves& saves = app.settings_saves;
    const uint64_t number = ++saves.last_number;
    saves.running = number;
    saves.running_state = app.saved;
    std::shared_ptr<SaveSequence> sequence = saves.sequence;
    std::filesystem::path folder = *app.settings_dir;
    app.start_job(
        [sequence, number, text = std::move(text), folder] {
            SaveResult written = sequence->write(number, text, folder, saved_lock_wait);
            return WorkerResult{SettingsSaved{number, std::move(written)}};
        },
        [number](std::string message) {
            return WorkerResult{SettingsSaved{number, SaveResult{false, false, std::move(message)}}};
        });
    return true;
}

}  // namespace

std::optional<Duration> autosave_step(App& app) {
    if (!app.settings_dir) return std::nullopt;
    SettingsSaves& saves = app.settings_saves;
    // While a save runs, the state it writes is the one a change is measured
    // against.
    const Saved& reference = saves.running ? saves.running_state : app.saved_written;
    if (!saved_changed(app.saved, reference)) {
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
    // One save at a time: the next one starts in the first frame after the
    // running one has reported.
    if (saves.running) return std::chrono::duration_cast<Duration>(300ms);
    const bool started = start_autosave(app);
    app.autosave_since.reset();
    // The toasts of this frame are drawn already: the next frame shows it.
    if (!started) return Duration::zero();
    return std::nullopt;
}

void apply_settings_saved(App& app, const SettingsSaved& saved) {
    SettingsSaves& saves = app.settings_saves;
    if (saves.running != saved.number) return;
    saves.running.reset();
    if (saved.result.busy) return;
    if (!saved.result.ok) app.set_status_text(kSaveFailedMessage, true);
    app.saved_written = std::move(saves.running_state);
    saves.running_state = Saved{};
}

void app_on_exit(App& app, std::chrono::milliseconds wait) {
    if (!app.settings_dir || app.settings_saves.file_left_alone) return;
    app.settle_waiting_widths_at_close();
    SettingsSaves& saves = app.settings_saves;
    // An autosave still under way may not have written yet, and the process
    // ends after this call: the state is written again, as the newest save.
    if (!saves.running && !saved_changed(app.saved, app.saved_written)) return;
    std::string text;
    std::string error;
    if (!serialize_saved(app.saved, text, error)) return;
    const uint64_t number = ++saves.last_number;
    auto slot = std::make_shared<ExitSaveSlot>();
    std::shared_ptr<SaveSequence> sequence = saves.sequence;
    std::filesystem::path folder = *app.settings_dir;
    // The job gives up the lock a little before the wait ends: with a lock
    // held throughout, it has ended by the time the message is written.
    const auto lock_wait = wait * 4 / 5;
    app.services.run_job([slot, sequence, number, text = std::move(text), folder, lock_wait] {
        SaveResult r;
        try {
            r = sequence->write(number, text, folder, lock_wait);
        } catch (...) {
            r.error = job_failure_message(std::current_exception());
        }
        slot->put(std::move(r));
    });
    std::unique_lock hold(slot->mutex);
    const bool answered = slot->done.wait_for(hold, wait, [&] { return slot->result.has_value(); });
    if (answered && !slot->result->busy) return;  // written, or failed: errors are ignored
    std::fprintf(stderr, "%s\n", kExitSaveLateMessage);
    std::fflush(stderr);
}

}  // namespace vel
