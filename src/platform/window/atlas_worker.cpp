#include "platform/window/atlas_worker.h"

#include <utility>

namespace vel {

AtlasWorker::~AtlasWorker() {
    if (thread_.joinable()) thread_.join();
}

void AtlasWorker::start(UiContext& ui, std::function<void(const AtlasResult&)> after,
                        std::function<void()> done) {
    if (running()) return;
    AtlasPrepare prepare = ui.take_atlas_prepare();
    if (!prepare) return;
    AtlasBuild build = prepare(ui);
    if (!build) return;
    done_.store(false);
    thread_ = std::thread([this, build = std::move(build), after = std::move(after), done = std::move(done)] {
        try {
            built_ = build();
            if (built_.install && after) after(built_);
        } catch (...) {
            built_ = {};  // out of memory: the atlas stays as it is
        }
        done_.store(true);
        if (done) done();
    });
}

std::optional<AtlasResult> AtlasWorker::take_finished() {
    if (!running() || !done_.load()) return std::nullopt;
    thread_.join();
    return std::exchange(built_, {});
}

}  // namespace vel
