// The program's monotonic clock. Everything that waits or expires (toasts,
// autosave, repaint deadlines) reads time through a NowFn so that tests can
// hand in their own clock.
#pragma once

#include <chrono>
#include <functional>

namespace vel {

using SteadyClock = std::chrono::steady_clock;
using Instant = SteadyClock::time_point;
using Duration = SteadyClock::duration;

using NowFn = std::function<Instant()>;

// The real monotonic clock.
inline Instant steady_now() { return SteadyClock::now(); }

// A clock for tests: starts at an arbitrary instant and moves only when told.
class ManualClock {
public:
    Instant now() const { return now_; }
    void advance(Duration d) { now_ += d; }
    NowFn fn() {
        return [this] { return now_; };
    }

private:
    Instant now_ = Instant{} + std::chrono::hours(1);
};

}  // namespace vel
