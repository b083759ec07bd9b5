#include "platform/window/key_queue.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>

namespace vel {

namespace {

bool is_modifier(int key) {
    switch (key) {
        case GLFW_KEY_LEFT_CONTROL:
        case GLFW_KEY_RIGHT_CONTROL:
        case GLFW_KEY_LEFT_SHIFT:
        case GLFW_KEY_RIGHT_SHIFT:
        case GLFW_KEY_LEFT_ALT:
        case GLFW_KEY_RIGHT_ALT:
        case GLFW_KEY_LEFT_SUPER:
        case GLFW_KEY_RIGHT_SUPER:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool KeyQueue::repeat_waits(int key) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const Event& e) { return e.kind == Kind::Repeat && e.code == key; });
}

void KeyQueue::push(int key, bool down) {
    // The characters after it are its own, also for a key the toolkit has no code for.
    typing_repeat_of_ = -1;
    dropping_chars_ = false;
    if (key < 0 || key >= kKeyCount) return;
    if (down && down_[size_t(key)]) {
        if (is_modifier(key)) return;
        // One repeat of a key waits at a time: the frames set the pace.
        if (repeat_waits(key)) {
            dropping_chars_ = true;
            return;
        }
        events_.push_back({Kind::Repeat, key, true});
        typing_repeat_of_ = key;
        return;
    }
    if (!down) {
        // What the key's repeats would still do is dropped with them.
        std::erase_if(events_, [&](const Event& e) {
            return (e.kind == Kind::Repeat || e.kind == Kind::Char) && e.code == key;
        });
    }
    events_.push_back({Kind::Key, key, down});
    down_[size_t(key)] = down;
}

void KeyQueue::push_char(unsigned codepoint) {
    if (codepoint == 0 || dropping_chars_) return;
    events_.push_back({Kind::Char, typing_repeat_of_, false, codepoint});
}

void KeyQueue::push_pointer(float x, float y) { pointer_ = ImVec2(x, y); }

void KeyQueue::push_button(int button, bool down) {
    if (button < 0 || button >= kButtonCount) return;
    typing_repeat_of_ = -1;
    dropping_chars_ = false;
    events_.push_back({Kind::Button, button, down, 0, pointer_});
}

void KeyQueue::push_focus(bool focused) {
    typing_repeat_of_ = -1;
    dropping_chars_ = false;
    events_.push_back({Kind::Focus, -1, focused});
}

bool KeyQueue::hand_to(ImGuiIO& io) {
    io.KeyRepeatDelay = FLT_MAX;  // the desktop repeats keys, not the toolkit
    std::bitset<kKeyCount> changed;
    bool keyed = false;    // a key other than a modifier changed or repeated, in this frame
    bool pressed = false;  // a key other than a modifier went down or repeated
    bool modded = false;   // a modifier changed
    bool typed = false;    // a character
    bool clicked = false;  // a button changed
    int repeated_alone = -1;  // the key whose repeat is the frame's only key change so far
    std::optional<ImVec2> click_at;
    while (!events_.empty()) {
        const Event& e = events_.front();
        if (e.kind == Kind::Char) {
            // The toolkit would read it before those; a repeat's own
            // characters go with it.
            if ((keyed || modded || clicked) && (e.code < 0 || e.code != repeated_alone)) break;
            io.AddInputCharacter(e.codepoint);
            typed = true;
        } else if (e.kind == Kind::Key || e.kind == Kind::Repeat) {
            const bool repeat = e.kind == Kind::Repeat && io.KeysDown[e.code];
            if (repeat || io.KeysDown[e.code] != e.down) {
                if (changed[size_t(e.code)]) break;  // seen in this state for one frame first
                const bool modifier = is_modifier(e.code);
                if (clicked) break;
                if (modifier && (pressed || typed)) break;  // they keep the modifiers they came with
                if (repeat)
                    io.KeysDownDuration[e.code] = -1.0f;  // down anew in this frame, as the toolkit counts
                else
                    io.KeysDown[e.code] = e.down;
                repeated_alone = repeat && !keyed && !modded ? e.code : -1;
                changed[size_t(e.code)] = true;
                (modifier ? modded : keyed) = true;
                pressed = pressed || (e.down && !modifier);
            }
        } else if (e.kind == Kind::Button) {
            if (clicked || keyed || typed) break;
            buttons_[size_t(e.code)] = e.down;
            clicked = true;
            click_at = e.at;
        } else {
            if (keyed || modded || typed || clicked) break;
            io.AddFocusEvent(e.down);
        }
        events_.pop_front();
    }
    for (int b = 0; b < kButtonCount; ++b) io.MouseDown[b] = buttons_[size_t(b)];
    if (click_at) io.MousePos = *click_at;
    const bool* down = io.KeysDown;
    io.KeyCtrl = down[GLFW_KEY_LEFT_CONTROL] || down[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = down[GLFW_KEY_LEFT_SHIFT] || down[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = down[GLFW_KEY_LEFT_ALT] || down[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = down[GLFW_KEY_LEFT_SUPER] || down[GLFW_KEY_RIGHT_SUPER];
    return !events_.empty();
}

}  // namespace vel
