// What a run of the real program on the test display needs in the
// environment: the display, software GL, a private settings folder and a
// private Windows fonts folder, where the DejaVu faces stand in for the UI
// fonts. The variables it changed are restored when it goes, so the other
// tests of the program see the environment they started with.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "support/widget_dump.h"

namespace vel::test {

// Variables set until it goes, then put back as they were.
class EnvironmentChange {
public:
    EnvironmentChange() = default;
    ~EnvironmentChange() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

    void set(const std::string& name, const std::string& value) {
        const char* old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The variables that preload `library` into the program: LD_PRELOAD, and
// the sanitizers' options told that their runtime is not the first library.
inline std::vector<std::pair<std::string, std::string>> preload_variables(const std::string& library) {
    const char* asan = getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", library},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"}};
}

class ProgramEnvironment : public EnvironmentChange {
public:
    // Creates dir/app (APPDATA) and dir/win/Fonts (WINDIR).
    ProgramEnvironment(const std::string& display, const std::filesystem::path& dir) {
        namespace fs = std::filesystem;
        fs::create_directories(dir / "app");
        fs::create_directories(dir / "win" / "Fonts");
        for (auto [from, to] :
             {std::pair{"DejaVuSans.ttf", "segoeui.ttf"}, {"DejaVuSans-Bold.ttf", "seguisb.ttf"}}) {
            std::error_code ec;
            fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / from, dir / "win" / "Fonts" / to, ec);
        }
        set("DISPLAY", display);
        set("LIBGL_ALWAYS_SOFTWARE", "1");
        set("APPDATA", (dir / "app").string());
        set("WINDIR", (dir / "win").string());
    }
};

// The X window id of the program's window, once it shows (within 20 s);
// empty when it did not.
inline std::string program_window() {
    std::string id;
    wait_for(std::chrono::seconds(20), [&] {
        ChildOutput out = run_and_read({"xdotool", "search", "--name", "^Velmorandist$"});
        id = out.out.substr(0, out.out.find('\n'));
        return !id.empty();
    });
    return id;
}

// Returns once the test display has handed the programs on it every event
// of the input sent before (by xdotool, which waits for the display to take
// its requests): it answers a request of another client only after writing
// out what the earlier requests gave every client.
inline void wait_input_delivered() { run_and_read({"xdotool", "getmouselocation"}); }

}  // namespace vel::test
