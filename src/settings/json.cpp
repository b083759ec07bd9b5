/*
 * Turns settings values into indented JSON text and walks JSON text back into values. The writer
 * appends straight to the caller's string, and its stack of open containers decides when a comma,
 * a line break or an indent is due. The reader moves one position forward through the input and
 * never back, so callers pull values in the order of the text: open a container, ask for the next
 * key or element, read or skip its value, and repeat until the end is reported. The first fault
 * recorded stays in error_. Numbers are first cut out as text and converted by the two free
 * functions near the end.
 */
#include "settings/json.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "util/unicode.h"

namespace vel {

// ---------------------------------------------------------------------------
// Writing

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes that need no escape, including those of multi-byte UTF-8 characters, just lengthen
        // the current run, which is copied in one append when an escape or the end is met.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Takes the shortest scientific form apart into its digits and its power of ten, then lays them
// out again. 12.5 arrives as 1.25e+01, so the digits are 125, exp is 1 and the result is 12.5.
// JSON has no form for NaN or infinity, hence null.
std::string format_f32(float value) {
    if (!std::isfinite(value)) return "null";
    // The shortest digits that read back, as d.ddde±XX.
    char buf[48];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (!s.empty() && s[0] == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    size_t e = s.find('e');
    std::string digits(1, s[0]);
    // A one-digit mantissa has no point: in 1e-07 the e is at index 1 and there is nothing more to
    // collect.
    if (e > 1) digits.append(s.substr(2, e - 2));  // after "d."
    int exp = 0;
    std::string_view exp_text = s.substr(e + 1);
    bool exp_negative = exp_text[0] == '-';
    // std::from_chars does not accept a plus sign, so the sign character is stepped over and
    // applied by hand afterwards.
    std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), exp);
    if (exp_negative) exp = -exp;

    if (exp >= -6 && exp <= 12) {
        if (exp >= 0) {
            size_t int_len = static_cast<size_t>(exp) + 1;
            // The digits end before the decimal point, so zeros fill the gap: 1200 has digits 12
            // and exp 3, int_len is 4, two zeros are added and the result is 1200.0. The added .0
            // keeps the number recognisable as a measure.
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len, std::string::npos);
            }
        } else {
            out += "0.";
            // For 0.00125 the digits are 125 and exp is -3, so two zeros go between the point and
            // the digits.
            out.append(static_cast<size_t>(-exp - 1), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exp < 0 ? '-' : '+';
        char eb[16];
        // Printing the exponent afresh as an integer drops the padding zero of the scientific
        // form, so 1e-07 comes out as 1e-7.
        auto r = std::to_chars(eb, eb + sizeof eb, std::abs(exp));
        out.append(eb, r.ptr);
    }
    return out;
}

// The indent follows the number of levels open at the moment of the call, so the order of this
// call and a push or pop decides how deep the line sits.
void JsonWriter::newline_indent() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

// Does the separator work ahead of a value. After a key the comma and line are already written, so
// the value stays on the key's line; at the top level nothing is needed; otherwise this is an
// array element and gets its own line.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (!l.empty) out_ += ',';
    l.empty = false;
    newline_indent();
}

// Needs an open container, because the innermost level is used without a check. Setting after_key_
// makes the next value skip its own comma and line break.
void JsonWriter::key(std::string_view k) {
    Level& l = levels_.back();
    if (!l.empty) out_ += ',';
    l.empty = false;
    newline_indent();
    append_json_string(out_, k);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::begin_object() {
    // Must come before the push, so that the comma, the indent and the cleared empty flag belong
    // to the parent and not to the new object.
    before_value();
    out_ += '{';
    levels_.push_back({false, true});
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back({true, true});
}

void JsonWriter::end_object() {
    bool empty = levels_.back().empty;
    // The level is popped before the line break so that the closing brace lines up with the line
    // that opened the object. Its empty flag is read first because the pop discards it; an empty
    // object stays {} on one line.
    levels_.pop_back();
    if (!empty) newline_indent();
    out_ += '}';
}

void JsonWriter::end_array() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline_indent();
    out_ += ']';
}

void JsonWriter::string_value(std::string_view s) {
    before_value();
    append_json_string(out_, s);
}

void JsonWriter::bool_value(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::null_value() {
    before_value();
    out_ += "null";
}

void JsonWriter::u32_value(uint32_t n) {
    before_value();
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
}

void JsonWriter::f32_value(float f) {
    before_value();
    out_ += format_f32(f);
}

// ---------------------------------------------------------------------------
// Reading

void JsonReader::skip_ws() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

int JsonReader::peek_token() {
    skip_ws();
    // Going through unsigned char keeps bytes from 0x80 up positive, so -1 can mean nothing but
    // the end of the text.
    return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]);
}

