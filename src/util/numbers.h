// Numbers written for people.
#pragma once

#include <cstdint>
#include <string>

namespace vel {

// The decimal digits of n with "." before every group of three digits
// counted from the right: 999, 1.000, 1.234.567; 0 gives "0".
std::string format_thousands(uint64_t n);

}  // namespace vel
