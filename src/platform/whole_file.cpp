#include "platform/whole_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/test_hook.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

std::atomic<bool> unnamed_files_allowed{true};
std::atomic<bool> space_reservation_allowed{true};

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

// Closes a descriptor at the end of a scope; close() reports the last
// failure of a write that the file system held back.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int close() {
        int rc = ::close(fd);
        fd = -1;
        return rc;
    }
    void reset(int other) {
        if (fd >= 0) ::close(fd);
        fd = other;
    }
    int release() { return std::exchange(fd, -1); }
};

bool write_all(int fd, const char* data, size_t size, int& error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor another program left non-blocking: wait
                // until it takes more.
                struct pollfd p {fd, POLLOUT, 0};
                if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
            }
            error = errno;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Clears O_NONBLOCK, which an open that must not wait for a pipe's reader
// set: once open, the writes wait for the reader as usual.
void make_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// A name for the temporary file beside `name`: hidden, unique enough to be
// created with O_EXCL at the first try, and within the length a folder
// entry may have.
std::string temporary_name(const std::string& name, unsigned attempt) {
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^
                   uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (counter.fetch_add(1) << 20) ^ attempt;
    std::string suffix = ".tmp";
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 10; ++i, mix /= 36) suffix += digits[mix % 36];
    const size_t room = 255 - 1 - suffix.size();
    std::string base = name.size() > room ? name.substr(0, room) : name;
    return "." + base + suffix;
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

// A name the system gives a descriptor of a process: N in the folder
// /proc/PID/fd or /proc/PID/task/TID/fd of the proc file system, found where
// the kernel finds it, with the links of the folders followed (/dev/fd,
// /proc/self and /proc/thread-self lead there; /dev/stdout is a link to
// such a name).
struct DescriptorName {
    int fd = -1;
    bool own = false;  // a descriptor of this process
    fs::path info;     // the descriptor's fdinfo file
};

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

// The octal number after `key` (a line's start such as "flags:") in one of
// the proc file system's "key: value" files; nothing when the file cannot
// be read or has no such line.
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

// Makes sure that `size` bytes from `from` fit in the file open at `fd`
// before any of them is written: the blocks are reserved where the file
// system can (fallocate, the file's size unchanged), else the free space is
// checked. A size limit of this process counts as a full disk.
std::error_code reserve_room(int fd, uint64_t from, uint64_t size) {
    if (size == 0) return {};
    const uint64_t end = from + size;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        end > uint64_t(limit.rlim_cur))
        return errno_code(EFBIG);
    if (space_reservation_allowed.load()) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(size)) == 0) return {};
        if (errno != EOPNOTSUPP && errno != ENOSYS) return errno_code(errno);
    }
    struct stat st {};
    struct statvfs space {};
    // A file system that tells no size (ramfs: no blocks at all) says
    // nothing by its "none free".
    if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &space) != 0 || space.f_blocks == 0) return {};
    // The blocks the file has already are written over, not added.
    const uint64_t allocated = uint64_t(st.st_blocks) * 512;
    const uint64_t needed = end > allocated ? end - allocated : 0;
    if (uint64_t(space.f_bavail) * space.f_frsize < needed) return errno_code(ENOSPC);
    return {};
}

// Puts back the set-user-ID and set-group-ID bits of `before` (the file's
// mode before this process wrote it) that the kernel cleared on the write,
// where the system lets this user set them: the owner may, the
// set-group-ID bit only in the file's group (or with the privilege). Where
// it may not, the file stays as the kernel left it.
void restore_set_id_bits(int fd, mode_t before) {
    const mode_t set_id = before & (S_ISUID | S_ISGID);
    struct stat now {};
    if (set_id == 0 || ::fstat(fd, &now) != 0 || (now.st_mode & set_id) == set_id) return;
    ::fchmod(fd, (now.st_mode & 07777) | set_id);
}

// The writes in place under way in regular files, which the process's end
// waits for (end_writes_in_place); once it has begun, no other one starts.
struct WritesInPlace {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool ending = false;
};
WritesInPlace& writes_in_place() {
    // Never destroyed: a job may still write while the process exits.
    static WritesInPlace* writes = new WritesInPlace;
    return *writes;
}

