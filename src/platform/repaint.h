// How work on other threads wakes the window: a background job, when it has
// sent its result, asks for a repaint through a RepaintSink. The window gives
// the real one; tests and windowless runs give one that does nothing.
#pragma once

namespace vel {

// What a job uses to wake the window: safe from any thread, and harmless
// once the window is gone.
class RepaintSink {
public:
    virtual ~RepaintSink() = default;
    virtual void request_repaint() = 0;
};

// A sink that does nothing (tests, and jobs run without a window).
class NoRepaint final : public RepaintSink {
public:
    void request_repaint() override {}
};

}  // namespace vel