std::nullopt_t JsonReader::fail(std::string_view reason) {
    // The first reason wins. An outer reader may fail again while unwinding, and that later,
    // vaguer message must not replace the one recorded where the fault was found.
    if (error_.empty()) {
        error_.assign(reason);
        error_ += " at byte ";
        error_ += std::to_string(pos_);
    }
    return std::nullopt;
}

bool JsonReader::enter() {
    // The last unit is never handed out: a budget of 128 allows 127 containers open at once, and
    // entering one more faults. A successful enter is paid back by leave when the container ends.
    if (budget_ <= 1) {
        fail("recursion limit exceeded");
        return false;
    }
    --budget_;
    return true;
}

bool JsonReader::expect(char c, std::string_view what) {
    if (peek_token() != static_cast<unsigned char>(c)) {
        fail(std::string("expected ") + std::string(what));
        return false;
    }
    ++pos_;
    return true;
}

bool JsonReader::read_hex4(uint32_t& out) {
    // pos_ never goes past the end of the text, so this unsigned subtraction cannot wrap round.
    if (text_.size() - pos_ < 4) {
        fail("EOF while parsing a string");
        return false;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = text_[pos_ + static_cast<size_t>(i)];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else {
            fail("invalid escape");
            return false;
        }
        v = v * 16 + d;
    }
    // The position moves after all four digits have proved good, so a bad digit is reported at the
    // start of the group.
    pos_ += 4;
    out = v;
    return true;
}

// Scans the string at the position (its opening quotation mark). With keep,
// the decoded text is left in scratch_ (only when it holds escapes: the
// caller then finds scratch_ non-empty or takes the raw span).
bool JsonReader::scan_string(bool keep) {
    // The caller has already peeked the quotation mark, so it is stepped over unchecked.
    ++pos_;  // opening quotation mark
    size_t run = pos_;
    bool& escaped = escaped_;
    escaped = false;
    if (keep) scratch_.clear();
    while (true) {
        if (pos_ >= text_.size()) {
            fail("EOF while parsing a string");
            return false;
        }
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            // Without an escape scratch_ stays empty and nothing is copied; read_string then takes
            // the span from the input, guided by escaped_.
            if (keep && escaped) scratch_.append(text_.data() + run, pos_ - run);
            ++pos_;
            return true;
        }
        if (c < 0x20) {
            fail("control character while parsing a string");
            return false;
        }
        if (c != '\\') {
            ++pos_;
            continue;
        }
        // Saves the plain bytes before the backslash first, so that the decoded character lands
        // after them.
        if (keep) scratch_.append(text_.data() + run, pos_ - run);
        escaped = true;
        ++pos_;
        if (pos_ >= text_.size()) {
            fail("EOF while parsing a string");
            return false;
        }
        char e = text_[pos_++];
        char simple = 0;
        switch (e) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': {
                uint32_t u;
                if (!read_hex4(u)) return false;
                // When the text is being skipped, four hex digits are enough; pairing of
                // surrogates is checked just for strings that are kept.
                if (keep) {
                    if (u >= 0xDC00 && u <= 0xDFFF) {
                        fail("lone trailing surrogate in hex escape");
                        return false;
                    }
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        uint32_t lo;
                        if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            fail("lone leading surrogate in hex escape");
                            return false;
                        }
                        pos_ += 2;
                        if (!read_hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) {
                            fail("lone leading surrogate in hex escape");
                            return false;
                        }
                        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(scratch_, static_cast<char32_t>(u));
                }
                break;
            }
            default:
                fail("invalid escape");
                return false;
        }
        if (simple && keep) scratch_ += simple;
        run = pos_;
    }
}

std::optional<std::string_view> JsonReader::read_string() {
    if (peek_token() != '"') return fail("expected a string");
    // peek_token has moved past the white space, so pos_ is at the opening quotation mark and the
    // content starts one byte later.
    size_t start = pos_ + 1;
    if (!scan_string(true)) return std::nullopt;
    // An escape-free string is taken from the input as it stands.
    std::string_view s = escaped_ ? std::string_view(scratch_) : text_.substr(start, pos_ - 1 - start);
    // Checked after decoding, because scan_string passes bytes from 0x80 up without looking at
    // them.
    if (!is_valid_utf8(s)) return fail("invalid UTF-8 in a string");
    return s;
}

