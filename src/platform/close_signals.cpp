#include "platform/close_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>

namespace vel {

namespace {

// The three signals, less those the process was started with ignored
// (`nohup` ignores SIGHUP, a script's `&` SIGINT): blocked, such a signal
// would be kept for the descriptor instead of being dropped.
sigset_t close_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

// Ends the process as the signal does by default, from the calling thread.
[[noreturn]] void end_as_by_default(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // a signal whose default does not end the process
}

}  // namespace

CloseSignals::CloseSignals(std::function<void(int)> on_signal, std::chrono::milliseconds grace)
    : on_signal_(std::move(on_signal)), grace_(grace) {
    const sigset_t set = close_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    // Those of the three the caller had not blocked already: the end gives
    // them back.
    sigemptyset(&blocked_);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (sigismember(&set, sig) && !sigismember(&before, sig)) sigaddset(&blocked_, sig);
    // Until the thread runs, any way out of here leaves the signals acting
    // as they did: the mask as it was, no descriptor left open.
    struct Undo {
        CloseSignals& self;
        const sigset_t& before;
        bool kept = false;
        ~Undo() {
            if (kept) return;
            if (self.signals_fd_ >= 0) ::close(self.signals_fd_);
            if (self.stop_fd_ >= 0) ::close(self.stop_fd_);
            self.signals_fd_ = self.stop_fd_ = -1;
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    } undo{*this, before};
    signals_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    if (signals_fd_ < 0 || stop_fd_ < 0) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        return;  // no thread, whatever the reason
    }
    undo.kept = true;
}

CloseSignals::~CloseSignals() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(signals_fd_);
    ::close(stop_fd_);
    // A signal that came once the thread had stopped is dropped, not left
    // to end the process as the mask opens: the close it asks for is done
    // or under way. Children started from now on, and the signals that
    // come, find the mask as it was.
    const timespec no_wait{};
    for (;;) {
        if (sigtimedwait(&blocked_, nullptr, &no_wait) < 0 && errno != EINTR) break;
    }
    pthread_sigmask(SIG_UNBLOCK, &blocked_, nullptr);
}

void CloseSignals::run() {
    std::optional<std::chrono::steady_clock::time_point> first;
    for (;;) {
        pollfd fds[2] = {{signals_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        signalfd_siginfo info{};
        const ssize_t n = ::read(signals_fd_, &info, sizeof info);
        if (n != ssize_t(sizeof info)) continue;
        const int sig = int(info.ssi_signo);
        const auto now = std::chrono::steady_clock::now();
        if (first && now - *first >= grace_) end_as_by_default(sig);
        if (!first) first = now;
        on_signal_(sig);
    }
}

}  // namespace vel