// The turn of one write in place, from before a byte of the file changes to
// when it is whole again (its bytes written and cut to their size); none is
// given (admitted() false) once the process has begun to end.
class WriteInPlaceTurn {
public:
    WriteInPlaceTurn() {
        WritesInPlace& writes = writes_in_place();
        std::lock_guard lock(writes.mutex);
        admitted_ = !writes.ending;
        if (admitted_) ++writes.running;
    }
    ~WriteInPlaceTurn() {
        if (!admitted_) return;
        WritesInPlace& writes = writes_in_place();
        std::lock_guard lock(writes.mutex);
        if (--writes.running == 0) writes.idle.notify_all();
    }
    WriteInPlaceTurn(const WriteInPlaceTurn&) = delete;
    WriteInPlaceTurn& operator=(const WriteInPlaceTurn&) = delete;
    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
};

// Where write_into_open_file puts the bytes in a regular file.
enum class WriteFrom {
    start,            // from the start, and what follows them is cut off
    where_it_stands,  // where the descriptor stands: the end when it appends (`>>`)
};

// Writes `bytes` into the file open at `fd` and keeps the file itself (its
// owner, group, mode, links). In a regular file the room is reserved first,
// so a full disk or a size limit is found before a byte changes; then the
// bytes go in (`from`), the set-user-ID and set-group-ID bits that the
// kernel clears on a write are put back, whether the write succeeded or not,
// and with `flush` all is flushed to disk. A regular file is changed only
// in a turn that the process's end waits for: once the process has begun
// to end, it is not touched (ECANCELED). A pipe or a device only takes the
// bytes. The system's error as it comes; each caller names it.
std::error_code write_into_open_file(int fd, std::string_view bytes, WriteFrom from, bool flush) {
    // The mode before anything: reserving the room clears set-ID bits too.
    struct stat before {};
    if (::fstat(fd, &before) != 0) return errno_code(errno);
    const bool file = S_ISREG(before.st_mode);
    std::optional<WriteInPlaceTurn> turn;
    if (file && !turn.emplace().admitted()) return errno_code(ECANCELED);
    std::error_code ec;
    if (file) {
        off_t at = 0;
        if (from == WriteFrom::start) {
            if (::lseek(fd, 0, SEEK_SET) != 0) ec = errno_code(errno);
        } else {
            const int flags = ::fcntl(fd, F_GETFL);
            at = flags >= 0 && (flags & O_APPEND) ? before.st_size : ::lseek(fd, 0, SEEK_CUR);
        }
        if (!ec && at >= 0) ec = reserve_room(fd, uint64_t(at), bytes.size());
    }
    int error = 0;
    if (!ec && !write_all(fd, bytes.data(), bytes.size(), error)) ec = errno_code(error);
    if (!ec && file && from == WriteFrom::start && ::ftruncate(fd, off_t(bytes.size())) != 0)
        ec = errno_code(errno);
    if (file) restore_set_id_bits(fd, before.st_mode);
    // The file is whole now; the flush may take long, and a process that
    // ends meanwhile leaves the bytes to the system, which writes them.
    turn.reset();
    if (!ec && file && flush && ::fsync(fd) != 0) ec = errno_code(errno);
    return ec;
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

// Writes to a descriptor this process was given, where it stands: a file
// the shell opened with `>>` grows, one opened with `>` holds the bytes. The
// program's own descriptors (the display connection, its pipes) are never
// written: they are not open for the user.
std::error_code write_to_descriptor(int fd, std::string_view bytes) {
    if (!inherited_descriptor(fd)) return FileWriteError::descriptor_not_open;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) || (flags & O_ACCMODE) == O_RDONLY)
        return FileWriteError::descriptor_not_open;
    // Left unflushed: the shell's file is the shell's to close.
    std::error_code ec = write_into_open_file(fd, bytes, WriteFrom::where_it_stands, false);
    return ec == errno_code(EBADF) ? make_error_code(FileWriteError::descriptor_not_open) : ec;
}

