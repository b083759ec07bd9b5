// Finds font files by their Windows file names ("arial.ttf") on Linux.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vel {

// When WINDIR is set: the file of that name (ASCII case ignored) in
// $WINDIR/Fonts. Otherwise the file fontconfig gives for the family of that
// Windows file, or for its metric-compatible free substitute, at the file's
// weight. Nothing when there is no such file.
std::optional<std::filesystem::path> locate_font_file(std::string_view windows_file_name);

}  // namespace vel
