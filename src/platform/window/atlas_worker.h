// Font atlas builds off the UI thread: one at a time, on a thread of its
// own, so that no frame waits for one. The UI thread starts the work the
// frames asked for and, between two later frames, takes the finished build
// to install it. Knows no window: the loop adds its texture upload, and the
// benchmarks use it as it is.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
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

    // A build was started and its result not taken.
    bool running() const { return thread_.joinable(); }

    // Starts building the work asked of `ui`, unless a build runs or none
    // was asked; `done` is called on the worker's thread once it ends.
    void start(UiContext& ui, std::function<void()> done = {});

    // The finished build, once; nothing while it runs or when none was
    // started. A build that ran out of memory gives no atlas.
    std::optional<BuiltAtlas> take_finished();

    // Lets a build under way end on its own, unwaited, its result dropped:
    // for a process about to end.
    void leave();

private:
    struct Outcome {
        std::atomic<bool> done{false};
        BuiltAtlas built;
    };
    std::shared_ptr<Outcome> outcome_;  // shared with the thread, which may outlive the worker
    std::thread thread_;
};

}  // namespace vel
