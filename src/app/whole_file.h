// The one place where the window's own whole-file writes go (the screenshot
// PNG, the stored signature): the file is created or replaced with all the
// bytes. Gives nothing on success, else the system's error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vel {

std::optional<std::string> write_whole_file(const std::filesystem::path& path,
                                            std::span<const uint8_t> bytes);

}  // namespace vel
