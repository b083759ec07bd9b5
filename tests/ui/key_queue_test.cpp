// Keys pressed and released between two frames, handed to a headless
// toolkit through the window loop's key queue.
#include "platform/window/key_queue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <ostream>
#include <string>
#include <vector>

#include "support/imgui_driver.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using test::ImGuiDriver;

constexpr int kLeftShift = 340;  // GLFW_KEY_LEFT_SHIFT

// Frames as the loop runs them: the queue is handed over before each one,
// and a frame follows as long as keys wait. Gives the frames run.
int run_frames(ImGuiDriver& d, KeyQueue& keys) {
    int n = 0;
    bool waiting = true;
    while (waiting) {
        waiting = keys.hand_to(d.io());
        d.frame();
        ++n;
    }
    return n;
}

// A case's name as a test name: letters and digits, '_' for the rest.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

void tap(KeyQueue& keys, int key) {
    keys.push(key, true);
    keys.push(key, false);
}

TEST(KeyQueue, EveryTapBetweenTwoFramesActsOnceInATextField) {
    ImGuiDriver d;
    std::string text = "abcdef";
    d.frame(test::in_panel([&] { text_input("##campo", "", text); }));
    d.click_at(100, 15);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    KeyQueue keys;
    tap(keys, test::kKeyEnd);
    tap(keys, test::kKeyBackspace);
    EXPECT_EQ(run_frames(d, keys), 3);  // End down; End up with Backspace down; Backspace up
    EXPECT_EQ(text, "abcde");
    for (int i = 0; i < 3; ++i) tap(keys, test::kKeyBackspace);
    run_frames(d, keys);
    d.frames(30);  // nothing held: no key repeat
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(keys.empty());
}

TEST(KeyQueue, ModifiersFollowTheQueuedKeys) {
    ImGuiDriver d;
    d.frame([] {});
    KeyQueue keys;
    // Shift held over a tap, then released: Shift is down in the tap's frame.
    keys.push(kLeftShift, true);
    tap(keys, test::kKeyHome);
    keys.push(kLeftShift, false);
    EXPECT_TRUE(keys.hand_to(d.io()));
    EXPECT_TRUE(d.io().KeyShift);
    EXPECT_TRUE(d.io().KeysDown[test::kKeyHome]);
    d.frame();
    EXPECT_FALSE(keys.hand_to(d.io()));
    EXPECT_FALSE(d.io().KeyShift);
    EXPECT_FALSE(d.io().KeysDown[test::kKeyHome]);
    // Codes GLFW gives no key (GLFW_KEY_UNKNOWN) or beyond the array are dropped.
    keys.push(-1, true);
    keys.push(100000, true);
    EXPECT_TRUE(keys.empty());
}

