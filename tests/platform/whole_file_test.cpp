#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Bytes that no two lengths share a prefix of by chance.
std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + i / 251);
    return s;
}

// True when this folder's file system makes unnamed files (O_TMPFILE).
bool makes_unnamed_files(const fs::path& folder) {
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
INSTANTIATE_TEST_SUITE_P(WriteFileAtomically, BothTemporaries, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(BothTemporaries, ReplacesTheFileWholeKeepingModeAndLinks) {
    TempDir dir;
    fs::path p = dir.path() / "registro.pdf";
    ASSERT_FALSE(write_file_atomically(p, std::string_view("a much longer first content")));
    ASSERT_FALSE(write_file_atomically(p, std::string_view("short")));
    EXPECT_EQ(read_file(p), "short");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"registro.pdf"});

    ::chmod(p.c_str(), 0640);
    ASSERT_FALSE(write_file_atomically(p, std::string_view("again")));
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through a link: the file it names changes, the link stays a link.
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("../registro.pdf", dir.path() / "sub" / "link.pdf");
    ASSERT_FALSE(write_file_atomically(dir.path() / "sub" / "link.pdf", std::string_view("linked")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "sub" / "link.pdf"));
    EXPECT_EQ(read_file(p), "linked");
    EXPECT_EQ(names_in(dir.path() / "sub"), std::set<std::string>{"link.pdf"});
}

TEST(WriteFileAtomically, ErrorsOfTheSystem) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    struct Case {
        fs::path path;
        int error;
    } cases[] = {
        {dir.path() / "missing" / "out.pdf", ENOENT},
        {dir.path() / "file" / "out.pdf", ENOTDIR},
        {dir.path(), EISDIR},
    };
    for (const Case& c : cases) {
        std::error_code ec = write_file_atomically(c.path, std::string_view("data"));
        EXPECT_EQ(ec, std::error_code(c.error, std::system_category())) << c.path;
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"file"});
    EXPECT_EQ(read_file(dir.path() / "file"), "x");
}

// What a folder holds, entry by entry: a file's bytes, a link's target, a
// folder's or another file's kind.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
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
int unused_descriptor() {
    int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 700);
    ::close(fd);
    return fd;
}

// Targets that are links or name a descriptor of this process. Each case
// makes its files in a fresh folder and gives the path to write; a failing
// case changes nothing in the folder.
TEST(WriteFileAtomically, LinksAndDescriptorNames) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& dir, std::vector<int>& fds)> make;
        std::error_code error;
        // After a successful write: what the folder holds then ({dir} is
        // the folder, {fd} the descriptor the case opened).
        std::map<std::string, std::string> after;
    };
    auto fd_open = [](const fs::path& file, int flags, std::vector<int>& fds) {
        write_file(file, "prima|");
        int fd = ::open(file.c_str(), flags | O_CLOEXEC);
        fds.push_back(fd);
        return std::to_string(fd);
    };
    const Case cases[] = {
        {"/proc/self/fd/N opened for appending (>>)",
         [&](const fs::path& d, std::vector<int>& fds) {
             return fs::path("/proc/self/fd/" + fd_open(d / "keep.txt", O_WRONLY | O_APPEND, fds));
         },
         {}, {{"keep.txt", "file prima|NUOVO"}}},
        {"/dev/fd/N opened for writing from the start (>)",
         [&](const fs::path& d, std::vector<int>& fds) {
             return fs::path("/dev/fd/" + fd_open(d / "keep.txt", O_WRONLY | O_TRUNC, fds));
         },
         {}, {{"keep.txt", "file NUOVO"}}},
        {"a link to /proc/self/fd/N",
         [&](const fs::path& d, std::vector<int>& fds) {
             const std::string fd = fd_open(d / "keep.txt", O_WRONLY | O_APPEND, fds);
             fs::create_symlink("/proc/self/fd/" + fd, d / "l.pdf");
             return d / "l.pdf";
         },
         {}, {{"keep.txt", "file prima|NUOVO"}, {"l.pdf", "link to /proc/self/fd/{fd}"}}},
        {"a closed descriptor",
         [](const fs::path&, std::vector<int>&) {
             return fs::path("/proc/self/fd/" + std::to_string(unused_descriptor()));
         },
         FileWriteError::descriptor_not_open, {}},
        {"a link to a closed descriptor",
         [](const fs::path& d, std::vector<int>&) {
             fs::create_symlink("/dev/fd/" + std::to_string(unused_descriptor()), d / "l.pdf");
             return d / "l.pdf";
         },
         FileWriteError::descriptor_not_open, {}},
        {"a descriptor open only for reading",
         [&](const fs::path& d, std::vector<int>& fds) {
             return fs::path("/proc/self/fd/" + fd_open(d / "keep.txt", O_RDONLY, fds));
         },
         FileWriteError::descriptor_not_open, {}},
        {"a dangling link",
         [](const fs::path& d, std::vector<int>&) {
             fs::create_symlink("missing.pdf", d / "a.pdf");
             return d / "a.pdf";
         },
         {}, {{"a.pdf", "link to missing.pdf"}, {"missing.pdf", "file NUOVO"}}},
        {"a chain of links, each relative to its own folder, ending at a missing name",
         [](const fs::path& d, std::vector<int>&) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/b.pdf", d / "a.pdf");
             fs::create_symlink("../c.pdf", d / "sub" / "b.pdf");
             return d / "a.pdf";
         },
         {},
         {{"a.pdf", "link to sub/b.pdf"},
          {"sub", "folder"},
          {"sub/b.pdf", "link to ../c.pdf"},
          {"c.pdf", "file NUOVO"}}},
        {"a chain of links ending at a file",
         [](const fs::path& d, std::vector<int>&) {
             write_file(d / "c.pdf", "vecchio");
             fs::create_symlink("b.pdf", d / "a.pdf");
             fs::create_symlink(d / "c.pdf", d / "b.pdf");
             return d / "a.pdf";
         },
         {},
         {{"a.pdf", "link to b.pdf"}, {"b.pdf", "link to {dir}/c.pdf"}, {"c.pdf", "file NUOVO"}}},
        {"a loop of links",
         [](const fs::path& d, std::vector<int>&) {
             fs::create_symlink("b.pdf", d / "a.pdf");
             fs::create_symlink("a.pdf", d / "b.pdf");
             return d / "a.pdf";
         },
         FileWriteError::link_loop, {}},
        {"a link into a missing folder",
         [](const fs::path& d, std::vector<int>&) {
             fs::create_symlink("manca/out.pdf", d / "a.pdf");
             return d / "a.pdf";
         },
         FileWriteError::link_to_no_folder, {}},
        {"a link below a file",
         [](const fs::path& d, std::vector<int>&) {
             write_file(d / "file", "x");
             fs::create_symlink("file/out.pdf", d / "a.pdf");
             return d / "a.pdf";
         },
         FileWriteError::link_to_no_folder, {}},
        {"a device",
         [](const fs::path&, std::vector<int>&) { return fs::path("/dev/null"); },
         {}, {}},
        {"a link to a device",
         [](const fs::path& d, std::vector<int>&) {
             fs::create_symlink("/dev/null", d / "null.pdf");
             return d / "null.pdf";
         },
         {}, {{"null.pdf", "link to /dev/null"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<int> fds;
        const fs::path target = c.make(dir.path(), fds);
        const auto before = snapshot(dir.path());
        std::error_code ec = write_file_atomically(target, std::string_view("NUOVO"));
        EXPECT_EQ(ec, c.error) << c.what << ": " << ec.message();
        auto after = snapshot(dir.path());
        if (c.error) {
            EXPECT_EQ(after, before) << c.what << ": a failed write changes nothing";
        } else {
            auto fill = [&](std::string held) {
                if (size_t at = held.find("{dir}"); at != std::string::npos)
                    held.replace(at, 5, dir.path().string());
                if (size_t at = held.find("{fd}"); at != std::string::npos && !fds.empty())
                    held.replace(at, 4, std::to_string(fds[0]));
                return held;
            };
            std::map<std::string, std::string> expected;
            for (const auto& [name, held] : c.after) expected[name] = fill(held);
            EXPECT_EQ(after, expected) << c.what;
        }
        for (int fd : fds) ::close(fd);
    }
    EXPECT_EQ(make_error_code(FileWriteError::link_loop), std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(make_error_code(FileWriteError::descriptor_not_open), std::errc::bad_file_descriptor);
}

// /dev/stdout is this process's standard output, wherever the shell sent
// it: here a file opened for appending, as `>> keep.txt` does.
TEST(WriteFileAtomically, DevStdoutAppendsToTheFileTheShellOpened) {
    TempDir dir;
    const fs::path keep = dir.path() / "keep.txt";
    write_file(keep, "testo di prima\n");
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(keep.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 1);
    ::close(fd);
    std::error_code ec = write_file_atomically("/dev/stdout", std::string_view("%PDF-"));
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(read_file(keep), "testo di prima\n%PDF-");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"keep.txt"});
}

