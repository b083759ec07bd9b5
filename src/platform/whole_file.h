// Whole-file reads and writes for the user's files: a write never leaves a
// file half-written (the old contents stay until the new ones are complete
// on disk), and a read takes only regular files, straight into one buffer.
//
// Every file the program writes whole (exports, settings, the logo artwork,
// screenshots, copies of images) goes through write_file_atomically; the
// callers turn the error into their own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_identity.h"

namespace vel {

// Replaces the file at `path` with `bytes` so that the path holds either its
// old contents or the new ones whole, whatever happens meanwhile (a full
// disk, a killed process, a power cut after the call has returned), and
// keeps what the file is: its owner, group, mode, extended attributes and
// other names.
//
// The target's folder is opened once, where the chain of links (below)
// ends, and every later step is taken relative to it: the file is checked
// there, and a folder renamed or swapped for a link meanwhile leads to no
// other folder. The bytes go to a new temporary file in that folder, which
// takes the old file's owner, group, mode and extended attributes (its ACL
// among them; where the old file has no ACL, none either, not even one the
// folder's default ACL would give), is flushed to disk and then renamed
// over the target in one step that removes no file unseen (below); the
// folder is flushed after the rename. A new file
// (none there before) gets what any new file there gets: the umask, or the
// folder's default ACL. The temporary file has no name while it is
// written (O_TMPFILE) and gets a hidden one of its own just before the
// rename; on a file system without unnamed files it is a hidden
// `.NAME.tmp…` file from the start, open only to its owner (0600) until it
// is complete. On any failure the temporary file is removed and the target
// is left byte for byte as it was.
//   - The rename exchanges the new file with the one at the name
//     (RENAME_EXCHANGE), or, where no file stood there, takes the name only
//     while it is still free (RENAME_NOREPLACE), whatever another program
//     put there meanwhile; the file it displaced then has the temporary
//     name and is looked at before it is removed. One of the kept files
//     (see the overload with `kept`), a link or a folder is put back, the
//     new file removed, and the save fails (FileWriteError::kept_file,
//     EAGAIN, EISDIR). Where the file system cannot exchange (EINVAL), a
//     plain rename replaces the file at the name, once that file is looked
//     at as a displaced one would be (and refused the same way).
//   - Where a rename would change the file, it is written in place: when
//     its owner or group cannot be given to a new file (another user's
//     file, a group that is not one of this user's), when one of its
//     extended attributes cannot (a security.* one this user may not set),
//     when it has more than one hard link, when its folder refuses new
//     files (or is read-only) while the file itself may be written, or when
//     it is mounted on its own (a bind mount) and cannot be renamed over.
//     The room for the bytes is reserved first (or the free space checked
//     where the file system reserves nothing), so a full disk or a size
//     limit is found before a byte changes; then the contents are
//     overwritten from the start, cut to the new size and flushed, and the
//     set-user-ID and set-group-ID bits that the kernel clears on a write
//     are put back where this user may set them. The file is opened again
//     in the folder opened before, and only when it is still the file
//     checked there (else EAGAIN, nothing written). Only a failure in the
//     middle of that (an I/O error, a killed process) can leave it
//     half-written; the process's end waits for it (end_writes_in_place).
//   - /proc/PID/fd/N and /proc/PID/task/TID/fd/N, wherever the links of the
//     path's folders lead there (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
//     also at the end of a chain of links), name a descriptor and are never
//     replaced. A descriptor of this process (PID its own id or one of
//     its threads') that it was started with (see
//     note_inherited_descriptors) is written where it stands, so a file the
//     shell opened with `>>` grows and one opened with `>` gets them; any
//     other of its own descriptors (one the program opened itself: the
//     display connection, a pipe between its threads) gives
//     FileWriteError::descriptor_not_open and is never written. Another
//     process's is opened by that name, as the kernel opens
//     what the descriptor holds: a file it appends to grows, any other file
//     is written in place as above, a pipe or device takes the bytes. One
//     that is closed or open only for reading gives
//     FileWriteError::descriptor_not_open.
//   - Symbolic links are followed one by one, as an open would follow them,
//     and stay links: the file at the end of the chain is replaced, or made
//     in its own folder when the chain ends at a missing name. A chain of
//     more than 40 links (a loop) gives FileWriteError::link_loop, one into
//     a folder that does not exist FileWriteError::link_to_no_folder; a
//     link in a sticky folder that everybody may write (like /tmp) is not
//     followed when it belongs to neither this user nor the folder's owner,
//     FileWriteError::link_in_shared_folder (the kernel's rule for such
//     links, root included). These touch nothing. A link that another
//     program replaces or removes while it is read is looked at again
//     (EAGAIN, nothing touched, when it keeps changing).
//   - The old file's extended attributes are read through a descriptor
//     that needs no permission on it, by its name in /proc/self/fd (the
//     kernel takes no attribute calls on such a descriptor); where /proc is
//     not mounted (a chroot, a sandbox), through the file opened for
//     reading, or for writing where this user may only write it. Either
//     way the file is replaced as above, never written in place for it.
//   - An existing file this user may not write is refused with EACCES, as
//     writing in place would be, or FileWriteError::folder_and_file_refused
//     when its folder refuses new files too; a new file in such a folder
//     gives FileWriteError::folder_refused, any file in a folder this user
//     may not enter (nor reach through a folder above)
//     FileWriteError::folder_closed.
//   - An existing folder gives EISDIR, an empty path FileWriteError::no_name,
//     a socket FileWriteError::socket. Any other existing target that is not
//     a regular file (a pipe, a device) is written in place, since replacing
//     it would make no sense; the open never waits, so a pipe that no
//     program reads gives ENXIO at once.
// Gives an empty error_code on success, else a FileWriteError or the
// system's error (errno values in the system category: ENOENT for a missing
// folder, ENOSPC, ...).
[[nodiscard]]
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]]
std::error_code write_file_atomically(const std::filesystem::path& path,
                                      std::span<const uint8_t> bytes);

