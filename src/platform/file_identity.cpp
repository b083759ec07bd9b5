/*
 * Asks statx for the inode and birth time in one call, and falls back to fstatat only where statx
 * itself is not there.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace vel {

std::optional<FileIdentity> file_identity_at(int folder, const char* name, int flags) {
    struct statx st {};
    if (::statx(folder, name, flags, STATX_INO | STATX_BTIME, &st) != 0) {
        struct stat old {};
        // Only ENOSYS leads to fstatat; another error, such as ENOENT, ends here. The birth time
        // then stays 0.
        if (errno != ENOSYS || ::fstatat(folder, name, &old, flags) != 0) return std::nullopt;
        return FileIdentity{uint64_t(old.st_dev), uint64_t(old.st_ino)};
    }
    FileIdentity id;
    id.device = uint64_t(::makedev(st.stx_dev_major, st.stx_dev_minor));
    id.inode = uint64_t(st.stx_ino);
    if (st.stx_mask & STATX_BTIME) {
        id.born_seconds = st.stx_btime.tv_sec;
        id.born_nanoseconds = st.stx_btime.tv_nsec;
    }
    return id;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    return file_identity_at(AT_FDCWD, path.c_str(), 0);
}

}  // namespace vel
