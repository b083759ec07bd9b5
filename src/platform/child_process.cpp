#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace vel {

namespace {

std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Every child starts with every signal at its default action and none
// blocked, whatever this process ignores or blocks (libcups, for one,
// ignores SIGPIPE in the whole process): posix_spawn would pass ignored
// signals and the mask on.
class CleanSignals {
public:
    CleanSignals() {
        posix_spawnattr_init(&attr_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~CleanSignals() { posix_spawnattr_destroy(&attr_); }
    CleanSignals(const CleanSignals&) = delete;
    CleanSignals& operator=(const CleanSignals&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace

int wait_child(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void reap_in_background(pid_t pid) {
    std::thread([pid] { wait_child(pid); }).detach();
}

std::optional<pid_t> start_child(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    std::vector<char*> argv = argv_of(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    CleanSignals signals;
    int rc = posix_spawnp(&pid, argv[0], &actions, signals.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return pid;
}

namespace {

// Starts the program with its standard output on a close-on-exec pipe;
// false when the pipe or the program cannot be had. On success `pid` is the
// child and `out` the pipe's reading end.
bool spawn_with_output(const std::vector<std::string>& args, pid_t& pid, int& out) {
    if (args.empty()) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv = argv_of(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the child's copy only.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    CleanSignals signals;
    int rc = posix_spawnp(&pid, argv[0], &actions, signals.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    out = fds[0];
    return true;
}

// Everything written on the descriptor until its end; closes it.
std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    ::close(fd);
    return text;
}

// The dialogs started and not yet waited for. A dialog's process id is
// taken out of the list under the lock, in the same step that reaps the
// child: while it is in the list, the id is that dialog's (running, or ended
// and not yet reaped), and a signal sent under the lock reaches nobody else.
struct Dialogs {
    std::mutex mutex;
    std::condition_variable reaped;
    std::vector<pid_t> running;
    bool ended = false;  // end_dialogs has begun: no dialog starts
};

Dialogs& dialogs() {
    static Dialogs d;
    return d;
}

// Whether the child has ended; it is left unreaped.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

ChildOutput run_and_read(const std::vector<std::string>& args) {
    ChildOutput result;
    pid_t pid = 0;
    int out = -1;
    if (!spawn_with_output(args, pid, out)) return result;
    result.started = true;
    result.out = read_to_end(out);
    result.exit_status = wait_child(pid);
    return result;
}

ChildOutput run_dialog(const std::vector<std::string>& args) {
    ChildOutput result;
    Dialogs& d = dialogs();
    pid_t pid = 0;
    int out = -1;
    {
        // Started under the lock: end_dialogs either finds it in the list or
        // has kept it from starting.
        std::lock_guard lock(d.mutex);
        if (d.ended || !spawn_with_output(args, pid, out)) return result;
        d.running.push_back(pid);
    }
    result.started = true;
    result.out = read_to_end(out);
    // Waited for without reaping; then reaped and taken out of the list in
    // one step.
    int status = 0;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) continue;
        std::lock_guard lock(d.mutex);
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) continue;  // not ended after all
        d.running.erase(std::find(d.running.begin(), d.running.end(), pid));
        d.reaped.notify_all();
        result.exit_status = r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
    }
    return result;
}

void end_dialogs(std::chrono::milliseconds wait) {
    Dialogs& d = dialogs();
    std::unique_lock lock(d.mutex);
    d.ended = true;
    // A dialog's reader may be held by a child of the dialog that keeps its
    // output open: an ended dialog counts as ended before it is reaped.
    auto all_ended = [&] { return std::all_of(d.running.begin(), d.running.end(), has_ended); };
    for (int sig : {SIGTERM, SIGKILL}) {
        for (pid_t pid : d.running)
            if (!has_ended(pid)) ::kill(pid, sig);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Looked at again every few milliseconds: an ended dialog that is not
        // reaped yet sends no notice.
        while (!all_ended() && std::chrono::steady_clock::now() < deadline)
            d.reaped.wait_for(lock, std::chrono::milliseconds(10));
        if (all_ended()) return;
    }
}

}  // namespace vel
