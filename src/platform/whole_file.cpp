#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/whole_file_internal.h"
#include "util/test_hook.h"

namespace vel {

namespace fs = std::filesystem;

using namespace whole_file_detail;

namespace {

TestHook<>& before_write_hook() {
    static TestHook<> hook;
    return hook;
}

}  // namespace

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
    if (path.empty()) return FileWriteError::no_name;
    Destination destination;
    if (std::error_code ec = walk_links(path, destination)) return ec;
    if (const std::optional<DescriptorName>& d = destination.descriptor)
        return d->own ? write_to_descriptor(d->fd, bytes)
                      : write_by_descriptor_name(destination.shown, *d, bytes);
    Target& target = destination.target;
    const int folder = target.folder.fd;
    const char* name = target.name.c_str();
    if (destination.kernel_link) return write_through_kernel_link(folder, name, bytes);
    const struct stat& st = target.st;
    if (target.exists) {
        if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
        if (!S_ISREG(st.st_mode)) return write_in_place(folder, name, st, bytes, O_NOFOLLOW);
        if (::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == EACCES) {
            const bool folder_open = ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
            return folder_open ? errno_code(EACCES)
                               : make_error_code(FileWriteError::folder_and_file_refused);
        }
    }
    before_write_hook().run();
    // A rename would leave the other names of the file with the old
    // contents.
    if (target.exists && st.st_nlink > 1)
        return write_in_place(folder, name, st, bytes, O_NOFOLLOW);

    std::string temp;
    Refusal refusal = Refusal::none;
    if (std::error_code ec = write_temporary(folder, target.name, bytes,
                                             target.exists ? &st : nullptr, temp, refusal)) {
        // The file may be written, but not replaced so that it stays what
        // it is (or not replaced at all: a file mounted on its own in a
        // read-only folder): it is written in place.
        if (target.exists && refusal != Refusal::none)
            return write_in_place(folder, name, st, bytes, O_NOFOLLOW);
        if (refusal == Refusal::by_folder) return FileWriteError::folder_refused;
        return ec;
    }
    // A link put in the target's place meanwhile stays: a rename would
    // replace it.
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode)) {
        ::unlinkat(folder, temp.c_str(), 0);
        return errno_code(EAGAIN);
    }
    if (::renameat(folder, temp.c_str(), folder, name) != 0) {
        const int error = errno;
        ::unlinkat(folder, temp.c_str(), 0);
        // A file mounted on its own (a bind mount, as containers give) is
        // never replaced: it is written in place.
        if (target.exists && error == EBUSY)
            return write_in_place(folder, name, st, bytes, O_NOFOLLOW);
        return errno_code(error);
    }
    // Make the rename itself durable; the file is whole either way, so a
    // failure here (a folder this user may not read, opened only to find
    // names in it) changes nothing for the caller.
    ::fsync(folder);
    return {};
}

std::error_code write_file_atomically(const fs::path& path, std::span<const uint8_t> bytes) {
    return write_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void set_before_write_hook(std::function<void()> hook) { before_write_hook().set(std::move(hook)); }

}  // namespace vel
