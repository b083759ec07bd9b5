// The end of a screenshot run: the captured window written as a PNG.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "seal/image_ops.h"

namespace vel {

struct LogFile;  // app/file_utils.h

// Flushes the standard streams and ends the process with the status at
// once: no static destructor runs, so jobs still running never meet
// destroyed state. A build with AddressSanitizer checks for leaks first,
// and ends with the sanitizer's status when it finds one.
[[noreturn]] void end_process(int status);

// Creates the parent folders, writes the image as an opaque RGBA PNG and
// ends the process with status 0; on failure prints the error and ends
// with status 1. A path that output_over_log_refusal (app/cli.h) refuses
// now for these logs (App::screenshot_guarded_files) is not written: its
// message, status 1; nor is one of these logs replaced or written into by
// the write itself, whatever the path leads to by then (save_screenshot).
[[noreturn]] void save_screenshot_and_exit(const std::filesystem::path& path,
                                           const RgbaImage& image,
                                           const std::vector<LogFile>& logs = {});

// The same without ending the process: nothing, or the error text. The
// write never replaces nor writes into one of `logs` (write_sparing_logs):
// meeting one gives screenshot_over_log_message with its name.
[[nodiscard]]
std::optional<std::string> save_screenshot(const std::filesystem::path& path, const RgbaImage& image,
                                           std::span<const LogFile> logs = {});

}  // namespace vel
