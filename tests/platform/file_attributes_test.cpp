#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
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

// Without /proc, a new file saved into a folder its user may write and
// enter but not read (one opened only to find names in it) gets what any
// new file made there gets: the mode and ACL of the folder's default ACL,
// not the umask's mode.
TEST_P(BothTemporaries, WithoutProcANewFileInAFolderThatMayNotBeReadTakesItsDefaultAcl) {
    if (!running_as_root()) GTEST_SKIP() << "needs root, to save as another user";
    const uid_t other = kOtherUser;
    const gid_t other_group = kOtherGroup;
    OpenTempDir dir;
    const fs::path folder = dir.path() / "f", file = folder / "registro.pdf";
    make_folder(folder, other, other_group, 0333);
    // Another user may read and write whatever is made in the folder.
    const std::string folder_default = acl_granting(kSpareGroup, 0755);
    if (::lsetxattr(folder.c_str(), "system.posix_acl_default", folder_default.data(),
                    folder_default.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs on the file system of " << folder << ": " << std::strerror(errno);
    // 0: saved, and a file made as any program makes one; 1: the save
    // failed; 2: the other file could not be made; 99: no private mounts.
    ChildEnd end = run_in_child([&] {
        if (!cover_proc()) return 99;
        if (!become_user(other, other_group)) return 98;
        ::umask(077);
        if (write_file_atomically(file, std::string_view("NUOVO"))) return 1;
        const int fd = ::open((folder / "riferimento").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0 && ::close(fd) == 0 ? 0 : 2;
    });
    if (end.exited && end.code == 99) GTEST_SKIP() << kNoPrivateMounts;
    ASSERT_TRUE(end.exited && end.code == 0) << end.code << ", signal " << end.signal;
    EXPECT_EQ(read_file(file), "NUOVO");
    struct stat now {}, reference {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    ASSERT_EQ(::stat((folder / "riferimento").c_str(), &reference), 0);
    EXPECT_EQ(now.st_mode & 07777, reference.st_mode & 07777);
    const auto made_here = attributes_of(folder / "riferimento");
    ASSERT_EQ(made_here.count("system.posix_acl_access"), 1u) << "the folder's default";
    EXPECT_EQ(attributes_of(file), made_here);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"registro.pdf", "riferimento"}));
}

}  // namespace
}  // namespace vel
