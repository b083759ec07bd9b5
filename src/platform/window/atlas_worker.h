// Atlas builds off the UI thread: one at a time, on a thread of its own, so
// that no frame waits for one. The UI thread starts the work the frames
// asked for and, between two later frames, takes the finished build to
// install it. Knows no window: the loop adds its texture upload, and the
// benchmarks use it as it is.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "platform/window/ui_context.h"

namespace vel {

class AtlasWorker {
public:
    AtlasWorker() = default;
    ~AtlasWorker();  // waits for a build under way; its result is dropped
    AtlasWorker(const AtlasWorker&) = delete;
    AtlasWorker& operator=(const AtlasWorker&) = delete;

    bool running() const { return thread_.joinable(); }

    // Starts the work pending in `ui`, unless a build runs or none is
    // pending. On the worker, `after` gets the finished build (not when it
    // failed), then `done` is called.
    void start(UiContext& ui, std::function<void(const AtlasResult&)> after = {},
               std::function<void()> done = {});

    // The finished build, once; nothing while it runs or when none was
    // started. A build that ran out of memory gives an empty result: the
    // atlas stays as it is.
    std::optional<AtlasResult> take_finished();

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    AtlasResult built_;
};

}  // namespace vel
