// Program entry: reading the command line and the three roads it opens
// (logo artwork, windowless PDF export, the window).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct LogFile;  // app/file_utils.h

// What the command line hands to the window.
struct StartOptions {
    std::vector<std::filesystem::path> files;          // logs to open, in order
    std::optional<std::filesystem::path> settings_dir;  // none with --screenshot
    std::optional<std::filesystem::path> screenshot_path;
    std::optional<std::string> start_tab;  // always valid UTF-8
};

// What --help (or -h) and --version ask for instead of a road.
enum class InfoAsked : uint8_t { none, usage, version };

// The command line as read.
struct CommandLine {
    StartOptions start;
    std::optional<std::filesystem::path> pdf_path;
    // --logo was met: the artwork goes into logo_dir and nothing after the
    // folder was read.
    bool logo = false;
    std::filesystem::path logo_dir;
    // --help, -h or --version was met (before any --logo): only that is
    // printed, and nothing after it was read.
    InfoAsked info = InfoAsked::none;
};

// Reads the arguments that follow the program name. An option is a whole
// argument of exact case; the value of --pdf, --screenshot, --tab and
// --logo is the next argument, whatever it is. After "--" every argument
// is a log, so `-- --help` (or `./--help`) names a log called "--help".
CommandLine read_command_line(std::span<const std::string> args);

// What --help prints: the ways of starting the program, each with its note,
// and how to name a log whose name begins with "-". Ends with a line break.
std::string usage_text();

// The message for a usage or version that standard output did not take,
// with the system's words for `error_number` (errno).
std::string standard_output_error_message(int error_number);

// What the command line writes besides the artwork.
enum class CommandLineOutput : uint8_t { Pdf, Screenshot };

// The refusal of a PDF or screenshot path that would overwrite a log, the
// one that log_under_output (app/file_utils.h) finds among `logs` or by
// its name. The message names that log by its file name
// (save_over_log_message for the PDF, screenshot_over_log_message).
// Nothing when the path may be written.
[[nodiscard]]
std::optional<std::string> output_over_log_refusal(const std::filesystem::path& path,
                                                   CommandLineOutput output,
                                                   std::span<const LogFile> logs);

// The windowless export: the first log (or the sample log when none is
// named) laid out with the default settings and written as a PDF. Nothing on
// success, else the message for standard error; nothing is written when
// output_over_log_refusal refuses the path, asked before the log is read
// (every log named, as named then) and again once the PDF is made, just
// before it is written (those files, and the one the first log was read
// from, whatever their names are by then); the write itself never replaces
// nor writes into one of them (write_file_bytes with the logs).
[[nodiscard]]
std::optional<std::string> export_pdf_windowless(const std::filesystem::path& pdf_path,
                                                 const std::vector<std::filesystem::path>& files);

// Opens the window with the start options and gives the exit status.
using WindowRoad = std::function<int(StartOptions)>;

// The refusal of an artwork file of --logo that would overwrite a log
// found by its name (log_under_output with no logs):
// artwork_over_log_message. Nothing when the file may be written.
[[nodiscard]]
std::optional<std::string> artwork_over_log_refusal(const std::filesystem::path& file);

// The refusal of an artwork file of --logo whose write reaches an existing
// file named `name` (where its links lead by then), when that is a log's
// name (is_log_name): artwork_over_log_message. Nothing for any other name.
[[nodiscard]]
std::optional<std::string> artwork_over_log_name_refusal(const std::filesystem::path& file,
                                                         std::string_view name);

// The whole program: reads argv, takes its road, gives the exit status.
// --help and -h print usage_text(), --version "Velmorandist {version}",
// on standard output, with status 0; when standard output does not take them
// (closed, full, its reader gone), standard_output_error_message on
// standard error and status 1.
// An artwork file that artwork_over_log_refusal refuses, or whose write
// reaches a file that artwork_over_log_name_refusal refuses, ends --logo
// with the message and status 1; its other failures are silent.
// Without a window road the window road fails as a window that cannot start.
// A screenshot path that output_over_log_refusal refuses ends it with the
// message and status 1 before the window opens.
// Running out of memory ends it with kOutOfMemoryMessage, a log above
// kMaxLogFileBytes with kLogTooLargeMessage (app/file_utils.h), status 1.
// SIGPIPE and SIGXFSZ are ignored from here on: a reader that goes away or
// a file size limit is a failed write, reported like any other; SIGCHLD
// takes its default action, whatever the program was started with, so that
// its children are there to be waited for. The descriptors open on entry
// are noted as the user's (note_inherited_descriptors): a descriptor name
// of any other is refused.
int run_program(int argc, char** argv, const WindowRoad& window = {});

}  // namespace vel
