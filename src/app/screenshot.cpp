#include "app/screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/file_utils.h"
#include "app/whole_file.h"

namespace vel {

namespace fs = std::filesystem;

void end_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::optional<std::string> save_screenshot(const fs::path& path, const RgbaImage& image) {
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return ec.message();
    }
    RgbaImage opaque{image.width, image.height, opaque_rgba_bytes(image.pixels)};
    std::vector<uint8_t> png = encode_png_rgba(opaque);
    if (png.empty()) return std::string("PNG encoding failed");
    return write_whole_file(path, png);
}

void save_screenshot_and_exit(const fs::path& path, const RgbaImage& image) {
    if (std::optional<std::string> failure = save_screenshot(path, image)) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        end_process(1);
    }
    end_process(0);
}

}  // namespace vel
