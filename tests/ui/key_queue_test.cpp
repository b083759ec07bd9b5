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
    [](const ::testing::TestParamInfo<TypedCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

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

// A press of a key already down (GLFW's repeat) is a press of its own.
TEST(KeyQueue, EveryRepeatOfAHeldKeyActsOnce) {
    ImGuiDriver d;
    int presses = 0;
    d.frame([&] { presses += ImGui::IsKeyPressed(test::kKeyPageDown, false) ? 1 : 0; });
    KeyQueue keys;
    for (int i = 0; i < 4; ++i) keys.push(test::kKeyPageDown, true);
    keys.push(test::kKeyPageDown, false);
    run_frames(d, keys);
    d.frames(3);
    EXPECT_EQ(presses, 4);
    // A held modifier's repeats change nothing.
    keys.push(kLeftShift, true);
    keys.push(kLeftShift, true);
    EXPECT_FALSE(keys.hand_to(d.io()));
    EXPECT_TRUE(d.io().KeyShift);
}

}  // namespace
}  // namespace vel
