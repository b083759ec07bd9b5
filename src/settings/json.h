// A small JSON writer and a pull reader, made for the settings file.
//
// The writer lays values out in the pretty style (two spaces per level, one
// member or element per line, "[]" and "{}" for empty containers) and writes
// 32-bit floats in the shortest form that reads back to the same value.
//
// The reader works over one byte buffer with the syntax of RFC 8259 (no byte
// order mark, no comments, no trailing commas). It keeps the position, a
// nesting budget shared by every container that a record reader enters, and
// a scratch text for strings that hold escapes. Every reading function
// returns nothing on a fault and leaves the reason in `error`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// Appends s as a JSON string: quotation mark and backslash escaped, \b \t \n
// \f \r for those five controls, \u00xx (lower-case hex) for the other
// characters below U+0020, every other byte as it is.
void append_json_string(std::string& out, std::string_view s);

// The shortest decimal form of a finite float that reads back as the same
// value: "12.0", "8.5", "0.000001", "1e-7", "1.5e+13", "-0.0". Decimal
// notation when the leading digit's power of ten is in -6..12, exponent
// notation otherwise. Not finite: "null".
std::string format_f32(float value);

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Starts a member of the open object: its line, the key, ": ".
    void key(std::string_view k);

    void string_value(std::string_view s);
    void bool_value(bool b);
    void null_value();
    void u32_value(uint32_t n);
    void f32_value(float f);  // null when not finite

private:
    void before_value();
    void newline_indent();

    struct Level {
        bool array;
        bool empty;
    };
    std::string& out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

// A number as written: its text and which of the written forms it has.
struct JsonNumber {
    std::string_view text;
    bool negative = false;
    bool fraction_or_exponent = false;
};

// What follows in an object or array being read.
enum class JsonNext { Item, End, Fault };

class JsonReader {
public:
    static constexpr int default_depth = 128;

    explicit JsonReader(std::string_view text, int depth_budget = default_depth)
        : text_(text), budget_(depth_budget) {}

    // Skips space, tab, line feed and carriage return.
    void skip_ws();
    // The byte at the position after white space, or -1 at the end.
    int peek_token();
    bool at_end() const { return pos_ >= text_.size(); }
    size_t position() const { return pos_; }

    // Records the reason of a fault; returns nullopt so that readers can
    // write `return r.fail("...")`.
    std::nullopt_t fail(std::string_view reason);
    const std::string& error() const { return error_; }

    // Takes one level of the nesting budget (fault when it is used up) and
    // gives it back.
    bool enter();
    void leave() { ++budget_; }

    // After white space, the byte c must follow; it is consumed.
    bool expect(char c, std::string_view what);

    // A string at the position (after white space). The text must be valid
    // UTF-8; the view lasts until the next string is read.
    std::optional<std::string_view> read_string();
    // A number at the position (after white space), RFC 8259 grammar.
    std::optional<JsonNumber> read_number();
    // One of the literals true, false, null at the position.
    bool read_literal(std::string_view literal);
    std::optional<bool> read_bool();
    // One well-formed value of any kind, skipped without recursion and
    // without using the nesting budget. Strings inside it need only valid
    // escapes and no raw control characters.
    bool skip_value();

    // Opening an object or array: the bracket (after white space) is
    // consumed and one level is entered.
    bool begin_object();
    bool begin_array();
    // Moves to the next member of an open object: on Item the key has been
    // read into `key` (valid UTF-8) and the colon is still ahead; on End the
    // closing brace was consumed and the level left. `first` is kept by the
    // caller, true before the first call.
    JsonNext next_key(bool& first, std::string_view& key);
    // The colon after a key.
    bool expect_colon() { return expect(':', "`:`"); }
    // Moves to the next element of an open array; on End the closing bracket
    // was consumed and the level left.
    JsonNext next_element(bool& first);

private:
    bool scan_string(bool keep);
    bool read_hex4(uint32_t& out);

    std::string_view text_;
    size_t pos_ = 0;
    int budget_;
    std::string scratch_;
    bool escaped_ = false;  // the last string scanned held an escape
    std::string error_;
};

// Numbers of a JSON text. Counts accept digits only (no sign, fraction or
// exponent) within the range; a measure accepts every form, its value as a
// double narrowed to float (beyond the float range: infinity of the sign;
// underflow: zero of the sign); a magnitude beyond the double range fails.
std::optional<uint32_t> json_number_to_u32(const JsonNumber& n, uint32_t max);
std::optional<float> json_number_to_f32(const JsonNumber& n);

}  // namespace vel
