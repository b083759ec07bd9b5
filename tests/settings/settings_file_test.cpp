/*
 * Checks that the settings file reader and writer agree on one JSON format. A table of file texts
 * drives read_saved_text: each case pairs a text with a check on the state read, or with an empty
 * check when the text must be refused. Later tests look at the key numbering and the enumeration
 * readers by themselves, then turn to serialize_saved, comparing its output with a golden file,
 * with expected fragments and with what the reader makes of it. Small check builders narrow a
 * whole Saved down to its settings, its size or its single column, so that a table row states just
 * the part it is about.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "settings/models.h"

namespace vel {
namespace {

// Expected result where a number fits a double but not a float, and an input for the writer tests
// that deal with non-finite values.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Uses EXPECT rather than ASSERT because ASSERT macros need a function returning void. When the
// write fails, the test is marked failed and goes on with whatever text is in out.
std::string write_saved(const Saved& s) {
    std::string out, error;
    EXPECT_TRUE(serialize_saved(s, out, error)) << error;
    return out;
}

// Compares every part of the state. Recent paths are compared as a vector, so their order and
// repeats count.
bool saved_equal(const Saved& a, const Saved& b) {
    if (!settings_equal(a.settings, b.settings)) return false;
    if (a.models.size() != b.models.size() || !saved_models_equal(a.models, b.models)) return false;
    return a.recent == b.recent && a.printer == b.printer;
}

// ---------------------------------------------------------------------------
// Reading: one table of file texts and what they give.

using Check = std::function<void(const Saved&)>;

// One row of the reader table. The text is a std::string so that rows can be put together from
// pieces, such as long runs of brackets.
struct FileCase {
    const char* name;
    std::string text;
    Check check;  // empty: the file must be refused
};

// Compares the whole state, not just the settings, so a skipped key that leaked into any part of
// it would show. The default is built when the check runs, not when this constant is set up.
const Check is_default = [](const Saved& s) { EXPECT_TRUE(saved_equal(s, saved_default())); };

// A file whose "settings" object holds these members.
std::string with_settings(const std::string& members) { return "{\"settings\": {" + members + "}}"; }

// A file whose "settings" hold this column list.
std::string with_columns(const std::string& list) { return with_settings("\"columns\": " + list); }

// Turns a check on Settings into a check on Saved. The function is captured by value because the
// returned Check outlives the parameter.
Check settings_check(std::function<void(const Settings&)> f) {
    return [f](const Saved& s) { f(s.settings); };
}

// Checks the size and also that nothing else moved away from the defaults.
Check size_is(float v) {
    return settings_check([v](const Settings& s) {
        // Comparing bit patterns tells 0 from -0, which == does not, and would let a NaN match
        // itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(s.size), std::bit_cast<uint32_t>(v));
        Settings expected = settings_default();
        // The size was judged above, so it is copied over and the comparison below speaks for the
        // other fields. It is skipped for NaN, which is not equal to itself.
        expected.size = s.size;
        if (!std::isnan(v)) {
            EXPECT_TRUE(settings_equal(s, expected));
        }
    });
}

// Requires exactly one column before handing it on. ASSERT leaves the lambda on a mismatch, so
// columns[0] is never read from an empty list.
Check only_column(std::function<void(const Column&)> f) {
    return settings_check([f](const Settings& s) {
        ASSERT_EQ(s.columns.size(), 1u);
        f(s.columns[0]);
    });
}

Check column_align_is(Align a) {
    return only_column([a](const Column& c) { EXPECT_EQ(c.align, a); });
}

// A Settings array of 51 values, none of them the default.
std::vector<std::string> full_settings_array() {
    // The position of a value decides which field gets it, so this order must stay in step with
    // settings_keys() and with check_full_settings. Position 0 is the columns, position 28 the
    // title and position 50 the stamp color. The texts from "T" to "F" differ from each other, so
    // a shift by one place shows up.
    return {"[{\"id\": \"CALL\"}]", "\"Newest\"", "\"Iso\"",   "\"Seconds\"", "true",   "\"A3\"",
            "true",       "[1, 2, 3, 4]", "\"Left\"", "5",         "\"Arial\"", "10",
            "\"Wide\"",   "\"Wrap\"",     "\"Full\"", "false",     "2",        "3",
            "[1, 2, 3]",  "20",           "[4, 5, 6]", "false",    "[7, 8, 9]", "false",
            "false",      "\"Day\"",      "true",     "\"Every\"", "\"T\"",    "\"S\"",
            "\"O\"",      "\"P\"",        "\"L\"",    "\"F\"",     "false",    "false",
            "false",      "true",         "true",     "\"Stamp\"", "true",     "40",
            "\"/x.png\"", "false",        "\"Rect\"", "\"a\"",     "\"b\"",    "\"c\"",
            "false",      "false",        "[10, 11, 12]"};
}

// Puts the separator before each value except the first, so an empty vector gives "[]" and there
// is never a trailing comma, which the reader would refuse.
std::string join(const std::vector<std::string>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
    return out + "]";
}

// Goes through the fields in the order of full_settings_array. It serves both the main settings
// and a model's settings, since the two take the same array form.
void check_full_settings(const Settings& s) {
    ASSERT_EQ(s.columns.size(), 1u);
    EXPECT_EQ(s.columns[0].id, "CALL");
    EXPECT_EQ(s.sort, SortOrder::Newest);
    EXPECT_EQ(s.date_style, DateStyle::Iso);
    EXPECT_EQ(s.time_style, TimeStyle::Seconds);
    EXPECT_TRUE(s.local_time);
    EXPECT_EQ(s.paper, Paper::A3);
    EXPECT_TRUE(s.landscape);
    // The outer parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(s.margins, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(s.binding, Binding::Left);
    EXPECT_EQ(s.binding_mm, 5.0f);
    EXPECT_EQ(s.font, "Arial");
    EXPECT_EQ(s.size, 10.0f);
    EXPECT_EQ(s.density, Density::Wide);
    EXPECT_EQ(s.overflow, Overflow::Wrap);
    EXPECT_EQ(s.grid, Grid::Full);
    EXPECT_FALSE(s.zebra);
    EXPECT_EQ(s.shaded_rows, 2u);
    EXPECT_EQ(s.plain_rows, 3u);
    // This color is optional, so the comparison fails for "none" as well as for a different color.
    EXPECT_EQ(s.shade_color, (Rgb{1, 2, 3}));
    EXPECT_EQ(s.shade_strength, 20.0f);
    EXPECT_EQ(s.text_color, (Rgb{4, 5, 6}));
    EXPECT_FALSE(s.filled_head);
    EXPECT_EQ(s.color, (Rgb{7, 8, 9}));
    EXPECT_FALSE(s.bold_call);
    EXPECT_FALSE(s.slashed_zero);
    EXPECT_EQ(s.group, Grouping::Day);
    EXPECT_TRUE(s.group_new_page);
    EXPECT_EQ(s.heading, Heading::Every);
    EXPECT_EQ(s.title, "T");
    EXPECT_EQ(s.station, "S");
    EXPECT_EQ(s.operator_, "O");
    EXPECT_EQ(s.place, "P");
    EXPECT_EQ(s.locator, "L");
    EXPECT_EQ(s.footer_note, "F");
    EXPECT_FALSE(s.page_numbers);
    EXPECT_FALSE(s.print_date);
    EXPECT_FALSE(s.totals);
    EXPECT_TRUE(s.summary);
    EXPECT_TRUE(s.signature);
    EXPECT_EQ(s.seal, SealKind::Stamp);
    EXPECT_TRUE(s.seal_every);
    EXPECT_EQ(s.seal_mm, 40.0f);
    EXPECT_EQ(s.seal_image, std::optional<std::string>("/x.png"));
    EXPECT_FALSE(s.seal_clean);
    EXPECT_EQ(s.stamp_shape, StampShape::Rect);
    EXPECT_EQ(s.stamp_text, "a");
    EXPECT_EQ(s.stamp_call, "b");
    EXPECT_EQ(s.stamp_note, "c");
    EXPECT_FALSE(s.stamp_date);
    EXPECT_FALSE(s.stamp_tilt);
    EXPECT_EQ(s.stamp_color, (Rgb{10, 11, 12}));
}

// Builds the table afresh on each call. A new case is one ok or bad line; the order of the rows
// has no effect on the result.
std::vector<FileCase> file_cases() {
    std::vector<FileCase> t;
    auto ok = [&](const char* name, std::string text, Check check) { t.push_back({name, std::move(text), check}); };
    // A null pointer makes an empty std::function, which FileTable takes to mean that the text
    // must be refused.
    auto bad = [&](const char* name, std::string text) { t.push_back({name, std::move(text), nullptr}); };

    // --- The file as a whole.
    ok("empty object", "{}", is_default);
    // The array form with no values at all: trailing values that are left out keep their defaults.
    ok("empty array", "[]", is_default);
    // Space, tab, carriage return and line feed are the four white space characters of JSON. The
    // form feed further down is not one of them, although isspace accepts it.
    ok("empty object in white space", "\n \t\r\n  {  \n }  \n\n", is_default);
    ok("object then white space", "{} \t\r\n", is_default);
    bad("empty file", "");
    bad("only white space", "  \n");
    bad("byte order mark", "\xEF\xBB\xBF{}");
    bad("null", "null");
    bad("true", "true");
    bad("number", "0");
    bad("string", "\"{}\"");
    // After the one top-level value nothing but white space may follow, even if it would be valid
    // JSON by itself.
    bad("second record", "{}{}");
    bad("text after", "{} x");
    bad("form feed after", "{}\f");
    bad("comment", "{/* c */}");
    bad("line comment", "{}\n// c");
    bad("single quotes", "{'printer': 'P'}");
    bad("key without quotes", "{printer: \"P\"}");
    bad("trailing comma in object", "{\"printer\": \"P\",}");
    bad("trailing comma in array", "{\"recent\": [\"a\",]}");
    bad("missing colon", "{\"printer\" \"P\"}");
    bad("unclosed", "{\"printer\": \"P\"");
    bad("truncated inside settings", "{\"settings\": {\"size\": 1");

    // --- Saved keys.
    ok("printer only", "{\"printer\": \"Laser\"}", [](const Saved& s) {
        EXPECT_EQ(s.printer, "Laser");
        EXPECT_TRUE(settings_equal(s.settings, settings_default()));
    });
    // Null does not stand for "use the default". Of the fields tried here, only the optional ones
    // (title, width, shade_color and seal_image) take it.
    bad("printer null", "{\"printer\": null}");
    bad("printer number", "{\"printer\": 1}");
    bad("settings null", "{\"settings\": null}");
    bad("settings string", "{\"settings\": \"x\"}");
    bad("models null", "{\"models\": null}");
    bad("models object", "{\"models\": {}}");
    bad("recent null", "{\"recent\": null}");
    bad("recent holding a number", "{\"recent\": [1]}");
    bad("recent holding null", "{\"recent\": [null]}");
    // Key names are matched with their case, so "Settings" is skipped as unknown and its size of
    // 12 never reaches the state. The known keys beside it are still read.
    ok("Settings with a capital is unknown",
       "{\"Settings\": {\"size\": 12}, \"models\": [[\"M\", {}]], \"recent\": [\"a\"], \"printer\": \"P\"}",
       [](const Saved& s) {
           EXPECT_TRUE(settings_equal(s.settings, settings_default()));
           ASSERT_EQ(s.models.size(), 1u);
           EXPECT_EQ(s.recent, std::vector<std::string>{"a"});
           EXPECT_EQ(s.printer, "P");
       });
    // Unknown keys may hold any valid JSON and may be repeated, unlike known keys, where a repeat
    // refuses the file.
    ok("unknown key with nested values, twice",
       "{\"extra\": {\"a\": [1, {\"b\": null, \"c\": [true, false, -1.5e3]}]}, \"printer\": \"P\", "
       "\"extra\": [[], {}, \"\\u00e8\"]}",
       [](const Saved& s) { EXPECT_EQ(s.printer, "P"); });
    // A repeat is refused even when both values are valid, so there is no rule about the first or
    // the last one winning.
    bad("settings twice, both valid", "{\"settings\": {}, \"settings\": {}}");
    bad("printer twice", "{\"printer\": \"a\", \"printer\": \"a\"}");
    bad("repeated key refused before its value", "{\"printer\": \"a\", \"printer\": [[[}");
    // Skipping a value still checks its grammar: trailing commas, unknown escapes and raw control
    // characters refuse the file even under a key that nobody reads.
    bad("unknown key with malformed value", "{\"extra\": [1,], \"printer\": \"P\"}");
    bad("unknown key with bad escape", "{\"extra\": \"\\q\"}");
    bad("unknown key with raw control character", "{\"extra\": \"a\x01\"}");
    // The contents of a skipped string are never turned into text, so a stray 0xff byte and a lone
    // surrogate escape pass here. The same faults in a printer name or in a key refuse the file,
    // as the next rows show.
    ok("skipped string need not be UTF-8", "{\"extra\": \"\xff\\ud800\"}", is_default);
    bad("read string must be UTF-8", "{\"printer\": \"\xff\"}");
    bad("key must be UTF-8", "{\"\xff\": 1}");
    bad("lone surrogate in a read string", "{\"printer\": \"\\ud800\"}");
    ok("escaped key matches", "{\"pr\\u0069nter\": \"P\"}", [](const Saved& s) { EXPECT_EQ(s.printer, "P"); });

    // --- Saved in array form.
    ok("array form with four values",
       "[{\"size\": 12}, [[\"M\", {}]], [\"a.adi\"], \"P\"]",
       [](const Saved& s) {
           Saved expected = saved_default();
           expected.settings.size = 12;
           expected.models.push_back({"M", settings_default()});
           expected.recent = {"a.adi"};
           expected.printer = "P";
           EXPECT_TRUE(saved_equal(s, expected));
       });
    ok("array form with three values", "[{}, [], [\"a.adi\"]]", [](const Saved& s) {
        EXPECT_EQ(s.printer, "");
        EXPECT_EQ(s.recent, std::vector<std::string>{"a.adi"});
    });
    // A value beyond the last place is refused. The array form has no counterpart to the skipped
    // unknown key, because a place without a field has no name to skip by.
    bad("array form with five values", "[{}, [], [], \"P\", 1]");
    // The comma promises another value, so this is refused although leaving the fourth value out
    // altogether is allowed.
    bad("array form with trailing comma", "[{}, [], [],]");
    bad("array form with a wrong type", "[{}, [], \"a.adi\"]");

    // --- Models.
    ok("one model with an empty object", "{\"models\": [[\"Mio\", {}]]}", [](const Saved& s) {
        ASSERT_EQ(s.models.size(), 1u);
        EXPECT_EQ(s.models[0].name, "Mio");
        EXPECT_TRUE(settings_equal(s.models[0].settings, settings_default()));
    });
    // Names need not be unique or non-empty, and the list is neither sorted nor merged. The third
    // model has its settings in array form, an empty one.
    ok("two models with the same name stay in order",
       "{\"models\": [[\"A\", {\"size\": 10}], [\"A\", {\"size\": 11}], [\"\", []]]}", [](const Saved& s) {
           ASSERT_EQ(s.models.size(), 3u);
           EXPECT_EQ(s.models[0].name, "A");
           EXPECT_EQ(s.models[0].settings.size, 10.0f);
           EXPECT_EQ(s.models[1].name, "A");
           EXPECT_EQ(s.models[1].settings.size, 11.0f);
           EXPECT_EQ(s.models[2].name, "");
       });
    // One faulty model refuses the whole file; the valid main settings are not rescued. A pair
    // needs exactly two values, so a missing second one does not fall back to defaults.
    bad("pair with one value, valid main settings", "{\"settings\": {\"size\": 12}, \"models\": [[\"M\"]]}");
    bad("pair with three values", "{\"models\": [[\"M\", {}, {}]]}");
    bad("pair with no value", "{\"models\": [[]]}");
    // Settings and columns can be written as an object or as an array, but a model is accepted
    // only as an array.
    bad("object in place of a pair", "{\"models\": [{\"name\": \"M\", \"settings\": {}}]}");
    bad("pair with a null name", "{\"models\": [[null, {}]]}");
    bad("pair with null settings", "{\"models\": [[\"M\", null]]}");
    bad("bad value in a model's settings", "{\"models\": [[\"M\", {\"font\": null}]]}");
    bad("trailing comma after a pair", "{\"models\": [[\"M\", {}],]}");

    // --- Recent files.
    ok("twelve recent paths with repeats and an empty one",
       "{\"recent\": [\"a\", \"b\", \"a\", \"\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\", \"C:\\\\x\"]}",
       [](const Saved& s) {
           EXPECT_EQ(s.recent, (std::vector<std::string>{"a", "b", "a", "", "c", "d", "e", "f", "g", "h", "i",
                                                         "C:\\x"}));
       });

    // --- Columns.
    ok("column as an empty object", with_columns("[{}]"), only_column([](const Column& c) {
           EXPECT_EQ(c.id, "");
           EXPECT_FALSE(c.title);
           EXPECT_FALSE(c.width);
           EXPECT_EQ(c.align, Align::Auto);
           EXPECT_EQ(c.confirm, ConfirmStyle::Tick);
       }));
    // The places are id, title, width, align and confirm. Three values stop at the width, so align
    // and confirm keep their defaults, and null in second place means no title.
    ok("column in array form with three values", with_columns("[[\"CALL\", null, 25]]"),
       only_column([](const Column& c) {
           EXPECT_EQ(c.id, "CALL");
           EXPECT_FALSE(c.title);
           EXPECT_EQ(c.width, std::optional<float>(25.0f));
           EXPECT_EQ(c.align, Align::Auto);
           EXPECT_EQ(c.confirm, ConfirmStyle::Tick);
       }));
    // An empty title is a title that is present and blank, which is not the same as null, meaning
    // none.
    ok("column in array form with five values", with_columns("[[\"X\", \"\", 1.5, \"Right\", \"Letter\"]]"),
       only_column([](const Column& c) {
           EXPECT_EQ(c.title, std::optional<std::string>(""));
           EXPECT_EQ(c.width, std::optional<float>(1.5f));
           EXPECT_EQ(c.align, Align::Right);
           EXPECT_EQ(c.confirm, ConfirmStyle::Letter);
       }));
    bad("column in array form with six values", with_columns("[[\"X\", null, null, \"Auto\", \"Tick\", 1]]"));
    ok("column keys in any order, unknown keys skipped",
       with_columns("[{\"confirm\": \"Date\", \"extra\": [1], \"id\": \"QSL_RX\", \"title\": \"Q\", "
                    "\"extra\": 2}]"),
       only_column([](const Column& c) {
           EXPECT_EQ(c.id, "QSL_RX");
           EXPECT_EQ(c.title, std::optional<std::string>("Q"));
           EXPECT_EQ(c.confirm, ConfirmStyle::Date);
       }));
    // A key counts as seen even when its value was null, so the later text is still a repeat.
    bad("title null then a text", with_columns("[{\"title\": null, \"title\": \"T\"}]"));
    bad("width as a string", with_columns("[{\"width\": \"25\"}]"));
    bad("id null", with_columns("[{\"id\": null}]"));
    bad("id number", with_columns("[{\"id\": 1}]"));
    bad("column null", with_columns("[null]"));
    bad("column string", with_columns("[\"CALL\"]"));
    // The reader does not judge the range: negative and zero widths arrive as they are written.
    ok("width -5 kept", with_columns("[{\"width\": -5}]"),
       only_column([](const Column& c) { EXPECT_EQ(c.width, std::optional<float>(-5.0f)); }));
    ok("width 0 kept", with_columns("[{\"width\": 0}]"),
       only_column([](const Column& c) { EXPECT_EQ(c.width, std::optional<float>(0.0f)); }));
    ok("width null is none", with_columns("[{\"width\": null}]"),
       only_column([](const Column& c) { EXPECT_FALSE(c.width); }));
    // A list that is given replaces the default columns, even when it is empty. Only leaving the
    // key out keeps them.
    ok("empty column list stays empty when read", with_columns("[]"),
       settings_check([](const Settings& s) { EXPECT_TRUE(s.columns.empty()); }));
    bad("columns null", with_columns("null"));
    bad("columns object", with_columns("{}"));

    // --- Enumeration values.
    ok("align Center", with_columns("[{\"align\": \"Center\"}]"), column_align_is(Align::Center));
    // An enumeration value may also be an object with the name as its single key and null as its
    // value. Any other value, a second member or an unknown name is refused.
    ok("align object form", with_columns("[{\"align\": {\"Center\": null}}]"), column_align_is(Align::Center));
    ok("align object form spaced", with_columns("[{\"align\": \n { \"Center\" \t : \r null \n } }]"),
       column_align_is(Align::Center));
    ok("align name with an escape", with_columns("[{\"align\": \"\\u0043enter\"}]"), column_align_is(Align::Center));
    bad("align lower case", with_columns("[{\"align\": \"center\"}]"));
    bad("align with a blank", with_columns("[{\"align\": \"Center \"}]"));
    bad("align empty object", with_columns("[{\"align\": {}}]"));
    bad("align number", with_columns("[{\"align\": 2}]"));
    bad("align null", with_columns("[{\"align\": null}]"));
    bad("align true", with_columns("[{\"align\": true}]"));
    bad("align array", with_columns("[{\"align\": [\"Center\"]}]"));
    bad("align object with value 1", with_columns("[{\"align\": {\"Center\": 1}}]"));
    bad("align object with two members", with_columns("[{\"align\": {\"Left\": null, \"Right\": null}}]"));
    bad("align object with unknown name", with_columns("[{\"align\": {\"Middle\": null}}]"));
    bad("align object without colon", with_columns("[{\"align\": {\"Center\" null}}]"));
    bad("align object with number key", with_columns("[{\"align\": {1: null}}]"));
    ok("confirm object form", with_columns("[{\"confirm\": {\"Tick\": null}}]"),
       only_column([](const Column& c) { EXPECT_EQ(c.confirm, ConfirmStyle::Tick); }));
    bad("confirm lower case", with_columns("[{\"confirm\": \"tick\"}]"));
    bad("confirm number 0", with_columns("[{\"confirm\": 0}]"));
    // Goes over the enumerations held directly in Settings in one text, so a name table tied to
    // the wrong field shows up as a refusal or a wrong value.
    ok("every settings enumeration by name",
       with_settings("\"sort\": \"Country\", \"date_style\": \"Words\", \"time_style\": \"Plain\", "
                     "\"paper\": \"Legal\", \"binding\": \"Mirrored\", \"density\": \"Tight\", "
                     "\"overflow\": \"Shrink\", \"grid\": \"None\", \"group\": \"Year\", \"heading\": \"None\", "
                     "\"seal\": \"Image\", \"stamp_shape\": \"Rect\""),
       settings_check([](const Settings& s) {
           EXPECT_EQ(s.sort, SortOrder::Country);
           EXPECT_EQ(s.date_style, DateStyle::Words);
           EXPECT_EQ(s.time_style, TimeStyle::Plain);
           EXPECT_EQ(s.paper, Paper::Legal);
           EXPECT_EQ(s.binding, Binding::Mirrored);
           EXPECT_EQ(s.density, Density::Tight);
           EXPECT_EQ(s.overflow, Overflow::Shrink);
           EXPECT_EQ(s.grid, Grid::None);
           EXPECT_EQ(s.group, Grouping::Year);
           EXPECT_EQ(s.heading, Heading::None);
           EXPECT_EQ(s.seal, SealKind::Image);
           EXPECT_EQ(s.stamp_shape, StampShape::Rect);
       }));
    ok("paper in object form", with_settings("\"paper\": {\"Letter\": null}"),
       settings_check([](const Settings& s) { EXPECT_EQ(s.paper, Paper::Letter); }));
    // Names are looked up in the field's own enumeration, so a name that is not a paper is refused
    // here. Positions such as 1 are not taken in place of names either.
    bad("a name of another enumeration", with_settings("\"paper\": \"Lines\""));
    bad("sort by position", with_settings("\"sort\": 1"));

    // --- Settings: object form.
    ok("settings empty object", with_settings(""), is_default);
    ok("settings empty array", "{\"settings\": []}", is_default);
    // size_is also compares the remaining fields with the defaults, so these rows prove that
    // reading one key leaves the others alone.
    ok("size 12 only", with_settings("\"size\": 12"), size_is(12));
    ok("size 12.0", with_settings("\"size\": 12.0"), size_is(12));
    ok("size 1.2e1", with_settings("\"size\": 1.2e1"), size_is(12));
    // Values outside the usual range must survive reading. Keeping them in range is not the
    // reader's work.
    ok("size 100 is not clamped by the reader", with_settings("\"size\": 100"), size_is(100));
    // The largest float is about 3.4e38, so 1e39 becomes infinity when narrowed, yet it fits a
    // double and the text is accepted.
    ok("size 1e39 is infinity", with_settings("\"size\": 1e39"), size_is(kInf));
    ok("size -1e39 is minus infinity", with_settings("\"size\": -1e39"), size_is(-kInf));
    // Too small even for a double, so it rounds down to zero without being an error. The opposite
    // case below, 1e400, is too large for a double and refuses the file.
    ok("size 1e-400 is zero", with_settings("\"size\": 1e-400"), size_is(0));
    bad("size 1e400", with_settings("\"size\": 1e400"));
    bad("size as a string of digits", with_settings("\"size\": \"12\""));
    bad("size null", with_settings("\"size\": null"));
    bad("size twice, equal values", with_settings("\"size\": 12, \"size\": 12"));
    // The key is unknown and skipped, so the size stays at its default of 9.
    ok("Size with a capital is skipped", with_settings("\"Size\": 12"), size_is(9));
    ok("size with a trailing blank is skipped", with_settings("\"size \": 12"), size_is(9));
    ok("size written with an escape matches", with_settings("\"\\u0073ize\": 12"), size_is(12));
    bad("size plain and escaped", with_settings("\"size\": 12, \"s\\u0069ze\": 12"));
    ok("unknown key twice", with_settings("\"zzz\": 1, \"size\": 12, \"zzz\": [[{}]]"), size_is(12));
    // Nesting inside a skipped value must neither reach a limit nor lose the place where reading
    // goes on: the size after it still has to arrive.
    ok("unknown key with deep nesting",
       with_settings("\"deep\": " + std::string(500, '[') + std::string(500, ']') + ", \"size\": 12"), size_is(12));
    bad("unknown key with malformed value", with_settings("\"deep\": [1 2], \"size\": 12"));
    ok("keys in any order", with_settings("\"stamp_color\": [1, 2, 3], \"columns\": [], \"sort\": \"Call\""),
       settings_check([](const Settings& s) {
           EXPECT_EQ(s.stamp_color, (Rgb{1, 2, 3}));
           EXPECT_TRUE(s.columns.empty());
           EXPECT_EQ(s.sort, SortOrder::Call);
       }));
    bad("settings trailing comma", with_settings("\"size\": 12,"));

    ok("shaded_rows 0", with_settings("\"shaded_rows\": 0"),
       settings_check([](const Settings& s) { EXPECT_EQ(s.shaded_rows, 0u); }));
    // 4294967295 is 2^32 - 1, the largest value of the 32-bit field. One more is refused below,
    // where wrapping would have quietly given 0.
    ok("shaded_rows 4294967295", with_settings("\"shaded_rows\": 4294967295"),
       settings_check([](const Settings& s) { EXPECT_EQ(s.shaded_rows, 4294967295u); }));
    bad("shaded_rows 4294967296", with_settings("\"shaded_rows\": 4294967296"));
    bad("shaded_rows -1", with_settings("\"shaded_rows\": -1"));
    // A minus sign is refused even in front of zero.
    bad("shaded_rows -0", with_settings("\"shaded_rows\": -0"));
    // Whole-number fields go by how the number is written, not by its value: 2.0 and 1e1 are
    // refused although both are whole. Float fields are looser and take 12, 12.0 and 1.2e1 alike.
    bad("shaded_rows 2.0", with_settings("\"shaded_rows\": 2.0"));
    bad("shaded_rows 1e1", with_settings("\"shaded_rows\": 1e1"));
    bad("plain_rows string", with_settings("\"plain_rows\": \"1\""));

    ok("color [30, 94, 70]", with_settings("\"color\": [30, 94, 70]"),
       settings_check([](const Settings& s) { EXPECT_EQ(s.color, (Rgb{30, 94, 70})); }));
    // Each color part runs from 0 to 255, and these are the two ends. 256 and -1 are refused
    // rather than wrapped or clamped.
    ok("color extremes", with_settings("\"color\": [0, 255, 0]"),
       settings_check([](const Settings& s) { EXPECT_EQ(s.color, (Rgb{0, 255, 0})); }));
    bad("color with two values", with_settings("\"color\": [30, 94]"));
    bad("color with four values", with_settings("\"color\": [30, 94, 70, 0]"));
    bad("color 256", with_settings("\"color\": [30, 94, 256]"));
    bad("color -1", with_settings("\"color\": [-1, 94, 70]"));
    bad("color 30.0", with_settings("\"color\": [30.0, 94, 70]"));
    bad("color null", with_settings("\"color\": null"));
    bad("color object", with_settings("\"color\": {\"r\": 1}"));
    // Null means no shade color. The plain color field above has no such state and refuses null.
    ok("shade_color null", with_settings("\"shade_color\": null"),
       settings_check([](const Settings& s) { EXPECT_FALSE(s.shade_color); }));
    ok("shade_color [1, 2, 3]", with_settings("\"shade_color\": [1, 2, 3]"),
       settings_check([](const Settings& s) { EXPECT_EQ(s.shade_color, (Rgb{1, 2, 3})); }));
    bad("shade_color text", with_settings("\"shade_color\": \"red\""));
    bad("shade_color short", with_settings("\"shade_color\": [1, 2]"));

    ok("margins four 10s", with_settings("\"margins\": [10, 10, 10, 10]"), settings_check([](const Settings& s) {
           EXPECT_EQ(s.margins, (std::array<float, 4>{10, 10, 10, 10}));
       }));
    // Each margin follows the float rules of the size, so negative values are kept and 1e39 turns
    // into infinity.
    ok("margins mixed forms", with_settings("\"margins\": [1, -2.5, 3e0, 1e39]"),
       settings_check([](const Settings& s) {
           EXPECT_EQ(s.margins, (std::array<float, 4>{1, -2.5f, 3, kInf}));
       }));
    // A fixed list must have exactly four values. Unlike a settings or column array, a short one
    // is not filled up with defaults.
    bad("margins three", with_settings("\"margins\": [10, 10, 10]"));
    bad("margins five", with_settings("\"margins\": [10, 10, 10, 10, 10]"));
    bad("margins empty", with_settings("\"margins\": []"));
    bad("margins with a string", with_settings("\"margins\": [10, 10, \"10\", 10]"));
    bad("margins number", with_settings("\"margins\": 10"));

    bad("font null", with_settings("\"font\": null"));
    ok("font empty", with_settings("\"font\": \"\""),
       settings_check([](const Settings& s) { EXPECT_EQ(s.font, ""); }));
    // The text is kept with its blanks at both ends, and the \t escape becomes a real tab.
    ok("title kept untrimmed", with_settings("\"title\": \"  Log \\t\""),
       settings_check([](const Settings& s) { EXPECT_EQ(s.title, "  Log \t"); }));
    // An empty path is a path that is set, while null is none. Treating the two alike would lose
    // the difference on the way through the file.
    ok("seal_image empty is not none", with_settings("\"seal_image\": \"\""),
       settings_check([](const Settings& s) { EXPECT_EQ(s.seal_image, std::optional<std::string>("")); }));
    ok("seal_image null is none", with_settings("\"seal_image\": null"),
       settings_check([](const Settings& s) { EXPECT_FALSE(s.seal_image); }));
    bad("seal_image number", with_settings("\"seal_image\": 1"));
    bad("bool null", with_settings("\"zebra\": null"));
    bad("bool number", with_settings("\"zebra\": 1"));
    bad("bool string", with_settings("\"zebra\": \"true\""));
    ok("bools", with_settings("\"zebra\": false, \"local_time\": true"), settings_check([](const Settings& s) {
           EXPECT_FALSE(s.zebra);
           EXPECT_TRUE(s.local_time);
       }));

    // --- Settings: array form.
    ok("settings array of three", "{\"settings\": [[], \"Band\", \"Short\"]}", settings_check([](const Settings& s) {
           Settings expected = settings_default();
           expected.columns.clear();
           expected.sort = SortOrder::Band;
           expected.date_style = DateStyle::Short;
           EXPECT_TRUE(settings_equal(s, expected));
       }));
    {
        auto values = full_settings_array();
        // join makes a finished text at once, so the value appended further down does not change
        // this row or the next one.
        ok("settings array of 51", "{\"settings\": " + join(values) + "}", settings_check(check_full_settings));
        ok("model settings array of 51", "{\"models\": [[\"M\", " + join(values) + "]]}", [](const Saved& s) {
            ASSERT_EQ(s.models.size(), 1u);
            check_full_settings(s.models[0].settings);
        });
        // One value past the last field. It is a valid number, so the count alone makes the text
        // wrong.
        values.push_back("1");
        bad("settings array of 52", "{\"settings\": " + join(values) + "}");
    }
    // The third place is date_style, which needs a name, so the number is refused. A value of the
    // wrong type is not skipped to look for a field that fits.
    bad("settings array with a wrong type in place", "{\"settings\": [[], \"Band\", 3]}");
    bad("settings array with trailing comma", "{\"settings\": [[],]}");
    return t;
}

