#include "platform/window/key_queue.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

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

void KeyQueue::push(int key, bool down) {
    if (key < 0 || key >= kKeyCount) return;
    if (down && down_[size_t(key)]) {
        // A repeat. A held modifier stays held: only other keys act again.
        if (is_modifier(key)) return;
        events_.push_back({key, false, 0});
    }
    events_.push_back({key, down, 0});
    down_[size_t(key)] = down;
}

void KeyQueue::push_char(unsigned codepoint) {
    if (codepoint == 0) return;
    events_.push_back({-1, false, codepoint});
}

bool KeyQueue::hand_to(ImGuiIO& io) {
    std::bitset<kKeyCount> changed;
    bool key_changed = false;  // any key, in this frame
    bool pressed = false;      // a key other than a modifier, in this frame
    bool typed = false;        // a character, in this frame
    while (!events_.empty()) {
        const Event e = events_.front();
        if (e.key < 0) {
            if (key_changed) break;  // the toolkit would read it before that key
            io.AddInputCharacter(e.codepoint);
            typed = true;
        } else if (io.KeysDown[e.key] != e.down) {
            if (changed[size_t(e.key)]) break;  // seen in this state for one frame first
            const bool modifier = is_modifier(e.key);
            if (modifier && (pressed || typed)) break;  // they keep the modifiers they came with
            io.KeysDown[e.key] = e.down;
            changed[size_t(e.key)] = true;
            key_changed = true;
            pressed = pressed || (e.down && !modifier);
        }
        events_.pop_front();
    }
    const bool* down = io.KeysDown;
    io.KeyCtrl = down[GLFW_KEY_LEFT_CONTROL] || down[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = down[GLFW_KEY_LEFT_SHIFT] || down[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = down[GLFW_KEY_LEFT_ALT] || down[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = down[GLFW_KEY_LEFT_SUPER] || down[GLFW_KEY_RIGHT_SUPER];
    return !events_.empty();
}

}  // namespace vel
