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
TestHook<>& before_walk_hook() {
    static TestHook<> hook;
    return hook;
}
TestHook<>& before_rename_hook() {
    static TestHook<> hook;
    return hook;
}

// write_file_atomically, with the files it leaves alone.
std::error_code write_whole_file(const fs::path& path, std::string_view bytes,
                                 const KeptFiles& kept) {
    if (path.empty()) return FileWriteError::no_name;
    before_walk_hook().run();
    Destination destination;
    if (std::error_code ec = walk_links(path, destination)) return ec;
    if (const std::optional<DescriptorName>& d = destination.descriptor)
        return d->own ? write_to_descriptor(d->fd, bytes, kept)
                      : write_by_descriptor_name(destination.shown, *d, bytes, kept);
    Target& target = destination.target;
    const int folder = target.folder.fd;
    const char* name = target.name.c_str();
    if (destination.kernel_link) return write_through_kernel_link(folder, name, bytes, kept);
    // The file the links lead to, known by its own name (a log by its
    // extension): never replaced nor written into.
    if (target.exists) {
        if (std::error_code ec = kept.check_name(target.name)) return ec;
    }
    const struct stat& st = target.st;
    if (target.exists) {
        if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
        if (!S_ISREG(st.st_mode)) return write_in_place(folder, name, st, bytes, O_NOFOLLOW, kept);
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
        return write_in_place(folder, name, st, bytes, O_NOFOLLOW, kept);

    std::string temp;
    Refusal refusal = Refusal::none;
    if (std::error_code ec = write_temporary(folder, target.name, bytes,
                                             target.exists ? &st : nullptr, temp, refusal)) {
        // The file may be written, but not replaced so that it stays what
        // it is (or not replaced at all: a file mounted on its own in a
        // read-only folder): it is written in place.
        if (target.exists && refusal != Refusal::none)
            return write_in_place(folder, name, st, bytes, O_NOFOLLOW, kept);
        if (refusal == Refusal::by_folder) return FileWriteError::folder_refused;
        return ec;
    }
    before_rename_hook().run();
    // A link put in the target's place meanwhile stays: a rename would
    // replace it.
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode)) {
        ::unlinkat(folder, temp.c_str(), 0);
        return errno_code(EAGAIN);
    }
    if (std::error_code ec = rename_into_place(folder, temp, name, target.exists, kept)) {
        // A file mounted on its own (a bind mount, as containers give) is
        // never replaced: it is written in place.
        if (target.exists && ec == errno_code(EBUSY))
            return write_in_place(folder, name, st, bytes, O_NOFOLLOW, kept);
        return ec;
    }
    // Make the rename itself durable; the file is whole either way, so a
    // failure here (a folder this user may not read, opened only to find
    // names in it) changes nothing for the caller.
    ::fsync(folder);
    return {};
}

}  // namespace

namespace whole_file_detail {

std::error_code KeptFiles::check(int folder, const char* name, int flags) const {
    if (files.empty()) return {};
    const std::optional<FileIdentity> file = file_identity_at(folder, name, flags);
    if (!file) return {};
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i] != *file) continue;
        if (met) *met = i;
        return FileWriteError::kept_file;
    }
    return {};
}

std::error_code KeptFiles::check_name(std::string_view name) const {
    if (!by_name || !*by_name || !(*by_name)(name)) return {};
    if (met) *met = files.size();
    if (met_name) *met_name = std::string(name);
    return FileWriteError::kept_file;
}

}  // namespace whole_file_detail

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
    return write_whole_file(path, bytes, KeptFiles{});
}

std::error_code write_file_atomically(const fs::path& path, std::span<const uint8_t> bytes) {
    return write_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes,
                                      std::span<const FileIdentity> kept, size_t& met) {
    std::string met_name;
    return write_file_atomically(path, bytes, kept, {}, met, met_name);
}

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes,
                                      std::span<const FileIdentity> kept,
                                      const std::function<bool(std::string_view)>& kept_name,
                                      size_t& met, std::string& met_name) {
    const KeptFiles files{kept, &met, &kept_name, &met_name};
    std::error_code ec = write_whole_file(path, bytes, files);
    // The name changed under the save, which wrote nothing: where it leads
    // to one of the kept files now, that is what the save met.
    if (ec == errno_code(EAGAIN)) {
        if (std::error_code now = files.check(AT_FDCWD, path.c_str(), 0)) return now;
        std::error_code missing;
        const fs::path now = fs::canonical(path, missing);
        if (!missing) {
            if (std::error_code by_name = files.check_name(now.filename().native())) return by_name;
        }
    }
    return ec;
}

void set_before_write_hook(std::function<void()> hook) { before_write_hook().set(std::move(hook)); }

void set_before_walk_hook(std::function<void()> hook) { before_walk_hook().set(std::move(hook)); }

void set_before_rename_hook(std::function<void()> hook) { before_rename_hook().set(std::move(hook)); }

}  // namespace vel
