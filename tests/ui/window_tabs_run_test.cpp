// The real program in a virtual display, on the sheet and columns tabs: a
// click on "Orizzontale" and a drag of a column handle reach the settings
// file. Skips without the test display or xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool selected = false;
    int cx() const { return static_cast<int>((x0 + x1) / 2); }
    int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

float number_after(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::strtof(line.c_str() + at + key.size() + 3, nullptr);
}

std::optional<Box> find_in_dump(const std::string& dump, const std::string& kind, const std::string& label) {
    std::string needle = "{\"kind\":\"" + kind + "\",\"label\":\"" + label + "\"";
    size_t at = dump.find(needle);
    if (at == std::string::npos) return std::nullopt;
    std::string line = dump.substr(at, dump.find('\n', at) - at);
    return Box{number_after(line, "x0"), number_after(line, "y0"), number_after(line, "x1"),
               number_after(line, "y1"), line.find("\"selected\":true") != std::string::npos};
}

template <class F>
bool wait_for(std::chrono::milliseconds limit, F ready) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

class TabsWindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = getenv("VEL_TEST_DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
        if (!run_and_read({"xdotool", "version"}).started) GTEST_SKIP() << "xdotool is missing";
        fs::create_directories(dir.path() / "win" / "Fonts");
        for (auto [from, to] :
             {std::pair{"DejaVuSans.ttf", "segoeui.ttf"}, {"DejaVuSans-Bold.ttf", "seguisb.ttf"}}) {
            std::error_code ec;
            fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / from, dir.path() / "win" / "Fonts" / to,
                          ec);
        }
        setenv("DISPLAY", display, 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("APPDATA", (dir.path() / "app").c_str(), 1);
        setenv("WINDIR", (dir.path() / "win").c_str(), 1);
        setenv("VEL_WIDGET_DUMP", dump_path().c_str(), 1);
        auto pid = start_child({std::string(VEL_BINARY_DIR) + "/velmorandist", "--tab", "foglio"});
        unsetenv("VEL_WIDGET_DUMP");
        ASSERT_TRUE(pid.has_value());
        child = *pid;
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGTERM);
            wait_child(child);
        }
    }

    fs::path dump_path() const { return dir.path() / "widgets.json"; }
    fs::path saved_path() const { return dir.path() / "app" / "Velmorandist" / "scelte.json"; }
    std::string dump() const { return test::read_file(dump_path()); }
    std::string saved() const { return test::read_file(saved_path()); }

    std::string window_id() {
        std::string id;
        wait_for(std::chrono::seconds(20), [&] {
            ChildOutput out = run_and_read({"xdotool", "search", "--name", "Velmorandist"});
            id = out.out.substr(0, out.out.find('\n'));
            return !id.empty();
        });
        return id;
    }

    void move(int x, int y) {
        run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void click(const Box& b) {
        move(b.cx(), b.cy());
        run_and_read({"xdotool", "click", "1"});
    }
    std::optional<Box> wait_widget(const std::string& kind, const std::string& label) {
        std::optional<Box> box;
        wait_for(std::chrono::seconds(10), [&] { return (box = find_in_dump(dump(), kind, label)).has_value(); });
        return box;
    }

    test::TempDir dir;
    pid_t child = -1;
    std::string window;
};

TEST_F(TabsWindowRun, LandscapeAndAColumnDragReachTheSettingsFile) {
    ASSERT_TRUE(wait_for(std::chrono::seconds(30),
                         [&] { return find_in_dump(dump(), "segment", "Orizzontale").has_value(); }))
        << dump();
    window = window_id();
    ASSERT_FALSE(window.empty());

    click(*find_in_dump(dump(), "segment", "Orizzontale"));
    EXPECT_TRUE(wait_for(std::chrono::seconds(5),
                         [&] { return saved().find("\"landscape\": true") != std::string::npos; }))
        << saved();

    // The columns tab: drag the handle of "Modo" (third row) above the first row.
    auto tab = wait_widget("segment", "Colonne");
    ASSERT_TRUE(tab);
    click(*tab);
    auto handle = wait_widget("button", "Sposta Modo");
    auto first = wait_widget("button", "Sposta Data");
    ASSERT_TRUE(handle && first) << dump();
    move(handle->cx(), handle->cy());
    run_and_read({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int top = static_cast<int>(first->y0) - 6;
    for (int i = 1; i <= 6; ++i) move(handle->cx(), handle->cy() + (top - handle->cy()) * i / 6);
    for (int i = 0; i < 4; ++i) move(handle->cx() + (i % 2), top);  // frames while held above
    run_and_read({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(wait_for(std::chrono::seconds(5), [&] {
        std::string s = saved();
        size_t mode = s.find("\"MODE\""), date = s.find("\"DATE\"");
        return mode != std::string::npos && date != std::string::npos && mode < date;
    })) << saved();
}

}  // namespace
}  // namespace vel
