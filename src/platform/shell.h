// Handing a saved file to the desktop: opening it in the program associated
// with its type (xdg-open), or showing it in the file manager (the
// FileManager1 D-Bus call, falling back to opening its folder). Neither
// waits for the helper programs: they are started and reaped in the
// background, so the window never stalls on a slow desktop.
#pragma once

#include <filesystem>
#include <string>

namespace vel {

// True when the file exists and the helper was started.
bool open_with_shell(const std::filesystem::path& path);

// True when the file exists and a helper (the file manager call, or the
// folder opener) was started.
bool reveal_in_explorer(const std::filesystem::path& path);

// The path as a file:// URI with every byte outside the unreserved set and
// '/' percent-encoded. The path must be absolute.
std::string file_uri(const std::filesystem::path& absolute_path);

}  // namespace vel