// The same, but the files of `kept` (the logs an output is made from) are
// never replaced nor written into, whatever the path leads to by then (a
// link to one made at its name, one moved or swapped there during the
// write): the file written in place is compared with them through the
// descriptor the bytes would go through, before any byte, and the file the
// rename displaced once it has the temporary name, before it is removed.
// Meeting one gives FileWriteError::kept_file, with `met` its index in
// `kept`, and changes nothing; so does a save that finds its name changed
// under it (EAGAIN) where the path leads to one of them now.
[[nodiscard]]
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      std::span<const FileIdentity> kept, size_t& met);

// The same, and no existing file whose own name `kept_name` takes (the name
// the path's links lead to, or the one a file was moved to during the
// write: a log known by its name) is replaced or written into either;
// meeting one gives FileWriteError::kept_file with `met` kept.size() and
// `met_name` that name.
[[nodiscard]]
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                      std::span<const FileIdentity> kept,
                                      const std::function<bool(std::string_view)>& kept_name,
                                      size_t& met, std::string& met_name);

// Errors of write_file_atomically that are not the system's; each compares
// equal to the errc the system would give (EBADF, ELOOP, ENOENT, EACCES,
// ENXIO, EEXIST) and carries an Italian text.
enum class FileWriteError {
    descriptor_not_open = 1,  // a descriptor name whose descriptor is closed or read-only
    link_loop,                // a chain of links that does not end
    link_to_no_folder,        // a dangling link into a folder that does not exist
    link_in_shared_folder,    // another user's link in a sticky, world-writable folder
    folder_refused,           // a new file in a folder this user may not create files in
    folder_and_file_refused,  // the same folder, and a file there this user may not write
    socket,                   // a socket at the path: it takes no file
    no_name,                  // an empty path
    folder_closed,            // a folder on the path this user may not enter
    kept_file,                // one of the files the save was told to leave alone
};
const std::error_category& file_write_category();
std::error_code make_error_code(FileWriteError e);

// Notes the descriptors open now as the ones this process was given by
// whoever started it; from then on a descriptor name of this process is
// written only when it names one of them, still holding the same file.
// Called first thing at start-up, before anything opens a descriptor (a
// later call notes anew); until then every open descriptor counts.
void note_inherited_descriptors();

