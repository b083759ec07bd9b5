#include "platform/file_dialog.h"

#include <unistd.h>

#include "platform/child_process.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

std::string patterns_of(const FileFilter& f) {
    std::string out;
    for (const std::string& e : f.extensions) {
        if (!out.empty()) out += ' ';
        out += e == "*" ? std::string("*") : "*." + e;
    }
    return out;
}

std::string current_folder() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec || cwd.empty()) return "/";
    return cwd.string();
}

std::string kdialog_filters(const std::vector<FileFilter>& filters) {
    std::string out;
    for (const FileFilter& f : filters) {
        if (!out.empty()) out += '\n';
        out += f.name + " (" + patterns_of(f) + ")";
    }
    return out;
}

// Whether the dialog program ran. A wrapper script whose real program is
// missing or cannot be executed ends as its shell reports that, with 127
// or 126, which neither dialog program uses for an answer of its own.
bool dialog_ran(const ChildOutput& r) { return r.started && r.exit_status != 126 && r.exit_status != 127; }

// zenity first, kdialog when zenity cannot be run: the paths of the
// answer, none on cancel. (A dialog that the window's close keeps from
// starting comes back as no dialog too; nobody reads that answer.)
ChosenFiles ask(const std::vector<std::string>& zenity, const std::vector<std::string>& kdialog) {
    ChildOutput r = run_dialog(zenity);
    if (!dialog_ran(r)) r = run_dialog(kdialog);
    ChosenFiles chosen;
    chosen.no_dialog = !dialog_ran(r);
    if (!chosen.no_dialog && r.exit_status == 0) chosen.paths = split_dialog_answer(r.out);
    return chosen;
}

}  // namespace

std::vector<std::string> zenity_open_arguments(const std::string& title,
                                               const std::vector<FileFilter>& filters,
                                               bool multiple) {
    std::vector<std::string> a{"zenity", "--file-selection"};
    if (multiple) {
        a.push_back("--multiple");
        a.push_back("--separator=\n");
    }
    a.push_back("--title=" + title);
    for (const FileFilter& f : filters) a.push_back("--file-filter=" + f.name + " | " + patterns_of(f));
    return a;
}

std::vector<std::string> zenity_save_arguments(const std::string& title,
                                               const std::string& proposed_name,
                                               const FileFilter& filter) {
    return {"zenity",
            "--file-selection",
            "--save",
            "--confirm-overwrite",
            "--title=" + title,
            "--filename=" + proposed_name,
            "--file-filter=" + filter.name + " | " + patterns_of(filter)};
}

std::vector<std::string> kdialog_open_arguments(const std::string& title,
                                                const std::vector<FileFilter>& filters,
                                                bool multiple) {
    std::vector<std::string> a{"kdialog", "--title", title, "--getopenfilename"};
    if (multiple) {
        a.push_back("--multiple");
        a.push_back("--separate-output");
    }
    a.push_back(current_folder());
    a.push_back(kdialog_filters(filters));
    return a;
}

std::vector<std::string> kdialog_save_arguments(const std::string& title,
                                                const std::string& proposed_name,
                                                const FileFilter& filter) {
    // The start path always begins with the folder, so a proposed name that
    // starts with "-" can never be read as an option.
    return {"kdialog", "--title", title, "--getsavefilename",
            (fs::path(current_folder()) / proposed_name).string(), kdialog_filters({filter})};
}

std::vector<fs::path> split_dialog_answer(const std::string& out) {
    std::string text = out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<fs::path> paths;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

ChosenFiles choose_open_files(const std::string& title, const std::vector<FileFilter>& filters,
                              bool multiple) {
    ChosenFiles chosen = ask(zenity_open_arguments(title, filters, multiple),
                             kdialog_open_arguments(title, filters, multiple));
    if (!multiple && chosen.paths.size() > 1) chosen.paths.resize(1);
    return chosen;
}

ChosenFiles choose_save_file(const std::string& title, const std::string& proposed_name,
                             const FileFilter& filter) {
    ChosenFiles chosen = ask(zenity_save_arguments(title, proposed_name, filter),
                             kdialog_save_arguments(title, proposed_name, filter));
    if (chosen.paths.size() > 1) chosen.paths.resize(1);
    return chosen;
}

}  // namespace vel
