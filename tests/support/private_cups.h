// A print server of a test's own, for what the shared one of
// scripts/test-services.sh must not see: a server the test stops (SIGSTOP),
// one with a server-wide setting (MaxCopies), or one with no queue yet. It
// is laid out by the same script, with the same three queues (or none) and
// the tests' backend, listens only on a socket in its folder, and ends with
// the test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cups.h"
#include "support/files.h"
#include "support/widget_dump.h"

extern char** environ;

namespace vel::test {

class PrivateCups {
public:
    // The tests' three queues, or none (a print system just installed).
    enum class Queues { Three, None };

    // Lays out and starts the server with these further cupsd.conf lines;
    // started() tells whether it answered and took its queues within a minute.
    explicit PrivateCups(const std::vector<std::string>& conf_lines = {}, Queues queues = Queues::Three) {
        namespace fs = std::filesystem;
        if (dir_.path().empty()) return;
        const fs::path cups = dir_.path() / "cups";
        std::vector<std::string> layout{"bash", "-c",
                                        "cd \"$1\" && source scripts/test-services.sh && shift && "
                                        "write_private_cups_config \"$@\"",
                                        "bash", VEL_SOURCE_DIR, dir_.path().string(), ""};
        layout.insert(layout.end(), conf_lines.begin(), conf_lines.end());
        if (run(layout) != 0) return;
        socket_ = (cups / "cups.sock").string();
        pid_ = spawn({"/usr/sbin/cupsd", "-f", "-c", (cups / "cupsd.conf").string(), "-s",
                      (cups / "cups-files.conf").string()},
                     (cups / "log" / "cupsd_output").string());
        if (pid_ <= 0) return;
        const bool answers = wait_for(std::chrono::seconds(60), [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            // lpstat ends with status 0 also when it finds no scheduler:
            // its words tell.
            return run({"env", "CUPS_SERVER=" + socket_, "bash", "-c",
                        "cd \"$1\" && source scripts/test-services.sh && cups_is_running", "bash",
                        VEL_SOURCE_DIR}) == 0;
        });
        if (!answers || pid_ <= 0) return;
        started_ = queues == Queues::None ||
                   run({"env", "CUPS_SERVER=" + socket_, "bash", "-c",
                        "cd \"$1\" && source scripts/test-services.sh && add_private_cups_queues \"$2\"",
                        "bash", VEL_SOURCE_DIR, dir_.path().string()}) == 0;
    }
    // Ends the server; one that has not ended a while after SIGTERM is
    // killed.
    ~PrivateCups() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT);  // were it stopped
        const bool ended = wait_for(std::chrono::seconds(30), [&] {
            const pid_t r = waitpid(pid_, nullptr, WNOHANG);
            return r == pid_ || r < 0;
        });
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool started() const { return started_; }
    // The server for CUPS_SERVER: its socket.
    const std::string& server() const { return socket_; }
    // The folder where its backend keeps the jobs.
    std::filesystem::path jobs() const { return dir_.path() / "cups" / "jobs"; }
    // What it said about itself, for a failed expectation.
    // Its queues' setup (lpadmin) says why it failed in setup.log.
    std::string log() const {
        return read_file(dir_.path() / "cups" / "log" / "cupsd_output") +
               read_file(dir_.path() / "cups" / "log" / "error_log") + read_file(dir_.path() / "setup.log");
    }
    // Stops the server (as a server lost on the network): it then answers
    // nothing, although connections to it are still taken, until resume.
    // Once stop has returned true the server is stopped: a request sent
    // after it is not answered. False when it did not stop (it has ended).
    bool stop() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGSTOP);
        char state = 0;
        wait_for(std::chrono::seconds(30), [&] {
            state = process_state();
            return state == 'T' || state == 'Z' || state == 0;
        });
        return state == 'T';
    }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    // Ends the server at once (SIGKILL), as a server that crashes: its
    // connections close unanswered, whatever they were sent.
    void crash() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // How many requests of the IPP operation (as the access log names it,
    // such as "CUPS-Get-Printers") the server has answered so far. The
    // server must be laid out with the line "AccessLogLevel all".
    size_t requests(const std::string& operation) const {
        const std::string log = read_file(dir_.path() / "cups" / "log" / "access_log");
        const std::string needle = " " + operation + " ";
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    }

    // Adds a raw queue that keeps its jobs with the others, as the server's
    // administrator would; whether the server took it.
    bool add_raw_queue(const std::string& name) const {
        return run({"env", "CUPS_SERVER=" + socket_, "lpadmin", "-p", name, "-E", "-v",
                    "velsave:" + jobs().string(), "-m", "raw"}) == 0;
    }

private:
    // The server process's state as /proc gives it (T once stopped, Z once
    // ended); 0 when it is not there.
    char process_state() const {
        const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
        const size_t at = stat.rfind(") ");
        return at != std::string::npos && at + 2 < stat.size() ? stat[at + 2] : 0;
    }

    // Runs the program to its end, its output in the server's log folder.
    int run(const std::vector<std::string>& args) const {
        const pid_t pid = spawn(args, (dir_.path() / "setup.log").string());
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // No signal blocked, whatever this thread blocks: the server ends on
        // SIGTERM.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    TempDir dir_;
    std::string socket_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// The wait for the print service's answers shortened for as long as it
// lives: an exchange gives up once it has lasted `wait`.
class ShortAnswerWait {
public:
    explicit ShortAnswerWait(std::chrono::milliseconds wait) { cups::set_answer_wait(wait); }
    ~ShortAnswerWait() { cups::set_answer_wait(std::nullopt); }
    ShortAnswerWait(const ShortAnswerWait&) = delete;
    ShortAnswerWait& operator=(const ShortAnswerWait&) = delete;
};

// Runs `body` on a thread of its own (which the print system sets up afresh
// from the environment: CUPS_SERVER, HOME) and tells whether it ended within
// `limit`; when it did not, `release` (resuming a stopped server, say) lets
// it end before it is joined.
inline bool ends_within(std::chrono::seconds limit, const std::function<void()>& body,
                        const std::function<void()>& release) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        body();
        done = true;
    });
    const bool ended = wait_for(limit, [&] { return done.load(); });
    if (!ended) release();
    t.join();
    return ended;
}

}  // namespace vel::test
