// Starting helper programs: always an argument vector looked up in PATH,
// never a shell; pipes and descriptors close-on-exec so that a child never
// holds another child's pipe open.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vel {

struct ChildOutput {
    bool started = false;  // false: the program could not be started
    int exit_status = -1;  // -1 when it did not exit normally
    std::string out;       // what it wrote on standard output
};

// Runs the program to its end and gives what it wrote on standard output.
// Standard input and standard error go to /dev/null.
ChildOutput run_and_read(const std::vector<std::string>& args);

// Starts the program without waiting; its output goes to /dev/null. The
// child's process id, or nothing when it could not be started. The caller
// must reap it (wait_child or reap_in_background).
std::optional<pid_t> start_child(const std::vector<std::string>& args);

// Waits for the child; its exit status, -1 when it did not exit normally.
int wait_child(pid_t pid);

// Reaps the child on a small detached thread.
void reap_in_background(pid_t pid);

// ---- The window's dialogs ----------------------------------------------------
// A dialog program (a file dialog, a form) belongs to the window: one left
// on screen once the window has closed answers nobody. Each runs in a
// process group of its own, with whatever it starts (a wrapper script's
// real dialog, a helper it leaves behind), and signals go to that group. A
// process that leaves the group (setsid, or a group of its own) is out of
// reach. Other children (a file opened in its program) outlive the window.

// How long end_dialogs waits for a dialog to end after each signal.
inline constexpr std::chrono::milliseconds kDialogEndWait{1000};

// Runs the dialog program, as one of those that end_dialogs ends, and gives
// its exit status and what it wrote on standard output up to its end: the
// answer comes when the program ends, even while a process it left behind
// still holds its output open. What is left of its group then gets SIGTERM,
// and SIGKILL after kDialogEndWait, without holding up the answer. Once
// end_dialogs has begun, no dialog starts: started is false.
ChildOutput run_dialog(const std::vector<std::string>& args);

// Ends the dialogs under way, for the window's close, and lets no other one
// start. Each dialog's group gets SIGTERM, and SIGKILL when some of it still
// runs after `wait`; returns once all have ended, or after `wait` more. A
// group is signalled only while its first process, the dialog, has not been
// waited for: until then no other process can take its id. Without /proc
// the rest of a group cannot be seen and counts as running until SIGKILL.
void end_dialogs(std::chrono::milliseconds wait = kDialogEndWait);

// A process's state letter (R, S, Z...) and process group, as the kernel
// writes them in /proc/PID/stat; nothing when the text is not such a line.
struct ProcessStat {
    char state = 0;
    pid_t group = 0;
    friend bool operator==(const ProcessStat&, const ProcessStat&) = default;
};
std::optional<ProcessStat> parse_process_stat(std::string_view stat);

// Whether some process of the group `group` other than `leader` runs (a
// zombie does not), from /proc; nothing when /proc cannot be read.
std::optional<bool> group_runs_besides(pid_t group, pid_t leader);

}  // namespace vel
