#include "app/autosave.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <variant>

#include "app/app.h"
#include "app/columns_rules.h"
#include "layout/document.h"
#include "settings/settings_file.h"

namespace vel {

using namespace std::chrono_literals;

namespace {

// Where the exit save's job leaves its result for the waiting UI thread.
// What a job of the close gives back, and the one who waits for it.
template <class T>
struct ExitSlot {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> result;
    void put(T r) {
        {
            std::lock_guard hold(mutex);
            result = std::move(r);
        }
        done.notify_all();
    }
    // The result once the job has given it within `wait`, else none.
    std::optional<T> wait_for(std::chrono::milliseconds wait) {
        std::unique_lock hold(mutex);
        done.wait_for(hold, wait, [&] { return result.has_value(); });
        return result;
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

namespace {

// The layout the close makes for the columns still waiting: none when it
// failed.
using ExitLayoutSlot = ExitSlot<std::shared_ptr<const Document>>;

// Starts the layout of the settings as they are now, when a column still
// waits for its width and the last finished layout is not of them; none
// otherwise.
std::shared_ptr<ExitLayoutSlot> start_exit_layout(App& app) {
    if (app.columns_tab.waiting_widths.empty() || !app.log ||
        layout_of_now(app.layouts_now(), app.saved.settings))
        return nullptr;
    auto slot = std::make_shared<ExitLayoutSlot>();
    app.services.run_job([slot, log = app.log, fonts = app.fonts, family = app.fonts_requested_family,
                          settings = app.saved.settings, filter = app.filter, generation = app.log_generation] {
        std::shared_ptr<const Document> made;
        try {
            WorkerResult r = job_layout(log, fonts, family, settings, filter, generation);
            if (auto* done = std::get_if<LayoutDone>(&r)) made = std::move(done->document);
        } catch (...) {
        }
        slot->put(std::move(made));
    });
    return slot;
}

// Writes the state, waiting at most `wait`. False when it could not be
// written in that time (the lock stayed held, the disk did not answer);
// other errors are ignored.
bool write_at_exit(App& app, const Saved& state, std::chrono::milliseconds wait) {
    std::string text;
    std::string error;
    if (!serialize_saved(state, text, error)) return true;
    SettingsSaves& saves = app.settings_saves;
    const uint64_t number = ++saves.last_number;
    auto slot = std::make_shared<ExitSlot<SaveResult>>();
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
    const std::optional<SaveResult> written = slot->wait_for(wait);
    return written && !written->busy;
}

void say_exit_save_late() {
    std::fprintf(stderr, "%s\n", kExitSaveLateMessage);
    std::fflush(stderr);
}

}  // namespace

void app_on_exit(App& app, std::chrono::milliseconds wait, std::chrono::milliseconds layout_wait) {
    if (!app.settings_dir || app.settings_saves.file_left_alone) return;
    // A column whose untick still waits needs a layout, which may take
    // seconds on a large log: it runs meanwhile, and the choices are saved
    // first, that column at the width the last layout gives it.
    std::shared_ptr<ExitLayoutSlot> layout = start_exit_layout(app);
    const Saved first = app.saved_at_close(nullptr);
    // An autosave still under way may not have written yet, and the process
    // ends after this call: the state is written again, as the newest save.
    bool late = false;
    if (app.settings_saves.running || saved_changed(first, app.saved_written)) {
        late = !write_at_exit(app, first, wait);
        if (late) say_exit_save_late();
    }
    Saved last = first;
    if (layout) {
        // Without the layout in time, the width saved stays.
        if (std::shared_ptr<const Document> made = layout->wait_for(layout_wait).value_or(nullptr)) {
            last = app.saved_at_close(made.get());
            if (saved_changed(last, first) && !write_at_exit(app, last, wait) && !late) say_exit_save_late();
        }
    }
    app.saved = std::move(last);
    app.columns_tab.waiting_widths.clear();
    app.columns_tab.waiting_models.clear();
}

}  // namespace vel
