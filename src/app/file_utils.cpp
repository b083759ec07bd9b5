#include "app/file_utils.h"

#include "layout/document.h"
#include "log/log.h"
#include "log/merge.h"
#include "output/csv.h"
#include "output/pdf.h"
#include "platform/whole_file.h"
#include "util/numbers.h"
#include "util/unicode.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace vel {

namespace fs = std::filesystem;

std::string export_write_error_message(int error_number) {
    if (error_number == EACCES || error_number == EPERM)
        return "Non posso scrivere quel file: forse è aperto in un altro programma. Chiudilo o "
               "cambia nome.";
    return "Non riesco a salvare il file: " + std::string(std::strerror(error_number));
}

std::optional<std::string> write_file_bytes(const fs::path& path, std::string_view bytes) {
    std::error_code ec = write_file_atomically(path, bytes);
    if (ec) return export_write_error_message(ec.value());
    return std::nullopt;
}

std::optional<std::string> read_file_bytes(const fs::path& path, int& error_number) {
    error_number = 0;
    FileBytes bytes;
    std::error_code ec = read_regular_file(path, bytes);
    if (ec) {
        error_number = ec.category() == std::system_category() ? ec.value() : EINVAL;
        return std::nullopt;
    }
    return std::string(bytes.view());
}

std::optional<std::string> write_export_file(const Document& document, const fs::path& path,
                                             ExportKind kind, PageCounter& counter) {
    std::string bytes;
    if (kind == ExportKind::Table) {
        bytes = write_table_csv(document);
    } else {
        std::vector<uint32_t> pages(document.pages.size());
        for (size_t i = 0; i < pages.size(); ++i) pages[i] = uint32_t(i);
        PdfResult pdf = compose_pdf(document, pages, counter);
        if (!pdf.ok()) return pdf.message();
        bytes = std::move(pdf.value());
    }
    return write_file_bytes(path, bytes);
}

namespace {

// The last component of the path as text, invalid bytes shown as U+FFFD.
std::string display_name(const fs::path& path) {
    const fs::path name = path.filename();
    std::string_view raw = name.native();
    if (raw.empty()) return "file";
    if (is_valid_utf8(raw)) return std::string(raw);
    std::string out;
    size_t pos = 0;
    while (pos < raw.size()) append_utf8(out, next_utf8(raw, pos));
    return out;
}

}  // namespace

ReadLogsResult read_log_files(const std::vector<fs::path>& paths,
                              const std::shared_ptr<const Log>& base) {
    ReadLogsResult result;
    if (paths.empty()) {
        result.message = "Nessun file da aprire.";
        return result;
    }
    std::optional<Log> current;
    if (base) current.emplace(*base);
    bool merged = false;
    uint64_t added = 0, present = 0, completed = 0, not_found = 0;
    for (const fs::path& path : paths) {
        std::string name = display_name(path);
        std::optional<Expected<Log>> loaded;
        {
            FileBytes bytes;
            if (std::error_code ec = read_regular_file(path, bytes)) {
                result.message = "Non riesco ad aprire \u00AB" + name + "\u00BB: " + ec.message();
                return result;
            }
            loaded.emplace(load_adif_log(name, bytes.view()));
        }
        if (!loaded->ok()) {
            result.message = "Non posso usare \u00AB" + name + "\u00BB. " + loaded->message();
            return result;
        }
        if (current) {
            MergeOutcome m = merge_log(std::move(*current), std::move(loaded->value()));
            current.emplace(std::move(m.log));
            added += m.added;
            present += m.matched_unchanged;
            completed += m.matched_completed;
            not_found += m.not_found;
            merged = true;
        } else {
            current.emplace(std::move(loaded->value()));
        }
    }
    result.kind = merged ? ReadLogsResult::Kind::Merged : ReadLogsResult::Kind::Opened;
    result.log = std::make_shared<const Log>(std::move(*current));
    if (merged) {
        result.added = added;
        result.already_present = present;
        result.completed = completed;
        result.not_found = not_found;
    }
    return result;
}

namespace {

// Starts the program found in PATH with the given arguments (an argument
// vector, never a shell) and waits a little for it. True when it ran and
// ended with status 0, or when it is still running after the wait (desktop
// helpers that stay in the foreground); such a child is reaped later.
bool run_helper(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helpers' chatter is not ours to show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

fs::path absolute_of(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) return {};
    return abs.lexically_normal();
}

}  // namespace

std::string file_uri(const fs::path& absolute_path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolute_path.native()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool open_with_shell(const fs::path& path) {
    fs::path abs = absolute_of(path);
    std::error_code ec;
    if (abs.empty() || !fs::exists(abs, ec)) return false;
    // An absolute path starts with '/', so it can never be read as an option.
    return run_helper({"xdg-open", abs.native()});
}

bool reveal_in_explorer(const fs::path& path) {
    fs::path abs = absolute_of(path);
    std::error_code ec;
    if (abs.empty() || !fs::exists(abs, ec)) return false;
    // The URI is fully percent-encoded, so commas (dbus-send's array
    // separator), quotes or dashes in the name cannot change the call.
    if (run_helper({"dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                    "--dest=org.freedesktop.FileManager1", "--type=method_call",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + file_uri(abs), "string:"}))
        return true;
    fs::path folder = abs.parent_path();
    if (folder.empty()) folder = "/";
    return run_helper({"xdg-open", folder.native()});
}

std::string count_with_noun(uint64_t count, std::string_view singular, std::string_view plural) {
    std::string out = format_thousands(count);
    out += ' ';
    out += count == 1 ? singular : plural;
    return out;
}

std::vector<uint8_t> opaque_rgba_bytes(std::span<const uint8_t> rgba) {
    std::vector<uint8_t> out(rgba.begin(), rgba.end());
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

}  // namespace vel
