// Files as the system knows them, whatever their names: what tells a log
// the program read from any other file, under any name it has by then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vel {

// A file as the system knows it, whatever its names: its device and inode,
// and its birth time, which tells it from a later file given the same inode
// once it is gone (0 where the file system keeps none).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t born_seconds = 0;
    uint32_t born_nanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file named `name` relative to the folder open at `folder` (AT_FDCWD:
// the current folder), as fstatat finds it with `flags`
// (AT_SYMLINK_NOFOLLOW: a link itself; AT_EMPTY_PATH with an empty name:
// the file open at `folder`); nothing when there is none. A sandbox that
// has no statx still tells the device and inode.
std::optional<FileIdentity> file_identity_at(int folder, const char* name, int flags);

// The file at the path now, links followed (a descriptor name gives the file
// the descriptor holds); nothing when there is none.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace vel
