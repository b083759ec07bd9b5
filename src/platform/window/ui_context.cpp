/*
 * Wakes the loop for repaints and runs font atlas work through its maker: choose, build, install.
 * Only the repaint handle locks; the context's own state has no lock.
 */
#include "platform/window/ui_context.h"

#include <imgui.h>

namespace vel {

void AtlasDeleter::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

// The flag is set first, so a request after shut_down() still counts; wake_ runs under the lock
// and must not re-enter this handle.
void RepaintHandle::request_repaint() {
    requested_.store(true);
    std::lock_guard lock(mutex_);
    if (alive_ && wake_) wake_();
}

// Waits out a wake_ call in progress, so none runs once this returns.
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

// Pending is cleared before choose(), so work asked for during that call stays pending.
std::shared_ptr<const AtlasRequest> UiContext::take_atlas_request() {
    if (!atlas_pending_) return nullptr;
    atlas_pending_ = false;
    return atlas_maker_->choose(*this);
}

void UiContext::install_atlas(BuiltAtlas built) { atlas_maker_->install(*this, std::move(built)); }

bool UiContext::build_atlas_now() {
    std::shared_ptr<const AtlasRequest> request = take_atlas_request();
    if (!request) return false;
    install_atlas(atlas_maker_->build(*request));
    return true;
}

}  // namespace vel
