#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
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
