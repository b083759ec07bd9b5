#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/child.h"

namespace vel {
namespace {

// The signals 1 to 31 in a mask line of /proc/<pid>/status ("SigIgn:\t0000...",
// bit n - 1 for signal n); above them are the C library's own, which it
// sets up itself in every program. All bits set when the line is missing.
uint64_t standard_signals(const std::string& status, const std::string& name) {
    size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return ~uint64_t(0);
    return std::strtoull(status.c_str() + at + name.size() + 2, nullptr, 16) & 0x7FFFFFFFu;
}

// This process ignores SIGPIPE (as it does once libcups has run) and blocks
// SIGUSR1; a helper program still starts with every signal at its default
// and none blocked.
TEST(ChildProcess, AChildStartsWithDefaultSignalsAndNoneBlocked) {
    test::ChildEnd end = test::run_in_child(
        [] {
            ::signal(SIGPIPE, SIG_IGN);
            ::signal(SIGHUP, SIG_IGN);
            sigset_t block;
            sigemptyset(&block);
            sigaddset(&block, SIGUSR1);
            ::sigprocmask(SIG_BLOCK, &block, nullptr);
            ChildOutput child = run_and_read({"cat", "/proc/self/status"});
            if (!child.started || child.exit_status != 0) return 2;
            const uint64_t ignored = standard_signals(child.out, "SigIgn");
            const uint64_t blocked = standard_signals(child.out, "SigBlk");
            std::printf("ignored %llx, blocked %llx\n", (unsigned long long)ignored,
                        (unsigned long long)blocked);
            return ignored == 0 && blocked == 0 ? 0 : 1;
        },
        20);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.code, 0) << "the child inherited ignored or blocked signals (see its output)";
}

}  // namespace
}  // namespace vel
