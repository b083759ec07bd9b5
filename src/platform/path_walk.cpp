#include "platform/whole_file_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "util/test_hook.h"

namespace vel {

namespace fs = std::filesystem;

namespace whole_file_detail {

namespace {

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

// The kernel's rule for links in a folder that everybody may write and only
// owners may delete from (sticky, like /tmp): such a link, in the folder
// open at `folder`, is followed only when it belongs to this user or to the
// folder's owner. Root too is bound.
bool link_refused_in_shared_folder(int folder, const struct stat& link_st) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return false;
    if ((st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
    return link_st.st_uid != ::geteuid() && link_st.st_uid != st.st_uid;
}

// The target of the link `name` in the folder open at `folder`.
std::optional<fs::path> read_link(int folder, const char* name, int& error) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(folder, name, buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (size_t(n) < buffer.size()) {
            buffer.resize(size_t(n));
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Opens `folder` (relative to the folder open at `at`; empty: that folder
// itself) for the steps of a save: for reading where this user may, so
// that it can be flushed, else only to find names in it.
int open_folder(int at, const fs::path& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

TestHook<>& link_found_hook() {
    static TestHook<> hook;
    return hook;
}

}  // namespace

std::error_code walk_links(const fs::path& path, Destination& out) {
    out.shown = path;  // the path so far, spelt out (descriptor names are found by it)
    Descriptor base(AT_FDCWD);  // the folder that `rest` starts from
    fs::path rest = path;
    Target& target = out.target;
    for (int links = 0, looks_again = 0;;) {
        if ((out.descriptor = descriptor_name(out.shown))) return {};
        target.name = rest.filename().native();
        if (target.name.empty() || target.name == "." || target.name == "..") {
            // A folder by its own name ("x/", "x/."), there or not.
            struct stat st {};
            if (::fstatat(base.fd, rest.c_str(), &st, 0) != 0 && errno != ENOENT)
                return errno == EACCES ? make_error_code(FileWriteError::folder_closed)
                                       : errno_code(errno);
            return errno_code(EISDIR);
        }
        target.folder.reset(open_folder(base.fd, rest.parent_path()));
        if (target.folder.fd < 0) {
            const int e = errno;
            if (e == ELOOP) return FileWriteError::link_loop;
            // A folder on the way that this user may not enter: whether the
            // file is there cannot even be known.
            if (e == EACCES) return FileWriteError::folder_closed;
            // A dangling link into a folder that is not there.
            if (links > 0 && (e == ENOENT || e == ENOTDIR))
                return FileWriteError::link_to_no_folder;
            return errno_code(e);
        }
        struct stat& st = target.st;
        if (::fstatat(target.folder.fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int e = errno;
            if (e == EACCES) return FileWriteError::folder_closed;
            if (e != ENOENT) return errno_code(e);
            return {};  // a new file (the end of a dangling link too)
        }
        if (!S_ISLNK(st.st_mode)) {
            target.exists = true;
            return {};
        }
        if (on_proc(target.folder.fd)) {
            out.kernel_link = true;
            return {};
        }
        if (++links > kMaxLinks) return FileWriteError::link_loop;
        if (link_refused_in_shared_folder(target.folder.fd, st))
            return FileWriteError::link_in_shared_folder;
        link_found_hook().run();
        int error = 0;
        std::optional<fs::path> next = read_link(target.folder.fd, target.name.c_str(), error);
        if (!next) {
            // No longer a link (EINVAL), or gone: the name changed since it
            // was looked at, and it is looked at again, from the same folder.
            if (error != EINVAL && error != ENOENT) return errno_code(error);
            if (++looks_again > kMaxLooksAgain) return errno_code(EAGAIN);
            --links;
            continue;
        }
        out.shown = next->is_absolute() ? *next : out.shown.parent_path() / *next;
        base.reset(next->is_absolute() ? AT_FDCWD : target.folder.release());
        rest = std::move(*next);
    }
}

}  // namespace whole_file_detail

using namespace whole_file_detail;

void set_link_found_hook(std::function<void()> hook) { link_found_hook().set(std::move(hook)); }

}  // namespace vel
