// The keys pressed and released between two frames, handed to the toolkit
// in order. The toolkit reads keys as a state per frame, so a key pressed and
// released before the next frame would never be seen down: each key changes
// at most once per frame, and what would change it again waits for the next
// frame (with everything queued after it, so keys and modifiers stay in
// their order). Knows no window; the loop feeds it from its key callback.
#pragma once

#include <imgui.h>

#include <deque>

namespace vel {

class KeyQueue {
public:
    // A press (down) or a release of a key, by its GLFW code; codes outside
    // the toolkit's key array are ignored.
    void push(int key, bool down);

    // Before a frame: applies to io.KeysDown the queued events up to the
    // first one that would change a key already changed by this call, and
    // sets io's Ctrl, Shift, Alt and Super from the modifier keys so held.
    // True when events wait for the next frame, which the loop then owes.
    bool hand_to(ImGuiIO& io);

    bool empty() const { return events_.empty(); }

private:
    struct Event {
        int key;
        bool down;
    };
    std::deque<Event> events_;
};

}  // namespace vel
