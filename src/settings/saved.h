// The saved state: the current print settings, the user's saved models, the
// recently opened logs and the printer, kept in scelte.json in the settings
// folder and written safely through a temporary file of each save's own,
// under a lock that several running copies of the program share.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace vel {

// A named Settings saved by the user. Names compare by their bytes.
struct SavedModel {
    std::string name;
    Settings settings;
};

struct Saved {
    Settings settings;
    std::vector<SavedModel> models;   // in the order they were saved
    std::vector<std::string> recent;  // newest first, at most 8 (UTF-8 paths)
    std::string printer;              // empty = none chosen
};

// settings_default(), no models, no recent files, printer "".
Saved saved_default();

inline constexpr std::string_view saved_file_name = "scelte.json";
// The file whose exclusive lock (flock) a save holds around its write and
// rename, and the keeping of a broken file around its copies.
inline constexpr std::string_view saved_lock_name = "scelte.lock";
// The newest copy of a scelte.json that could not be read, kept before a
// save replaces it; earlier copies are scelte.guasto.1 (the next newest) up
// to scelte.guasto.<saved_broken_copies - 1>.
inline constexpr std::string_view saved_broken_name = "scelte.guasto";
inline constexpr int saved_broken_copies = 5;
// The largest scelte.json the program writes and reads: eight times what
// 10,000 saved models take (each model holds all its settings, about
// 3.2 KB). A save that would be larger is refused, the file left as it was;
// a larger file is kept aside as a broken file without being read.
inline constexpr uint64_t saved_max_file_size = uint64_t{256} << 20;

// How long a save waits for another process to give the lock back.
inline constexpr std::chrono::milliseconds saved_lock_wait{500};

// The exclusive lock on the settings folder's lock file, held while the
// object lives (when held() is true); the folder must exist. While another
// process holds it, the lock is waited for at most `wait`; busy() then
// tells. A lock that the file system cannot give is no failure for the
// callers: each save still writes a temporary file of its own.
class SettingsLock {
public:
    explicit SettingsLock(const std::filesystem::path& folder,
                          std::chrono::milliseconds wait = saved_lock_wait);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    bool held() const { return fd_ >= 0; }
    bool busy() const;                    // another process held it for the whole wait
    int error() const { return error_; }  // errno when not held

private:
    int fd_ = -1;
    int error_ = 0;
};

// Path equality, with the paths taken apart the Windows way: an optional
// prefix (drive "C:", UNC share "\\server\share", device "\\.\name",
// verbatim "\\?\..."), an optional root, then the names. '\' and '/' both
// separate (only '\' after a verbatim prefix); repeated and trailing
// separators and "." after the first place do not count. The drive letter
// compares without case, everything else by its exact bytes.
bool paths_equal(std::string_view a, std::string_view b);

// Puts path at the front of saved.recent: equal entries (paths_equal) are
// removed first, and the list keeps at most 8 entries.
void push_recent_file(Saved& saved, std::string_view path);

// Same length, and at each position the same name bytes and equal Settings.
bool saved_models_equal(const std::vector<SavedModel>& a, const std::vector<SavedModel>& b);

// The settings folder <parent>/Velmorandist for the parent of
// settings_parent_folder(), or nothing when there is none. When the folder
// has no scelte.json and the older sibling folder Quilvesta has one, that
// file is copied over once (failures ignored). The folder is otherwise only
// created by the first save.
std::optional<std::filesystem::path> settings_folder();
// The same under a given parent folder.
std::filesystem::path settings_folder_under(const std::filesystem::path& parent);

struct SaveResult {
    bool ok = false;
    // Another process held the lock for the whole wait: nothing was
    // written, and the same save may simply be tried again later.
    bool busy = false;
    std::string error;  // what failed; for the program's own use
};

// Refuses a text larger than saved_max_file_size before anything is done.
// Then creates the folder (and its parents), and under the folder's lock
// (waited for at most lock_wait) writes `text`, a Saved state as
// serialize_saved gives it, to a temporary file of its own, flushes it to
// disk and renames it over scelte.json (write_file_atomically). The first
// failing step ends the save; scelte.json is only ever replaced whole, also
// when two copies of the program save at once. A scelte.json that is a pipe
// or a device (also through a link) fails the save without being opened.
[[nodiscard]]
SaveResult write_saved_text(std::string_view text, const std::filesystem::path& folder,
                            std::chrono::milliseconds lock_wait = saved_lock_wait);

// serialize_saved, then write_saved_text. A path that is not valid UTF-8
// fails with "path contains invalid UTF-8 characters" before anything is
// written.
[[nodiscard]]
SaveResult save_saved_state(const Saved& saved, const std::filesystem::path& folder,
                            std::chrono::milliseconds lock_wait = saved_lock_wait);

// The saves of one program, in order whatever threads they run on: they
// write one at a time, and a save numbered below one that has already
// written is skipped (with success), so an older state never replaces a
// newer one. Numbers are the caller's, rising with each state it saves.
class SaveSequence {
public:
    [[nodiscard]]
    SaveResult write(uint64_t number, std::string_view text, const std::filesystem::path& folder,
                     std::chrono::milliseconds lock_wait);

private:
    std::mutex mutex_;
    uint64_t written_ = 0;  // the number of the newest save written
};

}  // namespace vel
