// The saved state: the current print settings, the user's saved models, the
// recently opened logs and the printer, kept in scelte.json in the settings
// folder and written safely through scelte.nuovo.
#pragma once

#include <filesystem>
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
inline constexpr std::string_view saved_temp_name = "scelte.nuovo";
// A copy of a scelte.json that could not be read, kept before a save
// replaces it.
inline constexpr std::string_view saved_broken_name = "scelte.guasto";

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
    std::string error;  // what failed; for the program's own use
};

// Creates the folder (and its parents), writes the whole state to
// scelte.nuovo, flushes it to disk and renames it over scelte.json. The
// first failing step ends the save; scelte.json is only ever replaced whole.
// A path that is not valid UTF-8 fails with "path contains invalid UTF-8
// characters" before anything is written.
SaveResult save_saved_state(const Saved& saved, const std::filesystem::path& folder);

}  // namespace vel
