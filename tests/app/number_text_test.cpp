/*
 * Pins down how numbers and typed text turn into each other when the decimal sign is a comma, and
 * how a number is kept within limits. One table drives the formatter and another the strict
 * parser, with an empty optional standing for refused text. Further tests cover extreme exponents,
 * the sign of zero, the variant that trims blanks, and the clamp that replaces NaN by a fallback.
 */
#include "app/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vel {
namespace {

// 12.25 and -2.25 are exact in binary, so they are true ties and show that halves round away from
// zero. A decimal of 0 is dropped: 49.95 becomes "50", not "50,0".
TEST(FormatDecimalComma, RoundsToOneDecimalAndWritesAComma) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {12.0f, "12"},
        {12.25f, "12,3"},
        {0.05f, "0,1"},
        {49.95f, "50"},
        {10.05f, "10,1"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {-0.04f, "0"},
        {-2.25f, "-2,3"},
        {7.5f, "7,5"},
        {200.0f, "200"},
        {0.1f, "0,1"},
        {1e20f, "100000002004087734272"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_decimal_comma(c.value), c.text) << c.value;
    EXPECT_EQ(format_decimal_comma_f32(12.25), "12,3");
}

// The whole text must be one number, so "7,5 mm" and "1e" are refused rather than read up to the
// bad character. Infinity is accepted, NaN is not.
TEST(ParseDecimalComma, ReadsOnlyWholeNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"7,5", 7.5},
        {"7.5", 7.5},
        {"+7,5", 7.5},
        {"-3", -3.0},
        {"1,5e1", 15.0},
        {"0", 0.0},
        {",5", 0.5},
        {"inf", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
        {" 9", std::nullopt},
        {"9 ", std::nullopt},
        {"7,5 mm", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"-nan", std::nullopt},
        {"+nan", std::nullopt},
        {"nan(1)", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"+", std::nullopt},
        {"1,2,3", std::nullopt},
        {"0x10", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_decimal_comma(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseDecimalComma, HugeExponentsAreInfiniteAndTinyOnesZero) {
    EXPECT_EQ(parse_decimal_comma("1e400"), HUGE_VAL);
    EXPECT_EQ(parse_decimal_comma("-1e400"), -HUGE_VAL);
    EXPECT_EQ(parse_decimal_comma("1e-400"), 0.0);
}

// A typed "-0" must not reach the settings as -0.0 (and the file as "-0.0").
TEST(ParseDecimalComma, EveryZeroReadsAsPositiveZero) {
    // "-1e-400" is not written as zero but underflows to it, which would leave a negative zero.
    for (const char* text : {"-0", "-0,0", "-0.0", "+0", "0", "-0e5", "-1e-400", "-0,00001e-400"}) {
        std::optional<double> v = parse_decimal_comma(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(*v, 0.0) << text;
        // -0.0 == 0.0 holds, so the comparison above cannot see the sign.
        EXPECT_FALSE(std::signbit(*v)) << text;
    }
    EXPECT_FALSE(std::signbit(*parse_decimal_comma_trimmed(" -0 ")));
    EXPECT_FALSE(std::signbit(clamp_to_range(-0.0, 0, 50, 12)));
    EXPECT_FALSE(std::signbit(clamp_to_range(-0.0, -5, 5, 1)));
}

TEST(ParseDecimalCommaTrimmed, TakesBlanksAtBothEndsOnly) {
    EXPECT_EQ(parse_decimal_comma_trimmed("  7,5\t"), 7.5);
    EXPECT_EQ(parse_decimal_comma_trimmed(" 9"), 9.0);
    EXPECT_EQ(parse_decimal_comma_trimmed("7, 5"), std::nullopt);
    EXPECT_EQ(parse_decimal_comma_trimmed("   "), std::nullopt);
    EXPECT_EQ(parse_decimal_comma_trimmed(" nan "), std::nullopt);
}

// The arguments are value, lower limit, upper limit and fallback. NaN compares false with both
// limits, so plain comparisons would let it pass.
TEST(ClampToRange, KeepsValuesInsideAndNeverLetsNanThrough) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clamp_to_range(250, 4, 200, 10), 200.0f);
    EXPECT_EQ(clamp_to_range(3, 4, 200, 10), 4.0f);
    EXPECT_EQ(clamp_to_range(-HUGE_VAL, 0, 50, 12), 0.0f);
    EXPECT_EQ(clamp_to_range(HUGE_VAL, 0, 50, 12), 50.0f);
    EXPECT_EQ(clamp_to_range(7.5, 0, 50, 12), 7.5f);
    EXPECT_EQ(clamp_to_range(nan, 0, 50, 12), 12.0f);
    EXPECT_EQ(clamp_to_range(nan, 0, 50, 80), 50.0f);  // the fallback is kept in range too
    // With a NaN fallback as well, the lower limit is the last resort.
    EXPECT_EQ(clamp_to_range(nan, 0, 50, static_cast<float>(nan)), 0.0f);
}

}  // namespace
}  // namespace vel
