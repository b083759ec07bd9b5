/*
 * Reads logs, writes exports and keeps the second from destroying the first. Each log read is
 * remembered as a path plus the identity of the file behind it, and the save functions compare
 * targets with those identities, so renames and links do not hide a log. There are two guards:
 * log_under_output looks before a save, and write_sparing_logs has the rule applied during the
 * write itself. Failures come back as error codes or as ready Italian messages for the user.
 */
#include "app/file_utils.h"

#include "layout/document.h"
#include "log/log.h"
#include "log/merge.h"
#include "output/csv.h"
#include "output/pdf.h"
#include "platform/whole_file.h"
#include "util/numbers.h"
#include "util/test_hook.h"
#include "util/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace vel {

namespace fs = std::filesystem;

std::string export_write_error_message(int error_number) {
    if (error_number == EACCES || error_number == EPERM)
        return "Non posso scrivere quel file: forse è aperto in un altro programma. Chiudilo o "
               "cambia nome.";
    if (error_number == ENXIO)  // opened without waiting: a pipe with no reader
        return "Non riesco a salvare il file: è una pipe che nessun programma sta leggendo.";
    return "Non riesco a salvare il file: " + std::string(std::strerror(error_number));
}

namespace {

// The user's message for the failure of a write, nothing for none.
std::optional<std::string> write_failure_message(const std::error_code& ec) {
    if (!ec) return std::nullopt;
    // Only a system_category value is an errno; the number of another category would pick an
    // unrelated strerror text, so its own message is used.
    if (ec.category() != std::system_category())
        return "Non riesco a salvare il file: " + ec.message();
    return export_write_error_message(ec.value());
}

}  // namespace

std::optional<std::string> write_file_bytes(const fs::path& path, std::string_view bytes) {
    return write_failure_message(write_file_atomically(path, bytes));
}

std::optional<std::string> write_file_bytes(const fs::path& path, std::string_view bytes,
                                            ExportKind kind, std::span<const LogFile> logs) {
    std::optional<LogFile> met;
    std::error_code ec = write_sparing_logs(path, bytes, logs, met);
    // `met` is tested before `ec` because meeting a log is also an error, and the message naming
    // that log must win over the general one.
    if (met) return save_over_log_message(kind, display_name(met->path));
    return write_failure_message(ec);
}

std::optional<FileBytes> read_file_bytes(const fs::path& path, int& error_number) {
    error_number = 0;
    FileBytes bytes;
    std::error_code ec = read_regular_file(path, bytes);
    if (ec) {
        // Callers get a plain errno, so an error from another category, whose number means
        // something else, is reported as EINVAL.
        error_number = ec.category() == std::system_category() ? ec.value() : EINVAL;
        return std::nullopt;
    }
    return bytes;
}

namespace {

TestHook<LogReadMoment, const fs::path&>& log_read_hook() {
    // One static hook, made on first use, is shared by set_log_read_hook and read_log_bytes.
    static TestHook<LogReadMoment, const fs::path&> hook;
    return hook;
}

}  // namespace

std::vector<LogFile> log_files_now(std::span<const fs::path> paths) {
    std::vector<LogFile> out;
    out.reserve(paths.size());
    for (const fs::path& path : paths) out.push_back(LogFile{path, file_identity(path)});
    return out;
}

std::error_code read_log_bytes(const fs::path& path, FileBytes& out, LogFile& file) {
    // Set first, so that every early return leaves `file` with this path and no identity, whatever
    // the caller passed in.
    file = LogFile{path, std::nullopt};
    log_read_hook().run(LogReadMoment::before_open, path);
    std::optional<FileIdentity> opened;
    std::error_code ec = read_regular_file(path, out, kMaxLogFileBytes,
                                           [&opened](int fd) { opened = file_identity_at(fd, "", AT_EMPTY_PATH); });
    if (ec) return ec;
    // Copied only after a successful read: the callback may have filled `opened` before a later
    // read error.
    file.identity = opened;
    log_read_hook().run(LogReadMoment::after_read, path);
    return {};
}

void set_log_read_hook(std::function<void(LogReadMoment, const fs::path&)> hook) {
    log_read_hook().set(std::move(hook));
}

std::vector<fs::path> paths_of(std::span<const LogFile> files) {
    std::vector<fs::path> out;
    out.reserve(files.size());
    for (const LogFile& file : files) out.push_back(file.path);
    return out;
}

std::optional<LogFile> same_file_among(const fs::path& target, std::span<const LogFile> files) {
    const std::optional<FileIdentity> out = file_identity(target);
    // From here `out` holds a value, so a log without an identity can't compare equal to it in the
    // loops below.
    if (!out) return std::nullopt;
    // The file as it was comes first: a log renamed since is still that
    // file, whatever file its old name holds now.
    for (const LogFile& file : files)
        if (file.identity == out) return file;
    // A separate second pass, so that a remembered identity anywhere in the list beats a current
    // path match earlier in it. If log A was renamed to the target and log B's path now leads
    // there too, A is the answer even when B is listed first.
    for (const LogFile& file : files)
        if (file_identity(file.path) == out) return file;
    return std::nullopt;
}

