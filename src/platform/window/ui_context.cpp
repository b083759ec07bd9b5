#include "platform/window/ui_context.h"

namespace vel {

void RepaintHandle::request_repaint() {
    requested_.store(true);
    std::lock_guard lock(mutex_);
    if (alive_ && wake_) wake_();
}

void RepaintHandle::shut_down() {
    std::lock_guard lock(mutex_);
    alive_ = false;
    wake_ = {};
}

void UiContext::request_repaint_after(Duration delay) {
    if (delay < Duration::zero()) delay = Duration::zero();
    Instant at = now() + delay;
    if (!deadline_ || at < *deadline_) deadline_ = at;
}

}  // namespace vel
