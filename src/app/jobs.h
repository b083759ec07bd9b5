// Background jobs and the results channel. Every slow task (a file dialog,
// reading and merging logs, a layout, writing a file, asking the printers,
// importing a signature) runs on a detached thread of its own, sends exactly
// one WorkerResult over the App's channel and then asks the window to
// repaint. Jobs get copies and shared read-only records, never the App.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/file_utils.h"
#include "log/filter.h"
#include "output/print_job.h"
#include "platform/repaint.h"
#include "settings/saved.h"
#include "settings/settings.h"

namespace vel {

struct Document;
struct FontSet;
struct Log;

// ---- Results ---------------------------------------------------------------

struct FilesChosen {
    std::vector<std::filesystem::path> paths;  // empty: the dialog was cancelled
    bool merge = false;
    std::optional<std::string> failure = std::nullopt;  // no dialog could be shown: the message
};

struct LogRead {
    std::vector<std::filesystem::path> paths;
    bool merge = false;
    ReadLogsResult outcome;
    uint64_t number = 0;  // the number of the read (LogReads)
};

// A finished layout. document is null only when the layout job itself
// failed; error then holds the message.
struct LayoutDone {
    std::shared_ptr<const Document> document;
    uint64_t generation = 0;
    std::optional<std::string> error;
};

struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};

// The save dialog's answer, handed back so that the check against the logs
// in use is made when the answer comes, not when the dialog opened.
struct ExportFileChosen {
    std::shared_ptr<const Document> document;  // the document to write
    ExportKind kind = ExportKind::Pdf;
    std::filesystem::path path;  // the chosen name, its extension added
    std::shared_ptr<PageCounter> counter;
    // The files of the log that was open when the save was asked for.
    std::vector<LogFile> log_files;
};

struct SaveDone {
    std::variant<std::filesystem::path, Cancelled, Failed> outcome;  // path: saved there
};

struct SignatureStored {
    std::variant<std::filesystem::path, Cancelled, Failed> outcome;  // path for the settings
};

struct PrinterList {
    std::vector<std::string> names;
    std::string default_name;
    // How many copies each printer makes by itself (in the order of names).
    std::vector<int32_t> device_copies;
    // False when the print service did not answer: the list is empty and
    // tells nothing of the printers.
    bool service_answered = true;
};

struct PrinterOptions {
    std::variant<JobSettings, Cancelled, Failed> outcome;
};

struct PrintFinished {
    std::string printer;
    PrintOutcome outcome;
};

// An autosave of the settings file, by its number.
struct SettingsSaved {
    uint64_t number = 0;
    SaveResult result;
};

using WorkerResult =
    std::variant<FilesChosen, LogRead, LayoutDone, ExportFileChosen, SaveDone, SignatureStored,
                 PrinterList, PrinterOptions, PrintFinished, SettingsSaved>;

// ---- The channel -------------------------------------------------------------

// Unbounded, many senders, one receiver that polls without waiting. A send
// after the receiver is gone is dropped.
class ResultChannel {
public:
    void send(WorkerResult result);
    // The oldest waiting result, or nothing at once when none waits.
    std::optional<WorkerResult> try_receive();
    // The receiving end is gone: later sends are dropped.
    void close();

private:
    std::mutex mutex_;
    std::deque<WorkerResult> queue_;
    bool open_ = true;
};

// ---- The files in use ------------------------------------------------------------

// The files a save must not write over (App::files_in_use), shared between
// the UI thread, which puts a new list in place whenever the set changes,
// and the save jobs, which read the list of the moment they ask.
class FilesInUse {
public:
    // Puts this list in place of the one shown so far (UI thread).
    void replace(std::vector<LogFile> files);
    // The list of this moment, never null (any thread).
    std::shared_ptr<const std::vector<LogFile>> now() const;

private:
    std::atomic<std::shared_ptr<const std::vector<LogFile>>> files_{
        std::make_shared<const std::vector<LogFile>>()};
};

// ---- Running jobs ----------------------------------------------------------------

// Starts a job body somewhere else. The program's runner spawns a detached
// thread; tests queue the bodies and run them when they like.
using JobRunner = std::function<void(std::function<void()>)>;

// A detached thread per job. A thread the system refuses ends the program
// ("failed to spawn thread").
void spawn_detached(std::function<void()> body);