// Another user's link in a sticky folder that everybody may write (as
// /tmp) is not followed, as the kernel's protected-links rule would refuse
// an open of it; a link of this user or of the folder's owner is followed.
// The kernel holds root to that rule too, and so does the program.
TEST(WriteFileAtomically, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    TempDir dir;
    const fs::path shared = dir.path() / "comune";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write_file(dir.path() / "vero.pdf", "vecchio");
    const fs::path link = shared / "l.pdf";
    fs::create_symlink("../vero.pdf", link);
    const uid_t other = 12345;
    if (::lchown(link.c_str(), other, other) != 0)
        GTEST_SKIP() << "cannot give the link to another user (run as root): "
                     << std::strerror(errno);

    std::error_code ec = write_file_atomically(link, std::string_view("NUOVO"));
    EXPECT_EQ(ec, FileWriteError::link_in_shared_folder) << ec.message();
    EXPECT_EQ(ec, std::errc::permission_denied);
    EXPECT_EQ(read_file(dir.path() / "vero.pdf"), "vecchio");
    EXPECT_EQ(names_in(shared), std::set<std::string>{"l.pdf"});
    if (read_file("/proc/sys/fs/protected_symlinks").rfind('1', 0) == 0) {
        int fd = ::open(link.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(fd, -1) << "the kernel follows the link";
        EXPECT_EQ(errno, EACCES);
        if (fd >= 0) ::close(fd);
    }

    // The folder's owner's link is followed.
    ASSERT_EQ(::chown(shared.c_str(), other, other), 0);
    EXPECT_FALSE(write_file_atomically(link, std::string_view("del padrone")));
    EXPECT_EQ(read_file(dir.path() / "vero.pdf"), "del padrone");
    // So is this user's own, and any link once the folder is not sticky.
    ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
    ASSERT_EQ(::lchown(link.c_str(), ::geteuid(), ::getegid()), 0);
    EXPECT_FALSE(write_file_atomically(link, std::string_view("mio")));
    EXPECT_EQ(read_file(dir.path() / "vero.pdf"), "mio");
    ASSERT_EQ(::lchown(link.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    EXPECT_FALSE(write_file_atomically(link, std::string_view("non condivisa")));
    EXPECT_EQ(read_file(dir.path() / "vero.pdf"), "non condivisa");
    EXPECT_TRUE(fs::is_symlink(link));
}

// A disk that fills up, and a process killed in the middle of the write:
// the earlier file stays byte for byte.
// With unnamed temporary files a killed write leaves no file behind either.
TEST_P(BothTemporaries, AFailedOrKilledWriteLeavesTheEarlierFile) {
    for (bool killed : {false, true}) {
        TempDir dir;
        fs::path p = dir.path() / "registro.pdf";
        const std::string before = pattern(300'000, 'a');
        write_file(p, before);
        test::ChildEnd end = test::run_in_child([&] {
            test::limit_file_size(100'000, killed);
            std::error_code ec = write_file_atomically(p, pattern(400'000, 'b'));
            return ec.value() == EFBIG ? 7 : 1;
        });
        if (killed) {
            EXPECT_EQ(end.signal, SIGXFSZ);
            if (GetParam() && makes_unnamed_files(dir.path())) {
                EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"registro.pdf"})
                    << "the killed write left its temporary file";
            }
        } else {
            EXPECT_TRUE(end.exited);
            EXPECT_EQ(end.code, 7) << "the write must fail with EFBIG";
            // The temporary file is gone too.
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"registro.pdf"});
        }
        EXPECT_TRUE(read_file(p) == before) << (killed ? "killed" : "failed");
    }
}

// A pipe in place of the target is written in place: at once refused with
// ENXIO while no program reads it, written whole while one does.
TEST(WriteFileAtomically, APipeIsWrittenOnlyWhileAProgramReadsIt) {
    TempDir dir;
    fs::path fifo = dir.path() / "registro.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::ChildEnd end = test::run_in_child(
        [&] {
            std::error_code ec = write_file_atomically(fifo, std::string_view("data"));
            return ec == std::error_code(ENXIO, std::system_category()) ? 0 : 1;
        },
        5);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for a reader)";
    EXPECT_EQ(end.code, 0);

    // This process reads (opened for reading and writing, so that the open
    // itself does not wait for the writer).
    const std::string bytes = pattern(300'000, 'p');  // more than a pipe holds
    int reader = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    pid_t writer = test::start_child(
        [&] { return write_file_atomically(fifo, bytes) ? 1 : 0; }, 10);
    std::string got(bytes.size(), '\0');
    size_t done = 0;
    while (done < got.size()) {
        ssize_t n = ::read(reader, got.data() + done, got.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(reader);
    EXPECT_TRUE(got == bytes) << done << " bytes arrived";
    end = test::wait_child(writer);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"registro.pdf"});
}

// --- What a save keeps ----------------------------------------------------------

// A file or folder made for a case, given to an owner and a mode.
void make_file(const fs::path& p, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
    write_file(p, bytes);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}
void make_folder(const fs::path& p, uid_t uid, gid_t gid, mode_t mode) {
    fs::create_directories(p);
    ASSERT_EQ(::chown(p.c_str(), uid, gid), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// A file's extended attributes (its ACL among them), name by name.
std::map<std::string, std::string> attributes_of(const fs::path& p) {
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

void set_attribute(const fs::path& p, const std::string& name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
        << p << " " << name << ": " << std::strerror(errno);
}

// The ACL of a file of this mode that also lets `user` read and write it, as
// the kernel keeps it in system.posix_acl_access: a version, then entries of
// a tag, the permissions and an id (little-endian). The mask is rw, so the
// file's group bits become rw.
std::string acl_granting(uid_t user, mode_t mode) {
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

constexpr const char* kNoPrivateMounts = "no private mounts here (no mount or user namespace)";

// In a child: a mount namespace of its own, so that nothing mounted in it
// is seen outside. False when the system allows neither that nor a user
// namespace to make one in.
bool private_mounts() {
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
bool mount_small_disk(const fs::path& where, size_t bytes) {
    const std::string size = "size=" + std::to_string(bytes);
    return private_mounts() && ::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// In a child: /proc covered by an empty small disk, as in a chroot or a
// sandbox that has none mounted.
bool cover_proc() {
    return private_mounts() && ::mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") == 0 &&
           ::access("/proc/self/fd", F_OK) != 0;
}

// The error save_as gives when /proc could not be covered.
const std::error_code kProcNotCovered(ENOSYS, std::generic_category());

// Saves `bytes` to `path` as this process, or in a child as test::kOtherUser
// with the further groups given; with `without_proc`, always in a child,
// where /proc is covered. The error, or EDOM when the child could not
// become that user, kProcNotCovered when /proc could not be covered.
std::error_code save_as(bool other, const std::vector<gid_t>& groups, const fs::path& path,
                        const std::string& bytes, bool without_proc = false) {
    if (!other && !without_proc) return write_file_atomically(path, bytes);
    test::ChildEnd end = test::run_in_child([&] {
        if (without_proc && !cover_proc()) return 254;
        if (other && !test::become_user(test::kOtherUser, test::kOtherGroup, groups)) return 255;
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

// A save over an existing file leaves it what it was: owner, group, mode
// (set-ID bits too), extended attributes and ACL, other names. Where a new
// file could not take all of that (another user's file, a group that is not
// the saver's, an attribute the saver may not set or read, hard links, a
// folder that refuses new files) the file is written in place, so it keeps
// its inode; else it is replaced whole by the rename. The same without /proc.
void expect_saves_keep_what_files_are(bool without_proc) {
    const uid_t me = ::geteuid();
    const gid_t my_group = ::getegid();
    const uid_t other = test::kOtherUser;
    const gid_t other_group = test::kOtherGroup;
    const gid_t spare = test::kSpareGroup;
    const std::string before = pattern(20'000, 'v');
    const std::string after = pattern(7'000, 'n');
    struct Case {
        const char* what;
        bool as_other;              // saved by the other user (the set-up needs root)
        std::vector<gid_t> groups;  // its further groups
        // Makes the file in `dir`; gives the path to save.
        std::function<fs::path(const fs::path& dir)> make;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        nlink_t links;
        bool in_place;
        bool needs_root;
    };
    const fs::path file = "f/registro.pdf";
    auto in_folder = [&](uid_t fu, gid_t fg, mode_t fm, uid_t u, gid_t g, mode_t m) {
        return [=, &before](const fs::path& d) {
            make_folder(d / "f", fu, fg, fm);
            make_file(d / file, before, u, g, m);
            return d / file;
        };
    };
    // The same, and then a second name for the file, or attributes.
    using Make = std::function<fs::path(const fs::path& dir)>;
    auto linked = [&](Make make) {
        return [=](const fs::path& d) {
            fs::path p = make(d);
            fs::create_hard_link(p, d / "f" / "hard2.pdf");
            return p;
        };
    };
    auto with = [](Make make, std::map<std::string, std::string> attributes) {
        return [=](const fs::path& d) {
            fs::path p = make(d);
            for (const auto& [name, value] : attributes) set_attribute(p, name, value);
            return p;
        };
    };
    const std::map<std::string, std::string> acl_and_note{
        {"system.posix_acl_access", acl_granting(spare, 0640)}, {"user.note", "da conservare"}};
    const Case cases[] = {
        {"one's own file", false, {}, in_folder(me, my_group, 0755, me, my_group, 0640),
         me, my_group, 0640, 1, false, false},
        {"one's own file with an ACL and an attribute of its own", false, {},
         with(in_folder(me, my_group, 0755, me, my_group, 0640), acl_and_note),
         me, my_group, 0660, 1, false, false},
        {"a user over their file with an ACL and an attribute of its own", true, {},
         with(in_folder(other, other_group, 0755, other, other_group, 0640), acl_and_note),
         other, other_group, 0660, 1, false, true},
        {"a user over their file with a security attribute they may not set", true, {},
         with(in_folder(other, other_group, 0755, other, other_group, 0644),
              {{"security.velmorandist", "etichetta"}}),
         other, other_group, 0644, 1, true, true},
        {"root over a file with a trusted attribute", false, {},
         with(in_folder(me, my_group, 0755, me, my_group, 0644),
              {{"trusted.velmorandist", "fidato"}}),
         me, my_group, 0644, 1, false, true},
        {"root over another user's file", false, {},
         in_folder(me, my_group, 0755, other, other_group, 0664),
         other, other_group, 0664, 1, false, true},
        {"root over another user's set-ID program", false, {},
         in_folder(me, my_group, 0755, other, other_group, 06755),
         other, other_group, 06755, 1, false, true},
        {"a user over root's file of the user's group", true, {},
         in_folder(other, other_group, 0755, 0, other_group, 0664),
         0, other_group, 0664, 1, true, true},
        {"a user over a file of a further group of theirs", true, {spare},
         in_folder(other, other_group, 0755, other, spare, 0664),
         other, spare, 0664, 1, false, true},
        {"a user over their file of a group that is not theirs", true, {},
         in_folder(other, other_group, 0755, other, spare, 0664),
         other, spare, 0664, 1, true, true},
        // The ACL is read without any permission on the file; an attribute
        // of the user's kind only where the file may be read.
        {"a user over their file they may only write, with an ACL", true, {},
         with(in_folder(other, other_group, 0755, other, other_group, 0200),
              {{"system.posix_acl_access", acl_granting(spare, 0200)}}),
         other, other_group, 0260, 1, false, true},
        {"a user over their file they may only write, with an attribute of its own", true, {},
         with(in_folder(other, other_group, 0755, other, other_group, 0200),
              {{"user.note", "da conservare"}}),
         other, other_group, 0200, 1, true, true},
        {"a file with a second hard link", false, {},
         linked(in_folder(me, my_group, 0755, me, my_group, 0644)),
         me, my_group, 0644, 2, true, false},
        // A write clears the set-ID bits; the owner puts them back.
        {"a user over their set-user-ID program with a second hard link", true, {},
         linked(in_folder(other, other_group, 0755, other, other_group, 04755)),
         other, other_group, 04755, 2, true, true},
        {"a user over their set-group-ID file of a further group, with a second hard link", true,
         {spare}, linked(in_folder(other, other_group, 0755, other, spare, 02775)),
         other, spare, 02775, 2, true, true},
        {"a user over root's set-group-ID file of their group: only root may put the bit back",
         true, {}, in_folder(other, other_group, 0755, 0, other_group, 02674),
         0, other_group, 0674, 1, true, true},
        {"a user's writable file in a folder they may not write", true, {},
         in_folder(0, 0, 0755, other, other_group, 0644),
         other, other_group, 0644, 1, true, true},
        {"the same through a link in a folder they may write", true, {},
         [&](const fs::path& d) {
             in_folder(0, 0, 0755, other, other_group, 0644)(d);
             make_folder(d / "w", other, other_group, 0755);
             fs::create_symlink("../" + file.string(), d / "w" / "l.pdf");
             return d / "w" / "l.pdf";
         },
         other, other_group, 0644, 1, true, true},
    };
    test::SkippedCases skipped;
    for (const Case& c : cases) {
        if (skipped.unless_root(c.needs_root, c.what)) continue;
        OpenTempDir dir;
        const fs::path target = c.make(dir.path());
        struct stat old {};
        ASSERT_EQ(::stat((dir.path() / file).c_str(), &old), 0) << c.what;
        const auto names = names_in(dir.path() / "f");
        const auto attributes = attributes_of(dir.path() / file);

        std::error_code ec = save_as(c.as_other, c.groups, target, after, without_proc);
        if (ec == kProcNotCovered) GTEST_SKIP() << kNoPrivateMounts;
        EXPECT_FALSE(ec) << c.what << ": " << ec.message();
        if (ec) continue;
        struct stat now {};
        ASSERT_EQ(::stat((dir.path() / file).c_str(), &now), 0) << c.what;
        EXPECT_EQ(now.st_uid, c.uid) << c.what;
        EXPECT_EQ(now.st_gid, c.gid) << c.what;
        EXPECT_EQ(now.st_mode & 07777, c.mode) << c.what;
        EXPECT_EQ(now.st_nlink, c.links) << c.what;
        EXPECT_EQ(attributes_of(dir.path() / file), attributes) << c.what;
        EXPECT_EQ(now.st_ino == old.st_ino, c.in_place) << c.what << ": written in place";
        EXPECT_TRUE(read_file(dir.path() / file) == after) << c.what;
        for (const std::string& name : names)
            EXPECT_TRUE(read_file(dir.path() / "f" / name) == after) << c.what << ": " << name;
        EXPECT_EQ(names_in(dir.path() / "f"), names) << c.what << ": no temporary file stays";
        if (fs::exists(dir.path() / "w")) {
            EXPECT_TRUE(fs::is_symlink(dir.path() / "w" / "l.pdf"));
        }
    }
    if (skipped) GTEST_SKIP() << skipped.message();
}

TEST_P(BothTemporaries, ASaveKeepsWhatTheFileIs) { expect_saves_keep_what_files_are(false); }

// Without /proc (a chroot, a sandbox) the old file's attributes are read
// through the file itself: a save is made as with it, by the rename where
// a new file can take all the old one is.
TEST_P(BothTemporaries, WithoutProcASaveKeepsWhatTheFileIs) {
    expect_saves_keep_what_files_are(true);
}

// A save lets in no more users than the old file did: where the folder has
// a default ACL granting another user, an old file without an ACL comes
// back without one (not with the folder's), one with an ACL keeps its own;
// a new file gets the folder's, as any file made there does, whatever the
// umask.
TEST_P(BothTemporaries, ASaveLetsInNoMoreUsersThanTheOldFileDid) {
    const uid_t other = test::kOtherUser;
    const gid_t spare = test::kSpareGroup;
    struct Case {
        const char* what;
        std::optional<std::string> old_acl;  // no value: no old file
        mode_t old_mode;
    };
    const Case cases[] = {
        {"an old file without an ACL", std::string(), 0640},
        {"an old file with an ACL of its own", acl_granting(spare, 0640), 0660},
        {"no file there before", std::nullopt, 0},
    };
    // The other user may read and write whatever is made in the folder.
    const std::string folder_default = acl_granting(other, 0755);
    for (const Case& c : cases) {
        OpenTempDir dir;
        const fs::path folder = dir.path() / "f", file = folder / "registro.pdf";
        make_folder(folder, ::geteuid(), ::getegid(), 0755);
        if (c.old_acl) {
            make_file(file, "vecchio", ::geteuid(), ::getegid(), c.old_mode);
            if (!c.old_acl->empty()) set_attribute(file, "system.posix_acl_access", *c.old_acl);
        }
        if (::lsetxattr(folder.c_str(), "system.posix_acl_default", folder_default.data(),
                        folder_default.size(), 0) != 0)
            GTEST_SKIP() << "no ACLs on the file system of " << folder << ": "
                         << std::strerror(errno);
        const auto old_attributes = attributes_of(file);
        // The save, and a file made in the folder as any program makes one,
        // under a umask that the folder's default ACL overrides.
        test::ChildEnd end = test::run_in_child([&] {
            ::umask(077);
            if (write_file_atomically(file, std::string_view("NUOVO"))) return 1;
            const int fd = ::open((folder / "riferimento").c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0 && ::close(fd) == 0 ? 0 : 2;
        });
        ASSERT_TRUE(end.exited && end.code == 0) << c.what << ": " << end.code;
        EXPECT_EQ(read_file(file), "NUOVO") << c.what;
        struct stat now {}, reference {};
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        ASSERT_EQ(::stat((folder / "riferimento").c_str(), &reference), 0);
        const auto attributes = attributes_of(file);
        if (c.old_acl) {
            EXPECT_EQ(attributes, old_attributes) << c.what;
            EXPECT_EQ(now.st_mode & 07777, c.old_mode) << c.what;
        } else {
            const auto made_here = attributes_of(folder / "riferimento");
            ASSERT_EQ(made_here.count("system.posix_acl_access"), 1u) << "the folder's default";
            EXPECT_EQ(attributes, made_here) << c.what;
            EXPECT_EQ(now.st_mode & 07777, reference.st_mode & 07777) << c.what;
        }
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"registro.pdf", "riferimento"}))
            << c.what;
        // Whether the other user may read it now: only where the folder's
        // default lets them in.
        if (test::running_as_root()) {
            test::ChildEnd read = test::run_in_child([&] {
                if (!test::become_user(other, test::kOtherGroup)) return 255;
                const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
                return fd >= 0 ? 0 : 1;
            });
            EXPECT_TRUE(read.exited && read.code == (c.old_acl ? 1 : 0))
                << c.what << ": the other user's open gave " << read.code;
        }
    }
}

// The folder of a save swapped at the instant the temporary file would be
// made (renamed away, a link to another folder put in its place, as the
// folder's owner can do while root saves): the save goes on in the folder
// it opened, and the file of the same name in the other folder stays as it
// was, owner, mode and bytes.
TEST_P(BothTemporaries, AFolderSwappedDuringTheSaveLeadsNowhereElse) {
    const bool root = test::running_as_root();
    const uid_t user = root ? test::kOtherUser : ::geteuid();
    const gid_t group = root ? test::kOtherGroup : ::getegid();
    struct Case {
        const char* what;
        bool old_file;
        bool hard_link;  // a second name: written in place
    };
    const Case cases[] = {
        {"a file replaced by the rename", true, false},
        {"a file with a second hard link, written in place", true, true},
        {"a new file", false, false},
    };
    struct HookReset {
        ~HookReset() { set_before_write_hook({}); }
    } reset;
    for (const Case& c : cases) {
        OpenTempDir dir;
        const fs::path folder = dir.path() / "cartella", moved = dir.path() / "spostata";
        const fs::path closed = dir.path() / "riservata";
        make_folder(folder, user, group, 0755);
        make_folder(closed, ::geteuid(), ::getegid(), 0700);
        make_file(closed / "registro.pdf", "di root", ::geteuid(), ::getegid(), 0600);
        std::set<std::string> names;
        if (c.old_file) {
            make_file(folder / "registro.pdf", "vecchio", user, group, 0644);
            names.insert("registro.pdf");
        }
        if (c.hard_link) {
            fs::create_hard_link(folder / "registro.pdf", folder / "hard2.pdf");
            names.insert("hard2.pdf");
        }
        const auto closed_before = snapshot(closed);
        struct stat kept {};
        ASSERT_EQ(::stat((closed / "registro.pdf").c_str(), &kept), 0);

        int swaps = 0;
        set_before_write_hook([&] {
            ++swaps;
            fs::rename(folder, moved);
            fs::create_directory_symlink("riservata", folder);
        });
        std::error_code ec =
            write_file_atomically(folder / "registro.pdf", std::string_view("NUOVO"));
        set_before_write_hook({});
        EXPECT_EQ(swaps, 1) << c.what;
        EXPECT_FALSE(ec) << c.what << ": " << ec.message();
        EXPECT_EQ(snapshot(closed), closed_before) << c.what;
        struct stat now {};
        ASSERT_EQ(::stat((closed / "registro.pdf").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, kept.st_ino) << c.what;
        EXPECT_EQ(now.st_uid, kept.st_uid) << c.what;
        EXPECT_EQ(now.st_mode, kept.st_mode) << c.what;
        // The save went into the folder it opened.
        names.insert("registro.pdf");
        EXPECT_EQ(names_in(moved), names) << c.what;
        for (const std::string& name : names)
            EXPECT_EQ(read_file(moved / name), "NUOVO") << c.what << ": " << name;
        if (c.old_file) {
            ASSERT_EQ(::stat((moved / "registro.pdf").c_str(), &now), 0);
            EXPECT_EQ(now.st_uid, user) << c.what;
        }
        EXPECT_TRUE(fs::is_symlink(folder)) << c.what;
    }
}

// A link that another program replaces the instant after the walk found
// it (a file renamed over it, or the link removed): the name is looked at
// again, and the save goes to what stands there now, a file or nothing; the
// file the link led to is left as it was.
TEST(WriteFileAtomically, ALinkReplacedAsItIsReadIsLookedAtAgain) {
    struct Case {
        const char* what;
        bool file_in_its_place;  // else the link is removed
    };
    const Case cases[] = {{"a file renamed over the link", true}, {"the link removed", false}};
    struct HookReset {
        ~HookReset() { set_link_found_hook({}); }
    } reset;
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path d = dir.path();
        write_file(d / "destinazione.pdf", "da non toccare");
        write_file(d / "sostituto.pdf", "vecchio");
        fs::create_symlink("destinazione.pdf", d / "registro.pdf");
        int found = 0;
        set_link_found_hook([&] {
            if (++found > 1) return;
            if (c.file_in_its_place) fs::rename(d / "sostituto.pdf", d / "registro.pdf");
            else fs::remove(d / "registro.pdf");
        });
        std::error_code ec = write_file_atomically(d / "registro.pdf", std::string_view("NUOVO"));
        set_link_found_hook({});
        EXPECT_EQ(found, 1) << c.what;
        EXPECT_FALSE(ec) << c.what << ": " << ec.message();
        EXPECT_FALSE(fs::is_symlink(d / "registro.pdf")) << c.what;
        EXPECT_EQ(read_file(d / "registro.pdf"), "NUOVO") << c.what;
        EXPECT_EQ(read_file(d / "destinazione.pdf"), "da non toccare") << c.what;
        std::set<std::string> names{"destinazione.pdf", "registro.pdf"};
        if (!c.file_in_its_place) names.insert("sostituto.pdf");
        EXPECT_EQ(names_in(d), names) << c.what;
    }
}

// Saves this user may not make change nothing, each with its own error:
// the file refused (EACCES), the folder refused, both refused, a folder on
// the way that they may not enter, a socket, no name at all.
TEST(WriteFileAtomically, ASaveThatCannotBeMadeChangesNothing) {
    const uid_t other = test::kOtherUser;
    const gid_t other_group = test::kOtherGroup;
    struct Case {
        const char* what;
        bool as_other;
        std::function<fs::path(const fs::path& dir)> make;
        std::error_code error;
    };
    const Case cases[] = {
        {"a file the user may not write, in a folder they may", true,
         [&](const fs::path& d) {
             make_folder(d / "f", other, other_group, 0755);
             make_file(d / "f" / "r.pdf", "vecchio", 0, 0, 0644);
             return d / "f" / "r.pdf";
         },
         std::error_code(EACCES, std::system_category())},
        {"a file the user may not write, in a folder they may not", true,
         [&](const fs::path& d) {
             make_folder(d / "f", 0, 0, 0755);
             make_file(d / "f" / "r.pdf", "vecchio", 0, 0, 0644);
             return d / "f" / "r.pdf";
         },
         FileWriteError::folder_and_file_refused},
        {"a new file in a folder the user may not write", true,
         [&](const fs::path& d) {
             make_folder(d / "f", 0, 0, 0755);
             return d / "f" / "nuovo.pdf";
         },
         FileWriteError::folder_refused},
        {"a new file in a folder the user may not enter", true,
         [&](const fs::path& d) {
             make_folder(d / "f", 0, 0, 0700);
             return d / "f" / "nuovo.pdf";
         },
         FileWriteError::folder_closed},
        {"a file they may write, below a folder they may not enter", true,
         [&](const fs::path& d) {
             make_folder(d / "f" / "g", other, other_group, 0755);
             make_file(d / "f" / "g" / "r.pdf", "vecchio", other, other_group, 0644);
             ::chmod((d / "f").c_str(), 0700);
             return d / "f" / "g" / "r.pdf";
         },
         FileWriteError::folder_closed},
        {"a socket", false,
         [&](const fs::path& d) {
             fs::create_directory(d / "f");
             const fs::path p = d / "f" / "s.pdf";
             EXPECT_TRUE(test::make_socket_file(p));
             return p;
         },
         FileWriteError::socket},
        {"an empty path", false,
         [&](const fs::path& d) {
             fs::create_directory(d / "f");
             return fs::path();
         },
         FileWriteError::no_name},
    };
    test::SkippedCases skipped;
    for (const Case& c : cases) {
        if (skipped.unless_root(c.as_other, c.what)) continue;
        OpenTempDir dir;
        const fs::path target = c.make(dir.path());
        const auto before = snapshot(dir.path());
        std::error_code ec = save_as(c.as_other, {}, target, "NUOVO");
        EXPECT_EQ(ec, c.error) << c.what << ": " << ec.message();
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
    }
    EXPECT_EQ(make_error_code(FileWriteError::folder_refused), std::errc::permission_denied);
    EXPECT_EQ(make_error_code(FileWriteError::folder_closed), std::errc::permission_denied);
    EXPECT_EQ(make_error_code(FileWriteError::no_name), std::errc::no_such_file_or_directory);
    if (skipped) GTEST_SKIP() << skipped.message();
}

// Where the temporary file needs a name from the start, nobody else may
// read it while it is written: it is made 0600, and a new file gets the
// mode of the umask only once it is complete.
TEST(WriteFileAtomically, ANamedTemporaryFileIsThisUsersAloneUntilComplete) {
    struct NamedOnly {
        NamedOnly() { allow_unnamed_temporary_files(false); }
        ~NamedOnly() { allow_unnamed_temporary_files(true); }
    } named_only;
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(027)}) {
        TempDir dir;
        test::ChildEnd end = test::run_in_child([&] {
            ::umask(mask);
            return write_file_atomically(dir.path() / "nuovo.pdf", std::string_view("x")) ? 1 : 0;
        });
        EXPECT_TRUE(end.exited && end.code == 0) << std::oct << mask;
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() / "nuovo.pdf").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
    // Killed in the middle of the write: the temporary file it leaves shows
    // the mode it had meanwhile.
    TempDir dir;
    test::ChildEnd end = test::run_in_child([&] {
        ::umask(0);
        test::limit_file_size(100'000, true);
        return write_file_atomically(dir.path() / "registro.pdf", pattern(400'000, 'b')) ? 1 : 0;
    });
    EXPECT_EQ(end.signal, SIGXFSZ);
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / *names.begin()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << *names.begin();
}

// A file mounted on its own, as a container is given one (a bind mount),
// cannot be renamed over, and a folder mounted read-only takes no temporary
// file: the file is written in place. A new file in such a folder fails
// with the system's EROFS.
TEST(WriteFileAtomically, AFileMountedOnItsOwnIsWrittenInPlace) {
    struct Case {
        const char* what;
        bool read_only_folder;  // else the file is mounted over another one
        const char* name;
        int error;
        const char* source;  // the file that then holds the bytes
    };
    const Case cases[] = {
        {"a file mounted over another", false, "r.pdf", 0, "fonte.pdf"},
        {"a file mounted in a read-only folder", true, "r.pdf", 0, "f/r.pdf"},
        {"a new file in a read-only folder", true, "nuovo.pdf", EROFS, nullptr},
    };
    test::SkippedCases skipped;
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path d = dir.path();
        fs::create_directory(d / "f");
        write_file(d / "fonte.pdf", "vecchio");
        write_file(d / "f" / "r.pdf", "altro");
        // 0: as expected; 1: the write's answer differs; 2: the bytes are not
        // where they belong; 3: something was left in the folder; 99: no
        // mounts here.
        test::ChildEnd end = test::run_in_child([&] {
            const fs::path folder = d / "f", file = d / "f" / "r.pdf";
            if (!private_mounts()) return 99;
            if (c.read_only_folder) {
                if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                            nullptr) != 0)
                    return 99;
            } else if (::mount((d / "fonte.pdf").c_str(), file.c_str(), nullptr, MS_BIND,
                               nullptr) != 0) {
                return 99;
            }
            std::error_code ec = write_file_atomically(folder / c.name, std::string_view("NUOVO"));
            if (ec.value() != c.error) return 1;
            if (c.source && read_file(d / c.source) != "NUOVO") return 2;
            return names_in(folder) == std::set<std::string>{"r.pdf"} ? 0 : 3;
        });
        if (end.exited && end.code == 99) {
            skipped.add(c.what);
            continue;
        }
        EXPECT_TRUE(end.exited && end.code == 0)
            << c.what << ": child ended with " << end.code << ", signal " << end.signal;
    }
    if (skipped) GTEST_SKIP() << skipped.message(kNoPrivateMounts);
}

// Fills the disk of `folder` up to its last byte.
void fill_disk(const fs::path& folder) {
    int fd = ::open((folder / "riempitivo").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string chunk(65536, 'z');
    for (size_t n = chunk.size(); n > 0; n /= 2)
        while (::write(fd, chunk.data(), n) == ssize_t(n)) {
        }
    ::close(fd);
}

// A file written in place (here: one with two names) finds a full disk or a
// size limit before a byte of it changes, with the room reserved or, where
// the file system reserves nothing, the free space checked. New contents
// that fit in the file's own blocks need no free space, and a disk that
// tells no size is not taken for a full one.
TEST(WriteFileAtomically, AWriteInPlaceFindsAFullDiskBeforeAByteChanges) {
    enum class Disk { full, size_limit, sizeless };
    struct Case {
        const char* what;
        Disk disk;  // a full tmpfs, a size limit of 50 000 bytes, or a ramfs
        bool reservation;    // else the free space is checked
        size_t new_size;
        int error;
    };
    const Case cases[] = {
        {"a full disk, the room reserved", Disk::full, true, 300'000, ENOSPC},
        {"a full disk, the free space checked", Disk::full, false, 300'000, ENOSPC},
        {"a full disk, smaller contents, the room reserved", Disk::full, true, 20'000, 0},
        {"a full disk, smaller contents, the free space checked", Disk::full, false, 20'000, 0},
        {"a size limit", Disk::size_limit, true, 300'000, EFBIG},
        // ramfs reserves nothing and tells no size: its "none free" is no
        // full disk.
        {"a disk that tells no size", Disk::sizeless, true, 300'000, 0},
    };
    test::SkippedCases skipped;
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path disk = dir.path() / "disco";
        fs::create_directory(disk);
        const std::string before = pattern(40'000, 'v');
        const std::string bytes = pattern(c.new_size, 'n');
        // 0: as expected; 1: the write's answer differs; 2: the file changed;
        // 3: the names differ; 99: no small disk here.
        test::ChildEnd end = test::run_in_child([&] {
            if (c.disk == Disk::full && !mount_small_disk(disk, 1 << 20)) return 99;
            if (c.disk == Disk::sizeless &&
                (!private_mounts() || ::mount("ramfs", disk.c_str(), "ramfs", 0, nullptr) != 0))
                return 99;
            write_file(disk / "registro.pdf", before);
            fs::create_hard_link(disk / "registro.pdf", disk / "hard2.pdf");
            if (c.disk == Disk::full) fill_disk(disk);
            if (c.disk == Disk::size_limit) test::limit_file_size(50'000, false);
            allow_space_reservation(c.reservation);
            std::error_code ec = write_file_atomically(disk / "registro.pdf", bytes);
            if (ec.value() != c.error) return 1;
            const std::string& held = c.error ? before : bytes;
            if (read_file(disk / "registro.pdf") != held || read_file(disk / "hard2.pdf") != held)
                return 2;
            std::set<std::string> names{"registro.pdf", "hard2.pdf"};
            if (c.disk == Disk::full) names.insert("riempitivo");
            return names_in(disk) == names ? 0 : 3;
        });
        if (end.exited && end.code == 99) {
            skipped.add(c.what);
            continue;
        }
        EXPECT_TRUE(end.exited) << c.what << ": killed by signal " << end.signal;
        EXPECT_EQ(end.code, 0) << c.what;
    }
    if (skipped) GTEST_SKIP() << skipped.message(kNoPrivateMounts);
}

// Once the process has begun to end (end_writes_in_place, which waits for
// the writes in place under way), a write in place that had not begun by
// then changes nothing and fails with ECANCELED; a save by the rename is
// still made, and a second call does not wait.
TEST(WriteFileAtomically, AWriteInPlaceThatWouldBeginAsTheProcessEndsChangesNothing) {
    TempDir dir;
    const fs::path d = dir.path();
    const std::string before = pattern(40'000, 'v');
    write_file(d / "registro.pdf", before);
    fs::create_hard_link(d / "registro.pdf", d / "hard2.pdf");
    write_file(d / "altro.pdf", "vecchio");
    // 0: as expected; 1: the write in place's answer differs; 2: the save by
    // the rename failed.
    test::ChildEnd end = test::run_in_child([&] {
        end_writes_in_place();
        if (write_file_atomically(d / "registro.pdf", std::string_view("NUOVO")) !=
            std::error_code(ECANCELED, std::system_category()))
            return 1;
        if (write_file_atomically(d / "altro.pdf", std::string_view("NUOVO"))) return 2;
        end_writes_in_place();
        return 0;
    });
    EXPECT_TRUE(end.exited && end.code == 0) << end.code << ", signal " << end.signal;
    EXPECT_TRUE(read_file(d / "registro.pdf") == before);
    EXPECT_TRUE(read_file(d / "hard2.pdf") == before);
    EXPECT_EQ(read_file(d / "altro.pdf"), "NUOVO");
    EXPECT_EQ(names_in(d), (std::set<std::string>{"registro.pdf", "hard2.pdf", "altro.pdf"}));
}

// --- Descriptor names ------------------------------------------------------------

// Another process that holds a descriptor: `open` runs in it and gives the
// descriptor; once told, it runs `then` on it, and it ends with the object.
class OtherProcess {
public:
    OtherProcess(const std::function<int()>& open, const std::function<void(int)>& then) {
        int up[2], down[2];
        if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return;
        pid_ = test::start_child([&] {
            ::close(up[0]);
            ::close(down[1]);
            int fd = open();
            if (::write(up[1], &fd, sizeof fd) != sizeof fd) return 1;
            char c = 0;
            if (::read(down[0], &c, 1) != 1) return 0;
            if (then) then(fd);
            if (::write(up[1], &fd, sizeof fd) != sizeof fd) return 1;
            return ::read(down[0], &c, 1) >= 0 ? 0 : 1;
        });
        ::close(up[1]);
        ::close(down[0]);
        from_ = up[0];
        to_ = down[1];
        if (::read(from_, &fd_, sizeof fd_) != sizeof fd_) fd_ = -1;
    }
    ~OtherProcess() {
        ::close(to_);
        ::close(from_);
        test::wait_child(pid_);
    }
    pid_t pid() const { return pid_; }
    int fd() const { return fd_; }
    // Runs `then` in it, and waits until it is done.
    void then() {
        int fd = 0;
        if (::write(to_, "t", 1) != 1 || ::read(from_, &fd, sizeof fd) != sizeof fd) fd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1, from_ = -1, to_ = -1;
};

// What a descriptor name holds now, read through that name (a pipe: what
// waits in it).
std::string read_through(const fs::path& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "<" + std::string(std::strerror(errno)) + ">";
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

// /proc/PID/fd/N of another process is opened by that name, never followed
// as a link nor replaced: the shell's `exec 5>>q2` keeps pointing at q2,
// which grows by the bytes and then by what the shell writes after them.
TEST(WriteFileAtomically, AnotherProcesssDescriptorIsWrittenWhereItPoints) {
    struct Case {
        const char* what;
        std::function<int(const fs::path& dir)> open;  // in the other process
        // The name to write, from the other process's pid and descriptor.
        std::function<fs::path(const fs::path& dir, pid_t pid, int fd)> name;
        std::error_code error;
        bool writes_after;  // the other process writes LINE-AFTER once the bytes are in
        std::string held;   // what the descriptor holds then
    };
    auto by_fd = [](const fs::path&, pid_t pid, int fd) {
        return fs::path("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd));
    };
    auto opened = [](const char* bytes, int flags) {
        return [=](const fs::path& d) {
            write_file(d / "q2", bytes);
            return ::open((d / "q2").c_str(), flags | O_CLOEXEC);
        };
    };
    const int appending = O_WRONLY | O_APPEND;
    const Case cases[] = {
        {"a file it appends to (>>)", opened("Q\n", appending), by_fd, {}, true,
         "Q\nNUOVO|LINE-AFTER\n"},
        {"the same through the thread's folder", opened("Q\n", appending),
         [](const fs::path&, pid_t pid, int fd) {
             return fs::path("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                             "/fd/" + std::to_string(fd));
         },
         {}, true, "Q\nNUOVO|LINE-AFTER\n"},
        {"the same through a link", opened("Q\n", appending),
         [&](const fs::path& d, pid_t pid, int fd) {
             fs::create_symlink(by_fd(d, pid, fd), d / "l.pdf");
             return d / "l.pdf";
         },
         {}, true, "Q\nNUOVO|LINE-AFTER\n"},
        {"a file open for reading and writing (<>)",
         opened("un contenuto di prima, lungo\n", O_RDWR), by_fd, {}, false, "NUOVO|"},
        {"a file deleted since it was opened",
         [](const fs::path& d) {
             write_file(d / "tolto", "un contenuto di prima, lungo\n");
             int fd = ::open((d / "tolto").c_str(), O_RDWR | O_CLOEXEC);
             ::unlink((d / "tolto").c_str());
             return fd;
         },
         by_fd, {}, false, "NUOVO|"},
        {"a pipe",
         [](const fs::path&) {
             int fds[2];
             return ::pipe2(fds, O_CLOEXEC) == 0 ? fds[1] : -1;  // the reading end stays open
         },
         by_fd, {}, true, "NUOVO|LINE-AFTER\n"},
        {"a descriptor open only for reading", opened("Q\n", O_RDONLY), by_fd,
         FileWriteError::descriptor_not_open, false, "Q\n"},
        {"a closed descriptor", [](const fs::path&) { return 0; },
         [](const fs::path&, pid_t pid, int) {
             return fs::path("/proc/" + std::to_string(pid) + "/fd/" +
                             std::to_string(unused_descriptor()));
         },
         FileWriteError::descriptor_not_open, false, ""},
        {"a socket",
         [](const fs::path&) {
             int fds[2];
             return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0 ? fds[0] : -1;
         },
         by_fd, FileWriteError::socket, false, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        OtherProcess holder([&] { return c.open(dir.path()); },
                            [&c](int fd) {
                                if (c.writes_after && ::write(fd, "LINE-AFTER\n", 11) < 0) return;
                            });
        ASSERT_GE(holder.fd(), 0) << c.what;
        const fs::path name = c.name(dir.path(), holder.pid(), holder.fd());
        const auto names = names_in(dir.path());
        struct stat old {};
        const bool has_q2 = ::stat((dir.path() / "q2").c_str(), &old) == 0;

        std::error_code ec = write_file_atomically(name, std::string_view("NUOVO|"));
        EXPECT_EQ(ec, c.error) << c.what << ": " << ec.message();
        holder.then();
        EXPECT_EQ(names_in(dir.path()), names) << c.what << ": nothing made";
        struct stat now {};
        if (has_q2) {
            ASSERT_EQ(::stat((dir.path() / "q2").c_str(), &now), 0) << c.what;
            EXPECT_EQ(now.st_ino, old.st_ino) << c.what << ": q2 was replaced";
        }
        if (!c.held.empty()) {
            EXPECT_EQ(read_through(by_fd(dir.path(), holder.pid(), holder.fd())), c.held) << c.what;
        }
    }
}

// The links of the proc file system are the kernel's: /proc/PID/exe leads
// to a running program's file, which the kernel never lets be written
// (ETXTBSY), whatever its link's text says; it is never replaced by a save
// either, nor is a file made from the text of the link of a program removed
// since it started ("… (deleted)"). /proc/PID/cwd is a folder.
TEST(WriteFileAtomically, AProgramNamedByItsProcLinkIsNeitherReplacedNorWritten) {
    struct Case {
        const char* what;
        bool removed;  // the program's file removed once it runs
        // The name to write, from the folder and the program's pid.
        std::function<fs::path(const fs::path& dir, pid_t pid)> name;
        int error;
    };
    auto exe = [](const fs::path&, pid_t pid) {
        return fs::path("/proc/" + std::to_string(pid) + "/exe");
    };
    const Case cases[] = {
        {"a running program", false, exe, ETXTBSY},
        {"a running program whose file was removed", true, exe, ETXTBSY},
        {"the same through a link of the user's", false,
         [&](const fs::path& d, pid_t pid) {
             fs::create_symlink(exe(d, pid), d / "l.pdf");
             return d / "l.pdf";
         },
         ETXTBSY},
        {"its folder", false,
         [](const fs::path&, pid_t pid) { return fs::path("/proc/" + std::to_string(pid) + "/cwd"); },
         EISDIR},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path program = dir.path() / "dorme";
        fs::copy_file("/bin/sleep", program);
        fs::permissions(program, fs::perms::owner_all);
        const std::string before = read_file(program);
        // A pipe closed by the exec tells that the program runs.
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            ::execl(program.c_str(), "dorme", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char byte;
        while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        struct stat old {};
        ASSERT_EQ(::stat(program.c_str(), &old), 0);
        if (c.removed) fs::remove(program);
        const fs::path name = c.name(dir.path(), pid);
        const auto names = names_in(dir.path());

        std::error_code ec = write_file_atomically(name, std::string_view("NUOVO"));
        EXPECT_EQ(ec, std::error_code(c.error, std::system_category())) << c.what << ": " << ec.message();
        EXPECT_EQ(names_in(dir.path()), names) << c.what << ": nothing made";
        if (!c.removed) {
            struct stat now {};
            ASSERT_EQ(::stat(program.c_str(), &now), 0) << c.what;
            EXPECT_EQ(now.st_ino, old.st_ino) << c.what << ": the program was replaced";
            EXPECT_TRUE(read_file(program) == before) << c.what << ": the program was written";
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Descriptor names are found on the path the kernel resolves, with the
// folders' links followed: with L a link three folders down, L/../../../
// is the folder of L itself, whatever the words of the path suggest.
TEST(WriteFileAtomically, DescriptorNamesAreFoundWhereTheKernelLooks) {
    TempDir dir;
    const fs::path d = dir.path();
    fs::create_directories(d / "a" / "b" / "c");
    fs::create_directory(d / "dev");
    fs::create_symlink(d / "a" / "b" / "c", d / "L");
    fs::create_symlink("/proc/self", d / "me");
    fs::create_symlink("/dev", d / "devices");
    const fs::path keep = d / "keep.txt";
    write_file(keep, "prima|");
    const int fd = ::open(keep.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string n = std::to_string(fd);
    ASSERT_EQ((d / "L/../../../dev/stdout").lexically_normal(), "/dev/stdout");
    struct Case {
        fs::path path;
        const char* kept;                   // what keep.txt holds after the write
        std::optional<std::string> made;    // the file the write made in d, if any
    } cases[] = {
        {d / "L/../../../dev/stdout", "prima|", "dev/stdout"},
        {d / "L/../../../dev/fd" / n, "prima|", "dev/fd/" + n},
        {d / "me/fd" / n, "prima|A", {}},
        {d / "devices/fd" / n, "prima|AB", {}},
        {"/proc/" + std::to_string(::getpid()) + "/fd/" + n, "prima|ABC", {}},
        {"/proc/thread-self/fd/" + n, "prima|ABCD", {}},
    };
    fs::create_directory(d / "dev" / "fd");
    std::string bytes;
    for (const Case& c : cases) {
        const bool own = !c.made;
        const std::string next = own ? std::string(1, char('A' + bytes.size())) : "NUOVO";
        std::fflush(stdout);
        const int saved = ::dup(1);
        ::dup2(fd, 1);  // what /dev/stdout names now
        std::error_code ec = write_file_atomically(c.path, next);
        ::dup2(saved, 1);
        ::close(saved);
        EXPECT_FALSE(ec) << c.path << ": " << ec.message();
        if (own) bytes += next;
        EXPECT_EQ(read_file(keep), c.kept) << c.path;
        if (c.made) {
            EXPECT_EQ(read_file(d / *c.made), "NUOVO") << c.path;
        }
    }
    ::close(fd);
}

// Once the descriptors the process was started with are noted, a name of
// one of its own descriptors is written only when it names one of them,
// still holding the same file, in every spelling of the name. One the
// program opened since (the display connection, a pipe between its
// threads) or a number it was given, closed and took again for a file of
// its own gives descriptor_not_open at once: nothing is written, and a
// pipe that nobody reads is not waited for.
TEST(WriteFileAtomically, OnlyTheDescriptorsTheProcessWasStartedWithAreTheUsers) {
    enum class Opened { at_start, since, taken_again };
    struct Case {
        const char* what;
        Opened opened;
        bool pipe;  // else keep.txt opened for appending
        // The name, from the descriptor and the id of a second thread.
        std::function<std::string(int fd, pid_t thread)> name;
        std::error_code error;
    };
    auto in = [](std::string folder) {
        return [folder](int fd, pid_t) { return folder + std::to_string(fd); };
    };
    auto of_thread = [](int fd, pid_t thread) {
        return "/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(thread) + "/fd/" +
               std::to_string(fd);
    };
    auto of_process = [](int fd, pid_t) {
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    };
    // A thread's id names a folder of its own beside the process's.
    auto of_thread_as_process = [](int fd, pid_t thread) {
        return "/proc/" + std::to_string(thread) + "/fd/" + std::to_string(fd);
    };
    const std::error_code refused = FileWriteError::descriptor_not_open;
    const Case cases[] = {
        {"given at start, /dev/fd/N", Opened::at_start, false, in("/dev/fd/"), {}},
        {"given at start, another thread's folder", Opened::at_start, false, of_thread, {}},
        {"opened since, /dev/fd/N", Opened::since, false, in("/dev/fd/"), refused},
        {"opened since, /proc/self/fd/N", Opened::since, false, in("/proc/self/fd/"), refused},
        {"opened since, /proc/PID/fd/N", Opened::since, false, of_process, refused},
        {"opened since, /proc/thread-self/fd/N", Opened::since, false, in("/proc/thread-self/fd/"),
         refused},
        {"opened since, another thread's folder", Opened::since, false, of_thread, refused},
        {"opened since, another thread's folder by its id alone", Opened::since, false,
         of_thread_as_process, refused},
        {"given at start, another thread's folder by its id alone", Opened::at_start, false,
         of_thread_as_process, {}},
        {"given at start, closed, its number taken by another file", Opened::taken_again, false,
         in("/dev/fd/"), refused},
        {"a pipe opened since, nobody reading", Opened::since, true, in("/dev/fd/"), refused},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path keep = dir.path() / "keep.txt", other = dir.path() / "altro.txt";
        // More than a pipe holds, so that a write into the pipe would wait.
        const std::string bytes = c.pipe ? pattern(200'000, 'n') : "NUOVO";
        // 0: as expected; 1: the write's answer differs; 2: a file holds
        // what it should not; 3: the pipe does; 99: the set-up failed.
        test::ChildEnd end = test::run_in_child(
            [&] {
                write_file(keep, "prima|");
                write_file(other, "altro|");
                int fd = -1, reader = -1;
                auto open_one = [&] {
                    int ends[2];
                    if (!c.pipe) return ::open(keep.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
                    reader = ends[0];
                    return ends[1];
                };
                if (c.opened != Opened::since) fd = open_one();
                note_inherited_descriptors();
                if (c.opened == Opened::since) fd = open_one();
                if (c.opened == Opened::taken_again) {
                    const int mine = ::open(other.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    if (mine < 0 || ::dup3(mine, fd, O_CLOEXEC) != fd) return 99;
                    ::close(mine);
                }
                if (fd < 0) return 99;
                std::promise<pid_t> thread_id;
                std::promise<void> done;
                std::thread thread([&] {
                    thread_id.set_value(::gettid());
                    done.get_future().wait();
                });
                const std::string name = c.name(fd, thread_id.get_future().get());
                std::error_code ec = write_file_atomically(name, bytes);
                done.set_value();
                thread.join();
                if (ec != c.error) return 1;
                const std::string added = c.error || c.pipe ? "" : bytes;
                if (read_file(keep) != "prima|" + added || read_file(other) != "altro|") return 2;
                if (reader >= 0) {
                    char byte;
                    ::fcntl(reader, F_SETFL, O_NONBLOCK);
                    if (::read(reader, &byte, 1) != -1 || errno != EAGAIN) return 3;
                }
                return 0;
            },
            20);
        EXPECT_TRUE(end.exited) << c.what << ": killed by signal " << end.signal
                                << (end.signal == SIGALRM ? " (the write waited)" : "");
        EXPECT_EQ(end.code, 0) << c.what;
    }
}

// Another mount of the proc file system names this process's folders by
// paths it does not know for its own, so its descriptors look like another
// process's there: one the program opened since (a pipe nobody reads) is
// still refused at once, one it was given is still written. So too where
// the descriptors' folder itself is mounted elsewhere, under a name that is
// not "fd": its links are the kernel's, and it opens them.
TEST(WriteFileAtomically, AnotherMountOfProcReachesNoDescriptorOfTheProgramsOwn) {
    struct Case {
        const char* what;
        bool given;      // else opened since the start
        bool fd_folder;  // /proc/self/fd mounted, else /proc
        std::error_code error;
    };
    const Case cases[] = {
        {"a pipe opened since", false, false, FileWriteError::descriptor_not_open},
        {"a pipe given at start", true, false, {}},
        {"a pipe opened since, the descriptors' folder mounted", false, true,
         FileWriteError::descriptor_not_open},
        {"a pipe given at start, the descriptors' folder mounted", true, true, {}},
    };
    test::SkippedCases skipped;
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path proc = dir.path() / "proc";
        fs::create_directory(proc);
        // More than a pipe holds, so that a write into the pipe would wait.
        const std::string bytes = pattern(200'000, 'n');
        // 0: as expected; 1: the write's answer differs; 2: the pipe holds
        // what it should not; 99: no other mount here.
        test::ChildEnd end = test::run_in_child(
            [&] {
                if (!private_mounts() ||
                    ::mount(c.fd_folder ? "/proc/self/fd" : "/proc", proc.c_str(), nullptr, MS_BIND,
                            nullptr) != 0)
                    return 99;
                int ends[2] = {-1, -1};
                if (c.given && ::pipe2(ends, O_CLOEXEC) != 0) return 99;
                note_inherited_descriptors();
                if (!c.given && ::pipe2(ends, O_CLOEXEC) != 0) return 99;
                // Someone reads what the given pipe takes.
                std::thread reader;
                std::string read_back;
                if (c.given)
                    reader = std::thread([&] {
                        char chunk[65536];
                        for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
                            read_back.append(chunk, size_t(n));
                    });
                const fs::path name =
                    (c.fd_folder ? proc : proc / "self" / "fd") / std::to_string(ends[1]);
                std::error_code ec = write_file_atomically(name, bytes);
                ::close(ends[1]);
                if (reader.joinable()) reader.join();
                if (ec != c.error) return 1;
                if (!c.given) {
                    char byte;
                    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
                    return ::read(ends[0], &byte, 1) == 0 ? 0 : 2;
                }
                return read_back == bytes ? 0 : 2;
            },
            20);
        if (end.exited && end.code == 99) {
            skipped.add(c.what);
            continue;
        }
        EXPECT_TRUE(end.exited) << c.what << ": killed by signal " << end.signal
                                << (end.signal == SIGALRM ? " (the write waited)" : "");
        EXPECT_EQ(end.code, 0) << c.what;
    }
    if (skipped) GTEST_SKIP() << skipped.message(kNoPrivateMounts);
}

TEST(ReadRegularFile, ReadsRegularFilesWhole) {
    TempDir dir;
    const std::string big = pattern(200'001, 'x');
    write_file(dir.path() / "big.adi", big);
    write_file(dir.path() / "empty.adi", "");
    FileBytes b;
    ASSERT_FALSE(read_regular_file(dir.path() / "big.adi", b));
    EXPECT_TRUE(b.view() == big);
    ASSERT_FALSE(read_regular_file(dir.path() / "empty.adi", b));
    EXPECT_TRUE(b.empty());
    // A file that reports no size still gives its bytes.
    ASSERT_FALSE(read_regular_file("/proc/self/status", b));
    EXPECT_NE(b.view().find("Name:"), std::string_view::npos);

    EXPECT_EQ(read_regular_file(dir.path() / "big.adi", b, 200'000), FileReadError::too_large);
    EXPECT_FALSE(read_regular_file(dir.path() / "big.adi", b, 200'001));
    EXPECT_EQ(read_regular_file(dir.path() / "none.adi", b),
              std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(read_regular_file(dir.path(), b), std::error_code(EISDIR, std::system_category()));
    EXPECT_EQ(read_regular_file("/dev/zero", b), FileReadError::not_regular);
}

TEST(ReadRegularFile, APipeIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    fs::path fifo = dir.path() / "log.adi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::ChildEnd end = test::run_in_child(
        [&] {
            FileBytes b;
            return read_regular_file(fifo, b) == FileReadError::not_regular ? 0 : 1;
        },
        5);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited)";
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(make_error_code(FileReadError::not_regular).message(), "non \xC3\xA8 un file normale");
}

}  // namespace
}  // namespace vel