// For the process's end (the window closed, a signal): waits until every
// write in place in a regular file under way (write_file_atomically, also
// into a descriptor's file: the room reserved, the bytes written, the file
// cut to their size) has ended, so that none is cut off halfway; one that
// would begin later changes nothing and gives ECANCELED. Nothing else is
// waited for: a save by a temporary file that the end cuts off leaves the
// old file as it was, and a pipe or a device may wait for its reader.
void end_writes_in_place();

// For tests: with false, every write takes the named temporary file, as on
// a file system without unnamed files.
void allow_unnamed_temporary_files(bool allowed);
// For tests: with false, a write in place checks the free space instead of
// reserving the room, as on a file system that cannot reserve it.
void allow_space_reservation(bool allowed);
// For tests: `hook` runs in every later save of a regular file (or a new
// one) once its folder is open and the name there checked, just before the
// temporary file is made or the file is written in place (the instant
// another program could swap the folder); an empty one removes it.
void set_before_write_hook(std::function<void()> hook);
// For tests: `hook` runs in every later save each time the walk of the
// path's links has found a link, just before it reads it (the instant
// another program could replace it); an empty one removes it.
void set_link_found_hook(std::function<void()> hook);
// For tests: `hook` runs at the start of every later save of a path, before
// the walk of its links (the instant after a caller's last look at the
// name); an empty one removes it.
void set_before_walk_hook(std::function<void()> hook);
// For tests: `hook` runs in every later save by a temporary file once the
// file is complete and flushed, just before it is renamed (the instant the
// write and its flush take); an empty one removes it.
void set_before_rename_hook(std::function<void()> hook);
// For tests: with false, the final rename takes no flags, as on a file
// system that takes neither RENAME_EXCHANGE nor RENAME_NOREPLACE.
void allow_rename_flags(bool allowed);
// For tests: the final rename takes only these of its flags
// (RENAME_EXCHANGE, RENAME_NOREPLACE), as a file system that takes only
// those does (exFAT and CIFS take only RENAME_NOREPLACE); any other gives
// EINVAL.
void take_rename_flags(unsigned flags);

// The bytes of a file as read: one buffer of the file's size, not
// zero-filled before the read and never copied afterwards.
class FileBytes {
public:
    FileBytes() = default;
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_.get(), size_}; }
    std::span<const uint8_t> bytes() const {
        return {reinterpret_cast<const uint8_t*>(data_.get()), size_};
    }

private:
    friend std::error_code read_regular_file(const std::filesystem::path&, FileBytes&, uint64_t,
                                             const std::function<void(int)>&);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

// Errors of read_regular_file that are not the system's.
enum class FileReadError {
    not_regular = 1,  // a pipe, a device or a socket: never read (it could block or never end)
    too_large,        // larger than the limit given
};
const std::error_category& file_read_category();
std::error_code make_error_code(FileReadError e);

// Reads a whole regular file into `out`. A folder gives EISDIR, any other
// file that is not regular FileReadError::not_regular (without waiting for a
// writer: a pipe is refused at once), a file above max_size bytes
// FileReadError::too_large before anything is read; otherwise the system's
// error. Running out of memory throws std::bad_alloc. `opened`, when given,
// is handed the file's descriptor once the file is known to be regular and
// within the limit, just before it is read: what the descriptor holds is
// the file whose bytes are read, whatever the path names by then.
[[nodiscard]]
std::error_code read_regular_file(const std::filesystem::path& path, FileBytes& out,
                                  uint64_t max_size = std::numeric_limits<uint64_t>::max(),
                                  const std::function<void(int fd)>& opened = {});
// The same into a byte vector, which then holds the file's bytes and no
// copy of them (it is zero-filled before the read). On failure `out` is empty.
[[nodiscard]]
std::error_code read_regular_file(const std::filesystem::path& path, std::vector<uint8_t>& out,
                                  uint64_t max_size = std::numeric_limits<uint64_t>::max());

}  // namespace vel

template <>
struct std::is_error_code_enum<vel::FileReadError> : std::true_type {};
template <>
struct std::is_error_code_enum<vel::FileWriteError> : std::true_type {};
