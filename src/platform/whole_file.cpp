#include "platform/whole_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace vel {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

std::atomic<bool> unnamed_files_allowed{true};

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

// The descriptor that `path` names when it is one of the names the system
// gives this process's own descriptors: /dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N or
// /proc/PID/fd/N with this process's PID.
std::optional<int> own_descriptor(const fs::path& path) {
    std::error_code ec;
    const std::string p = fs::absolute(path, ec).lexically_normal().native();
    if (ec) return std::nullopt;
    if (p == "/dev/stdin") return 0;
    if (p == "/dev/stdout") return 1;
    if (p == "/dev/stderr") return 2;
    std::string_view rest(p);
    auto take = [&rest](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) != prefix) return false;
        rest.remove_prefix(prefix.size());
        return true;
    };
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    if (!take("/dev/fd/") && !take("/proc/self/fd/") && !take("/proc/thread-self/fd/") &&
        !take(own))
        return std::nullopt;
    if (rest.empty() || rest.size() > 9) return std::nullopt;
    int fd = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// Writes to a descriptor this process has, where it stands: a file the
// shell opened with `>>` grows, one opened with `>` holds the bytes.
std::error_code write_to_descriptor(int fd, std::string_view bytes) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) || (flags & O_ACCMODE) == O_RDONLY)
        return FileWriteError::descriptor_not_open;
    int error = 0;
    if (!write_all(fd, bytes.data(), bytes.size(), error))
        return error == EBADF ? make_error_code(FileWriteError::descriptor_not_open)
                              : errno_code(error);
    return {};
}

// The kernel's rule for links in a folder that everybody may write and only
// owners may delete from (sticky, like /tmp): such a link is followed only
// when it belongs to this user or to the folder's owner. Root too is bound.
bool link_refused_in_shared_folder(const fs::path& link, const struct stat& link_st) {
    struct stat folder {};
    if (::stat(folder_name(link.parent_path()), &folder) != 0) return false;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
    return link_st.st_uid != ::geteuid() && link_st.st_uid != folder.st_uid;
}

std::optional<fs::path> read_link(const fs::path& link, int& error) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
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

// Writes an existing pipe or device in place. The open does not wait: a
// pipe that no program reads gives ENXIO at once. Once open, the writes
// wait for the reader as usual.
std::error_code write_in_place(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno_code(errno);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int error = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), error);
    if (::close(fd) != 0 && ok) return errno_code(errno);
    return ok ? std::error_code() : errno_code(error);
}

// Gives the unnamed file open at `fd` a temporary name in `folder`.
std::error_code link_unnamed(int fd, const fs::path& folder, const std::string& name,
                             fs::path& named) {
    const std::string by_proc = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        fs::path candidate = folder / temporary_name(name, attempt);
        // Linking the descriptor itself needs a privilege; the /proc name of
        // the descriptor does not.
        if (::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, by_proc.c_str(), AT_FDCWD, candidate.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            named = std::move(candidate);
            return {};
        }
        if (errno != EEXIST) return errno_code(errno);
    }
    return errno_code(EEXIST);
}

