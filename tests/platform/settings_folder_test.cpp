/*
 * Checks which folder settings_parent_folder picks, feeding it lookups built from a map so that
 * the cases don't depend on the machine's environment.
 */
#include "platform/settings_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace vel {
namespace {

// The lambda keeps its own copy of the map, so it outlives the argument. An absent name gives
// nullopt but a name set to "" gives an empty string, a difference the cases rely on.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SettingsParentFolder, EnvironmentInOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::filesystem::path> parent;
    };
    // An empty value counts as unset, and a relative XDG_CONFIG_HOME is passed over in favour of
    // HOME. Only HOME gets "/.config" appended.
    const Case cases[] = {
        {{{"APPDATA", "/data/app"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/data/app"},
        {{{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/xdg"},
        {{{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/a"}}, "/xdg"},
        {{{"XDG_CONFIG_HOME", "relative/xdg"}, {"HOME", "/home/a"}}, "/home/a/.config"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.config"},
        {{{"HOME", "/home/a"}}, "/home/a/.config"},
        {{{"HOME", ""}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_parent_folder(fake_env(c.env)), c.parent);
}

TEST(SettingsParentFolder, ProcessEnvironment) {
    // Whatever the machine has, the lookup of an unset name gives nothing.
    EXPECT_FALSE(process_env("VEL_SURELY_NOT_SET_ANYWHERE_42"));
}

}  // namespace
}  // namespace vel