// Writes the existing file `name` (relative to the folder open at `at`) in
// place, the file found there as `st`: a regular file gets the bytes from
// its start (or at its end, with O_APPEND in `open_flags`) and is flushed,
// a pipe or a device takes them. A socket is never opened: it takes no
// file. The open never waits, so a pipe that no program reads gives ENXIO
// at once; another file put at the name meanwhile (a link, with O_NOFOLLOW)
// is not touched: EAGAIN.
std::error_code write_in_place(int at, const char* name, const struct stat& st,
                               std::string_view bytes, int open_flags) {
    if (S_ISSOCK(st.st_mode)) return FileWriteError::socket;
    Descriptor file(::openat(at, name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | open_flags));
    if (file.fd < 0) return errno_code(errno == ELOOP ? EAGAIN : errno);
    struct stat now {};
    if (::fstat(file.fd, &now) != 0) return errno_code(errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return errno_code(EAGAIN);
    make_blocking(file.fd);
    std::error_code ec = write_into_open_file(
        file.fd, bytes, (open_flags & O_APPEND) ? WriteFrom::where_it_stands : WriteFrom::start,
        true);
    if (file.close() != 0 && !ec) ec = errno_code(errno);
    return ec;
}

// Writes through the name of another process's descriptor: the kernel opens
// what the descriptor holds (a file, even one deleted since, a pipe, a
// device); the name is never followed as a link, and the file never
// replaced. A file the descriptor appends to (`>>`) grows; any other file
// has its contents replaced in place. A descriptor that is closed, or open
// only for reading, is refused as one of this process's would be.
std::error_code write_by_descriptor_name(const fs::path& path, const DescriptorName& name,
                                         std::string_view bytes) {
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
    std::error_code ec = write_in_place(AT_FDCWD, path.c_str(), st, bytes, append ? O_APPEND : 0);
    // Closed since it was checked.
    return ec == errno_code(ENOENT) ? errno_code(EBADF) : ec;
}

// Whether the folder open at `folder` is on the proc file system, whose
// links are the kernel's own.
bool on_proc(int folder) {
    struct statfs where {};
    return ::fstatfs(folder, &where) == 0 && where.f_type == PROC_SUPER_MAGIC;
}

// Writes through a link of the proc file system (/proc/PID/exe, cwd,
// map_files/…): its text need not name where it leads (a program removed
// since it started reads "… (deleted)"), so the kernel opens it, as it
// does a descriptor's name, and the file behind it is written in place,
// never replaced. A running program's file refuses the write (ETXTBSY).
// What only this program holds open (a descriptor's link reached by a way
// its name was not found by) is refused as its descriptor's name would be.
std::error_code write_through_kernel_link(int folder, const char* name, std::string_view bytes) {
    struct stat st {};
    if (::fstatat(folder, name, &st, 0) != 0) return errno_code(errno);
    if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
    if (held_by_the_program_only(st)) return FileWriteError::descriptor_not_open;
    return write_in_place(folder, name, st, bytes, 0);
}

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

// This process's umask, read without changing it (so without a moment in
// which another thread would create files under another one).
mode_t current_umask() {
    if (std::optional<unsigned> mask = octal_field("/proc/self/status", "Umask:"))
        return mode_t(*mask & 0777);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The bytes that `read(buffer, size)` gives (flistxattr, fgetxattr and the
// like: with no buffer, the size they would give), asked again when they
// grew between the two calls; nothing on a failure, with `error` set.
template <typename Read>
std::optional<std::string> sized_read(const Read& read, int& error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) break;
        std::string bytes(size_t(size), '\0');
        const ssize_t got = read(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(size_t(got));
            return bytes;
        }
        if (errno != ERANGE) break;  // else it grew meanwhile
    }
    error = errno;
    return std::nullopt;
}

// The extended attributes of the file or folder open at `fd`, also on an
// O_PATH descriptor: the kernel takes no attribute calls on those (EBADF),
// and they are then read through its name in /proc/self/fd, which leads to
// the same file where /proc is mounted (see old_file_for_attributes).
std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
std::optional<std::string> attribute_names(int fd, int& error) {
    return sized_read(
        [fd](void* list, size_t size) {
            ssize_t n = ::flistxattr(fd, static_cast<char*>(list), size);
            if (n < 0 && errno == EBADF)
                n = ::listxattr(proc_name(fd).c_str(), static_cast<char*>(list), size);
            return n;
        },
        error);
}
std::optional<std::string> attribute(int fd, const char* name, int& error) {
    return sized_read(
        [fd, name](void* value, size_t size) {
            ssize_t n = ::fgetxattr(fd, name, value, size);
            if (n < 0 && errno == EBADF) n = ::getxattr(proc_name(fd).c_str(), name, value, size);
            return n;
        },
        error);
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The mode that a file made with 0666 gets in the folder open at `folder`,
// as the kernel gives it: where the folder has a default ACL, that ACL's
// entries for the owner, the group class (its mask) and the others narrow
// it, and the umask does not count; elsewhere the umask does.
mode_t new_file_mode(int folder) {
    int error = 0;
    const std::optional<std::string> acl = attribute(folder, "system.posix_acl_default", error);
    // The kernel's form: a 4-byte version, then entries of a 2-byte tag, 2
    // bytes of permissions and a 4-byte id, little-endian.
    if (!acl || acl->size() < 4 + 8) return 0666 & ~current_umask();
    auto u16 = [&acl](size_t at) {
        return unsigned(uint8_t((*acl)[at])) | unsigned(uint8_t((*acl)[at + 1])) << 8;
    };
    unsigned owner = 0, group = 0, mask = 0, others = 0;
    bool masked = false;
    for (size_t at = 4; at + 8 <= acl->size(); at += 8) {
        const unsigned perm = u16(at + 2) & 7;
        switch (u16(at)) {
            case 0x01: owner = perm; break;  // the owner
            case 0x04: group = perm; break;  // the owning group
            case 0x10: mask = perm, masked = true; break;
            case 0x20: others = perm; break;
        }
    }
    return mode_t(0666 & (owner << 6 | (masked ? mask : group) << 3 | others));
}

// Gives the temporary file open at `fd` the extended attributes of the old
// file open at `from`, its ACL (system.posix_acl_access) among them. One the
// new file holds already with the same value (a security label the kernel
// gave it) is left as it is. An error when one cannot be read or set (a
// security.* or trusted.* one this user may not set, a file system that
// takes no such attribute): the old file is then written in place, so it
// keeps them.
std::error_code copy_attributes(int from, int fd) {
    int error = 0;
    const std::optional<std::string> names = attribute_names(from, error);
    if (!names)  // none where the file system keeps none
        return error == ENOTSUP || error == ENOSYS ? std::error_code() : errno_code(error);
    for (size_t at = 0; at < names->size(); at += std::strlen(names->c_str() + at) + 1) {
        const char* name = names->c_str() + at;
        std::optional<std::string> value = attribute(from, name, error);
        if (!value) {
            if (error == ENODATA) continue;  // removed meanwhile
            return errno_code(error);
        }
        int unused = 0;
        if (attribute(fd, name, unused) == value) continue;
        if (::fsetxattr(fd, name, value->data(), value->size(), 0) != 0) return errno_code(errno);
    }
    return {};
}

// A new file takes the folder's default ACL; where the old file open at
// `from` has no ACL, the temporary file open at `fd` loses the one it took,
// so a save never lets in more users than the old file did.
std::error_code drop_inherited_acl(int from, int fd) {
    int error = 0;
    // One of its own is copied with the other attributes.
    if (attribute(from, kAccessAcl, error) || error == ENOTSUP) return {};
    if (error != ENODATA) return errno_code(error);
    if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA) return errno_code(errno);
    return {};
}

// Whether the attributes of the file open at `fd` by an O_PATH descriptor,
// the file found as `st`, can be read through it: the descriptor takes the
// attribute calls itself, or its name in /proc/self/fd leads to that file.
bool attributes_reachable(int fd, const struct stat& st) {
    if (::flistxattr(fd, nullptr, 0) >= 0 || errno != EBADF) return true;
    struct stat by_name {};
    return ::stat(proc_name(fd).c_str(), &by_name) == 0 && by_name.st_dev == st.st_dev &&
           by_name.st_ino == st.st_ino;
}

// The old file `name` of the folder open at `folder`, still the file found
// there as `old`, opened for reading its extended attributes: by a
// descriptor that needs no permission on it (O_PATH) where they can be read
// through it; else (no /proc mounted: a chroot, a sandbox) opened for
// reading, or for writing where this user may only write it, which changes
// nothing in it: the open never waits, takes no terminal and follows no
// link. EAGAIN when another file stands at the name now.
std::error_code old_file_for_attributes(int folder, const char* name, const struct stat& old,
                                        Descriptor& out) {
    auto same_file = [&old](int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_dev == old.st_dev && st.st_ino == old.st_ino;
    };
    out.reset(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (out.fd < 0) return errno_code(errno);
    if (!same_file(out.fd)) return errno_code(EAGAIN);
    if (attributes_reachable(out.fd, old)) return {};
    for (const int access : {O_RDONLY, O_WRONLY}) {
        out.reset(::openat(folder, name, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (out.fd >= 0 || errno != EACCES) break;
    }
    if (out.fd < 0) return errno_code(errno == ELOOP ? EAGAIN : errno);
    return same_file(out.fd) ? std::error_code() : errno_code(EAGAIN);
}

// Why a temporary file cannot stand in for the target.
enum class Refusal {
    none,
    by_folder,    // the folder does not let this user create files (EACCES, EPERM)
    read_only,    // the folder's file system is mounted read-only (EROFS)
    cannot_keep,  // the old file's owner, group, mode or one of its extended
                  // attributes (its ACL among them) cannot be given to it
};

// The error of a temporary file that could not be made, with its refusal.
std::error_code creation_failed(int e, Refusal& refusal) {
    if (e == EACCES || e == EPERM) refusal = Refusal::by_folder;
    if (e == EROFS) refusal = Refusal::read_only;
    return errno_code(e);
}

// Fills the temporary file open at `fd`: the bytes, and what the old file
// `name` of the folder open at `folder` is (`old`, found there before). The
// ACL it took from the folder goes first where the old file has none; then
// the old file's owner and group, before any byte is written (where they
// cannot be given, the target is written in place instead); once the bytes
// are in, its extended attributes and ACL, and last its mode (after the
// owner and the attributes, which clear the set-user-ID and set-group-ID
// bits). A new file (no `old`) made with a name gets the mode a new file
// gets there; an unnamed one has it already. Then all is flushed to disk.
// EAGAIN when another file stands at the name now.
std::error_code fill_temporary(int folder, const char* name, int fd, bool unnamed,
                               std::string_view bytes, const struct stat* old, Refusal& refusal) {
    // The old file by a descriptor of its own: its attributes are only read.
    Descriptor from(-1);
    if (old) {
        if (std::error_code ec = old_file_for_attributes(folder, name, *old, from)) return ec;
        struct stat mine {};
        if (::fstat(fd, &mine) != 0) return errno_code(errno);
        const bool other_owner = mine.st_uid != old->st_uid;
        const bool other_group = mine.st_gid != old->st_gid;
        std::error_code ec = drop_inherited_acl(from.fd, fd);
        if (!ec && (other_owner || other_group) &&
            ::fchown(fd, other_owner ? old->st_uid : uid_t(-1),
                     other_group ? old->st_gid : gid_t(-1)) != 0)
            ec = errno_code(errno);
        if (ec) {
            refusal = Refusal::cannot_keep;
            return ec;
        }
    }
    int error = 0;
    if (!write_all(fd, bytes.data(), bytes.size(), error)) return errno_code(error);
    if (old) {
        std::error_code ec = copy_attributes(from.fd, fd);
        if (!ec && ::fchmod(fd, old->st_mode & 07777) != 0) ec = errno_code(errno);
        if (ec) {
            refusal = Refusal::cannot_keep;
            return ec;
        }
    } else if (!unnamed) {
        ::fchmod(fd, new_file_mode(folder));  // best effort: 0600 is no harm
    }
    if (::fsync(fd) != 0) return errno_code(errno);
    return {};
}

// Gives the unnamed file open at `fd` a hidden temporary name in the folder
// open at `folder`, beside `name`.
std::error_code link_unnamed(int fd, int folder, const std::string& name, std::string& named) {
    const std::string by_proc = proc_name(fd);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        std::string candidate = temporary_name(name, attempt);
        // Linking the descriptor itself needs a privilege; the /proc name of
        // the descriptor does not.
        if (::linkat(fd, "", folder, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, by_proc.c_str(), folder, candidate.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            named = std::move(candidate);
            return {};
        }
        if (errno != EEXIST) return errno_code(errno);
    }
    return errno_code(EEXIST);
}

// The temporary file without a name while it is written (O_TMPFILE), so a
// process killed meanwhile leaves nothing behind, and named just before the
// rename. Nobody else can open it: it is made with the mode a new file gets
// here (the umask, a default ACL of the folder). `fall_back` tells that this
// folder takes no such file or that it cannot be named, and nothing is left
// of it: naming it takes the privilege to link a descriptor (root has it)
// or its name in /proc/self/fd, so without /proc mounted a save by any
// other user falls back; so does a file system that refuses the link.
std::error_code write_unnamed_temporary(int folder, const std::string& name, std::string_view bytes,
                                        const struct stat* old, std::string& named,
                                        Refusal& refusal, bool& fall_back) {
    Descriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.fd < 0) {
        // Refused where the file system or the kernel has no unnamed files.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            fall_back = true;
            return {};
        }
        return creation_failed(errno, refusal);
    }
    std::error_code ec = fill_temporary(folder, name.c_str(), file.fd, true, bytes, old, refusal);
    if (ec) return ec;
    if (std::error_code linked = link_unnamed(file.fd, folder, name, named)) {
        const int e = linked.value();
        if (e == ENOSPC || e == EDQUOT || e == EROFS) return linked;
        fall_back = true;
        return {};
    }
    if (file.close() != 0) {
        const int e = errno;
        ::unlinkat(folder, named.c_str(), 0);
        named.clear();
        return errno_code(e);
    }
    return {};
}

// The temporary file as a hidden `.NAME.tmp…` file from the start, open
// only to this user (0600) until it is complete; removed on any failure.
std::error_code write_named_temporary(int folder, const std::string& name, std::string_view bytes,
                                      const struct stat* old, std::string& named,
                                      Refusal& refusal) {
    Descriptor file(-1);
    for (unsigned attempt = 0; attempt < 64 && file.fd < 0; ++attempt) {
        named = temporary_name(name, attempt);
        file.fd = ::openat(folder, named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file.fd < 0 && errno != EEXIST) {
            named.clear();
            return creation_failed(errno, refusal);
        }
    }
    if (file.fd < 0) {
        named.clear();
        return errno_code(EEXIST);
    }
    std::error_code ec = fill_temporary(folder, name.c_str(), file.fd, false, bytes, old, refusal);
    if (!ec && file.close() != 0) ec = errno_code(errno);
    if (ec) {
        ::unlinkat(folder, named.c_str(), 0);
        named.clear();
    }
    return ec;
}

// The new contents in a temporary file of the folder open at `folder`,
// flushed to disk and holding a hidden name of its own (`named`), ready to
// be renamed over `name`. It takes the owner, group, mode and attributes of
// `old` (the existing target) or, for a new file, the mode a new file gets.
// Unnamed while it is written where the file system allows it, else named
// from the start.
std::error_code write_temporary(int folder, const std::string& name, std::string_view bytes,
                                const struct stat* old, std::string& named, Refusal& refusal) {
    named.clear();
    refusal = Refusal::none;
    if (unnamed_files_allowed.load()) {
        bool fall_back = false;
        std::error_code ec =
            write_unnamed_temporary(folder, name, bytes, old, named, refusal, fall_back);
        if (!fall_back) return ec;
        named.clear();
        refusal = Refusal::none;
    }
    return write_named_temporary(folder, name, bytes, old, named, refusal);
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

// The file a save goes to: its folder, opened once (every later step is
// taken relative to it, so a folder renamed or swapped for a link meanwhile
// leads nowhere else), its name there and, when it exists, what that name
// held when it was checked.
struct Target {
    Descriptor folder{-1};
    std::string name;
    bool exists = false;
    struct stat st {};
};

TestHook<>& before_write_hook() {
    static TestHook<> hook;
    return hook;
}
TestHook<>& link_found_hook() {
    static TestHook<> hook;
    return hook;
}

// As many times as the walk looks at a name again that changed between two
// of its steps before it gives up (EAGAIN): only another program changing
// it over and over keeps it looking.
constexpr int kMaxLooksAgain = 40;

// Where a save's path leads: its links followed one at a time, as the
// kernel would for an open, each read in the folder where it was found and
// the next name looked up from there, to the name that is not a link (or
// does not exist yet). That name is `target`; or the path names a
// descriptor (`descriptor`, spelt out as `shown`), or it ends at a link of
// the proc file system (`kernel_link`: its folder and name in `target`).
struct Destination {
    Target target;
    std::optional<DescriptorName> descriptor;
    fs::path shown;
    bool kernel_link = false;
};

// Follows `path` to its destination (see Destination). The errors that
// touch nothing: a folder by its own name (EISDIR), a folder on the way
// this user may not enter, a chain of links that does not end, one into a
// folder that is not there, another user's link in a shared folder, and
// the system's.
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

void note_inherited_descriptors() {
    std::vector<InheritedDescriptor> list;
    for_each_open_descriptor(
        [&](int fd, const struct stat& st) { list.push_back({fd, st.st_dev, st.st_ino}); });
    InheritedDescriptors& noted = inherited_descriptors();
    std::lock_guard lock(noted.mutex);
    noted.noted = true;
    noted.list = std::move(list);
}

void allow_unnamed_temporary_files(bool allowed) { unnamed_files_allowed.store(allowed); }

void allow_space_reservation(bool allowed) { space_reservation_allowed.store(allowed); }

void set_before_write_hook(std::function<void()> hook) { before_write_hook().set(std::move(hook)); }

void set_link_found_hook(std::function<void()> hook) { link_found_hook().set(std::move(hook)); }

void end_writes_in_place() {
    WritesInPlace& writes = writes_in_place();
    std::unique_lock lock(writes.mutex);
    writes.ending = true;
    writes.idle.wait(lock, [&writes] { return writes.running == 0; });
}

namespace {

class FileWriteCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "vel.file_write"; }
    std::string message(int value) const override {
        switch (FileWriteError(value)) {
            case FileWriteError::descriptor_not_open:
                return "nomina un descrittore di file che non \xC3\xA8 aperto in scrittura";
            case FileWriteError::link_loop:
                return "il collegamento simbolico non porta a un file (la catena gira in tondo "
                       "o \xC3\xA8 pi\xC3\xB9 lunga di 40 collegamenti)";
            case FileWriteError::link_to_no_folder:
                return "il collegamento simbolico porta in una cartella che non esiste";
            case FileWriteError::link_in_shared_folder:
                return "\xC3\xA8 un collegamento simbolico di un altro utente in una cartella "
                       "comune come /tmp, e non lo seguo";
            case FileWriteError::folder_refused:
                return "i permessi della cartella non mi consentono di crearvi file";
            case FileWriteError::folder_and_file_refused:
                return "i permessi della cartella non mi consentono di crearvi file, e quelli "
                       "del file di scriverci sopra";
            case FileWriteError::socket:
                return "\xC3\xA8 un socket (un punto di collegamento tra programmi), non un "
                       "file in cui scrivere";
            case FileWriteError::no_name:
                return "manca il nome del file";
            case FileWriteError::folder_closed:
                return "i permessi di una cartella del percorso non mi consentono di entrarvi";
        }
        return "errore di scrittura";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (FileWriteError(value)) {
            case FileWriteError::descriptor_not_open: return std::errc::bad_file_descriptor;
            case FileWriteError::link_loop: return std::errc::too_many_symbolic_link_levels;
            case FileWriteError::link_to_no_folder: return std::errc::no_such_file_or_directory;
            case FileWriteError::link_in_shared_folder: return std::errc::permission_denied;
            case FileWriteError::folder_refused: return std::errc::permission_denied;
            case FileWriteError::folder_and_file_refused: return std::errc::permission_denied;
            case FileWriteError::socket: return std::errc::no_such_device_or_address;
            case FileWriteError::no_name: return std::errc::no_such_file_or_directory;
            case FileWriteError::folder_closed: return std::errc::permission_denied;
        }
        return {value, *this};
    }
};

}  // namespace

const std::error_category& file_write_category() {
    static const FileWriteCategory category;
    return category;
}

std::error_code make_error_code(FileWriteError e) { return {int(e), file_write_category()}; }

// --- Reading ---------------------------------------------------------------

namespace {

class FileReadCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "vel.file_read"; }
    std::string message(int value) const override {
        switch (FileReadError(value)) {
            case FileReadError::not_regular: return "non \xC3\xA8 un file normale";
            case FileReadError::too_large: return "il file \xC3\xA8 troppo grande";
        }
        return "errore di lettura";
    }
};

}  // namespace

