// Running a helper program (a dialog of the desktop) as a child process with
// an argument vector, never through a shell, and reading what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vel {

struct ChildResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string output;  // everything it wrote on its standard output
};

// Runs argv[0] (looked up in PATH) with the arguments and waits for it.
// Absent when the program cannot be started (not installed). The pipe is
// made close-on-exec, so children started at the same time by other threads
// never hold it open.
std::optional<ChildResult> run_child(const std::vector<std::string>& argv);

}  // namespace vel
