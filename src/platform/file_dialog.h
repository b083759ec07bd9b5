// Native file dialogs on Linux: zenity (or kdialog when zenity is missing)
// run as a child process with an argument vector, its answer read from a
// close-on-exec pipe. Blocks until the user answers: call from a job thread.
// Exit status 0 is a choice; 126 and 127, a shell's report of a program it
// could not run (a wrapper whose real dialog is missing), mean no such
// program; anything else is a cancel. No dialog program at all is said
// apart, so that the user learns what is missing. A dialog
// still open when the window closes is ended with it (end_dialogs), a
// cancel.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vel {

struct FileFilter {
    std::string name;                     // "Log ADIF"
    std::vector<std::string> extensions;  // "adi", "ADI"; "*" for every file
};

// A file dialog's answer.
struct ChosenFiles {
    std::vector<std::filesystem::path> paths;  // in the dialog's order; none on cancel
    bool no_dialog = false;                    // neither zenity nor kdialog could be run
    friend bool operator==(const ChosenFiles&, const ChosenFiles&) = default;
};

// The files chosen in an open dialog (one at most unless `multiple`).
ChosenFiles choose_open_files(const std::string& title, const std::vector<FileFilter>& filters,
                              bool multiple);

// The file chosen in a save dialog that proposes `proposed_name`: one path
// at most.
ChosenFiles choose_save_file(const std::string& title, const std::string& proposed_name,
                             const FileFilter& filter);

// The argument vectors (program name first) of the two programs.
std::vector<std::string> zenity_open_arguments(const std::string& title,
                                               const std::vector<FileFilter>& filters,
                                               bool multiple);
std::vector<std::string> zenity_save_arguments(const std::string& title,
                                               const std::string& proposed_name,
                                               const FileFilter& filter);
std::vector<std::string> kdialog_open_arguments(const std::string& title,
                                                const std::vector<FileFilter>& filters,
                                                bool multiple);
std::vector<std::string> kdialog_save_arguments(const std::string& title,
                                                const std::string& proposed_name,
                                                const FileFilter& filter);

// The paths of a dialog's answer: one per line, exactly one trailing line
// break removed, empty lines skipped.
std::vector<std::filesystem::path> split_dialog_answer(const std::string& out);

}  // namespace vel