const std::error_category& file_read_category() {
    static const FileReadCategory category;
    return category;
}

std::error_code make_error_code(FileReadError e) { return {int(e), file_read_category()}; }

namespace {

// read_regular_file into a buffer of the caller's: `room(capacity, kept)`
// gives room for `capacity` bytes holding the first `kept` bytes read, and
// `done(size)` takes the bytes once all are read.
template <class Room, class Done>
std::error_code read_regular_into(const fs::path& path, uint64_t max_size,
                                  const std::function<void(int)>& opened, Room room, Done done) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; the file is
    // checked before anything is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_code(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno_code(errno);
    if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
    if (!S_ISREG(st.st_mode)) return FileReadError::not_regular;
    if (uint64_t(st.st_size) > max_size) return FileReadError::too_large;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (opened) opened(fd);

    // One byte more than the size: a read that fills it tells that the file
    // grew meanwhile (or reports no size, as some system files do).
    size_t capacity = size_t(st.st_size) + 1;
    char* buffer = room(capacity, size_t(0));
    size_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (uint64_t(size) > max_size) return FileReadError::too_large;
            // Never more room than one byte past the limit: a read that
            // fills it tells that the file is larger.
            capacity = capacity < 65536 ? 65536 : capacity * 2;
            if (max_size < uint64_t(capacity)) capacity = size_t(max_size) + 1;
            buffer = room(capacity, size);
        }
        ssize_t n = ::read(fd, buffer + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_code(errno);
        }
        if (n == 0) break;
        size += size_t(n);
    }
    if (uint64_t(size) > max_size) return FileReadError::too_large;
    done(size);
    return {};
}

}  // namespace

std::error_code read_regular_file(const fs::path& path, FileBytes& out, uint64_t max_size,
                                  const std::function<void(int)>& opened) {
    out = FileBytes();
    std::unique_ptr<char[]> buffer;
    return read_regular_into(
        path, max_size, opened,
        [&](size_t capacity, size_t kept) {
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (kept > 0) std::memcpy(grown.get(), buffer.get(), kept);
            buffer = std::move(grown);
            return buffer.get();
        },
        [&](size_t size) {
            out.data_ = std::move(buffer);
            out.size_ = size;
        });
}

std::error_code read_regular_file(const fs::path& path, std::vector<uint8_t>& out, uint64_t max_size) {
    out.clear();
    std::vector<uint8_t> bytes;
    std::error_code ec = read_regular_into(
        path, max_size, {},
        [&](size_t capacity, size_t) {
            bytes.resize(capacity);
            return reinterpret_cast<char*>(bytes.data());
        },
        [&](size_t size) { bytes.resize(size); });
    if (!ec) out = std::move(bytes);
    return ec;
}

}  // namespace vel
