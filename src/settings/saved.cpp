#include "settings/saved.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/settings_folder.h"
#include "platform/whole_file.h"
#include "util/unicode.h"
#include "settings/settings_file.h"

namespace vel {

Saved saved_default() {
    Saved s;
    s.settings = settings_default();
    return s;
}

// ---------------------------------------------------------------------------
// Path equality

namespace {

enum class PrefixKind : uint8_t { None, Disk, Unc, DeviceNs, Verbatim, VerbatimUnc, VerbatimDisk };
enum class PartKind : uint8_t { CurDir, ParentDir, Normal };

struct PathPart {
    PartKind kind;
    std::string_view name;
    friend bool operator==(const PathPart&, const PathPart&) = default;
};

struct PathComponents {
    PrefixKind prefix = PrefixKind::None;
    std::string_view prefix_a;  // drive letter (upper case in `drive`), server, device or name
    std::string_view prefix_b;  // share
    char drive = 0;
    bool root = false;
    std::vector<PathPart> parts;

    friend bool operator==(const PathComponents& x, const PathComponents& y) {
        return x.prefix == y.prefix && x.prefix_a == y.prefix_a && x.prefix_b == y.prefix_b &&
               x.drive == y.drive && x.root == y.root && x.parts == y.parts;
    }
};

bool is_sep(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

PathComponents split_windows_path(std::string_view p) {
    PathComponents c;
    // The end of the component starting at i (the next separator or the end).
    auto comp_end = [&](size_t i, bool verbatim) {
        while (i < p.size() && !is_sep(p[i], verbatim)) ++i;
        return i;
    };
    size_t prefix_end = 0;
    if (p.substr(0, 4) == "\\\\?\\") {
        if (p.substr(4, 4) == "UNC\\") {
            size_t server_end = comp_end(8, true);
            c.prefix = PrefixKind::VerbatimUnc;
            c.prefix_a = p.substr(8, server_end - 8);
            prefix_end = server_end;
            if (server_end < p.size()) {
                size_t share_end = comp_end(server_end + 1, true);
                c.prefix_b = p.substr(server_end + 1, share_end - server_end - 1);
                prefix_end = share_end;
            }
        } else {
            size_t name_end = comp_end(4, true);
            std::string_view name = p.substr(4, name_end - 4);
            if (name.size() == 2 && name[1] == ':' && is_ascii_letter(name[0])) {
                c.prefix = PrefixKind::VerbatimDisk;
                c.drive = ascii_upper(name[0]);
            } else {
                c.prefix = PrefixKind::Verbatim;
                c.prefix_a = name;
            }
            prefix_end = name_end;
        }
    } else if (p.size() >= 4 && is_sep(p[0], false) && is_sep(p[1], false) && p[2] == '.' &&
               is_sep(p[3], false)) {
        size_t name_end = comp_end(4, false);
        c.prefix = PrefixKind::DeviceNs;
        c.prefix_a = p.substr(4, name_end - 4);
        prefix_end = name_end;
    } else if (p.size() >= 2 && is_sep(p[0], false) && is_sep(p[1], false)) {
        size_t server_end = comp_end(2, false);
        if (server_end < p.size()) {
            size_t share_end = comp_end(server_end + 1, false);
            std::string_view server = p.substr(2, server_end - 2);
            std::string_view share = p.substr(server_end + 1, share_end - server_end - 1);
            if (!server.empty() && !share.empty()) {
                c.prefix = PrefixKind::Unc;
                c.prefix_a = server;
                c.prefix_b = share;
                prefix_end = share_end;
            }
        }
    } else if (p.size() >= 2 && p[1] == ':' && is_ascii_letter(p[0])) {
        c.prefix = PrefixKind::Disk;
        c.drive = ascii_upper(p[0]);
        prefix_end = 2;
    }
    bool verbatim = c.prefix == PrefixKind::Verbatim || c.prefix == PrefixKind::VerbatimUnc ||
                    c.prefix == PrefixKind::VerbatimDisk;

    // Root: a separator right after the prefix; shares and devices always
    // have one.
    bool physical_root = prefix_end < p.size() && is_sep(p[prefix_end], verbatim);
    c.root = physical_root || c.prefix == PrefixKind::Unc || c.prefix == PrefixKind::DeviceNs;
    // A leading "." counts in a relative path (with or without a drive);
    // after a verbatim prefix every "." counts.
    bool keep_leading_dot = !physical_root && (c.prefix == PrefixKind::None || c.prefix == PrefixKind::Disk);

    size_t i = prefix_end;
    bool first = true;
    while (i <= p.size()) {
        size_t end = comp_end(i, verbatim);
        std::string_view name = p.substr(i, end - i);
        if (name == ".") {
            if (verbatim || (first && keep_leading_dot)) c.parts.push_back({PartKind::CurDir, {}});
        } else if (name == "..") {
            c.parts.push_back({PartKind::ParentDir, {}});
        } else if (!name.empty()) {
            c.parts.push_back({PartKind::Normal, name});
        }
        first = false;
        i = end + 1;
    }
    return c;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return split_windows_path(a) == split_windows_path(b);
}

// ---------------------------------------------------------------------------
// Recent files and models

void push_recent_file(Saved& saved, std::string_view path) {
    auto& r = saved.recent;
    std::erase_if(r, [&](const std::string& e) { return paths_equal(e, path); });
    r.insert(r.begin(), std::string(path));
    if (r.size() > 8) r.resize(8);
}

bool saved_models_equal(const std::vector<SavedModel>& a, const std::vector<SavedModel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !settings_equal(a[i].settings, b[i].settings)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The folder and the take-over from the older folder

namespace fs = std::filesystem;

fs::path settings_folder_under(const fs::path& parent) {
    fs::path folder = parent / "Velmorandist";
    fs::path old_file = parent / "Quilvesta" / std::string(saved_file_name);
    fs::path new_file = folder / std::string(saved_file_name);
    struct stat st;
    // Only when asking for the new file's attributes fails and asking for
    // the old one's succeeds.
    if (::stat(new_file.c_str(), &st) != 0) {
        if (::stat(old_file.c_str(), &st) == 0) {
            std::error_code ec_dir;
            fs::create_directories(folder, ec_dir);
            if (!ec_dir) {
                std::error_code ec_copy;
                fs::copy_file(old_file, new_file, ec_copy);
            }
        }
    }
    return folder;
}

std::optional<fs::path> settings_folder() {
    auto parent = settings_parent_folder();
    if (!parent) return std::nullopt;
    return settings_folder_under(*parent);
}

// ---------------------------------------------------------------------------
// Saving

SettingsLock::SettingsLock(const fs::path& folder, std::chrono::milliseconds wait) {
    fs::path path = folder / std::string(saved_lock_name);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file left by another user may be only readable: that is
    // enough for the lock.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // Asked without waiting, again every few milliseconds until the wait is
    // over: a process that keeps the lock must not hold the caller for ever.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + wait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EINTR) continue;
        const Clock::time_point now = Clock::now();
        if (e == EWOULDBLOCK && now < give_up) {
            std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(2), give_up - now));
            continue;
        }
        error_ = e;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

bool SettingsLock::busy() const { return fd_ < 0 && error_ == EWOULDBLOCK; }

SettingsLock::~SettingsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the file gives the lock back
}

SaveResult write_saved_text(std::string_view text, const fs::path& folder,
                            std::chrono::milliseconds lock_wait) {
    SaveResult res;
    // The reader would set such a file aside: the last one written stays.
    if (text.size() > saved_max_file_size) {
        res.error = std::error_code(EFBIG, std::system_category()).message();
        return res;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        res.error = ec.message();
        return res;
    }

    // Another window of the program may be saving at the same moment: the
    // lock keeps the two writes and renames apart, and each writes its own
    // temporary file, so scelte.json is always one whole state. A lock kept
    // beyond the wait leaves the file to its holder: this save is given up,
    // to be tried again. Where no lock can be had at all (a file system
    // without locks) the own temporary file alone still keeps the file
    // whole, so the save goes on.
    SettingsLock lock(folder, lock_wait);
    if (lock.busy()) {
        res.busy = true;
        res.error = std::error_code(lock.error(), std::system_category()).message();
        return res;
    }
    const fs::path file = folder / std::string(saved_file_name);
    // A pipe or a device in place of the file is never opened: writing it
    // could wait for ever, with the lock held.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        res.error = make_error_code(FileReadError::not_regular).message();
        return res;
    }
    if (std::error_code w = write_file_atomically(file, text)) {
        res.error = w.message();
        return res;
    }
    res.ok = true;
    return res;
}

SaveResult save_saved_state(const Saved& saved, const fs::path& folder,
                            std::chrono::milliseconds lock_wait) {
    SaveResult res;
    std::string buffer;
    if (!serialize_saved(saved, buffer, res.error)) return res;
    return write_saved_text(buffer, folder, lock_wait);
}

SaveResult SaveSequence::write(uint64_t number, std::string_view text, const fs::path& folder,
                               std::chrono::milliseconds lock_wait) {
    std::lock_guard hold(mutex_);
    if (number < written_) return SaveResult{true, false, {}};
    SaveResult res = write_saved_text(text, folder, lock_wait);
    if (res.ok) written_ = number;
    return res;
}

}  // namespace vel
