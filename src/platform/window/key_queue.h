// The keyboard's events between two frames (key presses, key releases and
// typed characters, modifiers being keys too), handed to the toolkit in
// their order. The toolkit reads keys as a state per frame and a frame's
// characters before its keys, so the events are split into frames:
//   - a key changes at most once per frame: what would change it again
//     waits for the next frame, with everything queued after it;
//   - a character never follows a key change in its frame;
//   - a key pressed in a frame is seen with the modifiers held when it was
//     pressed: a modifier that changes after it waits for the next frame,
//     and so does one that changes after a character;
//   - a press of a key already down (a repeat) is a release and a press, so
//     that every repeat acts once.
// Knows no window; the loop feeds it from its key and character callbacks.
#pragma once

#include <imgui.h>

#include <bitset>
#include <deque>

namespace vel {

class KeyQueue {
public:
    static constexpr int kKeyCount = int(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]));

    // A press (down) or a release of a key, by its GLFW code; codes outside
    // the toolkit's key array are ignored. A press of a key that is down
    // (as the queue last left it) counts as a new press: a repeat.
    void push(int key, bool down);
    // A typed character (a Unicode code point); 0 is ignored.
    void push_char(unsigned codepoint);

    // Before a frame: applies to io the queued events that belong to this
    // frame (see above), keys to io.KeysDown and characters to the toolkit's
    // character queue, and sets io's Ctrl, Shift, Alt and Super from the
    // modifier keys so held. True when events wait for the next frame,
    // which the loop then owes.
    bool hand_to(ImGuiIO& io);

    bool empty() const { return events_.empty(); }

private:
    struct Event {
        int key;  // -1 for a character
        bool down;
        unsigned codepoint;
    };
    std::deque<Event> events_;
    std::bitset<kKeyCount> down_;  // each key as the last queued event leaves it
};

}  // namespace vel
