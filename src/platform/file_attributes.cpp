#include "platform/whole_file_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace vel::whole_file_detail {

namespace {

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

// Whether the attributes of the file open at `fd` by an O_PATH descriptor,
// the file found as `st`, can be read through it: the descriptor takes the
// attribute calls itself, or its name in /proc/self/fd leads to that file.
bool attributes_reachable(int fd, const struct stat& st) {
    if (::flistxattr(fd, nullptr, 0) >= 0 || errno != EBADF) return true;
    struct stat by_name {};
    return ::stat(proc_name(fd).c_str(), &by_name) == 0 && by_name.st_dev == st.st_dev &&
           by_name.st_ino == st.st_ino;
}

// The mode that the kernel gives a file made with 0666 in the folder open
// at `folder`, told by such a file made without a name (O_TMPFILE), which
// leaves nothing behind; nothing where the folder takes no such file.
std::optional<mode_t> mode_of_a_new_file(int folder) {
    Descriptor made(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    struct stat st {};
    if (made.fd < 0 || ::fstat(made.fd, &st) != 0) return std::nullopt;
    return mode_t(st.st_mode & 0777);
}

}  // namespace

std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

mode_t new_file_mode(int folder) {
    int error = 0;
    const std::optional<std::string> acl = attribute(folder, "system.posix_acl_default", error);
    // A folder that may not be read, opened only to find names in it, has
    // attributes only its /proc name reaches: without /proc, the kernel
    // tells the mode by a file it makes there.
    if (!acl && error != ENODATA && error != ENOTSUP) {
        if (std::optional<mode_t> mode = mode_of_a_new_file(folder)) return *mode;
    }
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

std::error_code drop_inherited_acl(int from, int fd) {
    int error = 0;
    // One of its own is copied with the other attributes.
    if (attribute(from, kAccessAcl, error) || error == ENOTSUP) return {};
    if (error != ENODATA) return errno_code(error);
    if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA) return errno_code(errno);
    return {};
}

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

}  // namespace vel::whole_file_detail
