// A stand-in for the desktop's dialog program: a `zenity` script first in
// PATH that keeps its arguments, prints a prepared answer and exits with a
// prepared code. Also a PATH without any zenity at all.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace vel::test {

class FakeZenity {
public:
    // installed = false: PATH holds only a folder without the program.
    explicit FakeZenity(bool installed = true) {
        const char* old = getenv("PATH");
        had_path_ = old != nullptr;
        if (old) old_path_ = old;
        if (installed) {
            write_file(dir_.path() / "zenity",
                       "#!/bin/sh\n"
                       "dir=$(dirname \"$0\")\n"
                       "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/argv\"\n"
                       "[ -f \"$dir/answer\" ] && cat \"$dir/answer\"\n"
                       "exit $(cat \"$dir/exit\" 2>/dev/null || echo 0)\n");
            chmod((dir_.path() / "zenity").c_str(), 0755);
            const std::string now = dir_.path().string() + ":" + (old ? old_path_ : std::string("/usr/bin:/bin"));
            setenv("PATH", now.c_str(), 1);
        } else {
            setenv("PATH", dir_.path().c_str(), 1);
        }
    }
    ~FakeZenity() {
        if (had_path_) setenv("PATH", old_path_.c_str(), 1);
        else unsetenv("PATH");
    }
    FakeZenity(const FakeZenity&) = delete;
    FakeZenity& operator=(const FakeZenity&) = delete;

    // What the program prints (exactly) and its exit code.
    void answer(const std::string& output, int exit_code = 0) {
        write_file(dir_.path() / "answer", output);
        write_file(dir_.path() / "exit", std::to_string(exit_code));
    }
    // The arguments of the last run; empty when it did not run.
    std::vector<std::string> arguments() const {
        std::vector<std::string> out;
        const std::string all = read_file(dir_.path() / "argv");
        size_t start = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\0') {
                out.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    bool had_path_ = false;
    std::string old_path_;
};

}  // namespace vel::test
