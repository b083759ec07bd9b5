/*
 * Opens, writes in a loop and closes, returning the errno text of the first call that fails for
 * good.
 */
#include "app/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vel {

std::optional<std::string> write_whole_file(const std::filesystem::path& path,
                                            std::span<const uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
    size_t done = 0;
    // write may take only part: 60 of 100 bytes leaves 40 for the next pass.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close can change errno, so the write's error is kept first.
            int err = errno;
            ::close(fd);
            return std::string(std::strerror(err));
        }
        done += size_t(n);
    }
    // Some write errors show up only at close.
    if (::close(fd) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace vel
