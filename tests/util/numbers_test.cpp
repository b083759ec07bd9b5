/*
 * Checks format_thousands against a table of numbers running up to the largest 64-bit one.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "util/numbers.h"

namespace vel {
namespace {

// 999 stays whole, 1000 gains a dot, and the full leading group of 100.000 gets none before it.
TEST(FormatThousands, GroupsOfThreeFromTheRight) {
    struct Case {
        uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1.000"},
        {12345, "12.345"},
        {100000, "100.000"},
        {1234567, "1.234.567"},
        {UINT64_MAX, "18.446.744.073.709.551.615"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_thousands(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace vel
