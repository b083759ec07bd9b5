#include "platform/whole_file_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace vel {

namespace whole_file_detail {

namespace {

std::atomic<bool> unnamed_files_allowed{true};
std::atomic<unsigned> rename_flags_taken{RENAME_EXCHANGE | RENAME_NOREPLACE};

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

// renameat2 of `from` to `to` in the folder open at `folder`; with the
// flag turned off for a test, EINVAL, as a file system that does not take
// it gives.
int rename_with_flag(int folder, const char* from, const char* to, unsigned flag) {
    if ((rename_flags_taken.load() & flag) != flag) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(folder, from, folder, to, flag);
}

// Why the file named `name` in the folder open at `folder`, which stood at
// the name `own` (the same name, or the one it was displaced from), may not
// be renamed over: a link (EAGAIN), a folder (EISDIR), one of the kept
// files (FileWriteError::kept_file), by its identity or its own name;
// nothing for any other file, or for none.
std::error_code refusal_of_file_at(int folder, const char* name, std::string_view own,
                                   const KeptFiles& kept) {
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISLNK(st.st_mode)) return errno_code(EAGAIN);
    if (S_ISDIR(st.st_mode)) return errno_code(EISDIR);
    if (std::error_code ec = kept.check(folder, name, AT_SYMLINK_NOFOLLOW)) return ec;
    return kept.check_name(own);
}

// Puts the file displaced to `temp` back at `name`, exchanged again (or
// renamed back, where the name is free by now), and removes the new file
// that has the temporary name then, when it is still `ours`. A file that
// cannot go back keeps the temporary name: it is never removed.
void put_back(int folder, const char* temp, const char* name, const struct stat& ours) {
    if (::renameat2(folder, temp, folder, name, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) ::renameat2(folder, temp, folder, name, RENAME_NOREPLACE);
        return;
    }
    struct stat now {};
    if (::fstatat(folder, temp, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == ours.st_dev &&
        now.st_ino == ours.st_ino)
        ::unlinkat(folder, temp, 0);
}

}  // namespace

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

std::error_code rename_into_place(int folder, const std::string& temp, const char* name,
                                  bool exists, const KeptFiles& kept) {
    const char* from = temp.c_str();
    auto fail = [&](int e) {
        ::unlinkat(folder, from, 0);
        return errno_code(e);
    };
    // The new file as it is, so that only it is removed after a put back.
    struct stat ours {};
    if (::fstatat(folder, from, &ours, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    unsigned flag = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    for (int looks_again = 0;; ++looks_again) {
        if (rename_with_flag(folder, from, name, flag) == 0) break;
        const int e = errno;
        if (e == EINVAL || e == ENOSYS) {
            // No exchange here: a plain rename replaces what stands there,
            // looked at first as a displaced file would be.
            if (std::error_code refusal = refusal_of_file_at(folder, name, name, kept)) {
                ::unlinkat(folder, from, 0);
                return refusal;
            }
            return ::renameat(folder, from, folder, name) == 0 ? std::error_code() : fail(errno);
        }
        // A file put at the name since it was checked, or the file there gone.
        const bool changed = flag == RENAME_EXCHANGE ? e == ENOENT : e == EEXIST;
        if (!changed) return fail(e);
        if (looks_again == kMaxLooksAgain) return fail(EAGAIN);
        flag = flag == RENAME_EXCHANGE ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    }
    if (flag == RENAME_NOREPLACE) return {};
    // What stood at the name has the temporary name now.
    if (std::error_code refusal = refusal_of_file_at(folder, from, name, kept)) {
        put_back(folder, from, name, ours);
        return refusal;
    }
    ::unlinkat(folder, from, 0);
    return {};
}

}  // namespace whole_file_detail

using namespace whole_file_detail;

void allow_unnamed_temporary_files(bool allowed) { unnamed_files_allowed.store(allowed); }

void allow_rename_flags(bool allowed) { take_rename_flags(allowed ? RENAME_EXCHANGE | RENAME_NOREPLACE : 0); }

void take_rename_flags(unsigned flags) { rename_flags_taken.store(flags); }

}  // namespace vel
