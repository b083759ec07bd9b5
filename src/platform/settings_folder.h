// Where the user's settings live: the folder under which the program keeps
// its folder Velmorandist (and where the older folder Quilvesta lay).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vel {

// Looks up an environment variable; nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The environment of the process.
std::optional<std::string> process_env(const char* name);

// The parent of the settings folder: $APPDATA when set (and not empty), else
// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; nothing
// when none of these is available.
std::optional<std::filesystem::path> settings_parent_folder(const EnvLookup& env = process_env);

}  // namespace vel
