// Helpers shared by the application shell's tests.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files.h"

namespace vel::testing_app {

using test::read_file;
using test::run_command;
using test::TempDir;
using test::write_file;

// Puts a folder first in PATH for the lifetime of the object.
class PathPrefix {
public:
    explicit PathPrefix(const std::filesystem::path& dir) {
        const char* old = getenv("PATH");
        had_ = old != nullptr;
        if (old) old_ = old;
        std::string now = dir.string() + ":" + (old ? old_ : std::string("/usr/bin:/bin"));
        setenv("PATH", now.c_str(), 1);
    }
    ~PathPrefix() {
        if (had_) setenv("PATH", old_.c_str(), 1);
        else unsetenv("PATH");
    }

private:
    bool had_ = false;
    std::string old_;
};

// An executable shell script.
inline void write_script(const std::filesystem::path& p, const std::string& body) {
    write_file(p, "#!/bin/sh\n" + body);
    chmod(p.c_str(), 0755);
}

// A tiny ordinary ADIF log.
inline std::string small_adif(const std::string& call = "IK0ABC", int n = 2) {
    std::string out = "Test log\n<ADIF_VER:5>3.1.4<EOH>\n";
    for (int i = 0; i < n; ++i) {
        std::string c = call + std::to_string(i);
        std::string t = std::to_string(1000 + i);
        out += "<CALL:" + std::to_string(c.size()) + ">" + c +
               "<QSO_DATE:8>20240105<TIME_ON:4>" + t + "<BAND:3>20m<MODE:3>SSB<EOR>\n";
    }
    return out;
}

// Standard output of a command line of the test's own, with its wait status.
inline std::string run_command_output(const std::string& cmd, int* status) {
    return test::run_command(cmd, status);
}

}  // namespace vel::testing_app
