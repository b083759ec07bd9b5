#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/whole_file_fixture.h"
#include "support/child.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace test;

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

}  // namespace
}  // namespace vel