// Keys and characters sent faster than a frame, as GLFW reports them (the
// character between its key's press and release), into the fields they
// were typed in.
struct TypedCase {
    const char* name;
    bool number;        // an mm number field, else a text field
    std::string before;  // the text field's text, or the number field's value
    const char* sent;
    std::string after;
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedFasterThanAFrame : public ::testing::TestWithParam<TypedCase> {};

// The cases' numbers are written with a point, read so in any locale.
float number_of(const std::string& text) {
    float v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

TEST_P(TypedFasterThanAFrame, ActsInOrder) {
    const TypedCase& c = GetParam();
    ImGuiDriver d;
    float value = c.number ? number_of(c.before) : 0;
    std::string text = c.before;
    d.frame(test::in_panel([&] {
        if (c.number) {
            mm_drag_value("Basso", value, -50, 50, " mm");
        } else {
            text_input("##campo", "", text);
        }
    }));
    if (c.number)
        ASSERT_TRUE(d.click("Basso"));
    else
        d.click_at(100, 15);
    d.frames(2);  // the field takes the keyboard
    d.send(c.sent);
    d.frames(3);
    EXPECT_TRUE(d.key_queue().empty());
    if (c.number)
        EXPECT_EQ(value, number_of(c.after)) << c.name;
    else
        EXPECT_EQ(text, c.after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedFasterThanAFrame,
    ::testing::Values(
        TypedCase{"digit after deletions", true, "20", "End BackSpace BackSpace 3 Return", "3"},
        TypedCase{"comma number", true, "20", "End BackSpace BackSpace 1 1 comma 5 Return", "11.5"},
        TypedCase{"minus zero", true, "20", "End BackSpace BackSpace minus 0 Return", "0"},
        TypedCase{"letter rubbed out", false, "abc", "End x BackSpace y", "abcy"},
        TypedCase{"word replaced", false, "Titolo \xE2\x80\xA6 con emoji",
                  "End BackSpace BackSpace BackSpace BackSpace BackSpace a b c Return",
                  "Titolo \xE2\x80\xA6 con abc"},
        TypedCase{"capital with shift", false, "", "shift+a b", "Ab"},
        TypedCase{"same letter twice", false, "", "a a Return", "aa"}),
    case_name<TypedCase>);

// A key is seen down, in one frame, with the modifiers held when it was
// pressed; a modifier that changes after it waits for the next frame.
TEST(KeyQueue, AKeyKeepsTheModifiersItWasPressedWith) {
    constexpr int kLeftControl = 341, kS = 'S';
    struct Step {
        int key;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Step> before;  // handed over in a frame of their own
        std::vector<Step> sent;
        bool ctrl_s;               // S seen pressed with Ctrl in some frame
    } cases[] = {
        {"chord, key released first", {}, {{kLeftControl, true}, {kS, true}, {kS, false}, {kLeftControl, false}}, true},
        {"chord, Ctrl released first", {}, {{kLeftControl, true}, {kS, true}, {kLeftControl, false}, {kS, false}}, true},
        {"Ctrl already held", {{kLeftControl, true}}, {{kS, true}, {kLeftControl, false}, {kS, false}}, true},
        {"Ctrl after the key", {}, {{kS, true}, {kLeftControl, true}, {kS, false}, {kLeftControl, false}}, false},
        {"Ctrl tapped before the key", {}, {{kLeftControl, true}, {kLeftControl, false}, {kS, true}, {kS, false}}, false},
    };
    for (const Case& c : cases) {
        ImGuiDriver d;
        d.frame([] {});
        KeyQueue keys;
        for (const Step& s : c.before) keys.push(s.key, s.down);
        run_frames(d, keys);
        for (const Step& s : c.sent) keys.push(s.key, s.down);
        bool seen = false;
        int presses = 0;
        d.frame([&] {
            if (ImGui::IsKeyPressed(kS, false)) {
                ++presses;
                seen = seen || ImGui::GetIO().KeyCtrl;
            }
        });
        run_frames(d, keys);
        EXPECT_EQ(seen, c.ctrl_s) << c.name;
        EXPECT_EQ(presses, 1) << c.name;
        EXPECT_FALSE(d.io().KeyCtrl) << c.name;
    }
}

// A press of a key already down (GLFW's repeat) acts once, as a press of its
// own; the repeats still waiting when the key is released are dropped.
TEST(KeyQueue, ARepeatActsOnceUnlessTheKeyIsReleasedFirst) {
    ImGuiDriver d;
    int presses = 0;
    d.frame([&] { presses += ImGui::IsKeyPressed(test::kKeyPageDown, false) ? 1 : 0; });
    KeyQueue keys;
    keys.push(test::kKeyPageDown, true);
    run_frames(d, keys);
    for (int i = 0; i < 3; ++i) {  // each repeat in a gap of its own
        keys.push(test::kKeyPageDown, true);
        run_frames(d, keys);
    }
    keys.push(test::kKeyPageDown, false);
    run_frames(d, keys);
    EXPECT_EQ(presses, 4);
    // Pressed, repeated three times and released between two frames: the
    // press acts, the repeats come too late.
    presses = 0;
    for (int i = 0; i < 4; ++i) keys.push(test::kKeyPageDown, true);
    keys.push(test::kKeyPageDown, false);
    run_frames(d, keys);
    d.frames(3);
    EXPECT_EQ(presses, 1);
    // A held modifier's repeats change nothing.
    keys.push(kLeftShift, true);
    keys.push(kLeftShift, true);
    EXPECT_FALSE(keys.hand_to(d.io()));
    EXPECT_TRUE(d.io().KeyShift);
}

// A repeat dropped for another still waiting drops its character, and only
// its own: the next key's character is typed, also from a key that GLFW
// gives no code (GLFW_KEY_UNKNOWN).
TEST(KeyQueue, ADroppedRepeatDropsOnlyItsOwnCharacter) {
    ImGuiDriver d;
    std::string text;
    d.frame(test::in_panel([&] { text_input("##campo", "", text); }));
    d.click_at(100, 15);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    KeyQueue& keys = d.key_queue();
    for (int i = 0; i < 3; ++i) {  // the press and two repeats, the second dropped
        keys.push(test::kKeyA, true);
        keys.push_char('a');
    }
    for (int code : {-1, int(test::kKeyC)}) {
        keys.push(code, true);
        keys.push_char(code < 0 ? 0xE8 : 'c');
        keys.push(code, false);
    }
    d.run_queue();
    keys.push(test::kKeyA, false);
    d.run_queue();
    EXPECT_EQ(text, "aa\xC3\xA8" "c");
}

// A key held in a text field while the desktop repeats it, with the frames
// at their own pace: before each frame the loop's poll has queued what the
// desktop sent until then. Each press or repeat of a printable key comes
// with its character.
struct HeldCase {
    const char* name;
    int key;
    unsigned ch;            // the character it types, or 0
    double repeat_hz;       // the desktop's rate after its delay
    double frame_hz;
    double release;         // seconds after the press
    bool every_repeat_acts;  // frames fast enough for each one
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldKey : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldKey, RepeatsAtTheDesktopsPaceAndStopsAtTheRelease) {
    const HeldCase& c = GetParam();
    constexpr double kDelay = 0.5;  // before the desktop's first repeat
    ImGuiDriver d;
    d.io().DeltaTime = float(1.0 / c.frame_hz);
    std::string text(c.ch ? 0 : 1000, 'x');
    d.frame(test::in_panel([&] { text_input("##campo", "", text); }));
    d.click_at(100, 15);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    d.send("End");
    const size_t start = text.size();

    // What the desktop sends, in time order: the press, its repeats, the release.
    std::vector<double> repeats;
    for (int k = 0; kDelay + k / c.repeat_hz < c.release; ++k) repeats.push_back(kDelay + k / c.repeat_hz);
    KeyQueue& keys = d.key_queue();
    auto press = [&] {
        keys.push(c.key, true);
        if (c.ch) keys.push_char(c.ch);
    };
    press();  // before the first frame
    size_t next_repeat = 0;
    bool released = false;
    size_t at_release = 0;  // the text's length in the last frame before the release
    size_t repeats_in_time = 0;  // sent before that frame: the others come with the release
    int frames_repeating = 0;
    for (int f = 0; f < int((c.release + 1.0) * c.frame_hz); ++f) {
        const double now = f / c.frame_hz;
        if (!released) repeats_in_time = next_repeat;
        for (; next_repeat < repeats.size() && repeats[next_repeat] <= now; ++next_repeat) press();
        if (!released && c.release <= now) {
            at_release = text.size();
            keys.push(c.key, false);
            released = true;
        }
        if (now >= kDelay && now < c.release) ++frames_repeating;
        keys.hand_to(d.io());
        d.frame();
    }
    d.run_queue();
    d.frames(3);
    ASSERT_TRUE(released);
    const size_t before = c.ch ? at_release - start : start - at_release;
    const size_t total = c.ch ? text.size() - start : start - text.size();
    EXPECT_EQ(total, before) << c.name << ": acted after its release";
    // The press acts, and each repeat at most once: the toolkit adds none.
    EXPECT_LE(before, 1 + repeats_in_time) << c.name;
    if (c.every_repeat_acts)
        EXPECT_EQ(before, 1 + repeats_in_time) << c.name;
    else  // one repeat a frame
        EXPECT_GE(before, size_t(frames_repeating) - 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldKey,
    ::testing::Values(
        HeldCase{"backspace 25 Hz, frames 60 Hz", test::kKeyBackspace, 0, 25, 60, 5.0, true},
        HeldCase{"backspace 33 Hz, frames 60 Hz", test::kKeyBackspace, 0, 1 / 0.030, 60, 5.0, true},
        HeldCase{"backspace 33 Hz, frames 30 Hz", test::kKeyBackspace, 0, 1 / 0.030, 30, 5.0, false},
        HeldCase{"letter 33 Hz, frames 30 Hz", test::kKeyA, 'a', 1 / 0.030, 30, 5.0, false},
        HeldCase{"letter 33 Hz, frames 60 Hz", test::kKeyA, 'a', 1 / 0.030, 60, 2.0, true},
        // Held for less than the desktop's delay: one deletion, whatever
        // the toolkit's own delay.
        HeldCase{"backspace let go before the first repeat", test::kKeyBackspace, 0, 25, 60, 0.45, true}),
    case_name<HeldCase>);

// Mouse buttons faster than a frame, each press and release in a frame of
// its own, where the pointer was when it came; the pointer the back end
// reads at the frame is elsewhere by then.
TEST(KeyQueue, ClicksFasterThanAFrameEachActWhereTheyHappened) {
    struct Event {
        enum { Move, Down, Up, Ctrl, NoCtrl } what;
        float x = 0, y = 0;
    };
    struct Case {
        const char* name;
        std::vector<Event> sent;
        int uno, due, uno_with_ctrl;  // clicks each button saw
    } cases[] = {
        {"one click", {{Event::Move, 60, 20}, {Event::Down}, {Event::Up}}, 1, 0, 0},
        {"two clicks", {{Event::Move, 60, 20}, {Event::Down}, {Event::Up}, {Event::Down}, {Event::Up}}, 2, 0, 0},
        {"a click, then the pointer away",
         {{Event::Move, 60, 20}, {Event::Down}, {Event::Up}, {Event::Move, 60, 60}}, 1, 0, 0},
        {"a click on each",
         {{Event::Move, 60, 20}, {Event::Down}, {Event::Up}, {Event::Move, 60, 60}, {Event::Down}, {Event::Up}},
         1, 1, 0},
        {"ctrl+click", {{Event::Move, 60, 20}, {Event::Ctrl}, {Event::Down}, {Event::Up}, {Event::NoCtrl}}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        ImGuiDriver d;
        int uno = 0, due = 0, uno_with_ctrl = 0;
        d.frame(test::in_panel([&] {
            ImGui::SetCursorPos(ImVec2(20, 10));
            if (ImGui::Button("uno", ImVec2(100, 24))) {
                ++uno;
                uno_with_ctrl += ImGui::GetIO().KeyCtrl ? 1 : 0;
            }
            ImGui::SetCursorPos(ImVec2(20, 50));
            if (ImGui::Button("due", ImVec2(100, 24))) ++due;
        }));
        KeyQueue& keys = d.key_queue();
        for (const Event& e : c.sent) {
            switch (e.what) {
                case Event::Move: keys.push_pointer(e.x, e.y); break;
                case Event::Down: keys.push_button(0, true); break;
                case Event::Up: keys.push_button(0, false); break;
                case Event::Ctrl: keys.push(test::kKeyLeftControl, true); break;
                case Event::NoCtrl: keys.push(test::kKeyLeftControl, false); break;
            }
        }
        // Where the pointer is by the time the frames run.
        const ImVec2 now(300, 400);
        bool waiting = true;
        while (waiting) {
            d.io().MousePos = now;
            waiting = keys.hand_to(d.io());
            d.frame();
        }
        d.io().MousePos = now;
        d.frames(2);
        EXPECT_EQ(uno, c.uno) << c.name;
        EXPECT_EQ(due, c.due) << c.name;
        EXPECT_EQ(uno_with_ctrl, c.uno_with_ctrl) << c.name;
        EXPECT_FALSE(d.io().MouseDown[0]) << c.name;
    }
}

// GLFW reports a loss of focus, then releases the keys held. A key pressed
// just before it, between the same two frames, acts before the toolkit
// applies the loss and lets go of every key.
TEST(KeyQueue, APressJustBeforeALossOfFocusActs) {
    ImGuiDriver d;
    int presses = 0;
    std::string text = "ab";
    d.frame(test::in_panel([&] {
        text_input("##campo", "", text);
        presses += ImGui::IsKeyPressed(test::kKeyPageDown, false) ? 1 : 0;
    }));
    d.click_at(100, 15);
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    d.send("End");
    KeyQueue& keys = d.key_queue();
    keys.push(test::kKeyPageDown, true);
    keys.push(test::kKeyA, true);
    keys.push_char('c');
    keys.push_focus(false);
    keys.push(test::kKeyPageDown, false);
    keys.push(test::kKeyA, false);
    d.run_queue();
    d.frames(2);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(text, "abc");
    // The loss reaches the toolkit: a key still held is let go.
    keys.push_focus(true);
    keys.push(test::kKeyPageDown, true);
    d.run_queue();
    ASSERT_TRUE(d.io().KeysDown[test::kKeyPageDown]);
    keys.push_focus(false);
    d.run_queue();
    EXPECT_FALSE(d.io().KeysDown[test::kKeyPageDown]);
    EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace vel
