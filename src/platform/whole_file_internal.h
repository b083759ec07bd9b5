// What the pieces of write_file_atomically share, for src/platform only:
// whole_file.cpp decides which road a save takes, and each road's mechanism
// lives in a file of its own (the walk of the path's links, the write in
// place, descriptor names and the kernel's links, the old file's
// attributes, the temporary file). Callers include whole_file.h.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/whole_file.h"

namespace vel::whole_file_detail {

// As many times as a save looks at a name again that changed between two
// of its steps before it gives up (EAGAIN): only another program changing
// it over and over keeps it looking.
inline constexpr int kMaxLooksAgain = 40;

// The system's error `e` (an errno value) in the system category.
inline std::error_code errno_code(int e) { return {e, std::system_category()}; }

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

// The files a save leaves alone (write_file_atomically's `kept`, and any
// file whose own name `by_name` takes), and where it tells which one it
// met.
struct KeptFiles {
    std::span<const FileIdentity> files;
    size_t* met = nullptr;
    const std::function<bool(std::string_view)>* by_name = nullptr;
    std::string* met_name = nullptr;

    // FileWriteError::kept_file, with `met` set to its index, when the file
    // that file_identity_at(folder, name, flags) finds is one of them; else
    // nothing (and nothing is looked at when there are none).
    std::error_code check(int folder, const char* name, int flags) const;
    // FileWriteError::kept_file, with `met` set to the number of files and
    // `met_name` to the name, when `name`, the own name of an existing file,
    // is one that by_name takes; else nothing.
    std::error_code check_name(std::string_view name) const;
};

// --- The write in place (write_in_place.cpp) ----------------------------------

// Writes all `size` bytes to `fd`, waiting where a descriptor left
// non-blocking takes no more; false with `error` set on a failure.
bool write_all(int fd, const char* data, size_t size, int& error);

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
// bytes. One of the kept files is refused before anything
// (FileWriteError::kept_file). The system's error as it comes; each caller
// names it.
std::error_code write_into_open_file(int fd, std::string_view bytes, WriteFrom from, bool flush,
                                     const KeptFiles& kept);

// Writes the existing file `name` (relative to the folder open at `at`) in
// place, the file found there as `st`: a regular file gets the bytes from
// its start (or at its end, with O_APPEND in `open_flags`) and is flushed,
// a pipe or a device takes them. A socket is never opened: it takes no
// file. The open never waits, so a pipe that no program reads gives ENXIO
// at once; another file put at the name meanwhile (a link, with O_NOFOLLOW)
// is not touched: EAGAIN; one of the kept files is not either (see
// write_into_open_file).
std::error_code write_in_place(int at, const char* name, const struct stat& st,
                               std::string_view bytes, int open_flags, const KeptFiles& kept);

// --- Descriptor names and the kernel's links (descriptor_targets.cpp) ----------

// A name the system gives a descriptor of a process: N in the folder
// /proc/PID/fd or /proc/PID/task/TID/fd of the proc file system, found where
// the kernel finds it, with the links of the folders followed (/dev/fd,
// /proc/self and /proc/thread-self lead there; /dev/stdout is a link to
// such a name).
struct DescriptorName {
    int fd = -1;
    bool own = false;           // a descriptor of this process
    std::filesystem::path info;  // the descriptor's fdinfo file
};

// The descriptor that `path` names, or nothing when it names none.
std::optional<DescriptorName> descriptor_name(const std::filesystem::path& path);

// The octal number after `key` (a line's start such as "flags:") in one of
// the proc file system's "key: value" files; nothing when the file cannot
// be read or has no such line.
std::optional<unsigned> octal_field(const std::filesystem::path& file, std::string_view key);

// Writes to a descriptor this process was given, where it stands: a file
// the shell opened with `>>` grows, one opened with `>` holds the bytes. The
// program's own descriptors (the display connection, its pipes) are never
// written: they are not open for the user.
std::error_code write_to_descriptor(int fd, std::string_view bytes, const KeptFiles& kept);

// Writes through the name of another process's descriptor: the kernel opens
// what the descriptor holds (a file, even one deleted since, a pipe, a
// device); the name is never followed as a link, and the file never
// replaced. A file the descriptor appends to (`>>`) grows; any other file
// has its contents replaced in place. A descriptor that is closed, or open
// only for reading, is refused as one of this process's would be.
std::error_code write_by_descriptor_name(const std::filesystem::path& path,
                                         const DescriptorName& name, std::string_view bytes,
                                         const KeptFiles& kept);

// Whether the folder open at `folder` is on the proc file system, whose
// links are the kernel's own.
bool on_proc(int folder);

// Writes through a link of the proc file system (/proc/PID/exe, cwd,
// map_files/…): its text need not name where it leads (a program removed
// since it started reads "… (deleted)"), so the kernel opens it, as it
// does a descriptor's name, and the file behind it is written in place,
// never replaced. A running program's file refuses the write (ETXTBSY).
// What only this program holds open (a descriptor's link reached by a way
// its name was not found by) is refused as its descriptor's name would be.
std::error_code write_through_kernel_link(int folder, const char* name, std::string_view bytes,
                                          const KeptFiles& kept);

// --- The old file's attributes (file_attributes.cpp) ----------------------------

// The name of this process's descriptor `fd` in /proc/self/fd.
std::string proc_name(int fd);

// The mode that a file made with 0666 gets in the folder open at `folder`,
// as the kernel gives it: where the folder has a default ACL, that ACL's
// entries for the owner, the group class (its mask) and the others narrow
// it, and the umask does not count; elsewhere the umask does.
mode_t new_file_mode(int folder);

// Gives the temporary file open at `fd` the extended attributes of the old
// file open at `from`, its ACL (system.posix_acl_access) among them. One the
// new file holds already with the same value (a security label the kernel
// gave it) is left as it is. An error when one cannot be read or set (a
// security.* or trusted.* one this user may not set, a file system that
// takes no such attribute): the old file is then written in place, so it
// keeps them.
std::error_code copy_attributes(int from, int fd);

// A new file takes the folder's default ACL; where the old file open at
// `from` has no ACL, the temporary file open at `fd` loses the one it took,
// so a save never lets in more users than the old file did.
std::error_code drop_inherited_acl(int from, int fd);

// The old file `name` of the folder open at `folder`, still the file found
// there as `old`, opened for reading its extended attributes: by a
// descriptor that needs no permission on it (O_PATH) where they can be read
// through it; else (no /proc mounted: a chroot, a sandbox) opened for
// reading, or for writing where this user may only write it, which changes
// nothing in it: the open never waits, takes no terminal and follows no
// link. EAGAIN when another file stands at the name now.
std::error_code old_file_for_attributes(int folder, const char* name, const struct stat& old,
                                        Descriptor& out);

// --- The temporary file (temporary_file.cpp) ------------------------------------

// Why a temporary file cannot stand in for the target.
enum class Refusal {
    none,
    by_folder,    // the folder does not let this user create files (EACCES, EPERM)
    read_only,    // the folder's file system is mounted read-only (EROFS)
    cannot_keep,  // the old file's owner, group, mode or one of its extended
                  // attributes (its ACL among them) cannot be given to it
};

// The new contents in a temporary file of the folder open at `folder`,
// flushed to disk and holding a hidden name of its own (`named`), ready to
// be renamed over `name`. It takes the owner, group, mode and attributes of
// `old` (the existing target) or, for a new file, the mode a new file gets.
// Unnamed while it is written where the file system allows it, else named
// from the start.
std::error_code write_temporary(int folder, const std::string& name, std::string_view bytes,
                                const struct stat* old, std::string& named, Refusal& refusal);

// Gives the complete temporary file `temp` of the folder open at `folder`
// the name `name`, where `exists` tells whether a file stood there when it
// was checked, in one step that removes no file unseen: onto a file it is
// exchanged with it (RENAME_EXCHANGE), onto a free name it takes it only
// while it is free (RENAME_NOREPLACE), whichever stands there by then. The
// file it displaced, under the temporary name now, is removed, or put back
// where it is one of `kept` (FileWriteError::kept_file), a link (EAGAIN) or
// a folder (EISDIR). Where the file system cannot exchange (EINVAL), a
// plain rename, unless the file at the name is one of those. The
// temporary file is gone afterwards, whatever the outcome; on a failure the
// name holds what stood there.
std::error_code rename_into_place(int folder, const std::string& temp, const char* name,
                                  bool exists, const KeptFiles& kept);

// --- The walk of the path's links (path_walk.cpp) --------------------------------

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

// Where a save's path leads: its links followed one at a time, as the
// kernel would for an open, each read in the folder where it was found and
// the next name looked up from there, to the name that is not a link (or
// does not exist yet). That name is `target`; or the path names a
// descriptor (`descriptor`, spelt out as `shown`), or it ends at a link of
// the proc file system (`kernel_link`: its folder and name in `target`).
struct Destination {
    Target target;
    std::optional<DescriptorName> descriptor;
    std::filesystem::path shown;
    bool kernel_link = false;
};

// Follows `path` to its destination (see Destination). The errors that
// touch nothing: a folder by its own name (EISDIR), a folder on the way
// this user may not enter, a chain of links that does not end, one into a
// folder that is not there, another user's link in a shared folder, and
// the system's.
std::error_code walk_links(const std::filesystem::path& path, Destination& out);

}  // namespace vel::whole_file_detail
