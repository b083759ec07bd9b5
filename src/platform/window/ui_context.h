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

class UiContext;
// The steps of atlas work (see UiContext::set_atlas_work). A finished build
// offers its texture, RGBA rows from the top (alive until it is installed),
// so that it can be uploaded before the atlas changes.
struct AtlasResult {
    int width = 0, height = 0;
    const unsigned char* rgba = nullptr;
    std::function<void()> install;
};
using AtlasBuild = std::function<AtlasResult()>;
using AtlasPrepare = std::function<AtlasBuild(const UiContext&)>;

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

    // Work on the font atlas, in three steps: prepared on the UI thread
    // between two frames, built on any thread (the loop uses a thread of its
    // own), installed on the UI thread between two later frames. The last
    // work asked is the one done.
    void set_atlas_work(AtlasPrepare prepare) {
        atlas_prepare_ = std::move(prepare);
        atlas_pending_ = true;
    }
    AtlasPrepare take_atlas_prepare() {
        if (!atlas_pending_) return {};
        atlas_pending_ = false;
        return atlas_prepare_;
    }
    // The pending work as one step done at once (start-up, tests).
    std::function<void()> take_atlas_work() {
        AtlasPrepare prepare = take_atlas_prepare();
        if (!prepare) return {};
        return [this, prepare = std::move(prepare)] {
            if (AtlasBuild build = prepare(*this))
                if (AtlasResult built = build(); built.install) built.install();
        };
    }
    bool atlas_work_pending() const { return atlas_pending_; }
    // Asks again for the last work given (the GL turned out smaller).
    void redo_atlas_work() { atlas_pending_ = bool(atlas_prepare_); }

    // The largest texture side the GL takes; the atlas stays within it.
    // Until the window asks the GL, a size every OpenGL 3 device takes in
    // practice.
    int max_texture_size() const { return max_texture_size_; }
    void set_max_texture_size(int px) { max_texture_size_ = px; }

private:
    NowFn now_;
    std::shared_ptr<RepaintHandle> handle_;
    std::optional<Instant> deadline_;
    std::vector<std::filesystem::path> dropped_;
    std::optional<ScreenshotHandler> screenshot_;
    AtlasPrepare atlas_prepare_;
    bool atlas_pending_ = false;
    int max_texture_size_ = 8192;
};

}  // namespace vel
