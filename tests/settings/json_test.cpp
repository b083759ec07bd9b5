/*
 * Checks the JSON layer in four parts: float text, string escaping, the pretty writer, and the
 * pull reader with its skipping and nesting limit. Reading a number takes two steps, as
 * read_number only cuts out a token and json_number_to_f32 or json_number_to_u32 then decides
 * whether its value is acceptable. The float tests join both halves by formatting a value, reading
 * the text back and comparing bits. A JsonReader is a cursor, so calls on one reader depend on
 * their order: enter a container, ask for the next key or element, take the colon, then take the
 * value.
 */
#include "settings/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace vel {
namespace {

// --- Writing floats ----------------------------------------------------------

struct FloatCase {
    float value;
    const char* text;
};

// Pins where the layout changes. Plain digits are kept from 0.000001 up to 9999999000000.0, while
// 1e-7 and 1e13 switch to an exponent, which carries a plus sign when positive. Plain whole
// numbers keep a ".0", but exponent forms do not gain one (1e+13). NaN and both infinities become
// null, because JSON has no number for them.
TEST(FormatF32, ShortestFormsLaidOut) {
    const FloatCase cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {12.0f, "12.0"},
        {9.0f, "9.0"},
        {8.0f, "8.0"},
        {30.0f, "30.0"},
        {100.0f, "100.0"},
        {8.5f, "8.5"},
        {-2.5f, "-2.5"},
        {12.3f, "12.3"},
        {0.25f, "0.25"},
        {0.1f, "0.1"},
        {0.001f, "0.001"},
        {0.000001f, "0.000001"},
        {0.0000015f, "0.0000015"},
        {1e-7f, "1e-7"},
        {-1e-7f, "-1e-7"},
        {1.25e-7f, "1.25e-7"},
        {1234567.0f, "1234567.0"},
        {16777216.0f, "16777216.0"},
        {1e12f, "1000000000000.0"},
        {9.999999e12f, "9999999000000.0"},
        {1e13f, "1e+13"},
        {1.5e13f, "1.5e+13"},
        {FLT_MAX, "3.4028235e+38"},
        {-FLT_MAX, "-3.4028235e+38"},
        {FLT_MIN, "1.1754944e-38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {123456.79f, "123456.79"},
        {0.3f, "0.3"},
        {2.8346457f, "2.8346457"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

// Takes the text as one complete number: the token must be well formed, nothing may follow it, and
// it must convert to a float.
float read_back(const std::string& text) {
    JsonReader r(text);
    auto n = r.read_number();
    EXPECT_TRUE(n.has_value()) << text;
    EXPECT_TRUE(r.at_end()) << text;
    auto f = json_number_to_f32(*n);
    EXPECT_TRUE(f.has_value()) << text;
    // No finite float has the bits of a NaN, so a failed conversion also fails the caller's bit
    // comparison.
    return f.value_or(std::numeric_limits<float>::quiet_NaN());
}

TEST(FormatF32, RandomFloatsReadBackToTheSameBits) {
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(20261215);
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        // Each generator output is used as a raw bit pattern rather than a value, which spreads
        // the samples over signs, exponents and denormals.
        uint32_t bits = rng();
        float f = std::bit_cast<float>(bits);
        // Non-finite values are written as null, which is not a number token and could not be read
        // back.
        if (!std::isfinite(f)) continue;
        std::string text = format_f32(f);
        float back = read_back(text);
        // Bits are compared instead of values because 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(std::bit_cast<uint32_t>(back), bits) << text;
        ++checked;
    }
    // One pattern in 256 has the exponent field of NaN or infinity, so about 781 of the 200,000
    // samples are skipped. The floor guards against a loop that passes because it checked almost
    // nothing.
    EXPECT_GT(checked, 190000);
}

TEST(FormatF32, FormsNearAHalfwayPointReadBack) {
    // Read as a double and then narrowed, this one would come back one ulp off.
    for (uint32_t bits : {0x15ae43fdu, 0x95ae43fdu}) {
        float f = std::bit_cast<float>(bits);
        EXPECT_EQ(format_f32(f), bits & 0x80000000u ? "-7.038531e-26" : "7.038531e-26");
        EXPECT_EQ(std::bit_cast<uint32_t>(read_back(format_f32(f))), bits);
    }
}

TEST(FormatF32, BoundaryFloatsReadBack) {
    // Around every power of two, where the shortest digits are tightest.
    for (int e = -149; e <= 127; ++e) {
        float p = std::ldexp(1.0f, e);
        // For normal floats the gap below a power of two is half the gap above it, so the digits
        // must tell apart neighbours at unequal distances. The neighbour below 2^-149 is zero
        // itself.
        for (float f : {p, std::nextafter(p, 0.0f), std::nextafter(p, INFINITY)}) {
            if (!std::isfinite(f)) continue;
            std::string text = format_f32(f);
            ASSERT_EQ(std::bit_cast<uint32_t>(read_back(text)), std::bit_cast<uint32_t>(f)) << text;
        }
    }
}

// --- Writing strings -----------------------------------------------------------

TEST(JsonString, EscapesExactlyTheSetOnes) {
    struct Case {
        // Held as std::string so that a case can contain a zero byte; that case passes its length,
        // since a bare literal would end at the zero.
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"C:\\Log\\x.adi", "\"C:\\\\Log\\\\x.adi\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x0b", "\"\\u000b\""},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"Città è più", "\"Città è più\""},
        {"\xF0\x9F\x93\xBB", "\"\xF0\x9F\x93\xBB\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// --- Writer layout ---------------------------------------------------------------

TEST(JsonWriter, PrettyLayout) {
    // No finishing call is made: the text must be complete once the last end_object returns.
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("a");
    w.u32_value(1);
    w.key("list");
    w.begin_array();
    w.f32_value(1.5f);
    // An empty container stays on one line as [] or {}, even as an element, while a filled one
    // puts each entry on its own line, two spaces deeper per level.
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.key("x");
    w.null_value();
    w.end_object();
    w.end_array();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("obj");
    w.begin_object();
    w.end_object();
    w.key("t");
    w.bool_value(true);
    w.key("s");
    w.string_value("v");
    w.end_object();
    // No call above asks for a comma or a line break, so the writer must place them from its own
    // state. Nothing follows the last brace, not even a newline.
    EXPECT_EQ(out,
              "{\n"
              "  \"a\": 1,\n"
              "  \"list\": [\n"
              "    1.5,\n"
              "    [],\n"
              "    {\n"
              "      \"x\": null\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"obj\": {},\n"
              "  \"t\": true,\n"
              "  \"s\": \"v\"\n"
              "}");
}

// --- Reading strings ---------------------------------------------------------------

TEST(JsonReader, StringsReadAndDecoded) {
    struct Case {
        // A std::string again, because one faulty case has a raw zero byte between its quotes and
        // passes its length of 5.
        std::string text;
        bool ok;
        std::string value;
    };
    const Case cases[] = {
        {"\"abc\"", true, "abc"},
        {"  \"abc\"", true, "abc"},
        {"\"\"", true, ""},
        {"\"a\\\"b\\\\c\\/d\"", true, "a\"b\\c/d"},
        {"\"\\b\\f\\n\\r\\t\"", true, "\b\f\n\r\t"},
        {"\"\\u0041\\u00e8\\u20AC\"", true, "A\xC3\xA8\xE2\x82\xAC"},
        {"\"\\ud83d\\udcfb\"", true, "\xF0\x9F\x93\xBB"},
        {"\"\\u0000\"", true, std::string(1, '\0')},
        {"\"Città\"", true, "Città"},
        {"\"\x7f\"", true, "\x7f"},
        // Faults.
        {"\"abc", false, ""},
        {"\"a\nb\"", false, ""},
        {"\"a\tb\"", false, ""},
        {std::string("\"a\0b\"", 5), false, ""},
        {"\"\\x\"", false, ""},
        {"\"\\u12\"", false, ""},
        {"\"\\u12G4\"", false, ""},
        {"\"\\ud83d\"", false, ""},
        {"\"\\ud83dx\"", false, ""},
        {"\"\\ud83d\\u0041\"", false, ""},
        {"\"\\udcfb\"", false, ""},
        {"\"\xff\"", false, ""},
        {"\"\xC3\"", false, ""},
        {"\"\xC0\x80\"", false, ""},
        {"\"\xED\xA0\x80\"", false, ""},
        {"\"\\", false, ""},
        {"'abc'", false, ""},
        {"abc", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        auto s = r.read_string();
        EXPECT_EQ(s.has_value(), c.ok) << c.text;
        if (s && c.ok) {
            EXPECT_EQ(*s, c.value) << c.text;
        }
        // A refused string must also leave a message behind for the caller to show.
        if (!s) {
            EXPECT_FALSE(r.error().empty());
        }
    }
}

TEST(JsonReader, NumbersFollowTheGrammar) {
    struct Case {
        const char* text;
        bool ok;
        const char* token;
        bool negative;
        // Describes the spelling, not the value: 12.0 and 1E+1 are whole numbers and still set it.
        bool fraction;
    };
    // The token stops before the first character that cannot continue the number, so "0.5," gives
    // 0.5 without a fault. A leading zero followed by a digit is different: 01 is refused outright
    // instead of being read as 0.
    const Case cases[] = {
        {"0", true, "0", false, false},
        {"12", true, "12", false, false},
        {"-0", true, "-0", true, false},
        {"-12", true, "-12", true, false},
        {"12.0", true, "12.0", false, true},
        {"1.2e1", true, "1.2e1", false, true},
        {"1E+1", true, "1E+1", false, true},
        {"1e-1", true, "1e-1", false, true},
        {"0.5,", true, "0.5", false, true},
        {"01", false, "", false, false},
        {"-", false, "", false, false},
        {"+1", false, "", false, false},
        {".5", false, "", false, false},
        {"1.", false, "", false, false},
        {"1.e5", false, "", false, false},
        {"1e", false, "", false, false},
        {"1e+", false, "", false, false},
        {"-a", false, "", false, false},
        {"0x10", true, "0", false, false},  // the reader stops at x; the caller rejects it
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        auto n = r.read_number();
        EXPECT_EQ(n.has_value(), c.ok) << c.text;
        if (n && c.ok) {
            // The token keeps the source spelling, sign and exponent included; nothing is
            // normalised.
            EXPECT_EQ(n->text, c.token) << c.text;
            EXPECT_EQ(n->negative, c.negative) << c.text;
            EXPECT_EQ(n->fraction_or_exponent, c.fraction) << c.text;
        }
    }
}

// Gives nullopt both for text that is not a number and for a number the conversion refuses, so a
// case below cannot tell the two apart.
std::optional<float> f32_of(const char* text) {
    JsonReader r(text);
    auto n = r.read_number();
    if (!n) return std::nullopt;
    return json_number_to_f32(*n);
}

TEST(JsonNumbers, MeasuresNarrowedToFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // Two limits apply. A value that fits a double but not a float becomes infinity (1e39, 1e308),
    // while one beyond double range is refused (1e400). Values too small go to zero and are not
    // refused, however long the negative exponent is.
    const Case cases[] = {
        {"12", 12.0f},
        {"12.0", 12.0f},
        {"1.2e1", 12.0f},
        {"-5", -5.0f},
        {"0.1", 0.1f},
        {"1e39", inf},
        {"-1e39", -inf},
        {"1e308", inf},
        {"3.4028235e38", FLT_MAX},
        {"3.40282356e38", FLT_MAX},  // below half an ulp beyond FLT_MAX
        {"3.4028236e38", inf},       // beyond it
        {"1e-400", 0.0f},
        {"0.0000000000000000000000000000000000000000000000000000001e-300", 0.0f},
        {"1e-310", 0.0f},
        {"1e-46", 0.0f},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        {"1e-99999999999999999999", 0.0f},
        {"123456789012345678901234567890", 123456789012345678901234567890.0f},
    };
    for (const auto& c : cases) {
        auto v = f32_of(c.text);
        // Fatal on a mismatch, so the comparison below can dereference both optionals.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(std::bit_cast<uint32_t>(*v), std::bit_cast<uint32_t>(*c.value)) << c.text;
        }
    }
    auto neg_zero = f32_of("-1e-400");
    ASSERT_TRUE(neg_zero);
    // Needs signbit, since -0.0 == 0.0 would be true even if the sign were lost.
    EXPECT_TRUE(std::signbit(*neg_zero));
}

TEST(JsonNumbers, CountsAreDigitsOnly) {
    struct Case {
        const char* text;
        uint32_t max;
        std::optional<uint32_t> value;
    };
    // The maximum is inclusive: 255 passes with a limit of 255 and 256 does not. Too large a count
    // is refused, not wrapped or clamped. The spelling matters as well, so -0, 2.0 and 1e1 are
    // refused although their values are whole and in range.
    const Case cases[] = {
        {"0", UINT32_MAX, 0u},
        {"4294967295", UINT32_MAX, 4294967295u},
        {"4294967296", UINT32_MAX, std::nullopt},
        {"99999999999999999999", UINT32_MAX, std::nullopt},
        {"-0", UINT32_MAX, std::nullopt},
        {"-1", UINT32_MAX, std::nullopt},
        {"2.0", UINT32_MAX, std::nullopt},
        {"1e1", UINT32_MAX, std::nullopt},
        {"255", 255, 255u},
        {"256", 255, std::nullopt},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        auto n = r.read_number();
        // Each text is a valid number token, so the refusals come from the conversion and not from
        // the reader.
        ASSERT_TRUE(n) << c.text;
        EXPECT_EQ(json_number_to_u32(*n, c.max), c.value) << c.text;
    }
}

// --- Skipping ----------------------------------------------------------------------

TEST(JsonReader, SkipsWellFormedValuesOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Skipping still checks structure: commas, colons, quoted keys, closing brackets and literals
    // must all be right. A repeated key is accepted.
    const Case cases[] = {
        {"null", true},
        {"true", true},
        {"false", true},
        {"-1.5e3", true},
        {"\"x\"", true},
        {"[]", true},
        {"{}", true},
        {"[1, [2, {\"a\": [3, {}]}], \"s\", null]", true},
        {"{\"a\": {\"b\": {\"c\": []}}, \"a\": 1}", true},
        // Skipped strings need valid escapes only, not valid UTF-8.
        {"\"\xff\xfe\"", true},
        {"\"\\ud800\"", true},
        {"[\"\\q\"]", false},
        {"[\"a\nb\"]", false},
        {"[1,]", false},
        {"[1 2]", false},
        {"{\"a\" 1}", false},
        {"{\"a\": 1,}", false},
        {"{a: 1}", false},
        {"{\"a\": 1", false},
        {"[", false},
        {"nul", false},
        {"tru", false},
        {"]", false},
        {"", false},
        {"/* c */ 1", false},
        {"01", false},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        EXPECT_EQ(r.skip_value(), c.ok) << c.text;
    }
}

TEST(JsonReader, SkipLeavesThePositionAfterTheValue) {
    JsonReader r("[1, {\"a\": [2]}] , 7");
    ASSERT_TRUE(r.skip_value());
    // The blank after the array is passed over, so the token seen is the comma that belongs to the
    // caller.
    EXPECT_EQ(r.peek_token(), ',');
}

TEST(JsonReader, SkippingMillionsOfBracketsDoesNotRecurse) {
    // One stack frame per bracket would exhaust a usual thread stack at this depth.
    const size_t depth = 5'000'000;
    std::string deep(depth, '[');
    deep.append(depth, ']');
    JsonReader r(deep);
    EXPECT_TRUE(r.skip_value());
    EXPECT_TRUE(r.at_end());

    std::string open_only(depth, '[');
    JsonReader r2(open_only);
    // Running out of text with levels still open is a failure, not an early end.
    EXPECT_FALSE(r2.skip_value());

    // Nests through keys and colons as well, so the object path is tested for depth along with the
    // array path.
    std::string objects;
    for (size_t i = 0; i < 1'000'000; ++i) objects += "{\"k\":";
    objects += "0";
    objects.append(1'000'000, '}');
    JsonReader r3(objects);
    EXPECT_TRUE(r3.skip_value());
}

// --- Containers and the nesting budget --------------------------------------------

TEST(JsonReader, ObjectAndArrayPunctuation) {
    {
        JsonReader r(" { \"a\" : 1 , \"b\":2 } ");
        ASSERT_TRUE(r.begin_object());
        // State the caller keeps for one container. It starts true and is handed to each next_key
        // call; the test does not change it itself.
        bool first = true;
        std::string_view key;
        ASSERT_EQ(r.next_key(first, key), JsonNext::Item);
        EXPECT_EQ(key, "a");
        ASSERT_TRUE(r.expect_colon());
        ASSERT_TRUE(r.skip_value());
        ASSERT_EQ(r.next_key(first, key), JsonNext::Item);
        EXPECT_EQ(key, "b");
        ASSERT_TRUE(r.expect_colon());
        ASSERT_TRUE(r.skip_value());
        EXPECT_EQ(r.next_key(first, key), JsonNext::End);
    }
    // Entering the object succeeds for each of these, so the fault has to appear in the loop.
    for (const char* bad : {"{\"a\":1,}", "{,\"a\":1}", "{1:1}", "{\"a\":1 \"b\":2}"}) {
        JsonReader r(bad);
        ASSERT_TRUE(r.begin_object());
        bool first = true;
        std::string_view key;
        JsonNext n;
        while ((n = r.next_key(first, key)) == JsonNext::Item) {
            if (!r.expect_colon() || !r.skip_value()) {
                // A bad colon or value counts the same as a bad key: the test asks only that some
                // step refuses the text.
                n = JsonNext::Fault;
                break;
            }
        }
        EXPECT_EQ(n, JsonNext::Fault) << bad;
    }
    for (const char* bad : {"[1,]", "[,1]", "[1 1]", "[1"}) {
        JsonReader r(bad);
        ASSERT_TRUE(r.begin_array());
        bool first = true;
        JsonNext n;
        // Ends on End as well as on Fault, so a reader that accepted a bad array would leave End
        // in n and fail the check below.
        while ((n = r.next_element(first)) == JsonNext::Item) {
            if (!r.skip_value()) {
                n = JsonNext::Fault;
                break;
            }
        }
        EXPECT_EQ(n, JsonNext::Fault) << bad;
    }
}

TEST(JsonReader, NestingBudgetAllowsOneLevelLessThanItsSize) {
    // More brackets than the budget allows, so the budget ends the loop and not the text.
    std::string text(200, '[');
    JsonReader r(text, 128);
    int entered = 0;
    while (r.begin_array()) ++entered;
    EXPECT_EQ(entered, 127);

    // Levels given back can be taken again.
    JsonReader r2("[][][]", 2);
    // A budget of 2 allows one open level. Three arrays in a row can be entered only if reaching
    // End returns the level each time.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r2.begin_array());
        bool first = true;
        ASSERT_EQ(r2.next_element(first), JsonNext::End);
    }
}

TEST(JsonReader, KeysMustBeValidUtf8) {
    // The byte 0xff cannot occur in UTF-8. Skipped strings may contain it, but a key is handed to
    // the caller and is therefore checked.
    JsonReader r("{\"\xff\": 1}");
    ASSERT_TRUE(r.begin_object());
    bool first = true;
    std::string_view key;
    EXPECT_EQ(r.next_key(first, key), JsonNext::Fault);
}

}  // namespace
}  // namespace vel
