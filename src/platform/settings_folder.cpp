/*
 * Takes the first usable variable from a lookup the caller may replace; whether the folder exists
 * is not checked.
 */
#include "platform/settings_folder.h"

#include <cstdlib>

namespace vel {

// A variable set to nothing gives an empty string, which settings_parent_folder passes over
// itself.
std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> settings_parent_folder(const EnvLookup& env) {
    if (auto appdata = env("APPDATA"); appdata && !appdata->empty())
        return std::filesystem::path(*appdata);
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        return std::filesystem::path(*xdg);
    if (auto home = env("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".config";
    return std::nullopt;
}

}  // namespace vel
