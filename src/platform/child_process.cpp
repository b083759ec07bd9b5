#include "platform/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <system_error>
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
// signals and the mask on. With own_group, the child starts a process group
// of its own before it runs the program.
class CleanSignals {
public:
    explicit CleanSignals(bool own_group = false) {
        posix_spawnattr_init(&attr_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr_, &all);
        posix_spawnattr_setsigmask(&attr_, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (own_group) {
            posix_spawnattr_setpgroup(&attr_, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr_, flags);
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
// child and `out` the pipe's reading end; with own_group the child leads a
// process group of its own, whose id is its process id, from the return on.
bool spawn_with_output(const std::vector<std::string>& args, pid_t& pid, int& out, bool own_group = false) {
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
    CleanSignals signals(own_group);
    int rc = posix_spawnp(&pid, argv[0], &actions, signals.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    // The C library's spawn returns once the child has run the program, its
    // group made; one that returned sooner leaves the child's own call
    // racing a signal to the group. Made here too, it exists on return
    // either way (once the child runs the program the call fails, harmlessly).
    if (own_group) ::setpgid(pid, pid);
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

// The dialogs started and not yet waited for, each by its process id, which
// is also its group's id. A dialog's process id is taken out of the list
// under the lock, in the same step that reaps the child: while it is in the
// list the id is that dialog's (running, or ended and not yet reaped), no
// other process can take it as its own or as a new group's, and a signal
// sent to the group under the lock reaches nobody else.
struct Dialogs {
    std::mutex mutex;
    std::condition_variable reaped;
    std::vector<pid_t> running;
    bool ended = false;  // end_dialogs has begun: no dialog starts
};

// Never destroyed: a thread that ends what a dialog left behind may still
// run while the process ends.
Dialogs& dialogs() {
    static Dialogs* d = new Dialogs;
    return *d;
}

// Where a child stands, looked at without reaping it. Gone: it was reaped
// elsewhere (by the system when SIGCHLD is ignored), and its id may be
// another process's by now.
enum class ChildState { Running, Ended, Gone };

ChildState child_state(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        return info.si_pid == pid ? ChildState::Ended : ChildState::Running;
    return errno == ECHILD ? ChildState::Gone : ChildState::Running;
}

// Whether the child has ended (or is gone); it is left unreaped.
bool has_ended(pid_t pid) { return child_state(pid) != ChildState::Running; }

// Waits for the child to end, leaving it unreaped: its exit status, -1 when
// it did not exit normally; nothing when it is gone.
std::optional<int> wait_end_unreaped(pid_t pid) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0)
            return info.si_code == CLD_EXITED ? info.si_status : -1;
        if (errno != EINTR) return std::nullopt;
    }
}

// Whether the dialog's group has ended: the dialog itself, and the rest of
// the group as far as /proc tells; `unknown` is the answer without /proc.
// A dialog that is gone counts as ended: its group can no longer be told
// from another's.
bool group_ended(pid_t pid, bool unknown) {
    switch (child_state(pid)) {
        case ChildState::Running:
            return false;
        case ChildState::Gone:
            return true;
        case ChildState::Ended:
            break;
    }
    return !group_runs_besides(pid, pid).value_or(!unknown);
}

// What the dialog writes on `fd`, its standard output, until it ends, and
// what lies in the pipe at that moment; closes fd. A process the dialog
// left behind may hold the pipe open long after: its end of file is not
// waited for, and what it writes later is not the answer. The dialog is
// left unreaped.
std::string read_until_end(pid_t pid, int fd) {
    std::string text;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Readable once the dialog has ended. Without it (a kernel before 5.3,
    // a sandbox that refuses the call) the end is looked for every 100 ms.
    const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
    // Reads what the pipe holds now, `limit` bytes at most; false at its end.
    auto drain = [&](size_t limit) {
        char buf[4096];
        for (size_t got = 0; got < limit;) {
            const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - got));
            if (n > 0) {
                text.append(buf, size_t(n));
                got += size_t(n);
            } else if (n == 0) {
                return false;
            } else if (errno != EINTR) {
                return errno == EAGAIN;
            }
        }
        return true;
    };
    bool open = true;
    while (open && !has_ended(pid)) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
        ::poll(fds, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 100);
        open = drain(SIZE_MAX);
    }
    int waiting = 0;
    // Everything the dialog wrote is in the pipe once it has ended.
    if (open && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) drain(size_t(waiting));
    if (ended >= 0) ::close(ended);
    ::close(fd);
    return text;
}

// Reaps the ended dialog (unless it is gone) and takes it out of the list.
void reap_dialog(pid_t pid, bool gone = false) {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    if (!gone) wait_child(pid);
    d.running.erase(std::find(d.running.begin(), d.running.end(), pid));
    d.reaped.notify_all();
}

// Ends what is left of the ended dialog's group as the close would (SIGTERM,
// SIGKILL after kDialogEndWait), then reaps the dialog: until then its
// group's id is no other's.
void end_rest_and_reap(pid_t pid) {
    ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kDialogEndWait;
    while (!group_ended(pid, false) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!group_ended(pid, false)) ::kill(-pid, SIGKILL);
    reap_dialog(pid);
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
        // Started under the lock: end_dialogs either finds it in the list,
        // its group made, or has kept it from starting.
        std::lock_guard lock(d.mutex);
        if (d.ended || !spawn_with_output(args, pid, out, true)) return result;
        d.running.push_back(pid);
    }
    result.started = true;
    result.out = read_until_end(pid, out);
    const std::optional<int> status = wait_end_unreaped(pid);
    if (!status) {
        reap_dialog(pid, true);  // its group is no longer ours to signal
        return result;
    }
    result.exit_status = *status;
    // The answer does not wait for what the dialog left running in its
    // group (a helper holding its output, a child that ignores SIGTERM):
    // that is ended on a thread of its own. Ended with the dialog, it holds
    // no pipe and no window of ours, and the group's id stays safe to
    // signal only as long as the dialog is not reaped.
    if (!group_runs_besides(pid, pid).value_or(true)) {
        reap_dialog(pid);
        return result;
    }
    try {
        std::thread([pid] { end_rest_and_reap(pid); }).detach();
    } catch (const std::system_error&) {
        end_rest_and_reap(pid);
    }
    return result;
}

