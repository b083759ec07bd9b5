// A hook in the application shell's log reads, for tests.
#pragma once

#include <filesystem>
#include <functional>

#include "app/file_utils.h"

namespace vel::testing_app {

// Runs `hook` in every log read (set_log_read_hook) for the lifetime of the
// object: what another program does to the files just before a log is
// opened or once it has been read.
class LogReadHook {
public:
    explicit LogReadHook(std::function<void(LogReadMoment, const std::filesystem::path&)> hook) {
        set_log_read_hook(std::move(hook));
    }
    ~LogReadHook() { set_log_read_hook({}); }
    LogReadHook(const LogReadHook&) = delete;
    LogReadHook& operator=(const LogReadHook&) = delete;
};

}  // namespace vel::testing_app
