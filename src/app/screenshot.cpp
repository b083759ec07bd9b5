#include "app/screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/cli.h"
#include "app/file_utils.h"
#include "platform/whole_file.h"

// A build with AddressSanitizer checks for leaks at the process's end.
#if defined(__SANITIZE_ADDRESS__)
#define VEL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_LEAK_CHECK 1
#endif
#endif
#ifdef VEL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace vel {

namespace fs = std::filesystem;

void end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifdef VEL_LEAK_CHECK
    // The sanitizer's own check is an exit hook, which _Exit skips: it runs
    // here, and a leak ends the process with the sanitizer's status.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

std::optional<std::string> save_screenshot(const fs::path& path, const RgbaImage& image,
                                           std::span<const LogFile> logs) {
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return ec.message();
    }
    RgbaImage opaque{image.width, image.height, opaque_rgba_bytes(image.pixels)};
    std::vector<uint8_t> png = encode_png_rgba(opaque);
    if (png.empty()) return std::string("PNG encoding failed");
    std::optional<LogFile> met;
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (std::error_code failure = write_sparing_logs(path, bytes, logs, met))
        return met ? screenshot_over_log_message(display_name(met->path)) : failure.message();
    return std::nullopt;
}

void save_screenshot_and_exit(const fs::path& path, const RgbaImage& image,
                              const std::vector<LogFile>& logs) {
    // Checked at the start too; a link or a hard link to a log may have been
    // made at the name since, or a log moved there.
    std::optional<std::string> failure =
        output_over_log_refusal(path, CommandLineOutput::Screenshot, logs);
    if (!failure) failure = save_screenshot(path, image, logs);
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        end_process(1);
    }
    end_process(0);
}

}  // namespace vel
