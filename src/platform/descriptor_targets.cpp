#include "platform/whole_file_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel {

namespace fs = std::filesystem;

namespace whole_file_detail {

namespace {

// The descriptors this process was started with, each with the file it held
// then; none noted until note_inherited_descriptors is called.
struct InheritedDescriptor {
    int fd;
    dev_t dev;
    ino_t ino;
};
struct InheritedDescriptors {
    std::mutex mutex;
    bool noted = false;
    std::vector<InheritedDescriptor> list;
};
InheritedDescriptors& inherited_descriptors() {
    static InheritedDescriptors inherited;
    return inherited;
}

const char* folder_name(const fs::path& folder) { return folder.empty() ? "." : folder.c_str(); }

// Digits only, few enough for an int.
std::optional<int> small_number(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Calls f(fd, what it holds) for each descriptor this process has open
// (the listing's own left out); none where /proc cannot be read.
template <typename F>
void for_each_open_descriptor(const F& f) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return;
    const int listing = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const std::optional<int> fd = small_number(entry->d_name);
        struct stat st {};
        if (fd && *fd != listing && ::fstat(*fd, &st) == 0) f(*fd, st);
    }
    ::closedir(folder);
}

// Whether this process's descriptor `fd` is one it was started with, still
// holding the same file (a number closed and taken again by the program's
// own open is not). Every open descriptor counts until the start-up ones
// are noted.
bool inherited_descriptor(int fd) {
    InheritedDescriptors& noted = inherited_descriptors();
    std::lock_guard lock(noted.mutex);
    if (!noted.noted) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    for (const InheritedDescriptor& d : noted.list)
        if (d.fd == fd) return d.dev == st.st_dev && d.ino == st.st_ino;
    return false;
}

// Whether the file found as `st` is one this process holds open itself and
// was not given (the display connection, a pipe between its threads): a
// name that reaches it some other way (another mount of the proc file
// system, whose folders this process does not know for its own) is refused
// as its own name would be. A file the program was given as well stays the
// user's.
bool held_by_the_program_only(const struct stat& st) {
    {
        InheritedDescriptors& noted = inherited_descriptors();
        std::lock_guard lock(noted.mutex);
        if (!noted.noted) return false;
    }
    bool held = false, given = false;
    for_each_open_descriptor([&](int fd, const struct stat& its) {
        if (its.st_dev != st.st_dev || its.st_ino != st.st_ino) return;
        held = true;
        if (inherited_descriptor(fd)) given = true;
    });
    return held && !given;
}

}  // namespace

std::optional<DescriptorName> descriptor_name(const fs::path& path) {
    std::optional<int> fd = small_number(path.filename().native());
    if (!fd) return std::nullopt;
    using Owned = std::unique_ptr<char, void (*)(void*)>;
    Owned real(::realpath(folder_name(path.parent_path()), nullptr), std::free);
    if (!real) return std::nullopt;
    const fs::path folder(real.get());
    struct statfs where {};
    if (folder.filename() != "fd" || ::statfs(folder.c_str(), &where) != 0 ||
        where.f_type != PROC_SUPER_MAGIC)
        return std::nullopt;
    const fs::path owner = folder.parent_path();  // the process, or one of its threads
    if (!small_number(owner.filename().native())) return std::nullopt;
    fs::path process = owner;
    if (owner.parent_path().filename() == "task") {
        process = owner.parent_path().parent_path();
        if (!small_number(process.filename().native())) return std::nullopt;
    }
    Owned self(::realpath("/proc/self", nullptr), std::free);
    DescriptorName out;
    out.fd = *fd;
    // This process by its id, or by the id of one of its threads (whose
    // task folder lists this process's id too).
    const fs::path me = self ? fs::path(self.get()) : fs::path();
    out.own = self && (process == me ||
                       (process.parent_path() == me.parent_path() &&
                        ::access((process / "task" / me.filename()).c_str(), F_OK) == 0));
    out.info = owner / "fdinfo" / path.filename();
    return out;
}

std::optional<unsigned> octal_field(const fs::path& file, std::string_view key) {
    FileBytes bytes;
    if (read_regular_file(file, bytes, 1 << 20)) return std::nullopt;
    std::string_view text = bytes.view();
    size_t at = text.substr(0, key.size()) == key ? 0 : text.find("\n" + std::string(key));
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + (at == 0 ? 0 : 1) + key.size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    unsigned value = 0;
    size_t digits = 0;
    for (; digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '7';
         ++digits)
        value = value * 8 + unsigned(text[digits] - '0');
    if (digits == 0) return std::nullopt;
    return value;
}

std::error_code write_to_descriptor(int fd, std::string_view bytes, const KeptFiles& kept) {
    if (!inherited_descriptor(fd)) return FileWriteError::descriptor_not_open;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) || (flags & O_ACCMODE) == O_RDONLY)
        return FileWriteError::descriptor_not_open;
    // Left unflushed: the shell's file is the shell's to close.
    std::error_code ec = write_into_open_file(fd, bytes, WriteFrom::where_it_stands, false, kept);
    return ec == errno_code(EBADF) ? make_error_code(FileWriteError::descriptor_not_open) : ec;
}

std::error_code write_by_descriptor_name(const fs::path& path, const DescriptorName& name,
                                         std::string_view bytes, const KeptFiles& kept) {
    // The descriptor's own open flags, where its fdinfo file may be read.
    const std::optional<unsigned> flags = octal_field(name.info, "flags:");
    if (flags && ((*flags & O_PATH) || (*flags & O_ACCMODE) == O_RDONLY))
        return FileWriteError::descriptor_not_open;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? make_error_code(FileWriteError::descriptor_not_open)
                               : errno_code(errno);
    if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
    if (held_by_the_program_only(st)) return FileWriteError::descriptor_not_open;
    const bool append = flags && (*flags & O_APPEND);
    std::error_code ec = write_in_place(AT_FDCWD, path.c_str(), st, bytes, append ? O_APPEND : 0, kept);
    // Closed since it was checked.
    return ec == errno_code(ENOENT) ? errno_code(EBADF) : ec;
}

bool on_proc(int folder) {
    struct statfs where {};
    return ::fstatfs(folder, &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

std::error_code write_through_kernel_link(int folder, const char* name, std::string_view bytes,
                                          const KeptFiles& kept) {
    struct stat st {};
    if (::fstatat(folder, name, &st, 0) != 0) return errno_code(errno);
    if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
    if (held_by_the_program_only(st)) return FileWriteError::descriptor_not_open;
    return write_in_place(folder, name, st, bytes, 0, kept);
}

}  // namespace whole_file_detail

using namespace whole_file_detail;

void note_inherited_descriptors() {
    std::vector<InheritedDescriptor> list;
    for_each_open_descriptor(
        [&](int fd, const struct stat& st) { list.push_back({fd, st.st_dev, st.st_ino}); });
    InheritedDescriptors& noted = inherited_descriptors();
    std::lock_guard lock(noted.mutex);
    noted.noted = true;
    noted.list = std::move(list);
}

}  // namespace vel
