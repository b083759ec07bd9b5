// The signals that ask a program to end (SIGTERM from `kill` or a shutdown,
// SIGINT from the terminal, SIGHUP when the session goes), taken on a thread
// of their own instead of ending the process where it stands, so that the
// window can close as its close button closes it, with its save. Nothing
// runs inside a signal handler: the signals are blocked and read from a
// descriptor.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vel {

class CloseSignals {
public:
    // How long a close asked by a signal may take before a later signal
    // ends the process as it would by default.
    static constexpr std::chrono::milliseconds kGrace{3000};

    // Blocks the three signals in the calling thread, which must be the
    // only one: threads started later inherit the block, an earlier one
    // would take the signal and end the process. Each signal that comes
    // calls on_signal with its number on this object's thread; one that
    // comes once `grace` has passed since the first ends the process as
    // that signal does by default. Children started through child_process
    // get no signal blocked. When the descriptors or the thread cannot be
    // had, the signals keep their default action. A signal ignored when
    // this is made (under `nohup`, say) is left ignored.
    explicit CloseSignals(std::function<void(int)> on_signal, std::chrono::milliseconds grace = kGrace);
    // Stops the thread and unblocks, in the calling thread (the one that
    // made this), the signals that this blocked; one that came after the
    // thread stopped is dropped. Threads started meanwhile keep the block.
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

private:
    void run();

    std::function<void(int)> on_signal_;
    std::chrono::milliseconds grace_;
    int signals_fd_ = -1;
    int stop_fd_ = -1;
    sigset_t blocked_{};  // the signals this blocked that were not blocked before
    std::thread thread_;
};

}  // namespace vel