// The new contents in a temporary file of `folder`, flushed to disk and
// holding a hidden name of its own, ready to be renamed over the target.
// The file has no name while it is written where the file system allows
// it, so a process killed meanwhile leaves nothing behind.
std::error_code write_temporary(const fs::path& folder, const std::string& name,
                                std::string_view bytes, const struct stat* mode_of,
                                bool unnamed_first, fs::path& named) {
    named.clear();
    int fd = -1;
    if (unnamed_first) {
        fd = ::open(folder_name(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Refused where the file system or the kernel has no unnamed files.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno_code(errno);
    }
    const bool unnamed = fd >= 0;
    for (unsigned attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        named = folder / temporary_name(name, attempt);
        fd = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            named.clear();
            return errno_code(errno);
        }
    }
    if (fd < 0) {
        named.clear();
        return errno_code(EEXIST);
    }

    int error = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), error);
    // Best effort, like an in-place write.
    if (ok && mode_of) ::fchmod(fd, mode_of->st_mode & 07777);
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    bool link_failed = false;
    if (ok && unnamed) {
        std::error_code linked = link_unnamed(fd, folder, name, named);
        if (linked) {
            error = linked.value();
            ok = false;
            link_failed = true;
        }
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (!ok && !named.empty()) {
        ::unlink(named.c_str());
        named.clear();
    }
    if (link_failed && error != ENOSPC && error != EDQUOT && error != EROFS) {
        // No way to name an unnamed file here (no /proc, a file system that
        // refuses the link): write a named one instead.
        return write_temporary(folder, name, bytes, mode_of, false, named);
    }
    return ok ? std::error_code() : errno_code(error);
}

}  // namespace

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
    // Follow the chain of links one at a time, as the kernel would for an
    // open, to the name that is not a link (or does not exist yet).
    fs::path target = path;
    struct stat st {};
    bool exists = false;
    for (int links = 0;;) {
        if (std::optional<int> fd = own_descriptor(target)) return write_to_descriptor(*fd, bytes);
        if (::lstat(target.c_str(), &st) != 0) {
            const int e = errno;
            if (e == ELOOP) return FileWriteError::link_loop;
            if (links > 0 && (e == ENOENT || e == ENOTDIR)) {
                // A dangling link: the file it names is made, in its own
                // folder, when there is one.
                struct stat folder {};
                if (::stat(folder_name(target.parent_path()), &folder) != 0 ||
                    !S_ISDIR(folder.st_mode))
                    return FileWriteError::link_to_no_folder;
            } else if (e != ENOENT) {
                return errno_code(e);
            }
            break;  // a new file; a missing folder fails below with ENOENT
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            break;
        }
        if (++links > kMaxLinks) return FileWriteError::link_loop;
        if (link_refused_in_shared_folder(target, st)) return FileWriteError::link_in_shared_folder;
        int error = 0;
        std::optional<fs::path> next = read_link(target, error);
        if (!next) return errno_code(error);
        target = next->is_absolute() ? *next : target.parent_path() / *next;
    }
    if (exists) {
        if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
        if (!S_ISREG(st.st_mode)) return write_in_place(target, bytes);
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
            return errno_code(EACCES);
    }

    const fs::path folder = target.parent_path();
    const std::string name = target.filename().native();
    if (name.empty() || name == "." || name == "..") return errno_code(EISDIR);

    fs::path temp;
    if (std::error_code ec = write_temporary(folder, name, bytes, exists ? &st : nullptr,
                                         unnamed_files_allowed.load(), temp))
        return ec;
    // A link put in the target's place meanwhile stays: a rename would
    // replace it.
    struct stat now {};
    if (::lstat(target.c_str(), &now) == 0 && S_ISLNK(now.st_mode)) {
        ::unlink(temp.c_str());
        return errno_code(EAGAIN);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return errno_code(error);
    }
    // Make the rename itself durable; the file is whole either way, so a
    // failure here changes nothing for the caller.
    int dfd = ::open(folder_name(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::error_code write_file_atomically(const fs::path& path, std::span<const uint8_t> bytes) {
    return write_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void allow_unnamed_temporary_files(bool allowed) { unnamed_files_allowed.store(allowed); }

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
        }
        return "errore di scrittura";
    }
    std::error_condition default_error_condition(int value) const noexcept override {
        switch (FileWriteError(value)) {
            case FileWriteError::descriptor_not_open: return std::errc::bad_file_descriptor;
            case FileWriteError::link_loop: return std::errc::too_many_symbolic_link_levels;
            case FileWriteError::link_to_no_folder: return std::errc::no_such_file_or_directory;
            case FileWriteError::link_in_shared_folder: return std::errc::permission_denied;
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

std::error_code read_regular_file(const fs::path& path, FileBytes& out, uint64_t max_size) {
    out = FileBytes();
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

    // One byte more than the size: a read that fills it tells that the file
    // grew meanwhile (or reports no size, as some system files do).
    size_t capacity = size_t(st.st_size) + 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    size_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (uint64_t(size) > max_size) return FileReadError::too_large;
            size_t bigger = capacity < 65536 ? 65536 : capacity * 2;
            auto grown = std::make_unique_for_overwrite<char[]>(bigger);
            std::memcpy(grown.get(), buffer.get(), size);
            buffer = std::move(grown);
            capacity = bigger;
        }
        ssize_t n = ::read(fd, buffer.get() + size, capacity - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_code(errno);
        }
        if (n == 0) break;
        size += size_t(n);
    }
    if (uint64_t(size) > max_size) return FileReadError::too_large;
    out.data_ = std::move(buffer);
    out.size_ = size;
    return {};
}

}  // namespace vel
