// The UI thread's side of the window: repaint deadlines asked by the frame,
// the repaint handle that jobs use from any thread, the files dropped this
// frame, a pending screenshot, and atlas work that must wait until the
// frame is over. Knows nothing of GLFW, so tests can drive frames without a
// window.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/repaint.h"
#include "util/rgba_image.h"

namespace vel {

// A repaint request from any thread. Holds its wake call behind a lock and
// an alive flag, cleared before the window goes away, because detached jobs
// can outlive it.
class RepaintHandle final : public RepaintSink {
public:
    explicit RepaintHandle(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
    void request_repaint() override;
    // Whether a repaint was asked since the last call.
    bool take_request() { return requested_.exchange(false); }
    // From now on requests only set the flag.
    void shut_down();

private:
    std::mutex mutex_;
    bool alive_ = true;
    std::function<void()> wake_;
    std::atomic<bool> requested_{false};
};

using ScreenshotHandler = std::function<void(const RgbaImage&)>;

class UiContext {
public:
    explicit UiContext(NowFn now = steady_now,
                       std::shared_ptr<RepaintHandle> handle = std::make_shared<RepaintHandle>())
        : now_(std::move(now)), handle_(std::move(handle)) {}

    Instant now() const { return now_(); }
    const NowFn& clock() const { return now_; }
    std::shared_ptr<RepaintHandle> repaint_handle() const { return handle_; }

    // Another frame as soon as possible / after the delay. The earliest
    // deadline asked in a frame wins.
    void request_repaint() { request_repaint_after(Duration::zero()); }
    void request_repaint_after(Duration delay);
    // The deadline asked during the last frame, if any.
    std::optional<Instant> repaint_deadline() const { return deadline_; }
    // Called by the loop at the start of a frame: the frame asks anew.
    void begin_frame() { deadline_.reset(); }

    // Files dropped on the window, in arrival order; taken once per frame.
    void add_dropped_path(std::filesystem::path p) { dropped_.push_back(std::move(p)); }
    std::vector<std::filesystem::path> take_dropped_paths() { return std::exchange(dropped_, {}); }
    // Files are being dragged over the window (GLFW 3.3 never reports it).
    bool files_hovered = false;

    // A capture of the window as drawn in this frame, handed to the handler.
    void request_screenshot(ScreenshotHandler handler) { screenshot_ = std::move(handler); }
    std::optional<ScreenshotHandler> take_screenshot_request() { return std::exchange(screenshot_, {}); }

    // Work on the font atlas, done by the loop between two frames.
    void set_atlas_work(std::function<void()> work) { atlas_work_ = std::move(work); }
    std::function<void()> take_atlas_work() { return std::exchange(atlas_work_, {}); }
    bool atlas_work_pending() const { return bool(atlas_work_); }

private:
    NowFn now_;
    std::shared_ptr<RepaintHandle> handle_;
    std::optional<Instant> deadline_;
    std::vector<std::filesystem::path> dropped_;
    std::optional<ScreenshotHandler> screenshot_;
    std::function<void()> atlas_work_;
};

}  // namespace vel
