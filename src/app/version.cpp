/*
 * Serves the VEL_VERSION literal as a view that stays valid for the whole run, and puts the
 * program's name before it.
 */
#include "app/version.h"

#include <string>

#ifndef VEL_VERSION
#error "VEL_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace vel {

std::string_view program_version() { return VEL_VERSION; }

std::string program_name_and_version() { return "Velmorandist " + std::string(program_version()); }

}  // namespace vel