// Checks the grammar and notes the form but converts nothing, so the caller can choose the target
// type without loss. It stops at the first byte that does not fit; what follows is left to the
// next read.
std::optional<JsonNumber> JsonReader::read_number() {
    skip_ws();
    size_t start = pos_;
    JsonNumber n;
    auto digit = [&](size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    if (pos_ < text_.size() && text_[pos_] == '-') {
        n.negative = true;
        ++pos_;
    }
    if (!digit(pos_)) return fail("invalid number");
    if (text_[pos_] == '0') {
        ++pos_;
        // A leading zero must stand alone in the integer part: 0 and 0.5 pass, 012 faults.
        if (digit(pos_)) return fail("invalid number");
    } else {
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        n.fraction_or_exponent = true;
        ++pos_;
        if (!digit(pos_)) return fail("invalid number");
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        n.fraction_or_exponent = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit(pos_)) return fail("invalid number");
        while (digit(pos_)) ++pos_;
    }
    n.text = text_.substr(start, pos_ - start);
    return n;
}

bool JsonReader::read_literal(std::string_view literal) {
    skip_ws();
    if (text_.substr(pos_, literal.size()) != literal) {
        fail(std::string("expected ") + std::string(literal));
        return false;
    }
    pos_ += literal.size();
    return true;
}

std::optional<bool> JsonReader::read_bool() {
    int c = peek_token();
    if (c == 't' && read_literal("true")) return true;
    if (c == 'f' && read_literal("false")) return false;
    // Also reached when read_literal has failed, in which case its more exact reason is already
    // recorded and stays.
    return fail("expected a boolean");
}

// The outer loop reads the start of one value, and the inner loop deals with what may follow it.
// With {"a":[1,2]} the stack grows to {[ , the comma leads back for the 2, then ] and } pop it
// until it is empty and the value is complete.
bool JsonReader::skip_value() {
    // Open containers, innermost last: '{' or '['. Kept on the heap, so any
    // depth of nesting is skipped without deep recursion.
    std::string open;
    while (true) {
        // A value is expected here.
        int c = peek_token();
        bool value_done = true;
        switch (c) {
            case '{':
                ++pos_;
                if (peek_token() == '}') {
                    ++pos_;
                } else {
                    if (peek_token() != '"') {
                        fail("key must be a string");
                        return false;
                    }
                    if (!scan_string(false) || !expect_colon()) return false;
                    open += '{';
                    // A non-empty container is not finished yet: its first value comes next, so
                    // the inner loop is passed over.
                    value_done = false;
                }
                break;
            case '[':
                ++pos_;
                if (peek_token() == ']') {
                    ++pos_;
                } else {
                    open += '[';
                    value_done = false;
                }
                break;
            case '"':
                if (!scan_string(false)) return false;
                break;
            case 't':
                if (!read_literal("true")) return false;
                break;
            case 'f':
                if (!read_literal("false")) return false;
                break;
            case 'n':
                if (!read_literal("null")) return false;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    if (!read_number()) return false;
                } else {
                    fail(c < 0 ? "EOF while parsing a value" : "expected value");
                    return false;
                }
        }
        if (!value_done) continue;
        // After a value: close containers or move to the next member.
        while (true) {
            // Tested before peeking, so the position stays right behind the skipped value and
            // following white space is untouched.
            if (open.empty()) return true;
            int d = peek_token();
            char closer = open.back() == '{' ? '}' : ']';
            if (d == closer) {
                ++pos_;
                open.pop_back();
                // A closed container is itself a finished value of its parent, so the same check
                // runs again one level up.
                continue;
            }
            if (d != ',') {
                fail(d < 0 ? "EOF while parsing a value" : "expected `,` or a closing bracket");
                return false;
            }
            ++pos_;
            // In an object the key and colon must be taken before the outer loop may expect a
            // value. In an array the outer loop goes straight on, and a bracket after the comma,
            // as in [1,], faults there as no value.
            if (open.back() == '{') {
                if (peek_token() != '"') {
                    fail("key must be a string");
                    return false;
                }
                if (!scan_string(false) || !expect_colon()) return false;
            }
            break;
        }
    }
}

bool JsonReader::begin_object() {
    // The brace is consumed before the nesting level is taken. The level is given back by next_key
    // when it meets the closing brace, so members must be read through to End.
    if (!expect('{', "an object")) return false;
    return enter();
}

bool JsonReader::begin_array() {
    if (!expect('[', "an array")) return false;
    return enter();
}

