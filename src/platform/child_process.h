// Starting helper programs: always an argument vector looked up in PATH,
// never a shell; pipes and descriptors close-on-exec so that a child never
// holds another child's pipe open.
#pragma once

#include <chrono>
#include <optional>
#include <string>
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
// on screen once the window has closed answers nobody. Other children (a
// file opened in its program) outlive the window.

// How long end_dialogs waits for a dialog to end after each signal.
inline constexpr std::chrono::milliseconds kDialogEndWait{1000};

// Runs the dialog program as run_and_read does, as one of those that
// end_dialogs ends. Once end_dialogs has begun, no dialog starts: started is
// false.
ChildOutput run_dialog(const std::vector<std::string>& args);

// Ends the dialogs under way, for the window's close, and lets no other one
// start. Each gets SIGTERM, and SIGKILL when it is still running after
// `wait`; returns once all have ended, or after `wait` more. A dialog that
// has ended and been waited for is never signalled: its process id may be
// another process's by then.
void end_dialogs(std::chrono::milliseconds wait = kDialogEndWait);

}  // namespace vel
