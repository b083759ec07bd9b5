// Keys pressed and released between two frames, handed to a headless
// toolkit through the window loop's key queue.
#include "platform/window/key_queue.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vel
