#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <set>
#include <string>

#include "platform/whole_file_fixture.h"
#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace test;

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

}  // namespace
}  // namespace vel
