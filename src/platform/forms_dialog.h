// A small form of choice lists shown by the desktop's dialog program
// (zenity), for settings that have no dialog of their own on this system.
// It runs as a child process and blocks its caller: call it from a job
// thread. One still open when the window closes is ended with it
// (end_dialogs).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vel {

struct FormsField {
    std::string label;
    std::vector<std::string> choices;  // as shown; made unique by the caller
};

// Per field the index of the chosen entry, absent when none was picked.
struct FormsChosen {
    std::vector<std::optional<size_t>> chosen;
    friend bool operator==(const FormsChosen&, const FormsChosen&) = default;
};
struct FormsCancelled {
    friend bool operator==(const FormsCancelled&, const FormsCancelled&) = default;
};
// The dialog program is missing or failed.
struct FormsUnavailable {
    friend bool operator==(const FormsUnavailable&, const FormsUnavailable&) = default;
};
using FormsAnswer = std::variant<FormsChosen, FormsCancelled, FormsUnavailable>;

// The dialog program's argument vector. Characters the program would take
// for separators ("|", line breaks) are replaced in labels and choices.
std::vector<std::string> forms_dialog_arguments(const std::string& title, const std::string& text,
                                                const std::vector<FormsField>& fields);

// Reads the program's answer: its exit code and what it printed.
FormsAnswer forms_answer(const std::vector<FormsField>& fields, int exit_code, const std::string& output);

// Shows the form and waits for the user.
FormsAnswer ask_forms(const std::string& title, const std::string& text, const std::vector<FormsField>& fields);

// A shown text as the program gets it.
std::string forms_safe_text(const std::string& text);

}  // namespace vel
