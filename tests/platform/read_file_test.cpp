/*
 * Checks read_regular_file on ordinary, empty and /proc files, at its size limit, and on paths
 * that are missing or not regular files. The pipe case runs in a child process, because an open
 * that waited for a writer would hang the whole test program.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/whole_file_fixture.h"
#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(ReadRegularFile, ReadsRegularFilesWhole) {
    TempDir dir;
    const std::string big = pattern(200'001, 'x');
    write_file(dir.path() / "big.adi", big);
    write_file(dir.path() / "empty.adi", "");
    FileBytes b;
    ASSERT_FALSE(read_regular_file(dir.path() / "big.adi", b));
    EXPECT_TRUE(b.view() == big);
    // The buffer still holds the bytes of big.adi here, so this read must also clear what an
    // earlier one left.
    ASSERT_FALSE(read_regular_file(dir.path() / "empty.adi", b));
    EXPECT_TRUE(b.empty());
    // A file that reports no size still gives its bytes.
    ASSERT_FALSE(read_regular_file("/proc/self/status", b));
    EXPECT_NE(b.view().find("Name:"), std::string_view::npos);

    // The limit is inclusive: 200'001 bytes are refused at 200'000 and read at 200'001.
    EXPECT_EQ(read_regular_file(dir.path() / "big.adi", b, 200'000), FileReadError::too_large);
    EXPECT_FALSE(read_regular_file(dir.path() / "big.adi", b, 200'001));
    EXPECT_EQ(read_regular_file(dir.path() / "none.adi", b),
              std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(read_regular_file(dir.path(), b), std::error_code(EISDIR, std::system_category()));
    // This device never reaches an end of file, so it has to be refused by its kind.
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
    // A child ended by a signal returned no verdict, so this is checked apart from the code.
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited)";
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(make_error_code(FileReadError::not_regular).message(), "non \xC3\xA8 un file normale");
}

}  // namespace
}  // namespace vel
