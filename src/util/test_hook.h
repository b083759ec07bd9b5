// A seam where a test acts at one moment of the program's work (another
// program renaming a file, say). Unset, it does nothing. It may be set on
// one thread while it runs on another; the hook runs without the lock held.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace vel {

template <class... Args>
class TestHook {
public:
    // An empty function removes the hook.
    void set(std::function<void(Args...)> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }
    void run(Args... args) const {
        std::function<void(Args...)> hook;
        {
            std::lock_guard lock(mutex_);
            hook = hook_;
        }
        if (hook) hook(args...);
    }

private:
    mutable std::mutex mutex_;
    std::function<void(Args...)> hook_;
};

}  // namespace vel
