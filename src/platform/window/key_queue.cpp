#include "platform/window/key_queue.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <bitset>

namespace vel {

namespace {

constexpr int kKeyCount = int(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]));

}  // namespace

void KeyQueue::push(int key, bool down) {
    if (key < 0 || key >= kKeyCount) return;
    events_.push_back({key, down});
}

bool KeyQueue::hand_to(ImGuiIO& io) {
    std::bitset<kKeyCount> changed;
    while (!events_.empty()) {
        const Event e = events_.front();
        if (io.KeysDown[e.key] != e.down) {
            if (changed[size_t(e.key)]) break;  // seen in this state for one frame first
            io.KeysDown[e.key] = e.down;
            changed[size_t(e.key)] = true;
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