// Runs the whole table through read_saved_text, with the row's name attached to each failure. A
// text wrongly accepted is reported and the loop goes on, while a good text refused ends the test
// there, because there is no state left to check.
TEST(ReadSavedText, FileTable) {
    for (const FileCase& c : file_cases()) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto saved = read_saved_text(c.text, &error);
        if (!c.check) {
            EXPECT_FALSE(saved.has_value()) << "accepted: " << c.text;
            // A refusal has to come with a message. If the text was accepted by mistake, that is
            // already reported and the message is not looked at.
            if (!saved) {
                EXPECT_FALSE(error.empty());
            }
        } else {
            ASSERT_TRUE(saved.has_value()) << "refused: " << c.text << "\n" << error;
            c.check(*saved);
        }
    }
}

// Three million levels would exhaust the call stack if a skipped value were handled by recursion,
// so the skip has to do without a stack frame for each level. The text is about 6 MB, one byte for
// each bracket. The printer after the brackets shows that reading goes on at the right place.
TEST(ReadSavedText, MillionsOfBracketsUnderAnUnknownKey) {
    const size_t depth = 3'000'000;
    std::string text = "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + ", \"printer\": \"P\"}";
    auto saved = read_saved_text(text);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->printer, "P");
    // The same inside a Settings record and a column.
    std::string in_settings = "{\"settings\": {\"columns\": [{\"x\": " + std::string(depth, '[') +
                              std::string(depth, ']') + "}]}}";
    // Settings and columns skip unknown keys too, and each has to cope with the same depth.
    EXPECT_TRUE(read_saved_text(in_settings));
    // Unclosed: refused, not a crash.
    EXPECT_FALSE(read_saved_text("{\"x\": " + std::string(depth, '[')));
}

