#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace vel {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code(int e) { return {e, std::system_category()}; }

bool write_all(int fd, const char* data, size_t size, int& error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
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

// Writes an existing pipe or device in place. The open does not wait: a
// pipe that no program reads gives ENXIO at once. Once open, the writes
// wait for the reader as usual.
std::error_code write_in_place(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno_code(errno);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int error = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), error);
    if (::close(fd) != 0 && ok) return errno_code(errno);
    return ok ? std::error_code() : errno_code(error);
}

}  // namespace

std::error_code write_file_atomically(const fs::path& path, std::string_view bytes) {
    fs::path target = path;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link names, not the link.
        std::error_code ec;
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec && !resolved.empty()) target = resolved;
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
        if (!S_ISREG(st.st_mode)) return write_in_place(target, bytes);
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
            return errno_code(EACCES);
    }

    fs::path folder = target.parent_path();
    const std::string name = target.filename().native();
    if (name.empty() || name == "." || name == "..") return errno_code(EISDIR);

    fs::path temp;
    int fd = -1;
    for (unsigned attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temp = folder / temporary_name(name, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno_code(errno);
    }
    if (fd < 0) return errno_code(EEXIST);

    int error = 0;
    bool ok = write_all(fd, bytes.data(), bytes.size(), error);
    if (ok && exists) ::fchmod(fd, st.st_mode & 07777);  // best effort, like an in-place write
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return errno_code(error);
    }
    // Make the rename itself durable; the file is whole either way, so a
    // failure here changes nothing for the caller.
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
