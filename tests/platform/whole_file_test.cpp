#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// What another program does at a save's name while the save runs: moves a
// log there (over the earlier file, or to the name while it is free), swaps
// it with the earlier file, puts a link to it there (made at the free name,
// or renamed over the earlier file), or puts a folder there.
enum class Step { move, swap, symbolic_link, hard_link, folder };

void take_step(Step step, const fs::path& log, const fs::path& target) {
    const fs::path beside = target.parent_path() / "nuovo.tmp";
    switch (step) {
        case Step::move: fs::rename(log, target); return;
        case Step::swap: ASSERT_TRUE(exchange_names(log, target)); return;
        case Step::symbolic_link: fs::create_symlink(log.filename(), beside); break;
        case Step::hard_link: fs::create_hard_link(log, beside); break;
        case Step::folder:
            fs::remove(target);
            fs::create_directory(target);
            return;
    }
    fs::rename(beside, target);
}

// The files a save is told to leave alone are neither replaced nor written
// into, whatever its name leads to when the save reaches it: a log moved
// or swapped there, or a link to it put there, just before the walk of the
// path or while the new file is written and flushed (just before the
// rename). The save fails with kept_file and the log's index, and changes
// nothing of what the step left; the log is the same file, byte for byte,
// under the name it has then. A folder put there comes back as it was.
TEST_P(BothTemporaries, AKeptFileIsNeitherReplacedNorWrittenInto) {
    struct Case {
        const char* what;
        std::optional<Step> step;  // none: nothing happens meanwhile
        bool earlier;              // a file stands at the name from the start
        std::error_code error;
    };
    const std::error_code kept = FileWriteError::kept_file;
    const Case cases[] = {
        {"the log moved over the earlier file", Step::move, true, kept},
        {"the log moved to the free name", Step::move, false, kept},
        {"the log swapped with the earlier file", Step::swap, true, kept},
        {"a symbolic link to the log at the free name", Step::symbolic_link, false, kept},
        {"a symbolic link to the log over the earlier file", Step::symbolic_link, true, kept},
        {"a hard link to the log at the free name", Step::hard_link, false, kept},
        {"a hard link to the log over the earlier file", Step::hard_link, true, kept},
        {"a folder in place of the earlier file", Step::folder, true, std::error_code(EISDIR, std::system_category())},
        {"nothing meanwhile", std::nullopt, true, {}},
    };
    enum class Moment { before_walk, before_rename };
    struct HookReset {
        ~HookReset() {
            set_before_walk_hook({});
            set_before_rename_hook({});
        }
    } reset;
    const std::string log = "<CALL:4>IK0B<EOR>";
    for (Moment moment : {Moment::before_walk, Moment::before_rename}) {
        for (const Case& c : cases) {
            const std::string what =
                std::string(c.what) + (moment == Moment::before_walk ? ", before the walk" : ", before the rename");
            TempDir dir;
            const fs::path d = dir.path(), target = d / "out.pdf";
            write_file(d / "b.adi", log);
            write_file(d / "altro.adi", "un altro log");
            if (c.earlier) write_file(target, "un PDF di prima");
            const std::vector<FileIdentity> kept_files{*file_identity(d / "altro.adi"), *file_identity(d / "b.adi")};
            struct stat log_before {};
            ASSERT_EQ(::stat((d / "b.adi").c_str(), &log_before), 0);
            int steps = 0;
            std::map<std::string, std::string> after_step = snapshot(d);
            auto step = [&] {
                if (steps++ > 0 || !c.step) return;
                take_step(*c.step, d / "b.adi", target);
                // What the step left; the save's temporary file is to go.
                after_step = snapshot(d);
                std::erase_if(after_step, [](const auto& entry) { return entry.first.starts_with(".out.pdf.tmp"); });
            };
            if (moment == Moment::before_walk) set_before_walk_hook(step);
            else set_before_rename_hook(step);
            size_t met = 99;
            std::error_code ec = write_file_atomically(target, std::string_view("NUOVO"), kept_files, met);
            set_before_walk_hook({});
            set_before_rename_hook({});
            EXPECT_EQ(ec, c.error) << what << ": " << ec.message();
            if (!c.error) {
                EXPECT_EQ(read_file(target), "NUOVO") << what;
                continue;
            }
            EXPECT_EQ(steps, 1) << what;
            if (ec == kept) {
                EXPECT_EQ(met, 1u) << what;
            }
            EXPECT_EQ(snapshot(d), after_step) << what;
            const bool moved = c.step == Step::move || c.step == Step::swap;
            struct stat log_now {};
            ASSERT_EQ(::stat((moved ? target : d / "b.adi").c_str(), &log_now), 0) << what;
            EXPECT_EQ(log_now.st_ino, log_before.st_ino) << what;
        }
    }
    // A descriptor name of a log is written into by no name either.
    TempDir dir;
    write_file(dir.path() / "b.adi", log);
    const int fd = ::open((dir.path() / "b.adi").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    size_t met = 99;
    const std::vector<FileIdentity> kept_files{*file_identity(dir.path() / "b.adi")};
    EXPECT_EQ(write_file_atomically("/dev/fd/" + std::to_string(fd), "NUOVO", kept_files, met), kept);
    EXPECT_EQ(met, 0u);
    ::close(fd);
    EXPECT_TRUE(read_file(dir.path() / "b.adi") == log);
    EXPECT_EQ(make_error_code(FileWriteError::kept_file), std::errc::file_exists);
}

// A file known by its own name (here any name ending in .adi) is neither
// replaced nor written into either, whatever leads the save to it: a link
// to one put at the save's name, over the earlier file or at the free name,
// or one moved to the name while it was free, just before the walk or
// before the rename. The save fails with kept_file and that name, and
// changes nothing of what the step left. Nothing stops a new file of such a
// name.
TEST_P(BothTemporaries, AFileKnownByItsNameIsNeitherReplacedNorWrittenInto) {
    struct Case {
        const char* what;
        const char* target;
        std::optional<Step> step;  // of altro.adi onto the target
        bool earlier;
        const char* met;  // the name met; none: the save is made
    };
    const Case cases[] = {
        {"a symbolic link over the earlier file", "out.pdf", Step::symbolic_link, true, "altro.adi"},
        {"a symbolic link at the free name", "out.pdf", Step::symbolic_link, false, "altro.adi"},
        {"the file moved to the free name", "nuovo.adi", Step::move, false, "nuovo.adi"},
        {"the file there from the start", "vecchio.adi", std::nullopt, true, "vecchio.adi"},
        {"a new file of such a name", "nuovo.adi", std::nullopt, false, nullptr},
    };
    struct HookReset {
        ~HookReset() {
            set_before_walk_hook({});
            set_before_rename_hook({});
        }
    } reset;
    const std::function<bool(std::string_view)> by_name = [](std::string_view name) {
        return name.ends_with(".adi");
    };
    const std::string log = "<CALL:4>IK0B<EOR>";
    for (bool before_walk : {true, false}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (before_walk ? ", before the walk" : ", before the rename");
            TempDir dir;
            const fs::path d = dir.path(), target = d / c.target;
            write_file(d / "altro.adi", log);
            if (c.earlier) write_file(target, "un file di prima");
            std::map<std::string, std::string> after_step = snapshot(d);
            auto step = [&] {
                if (!c.step) return;
                take_step(*c.step, d / "altro.adi", target);
                after_step = snapshot(d);
                std::erase_if(after_step, [&](const auto& entry) { return entry.first.starts_with("." + std::string(c.target) + ".tmp"); });
            };
            if (before_walk) set_before_walk_hook(step);
            else set_before_rename_hook(step);
            size_t met = 99;
            std::string met_name;
            const std::error_code ec = write_file_atomically(target, std::string_view("NUOVO"), {}, by_name, met, met_name);
            set_before_walk_hook({});
            set_before_rename_hook({});
            if (!c.met) {
                EXPECT_FALSE(ec) << what << ": " << ec.message();
                EXPECT_EQ(read_file(target), "NUOVO") << what;
                continue;
            }
            EXPECT_EQ(ec, make_error_code(FileWriteError::kept_file)) << what << ": " << ec.message();
            EXPECT_EQ(met, 0u) << what;
            EXPECT_EQ(met_name, c.met) << what;
            EXPECT_EQ(snapshot(d), after_step) << what;
        }
    }
}

