// The UI thread's side of the window: repaint deadlines asked by the frame,
// the repaint handle that jobs use from any thread, the files dropped this
// frame, a pending screenshot, and font atlas work, which waits until the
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

struct ImFontAtlas;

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

// Frees an atlas the toolkit's way (atlases are made with IM_NEW).
struct AtlasDeleter {
    void operator()(ImFontAtlas* atlas) const;
};
using AtlasPtr = std::unique_ptr<ImFontAtlas, AtlasDeleter>;

// What a font atlas is built from, and what it holds: the atlas maker's own
// records, which nothing else reads.
struct AtlasRequest;
struct AtlasRecords;

// A font atlas built off the UI thread, to take the place of the context's
// between two frames: its maker's records of what it holds (among them the
// font bytes it was built from), and the toolkit's atlas with its pixels, one
// alpha byte each (rows from the top). Without an atlas when the build ran
// out of memory.
struct BuiltAtlas {
    std::shared_ptr<AtlasRecords> records;
    AtlasPtr atlas;
};

// The maker of the font atlas (the theme), in the three steps the loop runs.
class AtlasMaker {
public:
    // On the UI thread between two frames: what the next atlas is to hold,
    // chosen now.
    virtual std::shared_ptr<const AtlasRequest> choose(const UiContext& ui) const = 0;
    // On any thread.
    virtual BuiltAtlas build(const AtlasRequest& request) const = 0;
    // On the UI thread between two frames: the built atlas takes the place of
    // the context's, which is freed (its texture is the caller's to free);
    // what a failed build was to hold is asked for again.
    virtual void install(UiContext& ui, BuiltAtlas built) const = 0;

protected:
    ~AtlasMaker() = default;
};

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

    // Work on the font atlas: asked during the frames, done between them,
    // by the last maker that asked (the loop builds on a thread of its own).
    void ask_atlas_work(const AtlasMaker& maker) {
        atlas_maker_ = &maker;
        atlas_pending_ = true;
    }
    bool atlas_work_pending() const { return atlas_pending_; }
    // Asks again for the last work asked (the GL turned out smaller).
    void redo_atlas_work() { atlas_pending_ = atlas_maker_ != nullptr; }
    // The maker of the work asked; null before any was asked.
    const AtlasMaker* atlas_maker() const { return atlas_maker_; }
    // What the asked work is to build, chosen now; null when none was asked.
    std::shared_ptr<const AtlasRequest> take_atlas_request();
    // Hands a finished build to its maker (between two frames).
    void install_atlas(BuiltAtlas built);
    // Builds and installs the asked work at once, on this thread (start-up,
    // tests); false when none was asked.
    bool build_atlas_now();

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
    const AtlasMaker* atlas_maker_ = nullptr;
    bool atlas_pending_ = false;
    int max_texture_size_ = 8192;
};

}  // namespace vel
