// Temporary folders, whole-file reads and writes, and the output of a tool,
// for tests.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace vel::test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vel_test_XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A UNIX socket bound at `p` (its file stays after the socket is closed).
inline bool make_socket_file(const std::filesystem::path& p) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (s >= 0) ::close(s);
    return bound;
}

// Swaps the files at two existing names in one step (a rename-exchange):
// true when done.
inline bool exchange_names(const std::filesystem::path& a, const std::filesystem::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// What another program does to a log at an output's name while the output
// is made: a hard or symbolic link to it there, the log moved there, or the
// log swapped with the earlier file there.
enum class LogStep { HardLink, SymbolicLink, Move, Exchange };
inline constexpr std::pair<LogStep, const char*> kLogSteps[] = {{LogStep::HardLink, "hard link"},
                                                               {LogStep::SymbolicLink, "symbolic link"},
                                                               {LogStep::Move, "moved"},
                                                               {LogStep::Exchange, "swapped"}};

// Takes the step from `log` to `target`, in the same folder (the symbolic
// link holds the log's name). It fails, touching nothing, once the output
// is there: a link or a move that does not replace, and a swap whose other
// file is not `earlier`.
inline std::error_code take_log_step(LogStep step, const std::filesystem::path& log,
                                     const std::filesystem::path& target, const std::string& earlier) {
    std::error_code ec;
    switch (step) {
        case LogStep::HardLink: std::filesystem::create_hard_link(log, target, ec); break;
        case LogStep::SymbolicLink: std::filesystem::create_symlink(log.filename(), target, ec); break;
        case LogStep::Move:
            if (::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
                ec = std::error_code(errno, std::system_category());
            break;
        case LogStep::Exchange:
            if (!exchange_names(log, target)) ec = std::error_code(errno, std::system_category());
            else if (read_file(log) != earlier) ec = std::make_error_code(std::errc::file_exists);
            break;
    }
    return ec;
}

// Whether the log's bytes are at the target's name after the step.
inline bool log_step_moves(LogStep step) { return step == LogStep::Move || step == LogStep::Exchange; }

// What a command line of the test's own writes on standard output, and its
// exit status.
inline std::string run_command(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

}  // namespace vel::test