// Where the file system takes neither flag of the final rename, the save
// is made by a plain rename, over an earlier file or at a free name.
TEST(WriteFileAtomically, WithoutRenameFlagsAPlainRenameMakesTheSave) {
    struct FlagsOff {
        FlagsOff() { allow_rename_flags(false); }
        ~FlagsOff() { allow_rename_flags(true); }
    } flags_off;
    TempDir dir;
    const fs::path earlier = dir.path() / "prima.pdf", fresh = dir.path() / "nuovo.pdf";
    write_file(earlier, "un PDF di prima");
    EXPECT_FALSE(write_file_atomically(earlier, std::string_view("NUOVO")));
    EXPECT_FALSE(write_file_atomically(fresh, std::string_view("NUOVO")));
    EXPECT_EQ(read_file(earlier), "NUOVO");
    EXPECT_EQ(read_file(fresh), "NUOVO");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"prima.pdf", "nuovo.pdf"}));
}

// Where the file system does not exchange (it takes only RENAME_NOREPLACE,
// as exFAT and CIFS do, or neither flag), the plain rename looks at the
// name first: a log moved there during the write (over the earlier file,
// or to the name while it was free) or a hard link to it put there is
// neither replaced nor renamed over; the save fails with kept_file, and
// the log keeps its bytes at the name.
TEST(WriteFileAtomically, WithoutTheExchangeALogPutAtTheNameIsNotRenamedOver) {
    struct FlagsBack {
        ~FlagsBack() {
            allow_rename_flags(true);
            set_before_rename_hook({});
        }
    } flags_back;
    struct Case {
        const char* what;
        Step step;
        bool earlier;
    };
    const Case cases[] = {
        {"the log moved over the earlier file", Step::move, true},
        {"the log moved to the free name", Step::move, false},
        {"a hard link to the log over the earlier file", Step::hard_link, true},
    };
    const std::string log = "<CALL:4>IK0B<EOR>";
    for (unsigned flags : {0u, unsigned(RENAME_NOREPLACE)}) {
        take_rename_flags(flags);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (flags ? ", no exchange" : ", no flags");
            TempDir dir;
            const fs::path d = dir.path(), target = d / "out.pdf";
            write_file(d / "b.adi", log);
            if (c.earlier) write_file(target, "un PDF di prima");
            const std::vector<FileIdentity> kept_files{*file_identity(d / "b.adi")};
            set_before_rename_hook([&] { take_step(c.step, d / "b.adi", target); });
            size_t met = 99;
            const std::error_code ec = write_file_atomically(target, std::string_view("NUOVO"), kept_files, met);
            set_before_rename_hook({});
            EXPECT_EQ(ec, make_error_code(FileWriteError::kept_file)) << what << ": " << ec.message();
            EXPECT_EQ(met, 0u) << what;
            EXPECT_TRUE(read_file(target) == log) << what;
            const std::set<std::string> left =
                c.step == Step::move ? std::set<std::string>{"out.pdf"} : std::set<std::string>{"b.adi", "out.pdf"};
            EXPECT_EQ(names_in(d), left) << what;
        }
    }
}

}  // namespace
}  // namespace vel
