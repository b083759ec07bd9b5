#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/whole_file_fixture.h"
#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace test;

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

}  // namespace
}  // namespace vel
