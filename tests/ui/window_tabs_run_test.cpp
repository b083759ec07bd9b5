// The real program in a virtual display, on the sheet and columns tabs: a
// click on "Orizzontale", a drag of a column handle and keys tapped faster
// than a frame reach the settings file. Skips without the test display or
// xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

using test::Box;
using test::find_in_dump;
using test::wait_for;

class TabsWindowRun : public test::ProgramRun {
protected:
    void SetUp() override {
        start({"--tab", "foglio"});
        if (IsSkipped()) return;
        ASSERT_TRUE(wait_settled()) << dump();
    }

    // The pointer moved to (x, y) in the window, then the further xdotool
    // commands, in one run so that they come in this order: the window
    // takes a button where the pointer was when it came.
    void move(int x, int y, const std::vector<std::string>& then = {}) {
        std::vector<std::string> argv{"xdotool", "mousemove", "--window", window, std::to_string(x),
                                      std::to_string(y)};
        argv.insert(argv.end(), then.begin(), then.end());
        run_and_read(argv);
    }
    void click(const Box& b) { move(b.cx(), b.cy(), {"click", "1"}); }
    // The four margins as the settings file writes them, or empty.
    std::string saved_margins() const {
        std::string s = saved();
        size_t at = s.find("\"margins\": [");
        if (at == std::string::npos) return {};
        std::string out;
        for (size_t i = at + 12; i < s.size() && s[i] != ']'; ++i)
            if (s[i] != ' ' && s[i] != '\n') out += s[i];
        return out;
    }
    // Clicks a number field and waits until it takes the keyboard: what is
    // typed before that is the toolkit's to drop.
    bool start_typing_in(const Box& field, const std::string& label) {
        click(field);
        return wait_widget("number_field", label, true).has_value();
    }
    bool wait_saved(const std::function<bool(const std::string&)>& holds) {
        return wait_for(kBound, [&] { return holds(saved()); });
    }
    bool wait_margins(const std::string& margins) {
        return wait_for(kBound, [&] { return saved_margins() == margins; });
    }

    // The title of the sheet as the settings file writes it (the "title"
    // before "station": the columns' own titles come before both).
    std::string saved_title() const {
        std::string s = saved();
        size_t station = s.find("\"station\"");
        size_t at = station == std::string::npos ? station : s.rfind("\"title\": \"", station);
        if (at == std::string::npos) return {};
        at += 10;
        return s.substr(at, s.find('"', at) - at);
    }

    std::string window;
};

