/*
 * Writes an unsigned number in decimal with dots between groups of three digits.
 */
#include "util/numbers.h"

#include <charconv>

namespace vel {

std::string format_thousands(uint64_t n) {
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    (void)ec;
    const size_t count = size_t(end - digits);
    std::string out;
    out.reserve(count + count / 3);
    for (size_t i = 0; i < count; ++i) {
        // For 1234, three digits remain at i = 1, so the dot precedes the 2.
        if (i > 0 && (count - i) % 3 == 0) out.push_back('.');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace vel