// Between two calls the caller has to take the colon and the value, since this expects to stand at
// a comma or the closing brace. A brace after a comma is not a quotation mark and so faults as a
// bad key.
JsonNext JsonReader::next_key(bool& first, std::string_view& key) {
    int c = peek_token();
    if (c == '}') {
        ++pos_;
        leave();
        first = false;
        return JsonNext::End;
    }
    if (!first) {
        if (c != ',') {
            fail(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
            return JsonNext::Fault;
        }
        ++pos_;
        c = peek_token();
    }
    first = false;
    if (c != '"') {
        fail(c < 0 ? "EOF while parsing an object" : "key must be a string");
        return JsonNext::Fault;
    }
    auto k = read_string();
    if (!k) return JsonNext::Fault;
    key = *k;
    return JsonNext::Item;
}

JsonNext JsonReader::next_element(bool& first) {
    int c = peek_token();
    if (c == ']') {
        ++pos_;
        leave();
        first = false;
        return JsonNext::End;
    }
    if (!first) {
        if (c != ',') {
            fail(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
            return JsonNext::Fault;
        }
        ++pos_;
        // Without this check the bracket would be announced as an element. For the first element
        // nothing is checked here, so a stray comma or the end of the text is left for the
        // element's own reader to reject.
        if (peek_token() == ']') {
            fail("trailing comma");
            return JsonNext::Fault;
        }
    }
    first = false;
    return JsonNext::Item;
}

// ---------------------------------------------------------------------------
// Numbers

std::optional<uint32_t> json_number_to_u32(const JsonNumber& n, uint32_t max) {
    // The written form decides, not the value: 1.0, 1e2 and -0 are refused although they are
    // whole. A number such as 4294967296, too big for 32 bits, is refused through the error code,
    // before max matters.
    if (n.negative || n.fraction_or_exponent) return std::nullopt;
    uint32_t v = 0;
    auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
    if (r.ec != std::errc() || r.ptr != n.text.data() + n.text.size() || v > max) return std::nullopt;
    return v;
}

namespace {

// The power of ten of the leading non-zero digit of a well-formed JSON
// number, saturated far beyond the double range; 0 for a zero mantissa.
int64_t leading_power_of_ten(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    int64_t lead = 0;
    bool found = false;
    int64_t int_digits = 0;
    size_t int_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    int_digits = static_cast<int64_t>(i - int_start);
    for (size_t k = int_start; k < i; ++k) {
        if (t[k] != '0') {
            // Counts the places after this digit: in 1200 the 1 is first of four digits, which
            // gives 3.
            lead = int_digits - 1 - static_cast<int64_t>(k - int_start);
            found = true;
            break;
        }
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        size_t frac_start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // A non-zero digit in the integer part has already fixed the result. Otherwise the
            // place behind the point counts: 0.0012 has two zeros first, which gives -3.
            if (!found && t[i] != '0') {
                lead = -1 - static_cast<int64_t>(i - frac_start);
                found = true;
            }
            ++i;
        }
    }
    if (!found) return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        int64_t e = 0;
        for (; i < t.size(); ++i) {
            // Once e reaches a thousand million, further digits are ignored. It stays below ten
            // thousand million, so an exponent of any length cannot overflow the 64-bit sum.
            if (e < 1'000'000'000) e = e * 10 + (t[i] - '0');
        }
        lead += neg ? -e : e;
    }
    return lead;
}

}  // namespace

std::optional<float> json_number_to_f32(const JsonNumber& n) {
    const char* end = n.text.data() + n.text.size();
    // Within the float range the number is rounded straight to the nearest
    // float: going through a double first would round twice, and a few
    // shortest float forms (7.038531e-26) would then not read back.
    float direct = 0;
    auto rf = std::from_chars(n.text.data(), end, direct);
    // A value outside the float range gives an error code here and goes on to the double path,
    // which tells overflow from underflow.
    if (rf.ec == std::errc() && rf.ptr == end && std::isfinite(direct)) return direct;
    double d = 0;
    auto r = std::from_chars(n.text.data(), n.text.data() + n.text.size(), d);
    // std::from_chars reports too large and too small with the same code, so the power of ten
    // tells them apart: 1e400 gives 400 and fails, 1e-400 gives -400 and reads as zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero, too large fails.
        if (leading_power_of_ten(n.text) >= 0) return std::nullopt;
        return n.negative ? -0.0f : 0.0f;
    }
    if (r.ec != std::errc() || r.ptr != n.text.data() + n.text.size()) return std::nullopt;
    if (std::isinf(d)) return std::nullopt;
    double a = std::fabs(d);
    // Converting a double beyond the float range with a cast is undefined in C++, so these values
    // are settled by comparison instead.
    if (a > static_cast<double>(FLT_MAX)) {
        // Nearest float: FLT_MAX below half an ulp beyond it, else infinity.
        float f = a >= 0x1.ffffffp+127 ? INFINITY : FLT_MAX;
        return d < 0 ? -f : f;
    }
    // Values too small for a float but not for a double end here: 1e-50 narrows to zero and keeps
    // its sign.
    return static_cast<float>(d);
}

}  // namespace vel
