// Running part of a test in a child process: for what must not touch the
// test program itself (a file size limit, a call that could hang, a second
// writer at the same time).
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vel::test {

// How a child ended.
struct ChildEnd {
    bool exited = false;  // by _exit, with `code`
    int code = -1;
    int signal = 0;       // else killed by this signal
};

// Forks, runs fn in the child and ends it with fn's result; a child that is
// still running after timeout_seconds is killed by SIGALRM.
inline pid_t start_child(const std::function<int()>& fn, unsigned timeout_seconds = 30) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(timeout_seconds);
        int rc = fn();
        std::fflush(nullptr);
        ::_exit(rc);
    }
    return pid;
}

inline ChildEnd wait_child(pid_t pid) {
    ChildEnd end;
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return end;
    end.exited = WIFEXITED(status);
    if (end.exited) end.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

inline ChildEnd run_in_child(const std::function<int()>& fn, unsigned timeout_seconds = 30) {
    return wait_child(start_child(fn, timeout_seconds));
}

// In a child: no file may grow beyond `bytes`. A write past it fails with
// EFBIG, as on a full disk, or, with kill_at_limit, kills the process in the
// middle of the write, as kill -9 would.
inline void limit_file_size(rlim_t bytes, bool kill_at_limit) {
    ::signal(SIGXFSZ, kill_at_limit ? SIG_DFL : SIG_IGN);
    struct rlimit no_core {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct rlimit lim {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

// An ordinary user for tests that need one besides root ("nobody" on
// Debian), and a group of its own that no user has as its first group.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;
inline constexpr gid_t kSpareGroup = 4242;

// Whether this process may give files to other users and become one.
inline bool running_as_root() { return ::geteuid() == 0; }

// In a child run as root: becomes `uid` with the first group `gid` and the
// further `groups`, for good. False when the system refuses.
inline bool become_user(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {}) {
    std::vector<gid_t> all{gid};
    all.insert(all.end(), groups.begin(), groups.end());
    return ::setgroups(all.size(), all.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
           ::geteuid() == uid;
}

// The cases of a table that could not run here, for one message at the end
// of the test: `if (skipped.unless_root(c.needs_root, c.what)) continue;`
// in the loop, then `if (skipped) GTEST_SKIP() << skipped.message(...)`.
class SkippedCases {
public:
    void add(const char* what) { names_ += std::string(" \u00AB") + what + "\u00BB"; }
    // Notes the case and gives true when it needs root and this is not root.
    bool unless_root(bool needs_root, const char* what) {
        if (!needs_root || running_as_root()) return false;
        add(what);
        return true;
    }
    explicit operator bool() const { return !names_.empty(); }
    std::string message(const char* why = "these cases need root") const {
        return std::string(why) + ":" + names_;
    }

private:
    std::string names_;
};

}  // namespace vel::test
