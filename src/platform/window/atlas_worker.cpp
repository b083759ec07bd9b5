/*
 * Runs one atlas build at a time on a thread and passes the result back through a shared outcome,
 * whose flag says when it may be read.
 */
#include "platform/window/atlas_worker.h"

#include <new>
#include <utility>

namespace vel {

AtlasWorker::~AtlasWorker() {
    if (thread_.joinable()) thread_.join();
}

void AtlasWorker::start(UiContext& ui, std::function<void()> done) {
    if (running()) return;
    std::shared_ptr<const AtlasRequest> request = ui.take_atlas_request();
    if (!request) return;
    // The thread holds only this reference, so the maker must outlive the build, even after
    // leave().
    const AtlasMaker& maker = *ui.atlas_maker();
    auto outcome = std::make_shared<Outcome>();
    outcome_ = outcome;
    thread_ = std::thread([&maker, request = std::move(request), outcome, done = std::move(done)] {
        try {
            outcome->built = maker.build(*request);
        } catch (const std::bad_alloc&) {
            outcome->built = {};  // no atlas: its maker asks for what it was to hold again
        }
        // Set last: take_finished moves `built` out once it sees this.
        outcome->done.store(true);
        if (done) done();
    });
}

std::optional<BuiltAtlas> AtlasWorker::take_finished() {
    if (!running() || !outcome_->done.load()) return std::nullopt;
    // Waits for a `done` call still running, and makes running() false so start() works again.
    thread_.join();
    return std::move(std::exchange(outcome_, nullptr)->built);
}

void AtlasWorker::leave() {
    if (thread_.joinable()) thread_.detach();
    outcome_.reset();
}

}  // namespace vel
