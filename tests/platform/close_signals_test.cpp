// SIGTERM, SIGINT and SIGHUP taken on a thread: each one calls back there
// instead of ending the process, until one comes after the grace, which
// ends it as the signal does. Each case runs in a child process of its
// own, made by fork before any thread, as the program's window road is.
#include "platform/close_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <new>
#include <optional>

#include "support/child.h"

// This test program is linked with operator new wrapped (CMakeLists.txt),
// so that a test can make the allocations fail, the one a thread's start
// makes among them.
namespace {
std::atomic<bool> allocations_fail{false};
}  // namespace
extern "C" void* __real__Znwm(std::size_t size);
extern "C" void* __wrap__Znwm(std::size_t size) {
    if (allocations_fail.load(std::memory_order_relaxed)) throw std::bad_alloc();
    return __real__Znwm(size);
}

namespace vel {
namespace {

using namespace std::chrono_literals;

// A child that takes the signals with this grace and writes each number it
// is called back with into the pipe; the signals in `ignored` it was
// started with ignored, as `nohup` or a script's `&` starts a program.
struct SignalChild {
    pid_t pid = -1;
    int from = -1;
    explicit SignalChild(std::chrono::milliseconds grace, std::initializer_list<int> ignored = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            alarm(60);  // never outlives a test that went wrong
            for (int sig : ignored) signal(sig, SIG_IGN);
            const int to = fds[1];
            CloseSignals signals([to](int sig) { (void)!write(to, &sig, sizeof sig); }, grace);
            const int ready = 0;
            (void)!write(to, &ready, sizeof ready);
            for (;;) pause();
        }
        close(fds[1]);
        from = fds[0];
    }
    // The next number the child wrote; nothing once it is gone.
    std::optional<int> next() const {
        int sig = 0;
        if (read(from, &sig, sizeof sig) != ssize_t(sizeof sig)) return std::nullopt;
        return sig;
    }
    // The signal that ended the child, 0 when it exited.
    int end() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    ~SignalChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (from >= 0) close(from);
    }
};

TEST(CloseSignals, EachSignalCallsBackAndTheProcessGoesOn) {
    SignalChild child(60s);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.next(), 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGTERM}) {
        ASSERT_EQ(kill(child.pid, sig), 0);
        EXPECT_EQ(child.next(), sig);
    }
    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    EXPECT_EQ(child.end(), SIGKILL);
}

TEST(CloseSignals, ASignalAfterTheGraceEndsTheProcessAsByDefault) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SignalChild child(0ms);
        ASSERT_GT(child.pid, 0);
        ASSERT_EQ(child.next(), 0);
        ASSERT_EQ(kill(child.pid, SIGTERM), 0);
        EXPECT_EQ(child.next(), SIGTERM);
        ASSERT_EQ(kill(child.pid, sig), 0);
        EXPECT_EQ(child.next(), std::nullopt);
        EXPECT_EQ(child.end(), sig);
    }
}

TEST(CloseSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    // Under `nohup` the end of the session does not close the window, nor
    // does Ctrl+C in the terminal close one a script started with `&`.
    SignalChild child(0ms, {SIGHUP, SIGINT});
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(child.next(), 0);
    ASSERT_EQ(kill(child.pid, SIGHUP), 0);
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_EQ(child.next(), SIGTERM);
    // After the grace too.
    ASSERT_EQ(kill(child.pid, SIGHUP), 0);
    ASSERT_EQ(kill(child.pid, SIGINT), 0);
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_EQ(child.next(), std::nullopt);
    EXPECT_EQ(child.end(), SIGTERM);
}

// Once the object is gone the signals act again as they did before it, in
// this process and in the children it starts later (a print server a test
// starts, say): the three are unblocked, and one the caller had blocked
// itself stays blocked.
TEST(CloseSignals, OnceItEndsTheMaskIsAsBefore) {
    for (int own : {0, SIGTERM, SIGINT, SIGHUP}) {
        test::ChildEnd end = test::run_in_child(
            [own] {
                if (own) {
                    sigset_t one;
                    sigemptyset(&one);
                    sigaddset(&one, own);
                    pthread_sigmask(SIG_BLOCK, &one, nullptr);
                }
                sigset_t before, during, after;
                pthread_sigmask(SIG_BLOCK, nullptr, &before);
                {
                    CloseSignals signals([](int) {});
                    pthread_sigmask(SIG_BLOCK, nullptr, &during);
                }
                pthread_sigmask(SIG_BLOCK, nullptr, &after);
                for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
                    if (!sigismember(&during, sig)) return 2;
                    if (sigismember(&after, sig) != sigismember(&before, sig)) return 3;
                }
                raise(SIGTERM);
                return 4;
            },
            30);
        // 2: a signal was not blocked meanwhile; 3: the mask differs from
        // the one before; 4: SIGTERM, unblocked, did not end the child.
        if (own == SIGTERM) {
            EXPECT_EQ(end.code, 4) << "own block of " << own;
        } else {
            EXPECT_EQ(end.signal, SIGTERM) << "own block of " << own << ", step " << end.code;
        }
    }
}

// The lowest descriptor number free now.
int lowest_free_descriptor() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
}

// A thread that cannot start for want of memory, not only one the system
// refuses: the signals act as they did, and no descriptor stays open.
TEST(CloseSignals, WithoutMemoryForTheThreadTheSignalsActAsBefore) {
    test::ChildEnd end = test::run_in_child(
        [] {
            const int free_before = lowest_free_descriptor();
            std::function<void(int)> on_signal = [](int) {};
            allocations_fail = true;
            try {
                CloseSignals signals(on_signal);
                allocations_fail = false;
            } catch (...) {
                allocations_fail = false;
            }
            sigset_t now;
            pthread_sigmask(SIG_BLOCK, nullptr, &now);
            if (sigismember(&now, SIGTERM)) return 2;
            if (lowest_free_descriptor() != free_before) return 3;
            raise(SIGTERM);
            return 4;
        },
        30);
    // 2: SIGTERM stayed blocked; 3: a descriptor stayed open.
    EXPECT_EQ(end.code, -1);
    EXPECT_EQ(end.signal, SIGTERM);
}

}  // namespace
}  // namespace vel