// The progress shown while a read, save or print runs.
struct JobProgress {
    std::string text;
    std::shared_ptr<PageCounter> done = std::make_shared<PageCounter>(0);
    uint64_t total = 0;
};

// The job's edge: runs body, sends what it returns, then asks for a repaint.
// An exception escaping the body (out of memory included) is sent as the
// failure that on_failure makes of its message, so no job ever leaves the
// App waiting.
void run_job(const std::shared_ptr<ResultChannel>& channel,
             const std::shared_ptr<RepaintSink>& repaint,
             const std::function<WorkerResult()>& body,
             const std::function<WorkerResult(std::string)>& on_failure);

// The user's message for an exception that ended a job.
std::string job_failure_message(const std::exception_ptr& error);

// ---- Job bodies (each runs on its own thread) ------------------------------------

// What the jobs that ask for a file say when no file dialog can be shown.
inline constexpr const char* kNoFileDialogMessage =
    "Non riesco a mostrare la finestra per scegliere il file: serve il programma zenity (o kdialog), "
    "che non \xC3\xA8 installato o non parte.";

WorkerResult job_pick_log_files(bool merge);
WorkerResult job_read_logs(std::vector<std::filesystem::path> paths,
                           std::shared_ptr<const Log> base, bool merge, uint64_t number);
// Reloads the fonts only when the settings ask for another family than the
// one `requested_family` says the given set was loaded for.
WorkerResult job_layout(std::shared_ptr<const Log> log, std::shared_ptr<const FontSet> fonts,
                        std::string requested_family, Settings settings, QsoFilter filter,
                        uint64_t generation);
// Asks for the file name: ExportFileChosen with the name (its extension
// added by with_default_extension), SaveDone cancelled, or SaveDone failed
// with kNoFileDialogMessage.
WorkerResult job_choose_export_file(std::shared_ptr<const Document> document, ExportKind kind,
                                    std::shared_ptr<PageCounter> counter,
                                    std::vector<LogFile> log_files);
// Writes the document to `path`, unless save_over_log_refusal refuses it
// (one of the files that `files_in_use` gives, or an existing file with a
// log's name), asked before the bytes are made and again just before they
// are written: that save fails with its message and nothing is written
// (nor made, when the first answer refuses).
WorkerResult job_save_export(std::shared_ptr<const Document> document, ExportKind kind,
                             std::filesystem::path path, std::shared_ptr<PageCounter> counter,
                             const std::function<std::vector<LogFile>()>& files_in_use);
// The printers, the default and the copies each makes, from the spooler
// (the system's by default); a print service that leaves a question
// unanswered gives the list of a service that does not answer.
WorkerResult job_list_printers(Spooler& spooler);
WorkerResult job_list_printers();
WorkerResult job_print(std::shared_ptr<const Document> document, PrintRequest request,
                       std::shared_ptr<PageCounter> counter);
WorkerResult job_printer_options(std::shared_ptr<const Document> document, std::string printer,
                                 std::optional<JobSettings> current);
WorkerResult job_import_signature(std::optional<std::filesystem::path> path,
                                  std::optional<std::filesystem::path> settings_dir);

// ---- Pure rules of the jobs ----------------------------------------------------------

// "Log {call} {period}" with "/" in the call made "-", the nine characters
// / \ : * ? " < > | made "-", white space collapsed to single spaces. At
// most 251 bytes, so that the name with ".pdf" or ".csv" fits in a file
// name: a longer call is cut at the end of a character.
std::string default_export_name(const Document& document);

// The chosen save name with ".{ext}" appended when its file name has no dot
// after its first character; any other name unchanged.
std::filesystem::path with_default_extension(const std::filesystem::path& chosen,
                                             std::string_view extension);

// The size that fits a signature into 1600 x 1600, keeping its proportions
// (sides rounded half up, at least 1); unchanged when it already fits.
std::pair<uint32_t, uint32_t> signature_fit_size(uint32_t width, uint32_t height);

// The stored file name of an RGBA picture: 16 lower-case hex digits of the
// SipHash-1-3 of the byte count (64-bit little endian) and the bytes, ".png".
std::string signature_file_name(std::span<const uint8_t> rgba);

}  // namespace vel