// ---------------------------------------------------------------------------
// Names and keys

TEST(SettingsFieldIndex, KeysAndTheirNumbers) {
    // A key's number is its place in settings_keys(), which is also its place in the array form of
    // the settings. Adding or moving a field therefore changes the array form and the numbers
    // expected here.
    auto keys = settings_keys();
    ASSERT_EQ(keys.size(), 51u);
    // The lookup must be the exact inverse of the list. A key listed twice would fail here, since
    // one of its two places would get the other's number.
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(settings_field_index(keys[i]), i) << keys[i];
    EXPECT_EQ(settings_field_index("columns"), 0u);
    EXPECT_EQ(settings_field_index("stamp_color"), 50u);
    EXPECT_EQ(settings_field_index("Sort"), settings_unknown_field);
    EXPECT_EQ(settings_field_index("size "), settings_unknown_field);
    EXPECT_EQ(settings_field_index(""), settings_unknown_field);
    // The member is called operator_ because operator is a C++ keyword. The file uses the plain
    // word, and the member's name must not be accepted as a key.
    EXPECT_EQ(settings_field_index("operator_"), settings_unknown_field);
    EXPECT_EQ(settings_field_index("operator"), 30u);
}

// Tests the enumeration readers directly, without a file around them. A case without a value is
// one that must be refused.
TEST(EnumReaders, BothFormsAndTheirFaults) {
    struct Case {
        const char* text;
        std::optional<ConfirmStyle> value;
    };
    const Case cases[] = {
        {"\"Tick\"", ConfirmStyle::Tick},
        {"{\"Tick\": null}", ConfirmStyle::Tick},
        {" \n{ \t\"Date\"\r :\n null\t}", ConfirmStyle::Date},
        {"\"YesNo\"", ConfirmStyle::YesNo},
        {"\"Letter\"", ConfirmStyle::Letter},
        {"\"tick\"", std::nullopt},
        {"{\"Tick\": 1}", std::nullopt},
        {"{\"Tick\": null, \"Date\": null}", std::nullopt},
        {"0", std::nullopt},
        {"{}", std::nullopt},
        {"null", std::nullopt},
        {"false", std::nullopt},
        {"[\"Tick\"]", std::nullopt},
        {"{\"Tick\": null", std::nullopt},
        {"{\"Tick\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Reading moves the reader forward, so each case gets a new one.
        JsonReader r(c.text);
        EXPECT_EQ(parse_enum<ConfirmStyle>(r), c.value) << c.text;
    }
    // The object form takes one level of the budget.
    JsonReader tight("{\"Tick\": null}", 1);
    EXPECT_FALSE(parse_enum<ConfirmStyle>(tight));
    // The same text is refused with a budget of 1 and read with a budget of 2. The pair of checks
    // fixes the exact limit.
    JsonReader enough("{\"Tick\": null}", 2);
    EXPECT_EQ(parse_enum<ConfirmStyle>(enough), ConfirmStyle::Tick);

    EXPECT_EQ(enum_from_name<StampShape>("Rect"), StampShape::Rect);
    EXPECT_FALSE(enum_from_name<StampShape>("rect"));
    EXPECT_EQ(enum_from_name<SortOrder>("Country"), SortOrder::Country);
    // The text starts at the key, where a reader stands once the opening brace is taken.
    // read_enum_key must use up the name and the colon, so the next token is the null, seen by its
    // first letter.
    JsonReader key_reader("\"Mirrored\" : null}");
    EXPECT_EQ(read_enum_key<Binding>(key_reader), Binding::Mirrored);
    EXPECT_EQ(key_reader.peek_token(), 'n');
}

// ---------------------------------------------------------------------------
// Writing

std::string golden_path() { return std::string(VEL_SOURCE_DIR) + "/tests/settings/golden/default_saved.json"; }

// Binary mode stops the platform from translating line ends, which would hide a stray carriage
// return from the byte comparison. A file that can't be opened gives an empty text, so the caller
// has to check for that.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fixes the written form byte for byte, so a change in layout, field order or a default value
// fails here. The checks after the golden comparison restate its main traits directly and would
// catch a golden file replaced by one of another shape.
TEST(SerializeSaved, DefaultMatchesTheGoldenFile) {
    std::string text = write_saved(saved_default());
    std::string golden = read_file(golden_path());
    // Stops when the golden file is missing or empty and names the path, instead of reporting one
    // large text difference.
    ASSERT_FALSE(golden.empty()) << golden_path();
    EXPECT_EQ(text, golden);
    // The last line has no line feed after it, so there is one line more than there are line
    // feeds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 138);  // 139 lines
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\t"), std::string::npos);
    // The shapes the file is known by.
    const std::string head =
              "{\n"
              "  \"settings\": {\n"
              "    \"columns\": [\n"
              "      {\n"
              "        \"id\": \"DATE\",\n"
              "        \"title\": null,\n"
              "        \"width\": null,\n"
              "        \"align\": \"Auto\",\n"
              "        \"confirm\": \"Tick\"\n"
              "      },\n"
              "      {\n";
    // Unset optional fields are written as null rather than left out, enumerations are written by
    // name, and each level is indented by two spaces.
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail =
        "    \"stamp_color\": [\n"
        "      34,\n"
        "      60,\n"
        "      150\n"
        "    ]\n"
        "  },\n"
        "  \"models\": [],\n"
        "  \"recent\": [],\n"
        "  \"printer\": \"\"\n"
        "}";
    // Without this check, the subtraction below would wrap round on a text shorter than the tail,
    // and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Floats with a whole value keep a ".0", but shaded_rows must be written as a bare 1, since
    // the reader refuses 1.0 for that field.
    for (const char* line : {"    \"margins\": [\n      12.0,\n      12.0,\n      12.0,\n      12.0\n    ],\n",
                             "    \"binding_mm\": 8.0,\n", "    \"size\": 9.0,\n", "    \"seal_mm\": 30.0,\n",
                             "    \"shade_color\": null,\n", "    \"shade_strength\": 12.0,\n",
                             "    \"shaded_rows\": 1,\n", "    \"font\": \"Segoe UI\",\n",
                             "    \"seal_image\": null,\n", "    \"operator\": \"\",\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // It reads back as the default.
    auto back = read_saved_text(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(saved_equal(*back, saved_default()));
}

// Checks how single values look in the file, then that they come back. Title, width, size and
// image path between them cover escapes, fractions, an infinite value and backslashes.
TEST(SerializeSaved, TextsNumbersAndEmptyLists) {
    Saved s = saved_default();
    s.settings.columns[0].title = "a\"b\\c\td";
    s.settings.columns[1].title = "Località";
    s.settings.columns[2].width = 0.1f;
    s.settings.columns[3].width = kInf;
    s.settings.size = 8.5f;
    s.settings.seal_image = "C:\\Firme\\io.png";
    std::string text = write_saved(s);
    EXPECT_NE(text.find("\"title\": \"a\\\"b\\\\c\\td\""), std::string::npos);
    EXPECT_NE(text.find("\"title\": \"Località\""), std::string::npos);
    // 0.1f is slightly more than 0.1, about 0.100000001 as a double. The writer has to give the
    // short digits that lead back to the same float, not the digits of the widened value.
    EXPECT_NE(text.find("\"width\": 0.1,"), std::string::npos);
    EXPECT_NE(text.find("\"size\": 8.5,"), std::string::npos);
    EXPECT_NE(text.find("\"seal_image\": \"C:\\\\Firme\\\\io.png\""), std::string::npos);
    auto back = read_saved_text(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->settings.columns[0].title, s.settings.columns[0].title);
    EXPECT_EQ(back->settings.columns[2].width, std::optional<float>(0.1f));
    EXPECT_FALSE(back->settings.columns[3].width);  // infinite width: written null, read as none
    EXPECT_EQ(back->settings.seal_image, s.settings.seal_image);

    Saved empty = saved_default();
    empty.settings.columns.clear();
    // An empty list stays on one line, with no line break between its brackets.
    EXPECT_NE(write_saved(empty).find("    \"columns\": [],\n"), std::string::npos);
}

// Checks the layout of a model, which sits deeper than the main settings: the pair opens at four
// spaces, its name and object stand at six, and the settings keys at eight.
TEST(SerializeSaved, ModelsAreLaidOutAsPairs) {
    Saved s = saved_default();
    s.models.push_back({"Mio", settings_default()});
    s.recent = {"/home/a/log.adi"};
    s.printer = "Laser";
    std::string text = write_saved(s);
    EXPECT_NE(text.find("  \"models\": [\n    [\n      \"Mio\",\n      {\n        \"columns\": [\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n      }\n    ]\n  ],\n  \"recent\": [\n    \"/home/a/log.adi\"\n  ],\n"
                        "  \"printer\": \"Laser\"\n}"),
              std::string::npos);
}

// Builds a state full of awkward but writable values: floats with long digits, the largest row
// count, quotes, control characters, line breaks and an empty model name. All its floats are
// finite and its texts valid UTF-8, so it can come back unchanged; a test that needs other values
// alters its own copy.
Saved rich_saved() {
    Saved s = saved_default();
    Settings& m = s.settings;
    // The print model goes in first so that the edits below stand on top of whatever it sets. They
    // need at least four columns to be there.
    apply_print_model(builtin_print_models()[1], m);
    m.columns[0].title = "N°";
    m.columns[1].width = 22.75f;
    m.columns[2].align = Align::Right;
    m.columns[3].confirm = ConfirmStyle::Letter;
    // Values that a fixed number of decimals would damage: 1e-7 would become 0, and 33.333332
    // needs all its digits to return to the same float.
    m.margins = {0.1f, 49.99f, 1e-7f, 33.333332f};
    m.sort = SortOrder::Country;
    m.binding = Binding::Mirrored;
    m.binding_mm = 7.3f;
    m.shade_color = Rgb{236, 190, 40};
    m.shaded_rows = 4294967295u;
    m.title = "Registro \"IK0ABC\" \\ \x01\x1f";
    m.footer_note = "Città\nriga due\r\n";
    m.seal = SealKind::Image;
    m.seal_image = "/home/a/firma.png";
    m.stamp_color = Rgb{0, 255, 1};
    Settings other = settings_default();
    other.size = 13.5f;
    other.font = "Noto Sans";
    // A model without columns must come back without columns, not with the default ones.
    other.columns.clear();
    s.models.push_back({"Contest 2026", other});
    // Stores a copy of the main settings as they are now, so it has to come after the edits to m.
    s.models.push_back({"", m});
    s.recent = {"/home/a/x.adi", "C:\\Log\\y.adi", "\\\\srv\\share\\z.adi"};
    s.printer = "HP LaserJet ✓";
    return s;
}

// Equal states show that nothing is lost. Equal bytes on the second write show that the text
// depends on the state alone, so loading and saving again leaves the file as it was.
TEST(SerializeSaved, RoundTripGivesTheSameStateAndBytes) {
    Saved s = rich_saved();
    std::string text = write_saved(s);
    auto back = read_saved_text(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(saved_equal(*back, s));
    EXPECT_EQ(write_saved(*back), text);
}

// JSON has no way to write NaN or infinity, and the reader refuses null for these fields, so
// writing null would make the whole file unreadable. The writer puts in a usable number instead:
// the default for NaN, the upper limit for infinity and the lower limit for minus infinity.
TEST(SerializeSaved, NonFiniteFloatsAreBroughtIntoRange) {
    Saved s = rich_saved();
    Settings& m = s.settings;
    m.size = kNaN;
    m.binding_mm = -kInf;
    m.shade_strength = kInf;
    m.seal_mm = kNaN;
    m.margins = {kInf, -kInf, kNaN, 5.0f};
    // Models go through the same treatment as the main settings, so both are given bad values.
    s.models[0].settings.size = kInf;
    s.models[1].settings.seal_mm = -kInf;
    std::string text = write_saved(s);
    // The size stands right before the density, so this text would appear if the NaN size had been
    // written as null.
    EXPECT_EQ(text.find("null,\n    \"density\""), std::string::npos);
    auto back = read_saved_text(text);
    ASSERT_TRUE(back) << "a file with non-finite values must still load";
    const Settings& b = back->settings;
    EXPECT_EQ(b.size, 9.0f);
    EXPECT_EQ(b.binding_mm, 0.0f);
    EXPECT_EQ(b.shade_strength, 50.0f);
    EXPECT_EQ(b.seal_mm, 30.0f);
    // The four margins show the rules side by side: infinity gives 50, minus infinity gives 0, NaN
    // gives the default 12, and the finite 5 is left alone.
    EXPECT_EQ(b.margins, (std::array<float, 4>{50.0f, 0.0f, 12.0f, 5.0f}));
    EXPECT_EQ(back->models[0].settings.size, 16.0f);
    EXPECT_EQ(back->models[1].settings.seal_mm, 8.0f);
    // Everything else came through.
    ASSERT_EQ(back->models.size(), 2u);
    EXPECT_EQ(back->models[0].name, "Contest 2026");
    EXPECT_EQ(back->recent, s.recent);
    // The state itself was not changed by writing it.
    EXPECT_TRUE(std::isnan(s.settings.size));
}

// Only non-finite values are replaced. A size of 40 is above the 16 that infinity turns into, and
// a margin of -5 is below the lower limit of 0, yet both are written unchanged.
TEST(SerializeSaved, FiniteOutOfRangeValuesAreWrittenAsTheyAre) {
    Saved s = saved_default();
    s.settings.size = 40.0f;
    s.settings.margins[0] = -5.0f;
    std::string text = write_saved(s);
    EXPECT_NE(text.find("\"size\": 40.0,"), std::string::npos);
    EXPECT_NE(text.find("      -5.0,"), std::string::npos);
}

// A path with bad bytes must fail the write, because a replaced character would make it the path
// of a different file. The blocks put the same path in the main settings, in a model and in the
// recent list, as each can carry one.
TEST(SerializeSaved, InvalidUtf8PathsFailTheWrite) {
    const std::string bad = "/home/a/\xff.png";
    std::string out, error;
    {
        Saved s = saved_default();
        s.settings.seal_image = bad;
        EXPECT_FALSE(serialize_saved(s, out, error));
        EXPECT_EQ(error, "path contains invalid UTF-8 characters");
    }
    {
        Saved s = saved_default();
        Settings m = settings_default();
        m.seal_image = bad;
        s.models.push_back({"M", m});
        // Empties the message so that the one left by the block before can't satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(serialize_saved(s, out, error));
        EXPECT_EQ(error, "path contains invalid UTF-8 characters");
    }
    {
        Saved s = saved_default();
        s.recent = {"/ok.adi", bad};
        error.clear();
        EXPECT_FALSE(serialize_saved(s, out, error));
        EXPECT_EQ(error, "path contains invalid UTF-8 characters");
    }
    Settings m = settings_default();
    m.seal_image = bad;
    std::string buf;
    // serialize_settings must report the fault by itself, not just through serialize_saved.
    JsonWriter w(buf);
    error.clear();
    EXPECT_FALSE(serialize_settings(w, m, error));
    EXPECT_EQ(error, "path contains invalid UTF-8 characters");
}

// Texts are treated more gently than paths: a title, a printer or a model name with bad bytes is
// repaired and the write succeeds. The repair has to happen in the writer, since the reader
// refuses invalid UTF-8 in the strings it reads.
TEST(SerializeSaved, InvalidUtf8TextsAreWrittenReadably) {
    Saved s = saved_default();
    s.settings.title = "Log \xff\xc3";
    s.printer = "P\x80";
    s.models.push_back({"M\xfe", settings_default()});
    std::string text = write_saved(s);
    auto back = read_saved_text(text);
    ASSERT_TRUE(back);
    // EF BF BD is U+FFFD, the replacement character. There is one for 0xff, which never occurs in
    // UTF-8, and one for 0xc3, which starts a two-byte character whose second byte is absent.
    EXPECT_EQ(back->settings.title, "Log \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(back->printer, "P\xEF\xBF\xBD");
    EXPECT_EQ(back->models[0].name, "M\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vel
