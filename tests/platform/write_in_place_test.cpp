#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/whole_file_fixture.h"
#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace test;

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

}  // namespace
}  // namespace vel
