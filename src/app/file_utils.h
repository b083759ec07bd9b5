// Small file operations of the application shell: writing the document as a
// PDF or table file (never over a log), reading logs.
// (Opening a saved file with its program or showing it in the file manager
// is platform/shell.h.)
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/pdf.h"  // PageCounter
#include "platform/file_identity.h"  // FileIdentity, file_identity
#include "platform/whole_file.h"  // FileBytes
#include "util/expected.h"

namespace vel {

struct Document;
struct Log;

enum class ExportKind : uint8_t { Pdf, Table };

// The bytes of the document as a PDF of every page (the counter advanced
// by one per page) or as a table; compose_pdf's message on its failure.
[[nodiscard]]
Expected<std::string> export_file_bytes(const Document& document, ExportKind kind,
                                        PageCounter& counter);

// Makes the bytes of the document (export_file_bytes) and writes them to
// the path with write_file_bytes. Gives nothing on success, else the message.
[[nodiscard]]
std::optional<std::string> write_export_file(const Document& document,
                                             const std::filesystem::path& path, ExportKind kind,
                                             PageCounter& counter);

// Writes the bytes to the path in one piece, creating or replacing the file
// (write_file_atomically: a failed write leaves the earlier file as it was).
// Gives nothing on success, else the message of export_write_error_message,
// or "Non riesco a salvare il file: " and the text of a FileWriteError.
[[nodiscard]]
std::optional<std::string> write_file_bytes(const std::filesystem::path& path,
                                            std::string_view bytes);

// The user's message for a failed write with this errno value.
std::string export_write_error_message(int error_number);

// Reads a whole regular file (read_regular_file) and hands over its one
// buffer. On failure gives nothing and sets the error number (EINVAL for a
// pipe, device or socket).
[[nodiscard]]
std::optional<FileBytes> read_file_bytes(const std::filesystem::path& path, int& error_number);

// A file a save must not write over: the path it was named by and the file
// that was there when it was named or read, which a rename or a new name
// does not change.
struct LogFile {
    std::filesystem::path path;
    std::optional<FileIdentity> identity;  // none: there was no file to know
    friend bool operator==(const LogFile&, const LogFile&) = default;
};

// The paths with the files there now (file_identity).
std::vector<LogFile> log_files_now(std::span<const std::filesystem::path> paths);

// Reads a log's bytes (read_regular_file, at most kMaxLogFileBytes) and
// gives `file` the path with the file they were read from, as the open
// descriptor tells: a rename or a new file at the path, before the open or
// after the read, does not change it. On failure read_regular_file's error,
// and `file` has the path with no file.
[[nodiscard]]
std::error_code read_log_bytes(const std::filesystem::path& path, FileBytes& out, LogFile& file);

// The two moments of a log's read that tests may act at.
enum class LogReadMoment : uint8_t { before_open, after_read };
// For tests: `hook` runs in every later read_log_bytes, with the path, just
// before the file is opened and again once its bytes are read (only when
// the read succeeded); an empty one removes it.
void set_log_read_hook(std::function<void(LogReadMoment, const std::filesystem::path&)> hook);

// The paths of the files, in order.
std::vector<std::filesystem::path> paths_of(std::span<const LogFile> files);

// The first of `files` that is the file at `target` itself, links followed
// on the target's side: the file it was when named or read, whatever its
// name now, or the file its path names now, so another spelling of the
// path, a symbolic link, a hard link or a descriptor name counts. Nothing
// when `target` does not exist (a new file) or is none of them.
[[nodiscard]]
std::optional<LogFile> same_file_among(const std::filesystem::path& target,
                                       std::span<const LogFile> files);

// Whether the last component of the path is a log's name: it ends in .adi
// or .adif in any case, also when that is the whole name (".adi").
bool is_log_name(const std::filesystem::path& path);

// The log that a write to `target` would destroy, as the messages name it:
// the path of the first of `logs` that is the file at `target`
// (same_file_among), else `target` itself when its name is a log's name
// (is_log_name), else the file its links lead to when that one's name is.
// Nothing when `target` does not exist (a new file may have any name) or
// is none of these. Every save of the program asks this.
[[nodiscard]]
std::optional<std::filesystem::path> log_under_output(const std::filesystem::path& target,
                                                      std::span<const LogFile> logs);

// Writes the bytes as write_file_atomically does, but never replaces nor
// writes into the file one of `logs` was named or read from, nor the file
// its path names now, whatever the path leads to by the time of the write (a
// link to a log made at its name, a log moved or swapped there meanwhile):
// that gives FileWriteError::kept_file, with `met` that log, and changes
// nothing. Nor does it replace or write into an existing file whose own
// name is a log's (is_log_name), the one the path's links lead to when the
// write reaches it or one moved to the name meanwhile: the same, with
// `met` that name and no identity. Otherwise write_file_atomically's
// answer.
[[nodiscard]]
std::error_code write_sparing_logs(const std::filesystem::path& path, std::string_view bytes,
                                   std::span<const LogFile> logs, std::optional<LogFile>& met);

// write_file_bytes, but never over one of `logs` nor into one
// (write_sparing_logs), whatever the path leads to by the time of the
// write: meeting one gives save_over_log_message for the kind, with that
// log's name.
[[nodiscard]]
std::optional<std::string> write_file_bytes(const std::filesystem::path& path,
                                            std::string_view bytes, ExportKind kind,
                                            std::span<const LogFile> logs);

// How a log is named in messages: the last component of the path as text
// (bytes that are not UTF-8 shown as U+FFFD); the whole path as given for a
// descriptor (/dev/fd/63, /proc/self/fd/N, /dev/stdin) and for a path whose
// last component names nothing ("logs/", ".."); "file" for an empty path.
std::string display_name(const std::filesystem::path& path);

// "Non scrivo {what} sopra il log «{shown}»: scegli un altro nome per
// {what}.", `what` being "il PDF" or "la tabella" as the kind says.
std::string save_over_log_message(ExportKind kind, std::string_view shown);

// The same words for the window's picture of a screenshot run: "Non scrivo
// l'immagine della finestra sopra il log «{shown}»: scegli un altro nome
// per l'immagine.".
std::string screenshot_over_log_message(std::string_view shown);

// The words for an artwork file of --logo: "Non scrivo il logo «{file}»
// sopra il log «{shown}»: scegli un'altra cartella per il logo.".
std::string artwork_over_log_message(std::string_view file, std::string_view shown);

// The refusal of a save to `target` when it would destroy a log
// (log_under_output: one of the files the logs in use were read from, or
// an existing file with a log's name): save_over_log_message with that
// log's file name. Nothing when the file may be written.
[[nodiscard]]
std::optional<std::string> save_over_log_refusal(const std::filesystem::path& target,
                                                 ExportKind kind,
                                                 std::span<const LogFile> log_files);

// The largest log that is read: 1 GiB, about eight million QSOs. A larger
// file is refused before any of it is read, with kLogTooLargeMessage: its
// text and records would take several times its size in memory.
inline constexpr uint64_t kMaxLogFileBytes = uint64_t(1) << 30;

// What the user reads for a log above kMaxLogFileBytes: the bound is the
// program's own, whatever memory the computer has.
inline constexpr const char* kLogTooLargeMessage =
    "Leggo i log fino a 1 GiB: questo file \xC3\xA8 pi\xC3\xB9 grande.";

// What the user reads when a log or an image does not fit in memory.
inline constexpr const char* kOutOfMemoryMessage =
    "Memoria esaurita: il file \xC3\xA8 troppo grande per la memoria di questo computer.";

// The result of reading one or more logs.
struct ReadLogsResult {
    enum class Kind : uint8_t { Opened, Merged, Failed };
    Kind kind = Kind::Failed;
    std::shared_ptr<const Log> log;  // Opened and Merged
    // Opened and Merged: each path read, with the file it was read from
    // (read_log_bytes).
    std::vector<LogFile> files;
    // Merged only: added, already present, completed, confirmations not found.
    uint64_t added = 0;
    uint64_t already_present = 0;
    uint64_t completed = 0;
    uint64_t not_found = 0;
    std::string message;  // Failed only
};

// Reads every file in order; the first becomes the log (or is merged into a
// copy of the base log), the others are merged into it. Only regular files
// are read (a pipe or device fails at once with "Non riesco ad aprire
// «name»: ..."), each straight into one buffer that is dropped once parsed;
// a file above kMaxLogFileBytes fails before it is read, with "Non posso
// usare «name». " and kLogTooLargeMessage.
ReadLogsResult read_log_files(const std::vector<std::filesystem::path>& paths,
                              const std::shared_ptr<const Log>& base);

// "{} {}": the count with '.' between groups of three digits and the
// singular noun for exactly 1, else the plural.
std::string count_with_noun(uint64_t count, std::string_view singular, std::string_view plural);

// Four bytes per pixel: red, green, blue as given and 255 as alpha.
std::vector<uint8_t> opaque_rgba_bytes(std::span<const uint8_t> rgba);

}  // namespace vel
