// The program's version, given once by the build (the project's version in
// CMakeLists.txt): `--version` prints it and the window's logo shows it.
#pragma once

#include <string>
#include <string_view>

namespace vel {

// The version, as "1.1.0".
std::string_view program_version();

// "Velmorandist {version}": how the program names itself with its version.
std::string program_name_and_version();

}  // namespace vel
