#include "platform/whole_file_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace vel {

namespace fs = std::filesystem;

using whole_file_detail::errno_code;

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
