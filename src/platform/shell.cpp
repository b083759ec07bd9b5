#include "platform/shell.h"

#include <thread>
#include <vector>

#include "platform/child_process.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

fs::path absolute_of(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) return {};
    return abs.lexically_normal();
}

bool start_and_forget(const std::vector<std::string>& args) {
    std::optional<pid_t> pid = start_child(args);
    if (!pid) return false;
    reap_in_background(*pid);
    return true;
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
    return start_and_forget({"xdg-open", abs.native()});
}

bool reveal_in_explorer(const fs::path& path) {
    fs::path abs = absolute_of(path);
    std::error_code ec;
    if (abs.empty() || !fs::exists(abs, ec)) return false;
    fs::path folder = abs.parent_path();
    if (folder.empty()) folder = "/";
    // The URI is fully percent-encoded, so commas (dbus-send's array
    // separator), quotes or dashes in the name cannot change the call.
    std::optional<pid_t> pid =
        start_child({"dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                     "--dest=org.freedesktop.FileManager1", "--type=method_call",
                     "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                     "array:string:" + file_uri(abs), "string:"});
    if (!pid) return start_and_forget({"xdg-open", folder.native()});
    // Without a file manager on the bus the call fails: open the folder then.
    std::thread([pid = *pid, folder] {
        if (wait_child(pid) != 0) {
            if (std::optional<pid_t> opener = start_child({"xdg-open", folder.native()}))
                wait_child(*opener);
        }
    }).detach();
    return true;
}

}  // namespace vel
