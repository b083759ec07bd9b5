// Fixtures of the whole-file tests: files, folders and attributes made for a
// case, snapshots of what a folder holds, saves made as another user or
// without /proc, and the two kinds of temporary file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/whole_file.h"
#include "support/child.h"
#include "support/files.h"

namespace vel::test {

namespace fs = std::filesystem;

// The names a folder holds.
inline std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Bytes that no two lengths share a prefix of by chance.
inline std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + i / 251);
    return s;
}

// True when this folder's file system makes unnamed files (O_TMPFILE).
inline bool makes_unnamed_files(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Runs the test body with unnamed temporary files, then with named ones.
class BothTemporaries : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { allow_unnamed_temporary_files(GetParam()); }
    void TearDown() override { allow_unnamed_temporary_files(true); }
};

// What a folder holds, entry by entry: a file's bytes, a link's target, a
// folder's or another file's kind.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            out[name] = "link to " + fs::read_symlink(e.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            out[name] = "file " + read_file(e.path());
        } else {
            out[name] = S_ISDIR(st.st_mode) ? "folder" : "other";
        }
    }
    return out;
}

// A descriptor number well above any this test program has open.
inline int unused_descriptor() {
    int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 700);
    ::close(fd);
    return fd;
}

// A file or folder made for a case, given to an owner and a mode.
inline void make_file(const fs::path& p, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
    write_file(p, bytes);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

inline void make_folder(const fs::path& p, uid_t uid, gid_t gid, mode_t mode) {
    fs::create_directories(p);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// A file's extended attributes (its ACL among them), name by name.
inline std::map<std::string, std::string> attributes_of(const fs::path& p) {
    std::map<std::string, std::string> out;
    std::string names(65536, '\0');
    const ssize_t size = ::llistxattr(p.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names.c_str() + at)) + 1) {
        const char* name = names.c_str() + at;
        std::string value(65536, '\0');
        const ssize_t n = ::lgetxattr(p.c_str(), name, value.data(), value.size());
        out[name] = n < 0 ? "<" + std::string(std::strerror(errno)) + ">" : value.substr(0, size_t(n));
    }
    return out;
}

inline void set_attribute(const fs::path& p, const std::string& name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
        << p << " " << name << ": " << std::strerror(errno);
}

// The ACL of a file of this mode that also lets `user` read and write it, as
// the kernel keeps it in system.posix_acl_access: a version, then entries of
// a tag, the permissions and an id (little-endian). The mask is rw, so the
// file's group bits become rw.
inline std::string acl_granting(uid_t user, mode_t mode) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += char((value >> (8 * i)) & 0xFF);
    };
    const uint32_t undefined = 0xFFFFFFFF;
    put(2, 4);
    for (auto [tag, perm, id] : {std::tuple{0x01u, (mode >> 6) & 7, undefined},
                                 {0x02u, 6u, uint32_t(user)},
                                 {0x04u, (mode >> 3) & 7, undefined},
                                 {0x10u, 6u | ((mode >> 3) & 7), undefined},
                                 {0x20u, mode & 7, undefined}}) {
        put(tag, 2);
        put(uint32_t(perm), 2);
        put(id, 4);
    }
    return bytes;
}

// A folder that the other user may reach (a TempDir is root's alone).
struct OpenTempDir : TempDir {
    OpenTempDir() { ::chmod(path().c_str(), 0755); }
};

inline constexpr const char* kNoPrivateMounts = "no private mounts here (no mount or user namespace)";

// In a child: a mount namespace of its own, so that nothing mounted in it
// is seen outside. False when the system allows neither that nor a user
// namespace to make one in.
inline bool private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child: a private small disk (tmpfs) at `where`.
inline bool mount_small_disk(const fs::path& where, size_t bytes) {
    const std::string size = "size=" + std::to_string(bytes);
    return private_mounts() && ::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// In a child: /proc covered by an empty small disk, as in a chroot or a
// sandbox that has none mounted.
inline bool cover_proc() {
    return private_mounts() && ::mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") == 0 &&
           ::access("/proc/self/fd", F_OK) != 0;
}

// The error save_as gives when /proc could not be covered.
inline const std::error_code kProcNotCovered(ENOSYS, std::generic_category());

// Saves `bytes` to `path` as this process, or in a child as kOtherUser
// with the further groups given; with `without_proc`, always in a child,
// where /proc is covered. The error, or EDOM when the child could not
// become that user, kProcNotCovered when /proc could not be covered.
inline std::error_code save_as(bool other, const std::vector<gid_t>& groups, const fs::path& path,
                        const std::string& bytes, bool without_proc = false) {
    if (!other && !without_proc) return write_file_atomically(path, bytes);
    ChildEnd end = run_in_child([&] {
        if (without_proc && !cover_proc()) return 254;
        if (other && !become_user(kOtherUser, kOtherGroup, groups)) return 255;
        std::error_code ec = write_file_atomically(path, bytes);
        if (!ec) return 0;
        // The child's answer: the system's errno, or 200 + a FileWriteError.
        return ec.category() == file_write_category() ? 200 + ec.value() : ec.value();
    });
    if (end.exited && end.code == 254) return kProcNotCovered;
    if (!end.exited || end.code == 255) return std::error_code(EDOM, std::generic_category());
    if (end.code >= 200) return make_error_code(FileWriteError(end.code - 200));
    return end.code ? std::error_code(end.code, std::system_category()) : std::error_code();
}

}  // namespace vel::test