std::error_code write_sparing_logs(const fs::path& path, std::string_view bytes,
                                   std::span<const LogFile> logs, std::optional<LogFile>& met) {
    met.reset();
    // Each log by the file it was when named or read, and by the file its
    // path names now.
    std::vector<FileIdentity> kept;
    // Runs parallel to `kept`: log_of[k] is the index in `logs` that kept[k] came from. A log adds
    // zero, one or two entries, so the two indexes differ. If log 0 has no file and log 1 has both
    // identities, log_of is {1, 1}, and a hit at 1 leads to logs[1].
    std::vector<size_t> log_of;
    for (size_t i = 0; i < logs.size(); ++i) {
        const std::optional<FileIdentity> now = file_identity(logs[i].path);
        // Both identities are kept because they differ once a log was renamed or replaced: the
        // first protects the file that was read, the second the one now at its path. When they are
        // equal the duplicate does no harm, as both entries lead to the same log.
        for (const std::optional<FileIdentity>& file : {logs[i].identity, now}) {
            if (!file) continue;
            kept.push_back(*file);
            log_of.push_back(i);
        }
    }
    // A log known by its name, as log_under_output knows one, where the
    // write finds it.
    const std::function<bool(std::string_view)> log_name = [](std::string_view name) {
        return is_log_name(fs::path(std::string(name)));
    };
    size_t at = 0;
    std::string name;
    std::error_code ec = write_file_atomically(path, bytes, kept, log_name, at, name);
    if (ec == FileWriteError::kept_file)
        met = at < log_of.size() ? logs[log_of[at]] : LogFile{fs::path(name), std::nullopt};
    return ec;
}

namespace {

std::string over_log_message(std::string_view what, std::string_view shown,
                             std::string_view what_again) {
    // The guillemets around the name are written as escapes, and `what_again` lets the closing
    // words be shorter than the opening ones, as the screenshot message needs.
    std::string out = "Non scrivo ";
    out += what;
    out += " sopra il log \u00AB";
    out += shown;
    out += "\u00BB: scegli un altro nome per ";
    out += what_again;
    out += ".";
    return out;
}

}  // namespace

std::string save_over_log_message(ExportKind kind, std::string_view shown) {
    const std::string_view what = kind == ExportKind::Pdf ? "il PDF" : "la tabella";
    return over_log_message(what, shown, what);
}

std::string screenshot_over_log_message(std::string_view shown) {
    return over_log_message("l'immagine della finestra", shown, "l'immagine");
}

std::string artwork_over_log_message(std::string_view file, std::string_view shown) {
    std::string out = "Non scrivo il logo \u00AB";
    out += file;
    out += "\u00BB sopra il log \u00AB";
    out += shown;
    out += "\u00BB: scegli un'altra cartella per il logo.";
    return out;
}

bool is_log_name(const fs::path& path) {
    // Not path.extension(): that is empty for a name that starts with its
    // only dot, and ".adi" is as much a log's name as "log.adi".
    std::string name = path.filename().native();
    // Lowering the case first lets "LOG.ADI" match the two lowercase endings.
    for (char& c : name) c = ascii_lower(c);
    return name.ends_with(".adi") || name.ends_with(".adif");
}

std::optional<fs::path> log_under_output(const fs::path& target, std::span<const LogFile> logs) {
    std::error_code missing;
    if (!fs::exists(target, missing)) return std::nullopt;  // a new file
    // Known logs are tried before the name rules, so the user sees the path the log was opened by,
    // even when the target is a differently named link to it.
    if (std::optional<LogFile> log = same_file_among(target, logs)) return log->path;
    // A log the program was not given is known by its name: the dialog's
    // overwrite question, or a name typed in the wrong order, must not cost
    // it its QSOs.
    if (is_log_name(target)) return target;
    std::error_code ec;
    // Following the links catches a harmless-looking name: for "out.pdf" linked to "old.adi", the
    // target's own name passes the check above but the resolved one does not.
    fs::path resolved = fs::canonical(target, ec);
    if (!ec && is_log_name(resolved)) return resolved;
    return std::nullopt;
}

Expected<std::string> export_file_bytes(const Document& document, ExportKind kind,
                                        PageCounter& counter) {
    // The table needs no page list and leaves the counter untouched.
    if (kind == ExportKind::Table) return write_table_csv(document);
    std::vector<uint32_t> pages(document.pages.size());
    // Page indexes count from 0, so a document of three pages asks for {0, 1, 2}.
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = uint32_t(i);
    return compose_pdf(document, pages, counter);
}

std::optional<std::string> write_export_file(const Document& document, const fs::path& path,
                                             ExportKind kind, PageCounter& counter) {
    Expected<std::string> bytes = export_file_bytes(document, kind, counter);
    if (!bytes.ok()) return bytes.message();
    return write_file_bytes(path, bytes.value());
}

