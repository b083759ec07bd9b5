// The settings lock held by "another program": through an open file
// description of its own, which is what flock locks belong to, so a second
// open in the same test process conflicts as another process would.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace vel::test {

class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        fd_ = ::open((folder / "scelte.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

}  // namespace vel::test