void end_dialogs(std::chrono::milliseconds wait) {
    Dialogs& d = dialogs();
    std::unique_lock lock(d.mutex);
    d.ended = true;
    // A dialog's reader may be held by a process of its group that keeps its
    // output open: an ended dialog counts as ended before it is reaped, and
    // its group once nothing else of it runs. Without /proc the rest of a
    // group cannot be seen: it gets SIGKILL after the wait, and after
    // SIGKILL, which nothing refuses, only the dialogs are waited for.
    for (int sig : {SIGTERM, SIGKILL}) {
        const bool unknown = sig == SIGKILL;
        auto all_ended = [&] {
            return std::all_of(d.running.begin(), d.running.end(), [&](pid_t pid) { return group_ended(pid, unknown); });
        };
        for (pid_t pid : d.running)
            if (!group_ended(pid, false)) ::kill(-pid, sig);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Looked at again every few milliseconds: an ended dialog that is not
        // reaped yet sends no notice, nor does the rest of its group.
        while (!all_ended() && std::chrono::steady_clock::now() < deadline)
            d.reaped.wait_for(lock, std::chrono::milliseconds(10));
        if (all_ended()) return;
    }
}

std::optional<ProcessStat> parse_process_stat(std::string_view stat) {
    // "PID (NAME) S PPID PGRP ...": the name may hold spaces and brackets of
    // its own, so it ends at the last ") ".
    const size_t name_end = stat.rfind(") ");
    if (name_end == std::string_view::npos || stat.find(" (") == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(name_end + 2);
    if (rest.size() < 2 || rest[1] != ' ') return std::nullopt;
    ProcessStat out;
    out.state = rest[0];
    rest.remove_prefix(2);
    const size_t space = rest.find(' ');  // after the parent's id
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out.group);
    if (ec != std::errc() || (end != rest.data() + rest.size() && *end != ' ' && *end != '\n'))
        return std::nullopt;
    return out;
}

namespace {

// The start of /proc/PID/stat, enough for the fields up to the group;
// empty when it cannot be read.
std::string read_stat(const std::string& pid) {
    std::string text;
    const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[512];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n > 0) text.assign(buf, size_t(n));
    ::close(fd);
    return text;
}

}  // namespace

std::optional<bool> group_runs_besides(pid_t group, pid_t leader) {
    // The leader, not yet reaped, is listed in a /proc of this system; an
    // empty folder where /proc is not mounted lists nobody.
    if (!parse_process_stat(read_stat(std::to_string(leader)))) return std::nullopt;
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    bool runs = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid == leader) continue;
        const std::optional<ProcessStat> stat = parse_process_stat(read_stat(std::string(name)));
        if (stat && stat->group == group && stat->state != 'Z' && stat->state != 'X') {
            runs = true;
            break;
        }
    }
    ::closedir(proc);
    return runs;
}

}  // namespace vel