namespace {

// A descriptor's name: /dev/fd/63 (what the shell passes for `<(…)`),
// /proc/self/fd/N, /proc/PID/fd/N, /dev/stdin. Its last component is a
// number or a stream's name that says nothing of the file behind it.
bool names_a_descriptor(const fs::path& path) {
    const std::string name = path.filename().native();
    const std::string folder = path.parent_path().filename().native();
    // The folder decides which names count: "fd/63" is a descriptor, but "fd/63a" and "logs/63"
    // are ordinary files.
    if (folder == "fd")
        return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    return folder == "dev" && (name == "stdin" || name == "stdout" || name == "stderr");
}

}  // namespace

std::string display_name(const fs::path& path) {
    const std::string& whole = path.native();
    // Must precede the other tests, as the fallback below would show an empty path as empty text.
    if (whole.empty()) return "file";
    const std::string name = path.filename().native();
    // "63" of /dev/fd/63, or nothing at all for "logs/" and "..": the path
    // as it was given says which file is meant.
    if (name.empty() || name == "." || name == ".." || names_a_descriptor(path)) return to_valid_utf8(whole);
    return to_valid_utf8(name);
}

std::optional<std::string> save_over_log_refusal(const fs::path& target, ExportKind kind,
                                                 std::span<const LogFile> log_files) {
    std::optional<fs::path> log = log_under_output(target, log_files);
    if (!log) return std::nullopt;
    return save_over_log_message(kind, display_name(*log));
}

ReadLogsResult read_log_files(const std::vector<fs::path>& paths,
                              const std::shared_ptr<const Log>& base) {
    // Starts as Failed, so each early return needs only a message. One bad file fails the whole
    // call: logs and counts gathered so far are locals and are dropped, and the caller never gets
    // a partial merge.
    ReadLogsResult result;
    if (paths.empty()) {
        result.message = "Nessun file da aprire.";
        return result;
    }
    std::optional<Log> current;
    // The merge consumes its input, so it works on a copy and the shared base stays as it was.
    if (base) current.emplace(*base);
    bool merged = false;
    uint64_t added = 0, present = 0, completed = 0, not_found = 0;
    std::vector<LogFile> files;
    for (const fs::path& path : paths) {
        std::string name = display_name(path);
        std::optional<Expected<Log>> loaded;
        {
            // The file that is read, as its descriptor knows it: renamed
            // later, it is still the log's.
            FileBytes bytes;
            LogFile file;
            if (std::error_code ec = read_log_bytes(path, bytes, file)) {
                if (ec == FileReadError::too_large)
                    result.message = "Non posso usare \u00AB" + name + "\u00BB. " + kLogTooLargeMessage;
                else
                    result.message = "Non riesco ad aprire \u00AB" + name + "\u00BB: " + ec.message();
                return result;
            }
            files.push_back(std::move(file));
            loaded.emplace(load_adif_log(name, bytes.view()));
        }
        if (!loaded->ok()) {
            result.message = "Non posso usare \u00AB" + name + "\u00BB. " + loaded->message();
            return result;
        }
        if (current) {
            // `current` is moved from here and must not be read until the next line gives it the
            // merged log.
            MergeOutcome m = merge_log(std::move(*current), std::move(loaded->value()));
            current.emplace(std::move(m.log));
            // Counts add up over all merges: files adding 2 and 3 records report 5.
            added += m.added;
            present += m.matched_unchanged;
            completed += m.matched_completed;
            not_found += m.not_found;
            merged = true;
        } else {
            current.emplace(std::move(loaded->value()));
        }
    }
    // One path without a base is Opened. With a base, or from the second path on, at least one
    // merge ran and the result is Merged.
    result.kind = merged ? ReadLogsResult::Kind::Merged : ReadLogsResult::Kind::Opened;
    // `current` surely has a value: the empty list returned early, and each pass of the loop fills
    // it or returns.
    result.log = std::make_shared<const Log>(std::move(*current));
    // Holds only the files read by this call; those behind `base` are not included, so a caller
    // that guards them too has to keep its own list.
    result.files = std::move(files);
    if (merged) {
        result.added = added;
        result.already_present = present;
        result.completed = completed;
        result.not_found = not_found;
    }
    return result;
}

std::string count_with_noun(uint64_t count, std::string_view singular, std::string_view plural) {
    std::string out = format_thousands(count);
    out += ' ';
    // Zero takes the plural, like every count other than 1.
    out += count == 1 ? singular : plural;
    return out;
}

std::vector<uint8_t> opaque_rgba_bytes(std::span<const uint8_t> rgba) {
    std::vector<uint8_t> out(rgba.begin(), rgba.end());
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on. The bound is checked for each
    // index, so empty input stays empty and a trailing partial pixel is copied unchanged.
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

}  // namespace vel
