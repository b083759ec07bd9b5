// The input events between two frames (key presses, key repeats, key
// releases, typed characters, mouse button presses and releases, changes of
// the keyboard focus), handed to the toolkit in their order. The toolkit
// reads keys and buttons as a state per frame and a frame's characters
// before its keys, so the events are split into frames:
//   - a key or a button changes at most once per frame: what would change it
//     again waits for the next frame, with everything queued after it;
//   - a character never follows a key change or a click in its frame;
//   - a key pressed in a frame is seen with the modifiers held when it was
//     pressed: a modifier that changes after it waits for the next frame,
//     and so does one that changes after a character or a click;
//   - a click shares its frame with no other key or character than the
//     modifiers before it, and is seen where the pointer was when it
//     happened, not where the pointer has gone since;
//   - a focus change waits for the keys, characters and clicks before it
//     (the toolkit releases every key when it applies a loss of focus).
// A held key repeats as the desktop repeats it, one repeat a frame at most:
// a repeat that finds another of the same key still waiting is dropped with
// the characters it types, and the release of a key drops the repeats still
// waiting with their characters, so that a key never acts after its release.
// The toolkit's own key repeat is turned off: the desktop's is the only one.
// Knows no window; the loop feeds it from its input callbacks.
#pragma once

#include <imgui.h>

#include <array>
#include <bitset>
#include <deque>
#include <optional>

namespace vel {

class KeyQueue {
public:
    static constexpr int kKeyCount = int(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]));
    static constexpr int kButtonCount = int(sizeof(ImGuiIO::MouseDown) / sizeof(ImGuiIO::MouseDown[0]));

    // A press (down) or a release of a key, by its GLFW code; codes outside
    // the toolkit's key array are ignored. A press of a key that is down
    // (as the queue last left it) is a repeat; a held modifier's repeats
    // change nothing.
    void push(int key, bool down);
    // A typed character (a Unicode code point), belonging to the key event
    // before it; 0 is ignored.
    void push_char(unsigned codepoint);
    // The pointer is at (x, y), in the window's coordinates: where the
    // button events after it happen. Not an event of its own.
    void push_pointer(float x, float y);
    // A press (down) or a release of a mouse button (0 the left one), where
    // the pointer last was; buttons beyond the toolkit's are ignored.
    void push_button(int button, bool down);
    // The window gained (true) or lost the keyboard focus.
    void push_focus(bool focused);

    // Before a frame, after the platform back end's own update: applies to
    // io the queued events that belong to this frame (see above): keys to
    // io.KeysDown, characters to the toolkit's character queue, buttons to
    // io.MouseDown (which the queue alone sets) and a click's place to
    // io.MousePos, focus changes to the toolkit; sets io's Ctrl, Shift, Alt
    // and Super from the modifier keys so held. True when events wait for
    // the next frame, which the loop then owes.
    bool hand_to(ImGuiIO& io);

    bool empty() const { return events_.empty(); }

private:
    enum class Kind { Key, Repeat, Char, Button, Focus };
    struct Event {
        Kind kind;
        // The key or the button; for a character, the key whose repeat typed
        // it, or -1.
        int code;
        bool down;  // a key or button pressed; the focus gained
        unsigned codepoint = 0;
        std::optional<ImVec2> at = {};  // where a button event happened
    };
    bool repeat_waits(int key) const;

    std::deque<Event> events_;
    std::bitset<kKeyCount> down_;  // each key as the last queued event leaves it
    // What the characters pushed next belong to: the key whose repeat types
    // them (-1 for none), or a repeat that was dropped.
    int typing_repeat_of_ = -1;
    bool dropping_chars_ = false;
    std::optional<ImVec2> pointer_;
    std::array<bool, kButtonCount> buttons_{};  // as handed to the toolkit
};

}  // namespace vel