TEST_F(TabsWindowRun, LandscapeAndAColumnDragReachTheSettingsFile) {
    auto landscape = wait_widget("segment", "Orizzontale");
    ASSERT_TRUE(landscape) << dump();
    window = test::program_window();
    ASSERT_FALSE(window.empty());

    click(*landscape);
    EXPECT_TRUE(wait_saved([](const std::string& s) { return s.find("\"landscape\": true") != std::string::npos; }))
        << saved();

    // The columns tab: drag the handle of "Modo" (third row) above the first row.
    auto tab = wait_widget("segment", "Colonne");
    ASSERT_TRUE(tab);
    click(*tab);
    ASSERT_TRUE(wait_widget("segment", "Colonne", true)) << dump();
    auto handle = wait_widget("button", "Sposta Modo");
    auto first = wait_widget("button", "Sposta Data");
    ASSERT_TRUE(handle && first) << dump();
    move(handle->cx(), handle->cy(), {"mousedown", "1"});
    const int top = static_cast<int>(first->y0) - 6;
    for (int i = 1; i <= 6; ++i) move(handle->cx(), handle->cy() + (top - handle->cy()) * i / 6);
    // Held above the first row, the row moves up a place a frame: the
    // pointer stirs, so that frames come, until it is first.
    int stir = 0;
    EXPECT_TRUE(wait_for(kBound, [&] {
        auto modo = find_in_dump(dump(), "button", "Sposta Modo");
        auto data = find_in_dump(dump(), "button", "Sposta Data");
        if (modo && data && modo->y0 < data->y0) return true;
        move(handle->cx() + (++stir % 2), top);
        return false;
    })) << dump();
    run_and_read({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(wait_saved([](const std::string& s) {
        size_t mode = s.find("\"MODE\""), date = s.find("\"DATE\"");
        return mode != std::string::npos && date != std::string::npos && mode < date;
    })) << saved();
}

// xdotool sends a key's press and release together: the window sees both
// before its next frame, and must still act on each.
TEST_F(TabsWindowRun, KeysTappedFasterThanAFrameReachANumberField) {
    auto top = wait_widget("number_field", "Alto");
    ASSERT_TRUE(top) << dump();
    window = test::program_window();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(start_typing_in(*top, "Alto")) << dump();
    run_and_read({"xdotool", "type", "30"});
    run_and_read({"xdotool", "key", "BackSpace", "Return"});
    EXPECT_TRUE(wait_margins("3.0,12.0,12.0,12.0")) << saved_margins();

    // A typed "-0" is stored as 0.
    auto bottom = wait_widget("number_field", "Basso");
    ASSERT_TRUE(bottom) << dump();
    ASSERT_TRUE(start_typing_in(*bottom, "Basso")) << dump();
    run_and_read({"xdotool", "type", "--", "-0"});
    run_and_read({"xdotool", "key", "Return"});
    EXPECT_TRUE(wait_margins("3.0,12.0,0.0,12.0")) << saved_margins();
}

// A key held while the program is stopped reaches it as its press, the
// desktop's repeats and its release, all between two frames: the press acts,
// the repeats come too late to, and the key typed after the release follows.
TEST_F(TabsWindowRun, AHeldKeyDoesNothingAfterItsRelease) {
    window = test::program_window();
    ASSERT_FALSE(window.empty());
    auto tab = wait_widget("segment", "Testi");
    ASSERT_TRUE(tab) << dump();
    click(*tab);
    ASSERT_TRUE(wait_widget("segment", "Testi", true)) << dump();
    auto title = wait_widget("text_field", "Titolo");
    ASSERT_TRUE(title) << dump();
    click(*title);
    run_and_read({"xdotool", "key", "ctrl+a"});  // "abc" in place of the whole title
    run_and_read({"xdotool", "type", "abc"});
    ASSERT_TRUE(wait_for(kBound, [&] { return saved_title() == "abc"; })) << saved_title();
    struct Case {
        const char* key;
        const char* title;  // after it and the "z" typed next
    } cases[] = {{"BackSpace", "abz"}, {"a", "abzaz"}};
    for (const Case& c : cases) {
        stop_program();
        run_and_read({"xdotool", "keydown", c.key});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the desktop repeats it
        run_and_read({"xdotool", "keyup", c.key});
        run_and_read({"xdotool", "type", "z"});
        resume_program();
        EXPECT_TRUE(wait_for(kBound, [&] { return saved_title() == c.title; }))
            << c.key << ": " << saved_title();
    }
}

// Keys and the characters they type, sent at xdotool's pace (12 ms a key,
// faster than a frame), reach the field in their order.
TEST_F(TabsWindowRun, KeysAndCharactersFasterThanAFrameActInOrder) {
    window = test::program_window();
    ASSERT_FALSE(window.empty());
    struct Case {
        const char* field;
        std::vector<std::string> keys;
        const char* margins;  // as saved after this case and those before it
    } cases[] = {
        {"Basso", {"End", "BackSpace", "BackSpace", "3", "Return"}, "12.0,12.0,3.0,12.0"},
        {"Sinistra", {"End", "BackSpace", "BackSpace", "1", "1", "comma", "5", "Return"}, "12.0,12.0,3.0,11.5"},
        {"Destra", {"End", "BackSpace", "BackSpace", "minus", "0", "Return"}, "12.0,0.0,3.0,11.5"},
    };
    for (const Case& c : cases) {
        auto field = wait_widget("number_field", c.field);
        ASSERT_TRUE(field) << dump();
        ASSERT_TRUE(start_typing_in(*field, c.field)) << dump();
        std::vector<std::string> argv{"xdotool", "key"};
        argv.insert(argv.end(), c.keys.begin(), c.keys.end());
        run_and_read(argv);
        EXPECT_TRUE(wait_margins(c.margins)) << c.field << ": " << saved_margins();
    }
}

}  // namespace
}  // namespace vel
