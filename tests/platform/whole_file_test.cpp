#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>

#include "platform/whole_file_fixture.h"
#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Runs the test body with unnamed temporary files, then with named ones.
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

}  // namespace
}  // namespace vel
