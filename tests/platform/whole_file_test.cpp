#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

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

TEST(WriteFileAtomically, ReplacesTheFileWholeKeepingModeAndLinks) {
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

// A disk that fills up, and a process killed in the middle of the write:
// the earlier file stays byte for byte.
TEST(WriteFileAtomically, AFailedOrKilledWriteLeavesTheEarlierFile) {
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
