#include "platform/whole_file_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vel {

namespace whole_file_detail {

namespace {

std::atomic<bool> space_reservation_allowed{true};

// Clears O_NONBLOCK, which an open that must not wait for a pipe's reader
// set: once open, the writes wait for the reader as usual.
void make_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

}  // namespace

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

std::error_code write_into_open_file(int fd, std::string_view bytes, WriteFrom from, bool flush,
                                     const KeptFiles& kept) {
    // The file the bytes would go into, whatever name led to it.
    if (std::error_code ec = kept.check(fd, "", AT_EMPTY_PATH)) return ec;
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

std::error_code write_in_place(int at, const char* name, const struct stat& st,
                               std::string_view bytes, int open_flags, const KeptFiles& kept) {
    if (S_ISSOCK(st.st_mode)) return FileWriteError::socket;
    Descriptor file(::openat(at, name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | open_flags));
    if (file.fd < 0) return errno_code(errno == ELOOP ? EAGAIN : errno);
    struct stat now {};
    if (::fstat(file.fd, &now) != 0) return errno_code(errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return errno_code(EAGAIN);
    make_blocking(file.fd);
    std::error_code ec = write_into_open_file(
        file.fd, bytes, (open_flags & O_APPEND) ? WriteFrom::where_it_stands : WriteFrom::start,
        true, kept);
    if (file.close() != 0 && !ec) ec = errno_code(errno);
    return ec;
}

}  // namespace whole_file_detail

using namespace whole_file_detail;

void allow_space_reservation(bool allowed) { space_reservation_allowed.store(allowed); }

void end_writes_in_place() {
    WritesInPlace& writes = writes_in_place();
    std::unique_lock lock(writes.mutex);
    writes.ending = true;
    writes.idle.wait(lock, [&writes] { return writes.running == 0; });
}

}  // namespace vel
