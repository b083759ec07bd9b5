#include "settings/settings_file.h"

#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/whole_file.h"
#include "util/unicode.h"

namespace vel {

namespace {

constexpr std::string_view invalid_path_text = "path contains invalid UTF-8 characters";


constexpr std::string_view column_keys[5] = {"id", "title", "width", "align", "confirm"};
constexpr std::string_view saved_keys[4] = {"settings", "models", "recent", "printer"};

size_t key_index(std::span<const std::string_view> keys, std::string_view key) {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return keys.size();
}

// --- Writing ---------------------------------------------------------------

// A text as it can be written: invalid bytes become U+FFFD.
void write_text(JsonWriter& w, std::string_view s) {
    if (is_valid_utf8(s)) w.string_value(s);
    else w.string_value(to_valid_utf8(s));
}

template <class E>
void write_enum(JsonWriter& w, E v) {
    w.string_value(enum_name(v));
}

void write_rgb(JsonWriter& w, const Rgb& c) {
    w.begin_array();
    w.u32_value(c.r);
    w.u32_value(c.g);
    w.u32_value(c.b);
    w.end_array();
}

// A float that must read back: a value that is not finite becomes the
// nearer bound (infinity) or the default (NaN).
float finite_or(float v, float lo, float hi, float fallback) {
    if (std::isnan(v)) return fallback;
    if (std::isinf(v)) return v < 0 ? lo : hi;
    return v;
}

void write_column(JsonWriter& w, const Column& c) {
    w.begin_object();
    w.key("id");
    write_text(w, c.id);
    w.key("title");
    if (c.title) write_text(w, *c.title);
    else w.null_value();
    w.key("width");
    if (c.width) w.f32_value(*c.width);  // null when not finite: reads back as none
    else w.null_value();
    w.key("align");
    write_enum(w, c.align);
    w.key("confirm");
    write_enum(w, c.confirm);
    w.end_object();
}

bool write_field(JsonWriter& w, const Settings& s, size_t i, std::string& error) {
    static const Settings d = settings_default();
    switch (i) {
        case 0:
            w.begin_array();
            for (const Column& c : s.columns) write_column(w, c);
            w.end_array();
            break;
        case 1: write_enum(w, s.sort); break;
        case 2: write_enum(w, s.date_style); break;
        case 3: write_enum(w, s.time_style); break;
        case 4: w.bool_value(s.local_time); break;
        case 5: write_enum(w, s.paper); break;
        case 6: w.bool_value(s.landscape); break;
        case 7:
            w.begin_array();
            for (size_t k = 0; k < 4; ++k) w.f32_value(finite_or(s.margins[k], 0.0f, 50.0f, d.margins[k]));
            w.end_array();
            break;
        case 8: write_enum(w, s.binding); break;
        case 9: w.f32_value(finite_or(s.binding_mm, 0.0f, 30.0f, d.binding_mm)); break;
        case 10: write_text(w, s.font); break;
        case 11: w.f32_value(finite_or(s.size, 5.0f, 16.0f, d.size)); break;
        case 12: write_enum(w, s.density); break;
        case 13: write_enum(w, s.overflow); break;
        case 14: write_enum(w, s.grid); break;
        case 15: w.bool_value(s.zebra); break;
        case 16: w.u32_value(s.shaded_rows); break;
        case 17: w.u32_value(s.plain_rows); break;
        case 18:
            if (s.shade_color) write_rgb(w, *s.shade_color);
            else w.null_value();
            break;
        case 19: w.f32_value(finite_or(s.shade_strength, 3.0f, 50.0f, d.shade_strength)); break;
        case 20: write_rgb(w, s.text_color); break;
        case 21: w.bool_value(s.filled_head); break;
        case 22: write_rgb(w, s.color); break;
        case 23: w.bool_value(s.bold_call); break;
        case 24: w.bool_value(s.slashed_zero); break;
        case 25: write_enum(w, s.group); break;
        case 26: w.bool_value(s.group_new_page); break;
        case 27: write_enum(w, s.heading); break;
        case 28: write_text(w, s.title); break;
        case 29: write_text(w, s.station); break;
        case 30: write_text(w, s.operator_); break;
        case 31: write_text(w, s.place); break;
        case 32: write_text(w, s.locator); break;
        case 33: write_text(w, s.footer_note); break;
        case 34: w.bool_value(s.page_numbers); break;
        case 35: w.bool_value(s.print_date); break;
        case 36: w.bool_value(s.totals); break;
        case 37: w.bool_value(s.summary); break;
        case 38: w.bool_value(s.signature); break;
        case 39: write_enum(w, s.seal); break;
        case 40: w.bool_value(s.seal_every); break;
        case 41: w.f32_value(finite_or(s.seal_mm, 8.0f, 70.0f, d.seal_mm)); break;
        case 42:
            if (!s.seal_image) {
                w.null_value();
            } else if (!is_valid_utf8(*s.seal_image)) {
                error = invalid_path_text;
                return false;
            } else {
                w.string_value(*s.seal_image);
            }
            break;
        case 43: w.bool_value(s.seal_clean); break;
        case 44: write_enum(w, s.stamp_shape); break;
        case 45: write_text(w, s.stamp_text); break;
        case 46: write_text(w, s.stamp_call); break;
        case 47: write_text(w, s.stamp_note); break;
        case 48: w.bool_value(s.stamp_date); break;
        case 49: w.bool_value(s.stamp_tilt); break;
        case 50: write_rgb(w, s.stamp_color); break;
    }
    return true;
}

// --- Reading helpers -------------------------------------------------------

template <class T, class F>
bool take(JsonReader& r, T& dst, F reader) {
    auto v = reader(r);
    if (!v) return false;
    dst = std::move(*v);
    return true;
}

// null for none, else the value's own reader.
template <class T, class F>
bool take_optional(JsonReader& r, std::optional<T>& dst, F reader) {
    if (r.peek_token() == 'n') {
        if (!r.read_literal("null")) return false;
        dst.reset();
        return true;
    }
    auto v = reader(r);
    if (!v) return false;
    dst = std::move(*v);
    return true;
}

std::string invalid_type(std::string_view what) { return "invalid type, expected " + std::string(what); }

// One record in the object or the array form. index_of maps a key to its
// field number (field_count for a key the record does not have); read_field
// reads the value of one field. Fields not given keep what the record held.
template <class IndexOf, class ReadField>
bool read_record(JsonReader& r, size_t field_count, IndexOf index_of, ReadField read_field,
                 std::string_view what) {
    int c = r.peek_token();
    if (c == '{') {
        if (!r.begin_object()) return false;
        uint64_t set = 0;
        bool first = true;
        while (true) {
            std::string_view key;
            JsonNext n = r.next_key(first, key);
            if (n == JsonNext::Fault) return false;
            if (n == JsonNext::End) return true;
            size_t i = index_of(key);
            if (i < field_count) {
                if (set & (uint64_t{1} << i)) {
                    r.fail("duplicate field `" + std::string(key) + "`");
                    return false;
                }
                set |= uint64_t{1} << i;
                if (!r.expect_colon() || !read_field(i)) return false;
            } else {
                if (!r.expect_colon() || !r.skip_value()) return false;
            }
        }
    }
    if (c == '[') {
        if (!r.begin_array()) return false;
        bool first = true;
        for (size_t i = 0;; ++i) {
            JsonNext n = r.next_element(first);
            if (n == JsonNext::Fault) return false;
            if (n == JsonNext::End) return true;
            if (i >= field_count) {
                r.fail("invalid length, expected fewer elements in " + std::string(what));
                return false;
            }
            if (!read_field(i)) return false;
        }
    }
    r.fail(c < 0 ? "EOF while parsing a value" : invalid_type(what));
    return false;
}

// A JSON array of a fixed number of elements, each read by read_element(i).
template <class ReadElement>
bool read_fixed_array(JsonReader& r, size_t count, ReadElement read_element, std::string_view what) {
    if (r.peek_token() != '[') {
        r.fail(invalid_type(what));
        return false;
    }
    if (!r.begin_array()) return false;
    bool first = true;
    for (size_t i = 0;; ++i) {
        JsonNext n = r.next_element(first);
        if (n == JsonNext::Fault) return false;
        if (n == JsonNext::End) {
            if (i != count) {
                r.fail("invalid length, expected " + std::string(what));
                return false;
            }
            return true;
        }
        if (i >= count) {
            r.fail("invalid length, expected " + std::string(what));
            return false;
        }
        if (!read_element(i)) return false;
    }
}

// A JSON array of any length, each element appended by read_element.
template <class T, class ReadElement>
std::optional<std::vector<T>> read_list(JsonReader& r, ReadElement read_element, std::string_view what) {
    if (r.peek_token() != '[') return r.fail(invalid_type(what));
    if (!r.begin_array()) return std::nullopt;
    std::vector<T> out;
    bool first = true;
    while (true) {
        JsonNext n = r.next_element(first);
        if (n == JsonNext::Fault) return std::nullopt;
        if (n == JsonNext::End) return out;
        auto v = read_element(r);
        if (!v) return std::nullopt;
        out.push_back(std::move(*v));
    }
}

// --- Enumerations ----------------------------------------------------------

template <class E>
std::optional<E> match_enum_name(JsonReader& r, std::string_view name) {
    if (auto v = enum_from_name<E>(name)) return v;
    std::string msg = "unknown variant `" + std::string(name) + "`, expected one of ";
    auto names = enum_names<E>();
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) msg += ", ";
        msg += '`';
        msg += names[i];
        msg += '`';
    }
    return r.fail(msg);
}

}  // namespace

template <class E>
std::optional<E> read_enum_name(JsonReader& r) {
    if (r.peek_token() != '"') return r.fail("invalid type, expected variant identifier");
    auto s = r.read_string();
    if (!s) return std::nullopt;
    return match_enum_name<E>(r, *s);
}

template <class E>
std::optional<E> read_enum_key(JsonReader& r) {
    int c = r.peek_token();
    if (c != '"') return r.fail(c < 0 ? "EOF while parsing a value" : "expected variant identifier");
    auto v = read_enum_name<E>(r);
    if (!v || !r.expect_colon()) return std::nullopt;
    return v;
}

template <class E>
std::optional<E> parse_enum(JsonReader& r) {
    int c = r.peek_token();
    if (c == '"') return read_enum_name<E>(r);
    if (c == '{') {
        if (!r.begin_object()) return std::nullopt;
        auto v = read_enum_key<E>(r);
        if (!v || !r.read_literal("null") || !r.expect('}', "`}`")) return std::nullopt;
        r.leave();
        return v;
    }
    return r.fail(c < 0 ? "EOF while parsing a value" : "invalid type, expected variant identifier");
}

namespace {

// --- Settings fields -------------------------------------------------------

bool read_settings_field(JsonReader& r, Settings& s, size_t i) {
    switch (i) {
        case 0: return take(r, s.columns, parse_column_list);
        case 1: return take(r, s.sort, parse_enum<SortOrder>);
        case 2: return take(r, s.date_style, parse_enum<DateStyle>);
        case 3: return take(r, s.time_style, parse_enum<TimeStyle>);
        case 4: return take(r, s.local_time, parse_bool_value);
        case 5: return take(r, s.paper, parse_enum<Paper>);
        case 6: return take(r, s.landscape, parse_bool_value);
        case 7: return take(r, s.margins, parse_margins);
        case 8: return take(r, s.binding, parse_enum<Binding>);
        case 9: return take(r, s.binding_mm, parse_f32_value);
        case 10: return take(r, s.font, parse_string_value);
        case 11: return take(r, s.size, parse_f32_value);
        case 12: return take(r, s.density, parse_enum<Density>);
        case 13: return take(r, s.overflow, parse_enum<Overflow>);
        case 14: return take(r, s.grid, parse_enum<Grid>);
        case 15: return take(r, s.zebra, parse_bool_value);
        case 16: return take(r, s.shaded_rows, parse_u32_value);
        case 17: return take(r, s.plain_rows, parse_u32_value);
        case 18: return take_optional(r, s.shade_color, parse_rgb);
        case 19: return take(r, s.shade_strength, parse_f32_value);
        case 20: return take(r, s.text_color, parse_rgb);
        case 21: return take(r, s.filled_head, parse_bool_value);
        case 22: return take(r, s.color, parse_rgb);
        case 23: return take(r, s.bold_call, parse_bool_value);
        case 24: return take(r, s.slashed_zero, parse_bool_value);
        case 25: return take(r, s.group, parse_enum<Grouping>);
        case 26: return take(r, s.group_new_page, parse_bool_value);
        case 27: return take(r, s.heading, parse_enum<Heading>);
        case 28: return take(r, s.title, parse_string_value);
        case 29: return take(r, s.station, parse_string_value);
        case 30: return take(r, s.operator_, parse_string_value);
        case 31: return take(r, s.place, parse_string_value);
        case 32: return take(r, s.locator, parse_string_value);
        case 33: return take(r, s.footer_note, parse_string_value);
        case 34: return take(r, s.page_numbers, parse_bool_value);
        case 35: return take(r, s.print_date, parse_bool_value);
        case 36: return take(r, s.totals, parse_bool_value);
        case 37: return take(r, s.summary, parse_bool_value);
        case 38: return take(r, s.signature, parse_bool_value);
        case 39: return take(r, s.seal, parse_enum<SealKind>);
        case 40: return take(r, s.seal_every, parse_bool_value);
        case 41: return take(r, s.seal_mm, parse_f32_value);
        case 42: return take_optional(r, s.seal_image, parse_path_value);
        case 43: return take(r, s.seal_clean, parse_bool_value);
        case 44: return take(r, s.stamp_shape, parse_enum<StampShape>);
        case 45: return take(r, s.stamp_text, parse_string_value);
        case 46: return take(r, s.stamp_call, parse_string_value);
        case 47: return take(r, s.stamp_note, parse_string_value);
        case 48: return take(r, s.stamp_date, parse_bool_value);
        case 49: return take(r, s.stamp_tilt, parse_bool_value);
        case 50: return take(r, s.stamp_color, parse_rgb);
    }
    return false;
}

bool read_number_token(JsonReader& r, std::optional<JsonNumber>& n) {
    int c = r.peek_token();
    if (c != '-' && !(c >= '0' && c <= '9')) {
        r.fail(c < 0 ? "EOF while parsing a value" : "invalid type, expected a number");
        return false;
    }
    n = r.read_number();
    return n.has_value();
}

}  // namespace

// --- Writing ---------------------------------------------------------------

bool serialize_settings(JsonWriter& w, const Settings& s, std::string& error) {
    w.begin_object();
    for (size_t i = 0; i < 51; ++i) {
        w.key(settings_keys()[i]);
        if (!write_field(w, s, i, error)) return false;
    }
    w.end_object();
    return true;
}

bool serialize_saved(const Saved& saved, std::string& out, std::string& error) {
    out.clear();
    JsonWriter w(out);
    w.begin_object();
    w.key("settings");
    if (!serialize_settings(w, saved.settings, error)) return false;
    w.key("models");
    w.begin_array();
    for (const SavedModel& m : saved.models) {
        w.begin_array();
        write_text(w, m.name);
        if (!serialize_settings(w, m.settings, error)) return false;
        w.end_array();
    }
    w.end_array();
    w.key("recent");
    w.begin_array();
    for (const std::string& p : saved.recent) {
        if (!is_valid_utf8(p)) {
            error = invalid_path_text;
            return false;
        }
        w.string_value(p);
    }
    w.end_array();
    w.key("printer");
    write_text(w, saved.printer);
    w.end_object();
    return true;
}

// --- Names and keys --------------------------------------------------------

size_t settings_field_index(std::string_view key) { return key_index(settings_keys(), key); }

// The readers of every enumeration of settings.h.
#define VEL_ENUM_READERS(E)                                   \
    template std::optional<E> parse_enum<E>(JsonReader&);     \
    template std::optional<E> read_enum_name<E>(JsonReader&); \
    template std::optional<E> read_enum_key<E>(JsonReader&);
VEL_ENUM_READERS(ConfirmStyle)
VEL_ENUM_READERS(Align)
VEL_ENUM_READERS(Paper)
VEL_ENUM_READERS(Binding)
VEL_ENUM_READERS(Grid)
VEL_ENUM_READERS(Density)
VEL_ENUM_READERS(Overflow)
VEL_ENUM_READERS(Grouping)
VEL_ENUM_READERS(SortOrder)
VEL_ENUM_READERS(DateStyle)
VEL_ENUM_READERS(TimeStyle)
VEL_ENUM_READERS(Heading)
VEL_ENUM_READERS(SealKind)
VEL_ENUM_READERS(StampShape)
#undef VEL_ENUM_READERS

// --- Values ----------------------------------------------------------------

std::optional<bool> parse_bool_value(JsonReader& r) {
    int c = r.peek_token();
    if (c == 't' || c == 'f') return r.read_bool();
    return r.fail(c < 0 ? "EOF while parsing a value" : "invalid type, expected a boolean");
}

std::optional<uint32_t> parse_u32_value(JsonReader& r) {
    std::optional<JsonNumber> n;
    if (!read_number_token(r, n)) return std::nullopt;
    auto v = json_number_to_u32(*n, UINT32_MAX);
    if (!v) return r.fail("invalid value, expected u32");
    return v;
}

std::optional<float> parse_f32_value(JsonReader& r) {
    std::optional<JsonNumber> n;
    if (!read_number_token(r, n)) return std::nullopt;
    auto v = json_number_to_f32(*n);
    if (!v) return r.fail("number out of range");
    return v;
}

std::optional<std::array<float, 4>> parse_margins(JsonReader& r) {
    std::array<float, 4> m{};
    bool ok = read_fixed_array(
        r, 4, [&](size_t i) { return take(r, m[i], parse_f32_value); }, "an array of 4 numbers");
    if (!ok) return std::nullopt;
    return m;
}

std::optional<Rgb> parse_rgb(JsonReader& r) {
    uint8_t ch[3] = {0, 0, 0};
    bool ok = read_fixed_array(
        r, 3,
        [&](size_t i) {
            std::optional<JsonNumber> n;
            if (!read_number_token(r, n)) return false;
            auto v = json_number_to_u32(*n, 255);
            if (!v) {
                r.fail("invalid value, expected u8");
                return false;
            }
            ch[i] = static_cast<uint8_t>(*v);
            return true;
        },
        "an array of 3 colour channels");
    if (!ok) return std::nullopt;
    return Rgb{ch[0], ch[1], ch[2]};
}

std::optional<std::string> parse_string_value(JsonReader& r) {
    int c = r.peek_token();
    if (c != '"') return r.fail(c < 0 ? "EOF while parsing a value" : "invalid type, expected a string");
    auto s = r.read_string();
    if (!s) return std::nullopt;
    return std::string(*s);
}

std::optional<std::string> parse_path_value(JsonReader& r) { return parse_string_value(r); }

// --- Records ---------------------------------------------------------------

std::optional<Column> parse_column_value(JsonReader& r) {
    Column c;
    auto read_field = [&](size_t i) {
        switch (i) {
            case 0: return take(r, c.id, parse_string_value);
            case 1: return take_optional(r, c.title, parse_string_value);
            case 2: return take_optional(r, c.width, parse_f32_value);
            case 3: return take(r, c.align, parse_enum<Align>);
            case 4: return take(r, c.confirm, parse_enum<ConfirmStyle>);
        }
        return false;
    };
    if (!read_record(r, 5, [](std::string_view k) { return key_index(column_keys, k); }, read_field,
                     "struct Column"))
        return std::nullopt;
    return c;
}

std::optional<std::vector<Column>> parse_column_list(JsonReader& r) {
    return read_list<Column>(r, parse_column_value, "a list of columns");
}

std::optional<std::vector<std::string>> parse_recent_list(JsonReader& r) {
    return read_list<std::string>(r, parse_path_value, "a list of paths");
}

JsonNext parse_saved_model_pair(JsonReader& r, bool& first, SavedModel& model) {
    JsonNext n = r.next_element(first);
    if (n != JsonNext::Item) return n;
    if (r.peek_token() != '[') {
        r.fail("invalid type, expected a model pair");
        return JsonNext::Fault;
    }
    if (!r.begin_array()) return JsonNext::Fault;
    bool inner_first = true;
    JsonNext e = r.next_element(inner_first);
    if (e != JsonNext::Item) {
        if (e == JsonNext::End) r.fail("invalid length 0, expected a model pair of 2");
        return JsonNext::Fault;
    }
    auto name = parse_string_value(r);
    if (!name) return JsonNext::Fault;
    e = r.next_element(inner_first);
    if (e != JsonNext::Item) {
        if (e == JsonNext::End) r.fail("invalid length 1, expected a model pair of 2");
        return JsonNext::Fault;
    }
    auto settings = parse_settings_value(r);
    if (!settings) return JsonNext::Fault;
    e = r.next_element(inner_first);
    if (e != JsonNext::End) {
        if (e == JsonNext::Item) r.fail("trailing characters, expected a model pair of 2");
        return JsonNext::Fault;
    }
    model.name = std::move(*name);
    model.settings = std::move(*settings);
    return JsonNext::Item;
}

std::optional<std::vector<SavedModel>> parse_saved_model_list(JsonReader& r) {
    if (r.peek_token() != '[') return r.fail("invalid type, expected a list of models");
    if (!r.begin_array()) return std::nullopt;
    std::vector<SavedModel> out;
    bool first = true;
    while (true) {
        SavedModel m;
        JsonNext n = parse_saved_model_pair(r, first, m);
        if (n == JsonNext::Fault) return std::nullopt;
        if (n == JsonNext::End) return out;
        out.push_back(std::move(m));
    }
}

std::optional<Settings> parse_settings_value(JsonReader& r) {
    int c = r.peek_token();
    if (c == '{') {
        if (!r.begin_object()) return std::nullopt;
        return parse_settings_fields(r);
    }
    if (c != '[') return r.fail(c < 0 ? "EOF while parsing a value" : "invalid type, expected struct Settings");
    Settings s = settings_default();
    if (!read_record(r, 51, settings_field_index, [&](size_t i) { return read_settings_field(r, s, i); },
                     "struct Settings"))
        return std::nullopt;
    return s;
}

std::optional<Settings> parse_settings_fields(JsonReader& r) {
    uint64_t set = 0;
    Settings s = settings_default();  // the value of every field not given
    bool first = true;
    while (true) {
        std::string_view key;
        JsonNext n = r.next_key(first, key);
        if (n == JsonNext::Fault) return std::nullopt;
        if (n == JsonNext::End) return s;
        size_t i = settings_field_index(key);
        if (i < 51) {
            if (set & (uint64_t{1} << i)) return r.fail("duplicate field `" + std::string(key) + "`");
            set |= uint64_t{1} << i;
            if (!r.expect_colon() || !read_settings_field(r, s, i)) return std::nullopt;
        } else {
            if (!r.expect_colon() || !r.skip_value()) return std::nullopt;
        }
    }
}

std::optional<Saved> parse_saved_value(JsonReader& r) {
    Saved s = saved_default();
    auto read_field = [&](size_t i) {
        switch (i) {
            case 0: return take(r, s.settings, parse_settings_value);
            case 1: return take(r, s.models, parse_saved_model_list);
            case 2: return take(r, s.recent, parse_recent_list);
            case 3: return take(r, s.printer, parse_string_value);
        }
        return false;
    };
    if (!read_record(r, 4, [](std::string_view k) { return key_index(saved_keys, k); }, read_field,
                     "struct Saved"))
        return std::nullopt;
    return s;
}

std::optional<Saved> read_saved_text(std::string_view text, std::string* error) {
    JsonReader r(text, JsonReader::default_depth);
    auto saved = parse_saved_value(r);
    if (saved) {
        r.skip_ws();
        if (!r.at_end()) {
            r.fail("trailing characters");
            saved.reset();
        }
    }
    if (!saved && error) *error = r.error();
    return saved;
}

// --- The file --------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

fs::path broken_copy_path(const fs::path& folder, int index) {
    std::string name(saved_broken_name);
    if (index > 0) name += "." + std::to_string(index);
    return folder / name;
}

// True when the file holds exactly these bytes.
bool file_holds(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != bytes.size() || ec) return false;
    FileBytes held;
    if (read_regular_file(path, held, bytes.size())) return false;
    return held.view() == bytes;
}

// True when the two paths name one file, or two files with the same bytes;
// read piece by piece, so that large files cost no memory.
bool same_contents(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(65536), bb(65536);
    while (same) {
        ssize_t na = ::read(fa, ba.data(), ba.size());
        ssize_t nb = na > 0 ? ::read(fb, bb.data(), size_t(na)) : 0;
        if (na < 0 || nb != na) same = false;
        else if (na == 0) break;
        else same = std::memcmp(ba.data(), bb.data(), size_t(na)) == 0;
    }
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    return same;
}

// Moves every kept copy one number up, the oldest falling off, so that the
// newest name is free. False (and nothing more moved) when a copy cannot be
// moved: then no copy may be written, or it would replace a kept one.
bool make_room_for_a_copy(const fs::path& folder) {
    std::error_code ec;
    fs::remove(broken_copy_path(folder, saved_broken_copies - 1), ec);
    if (ec) return false;
    for (int i = saved_broken_copies - 2; i >= 0; --i) {
        fs::path from = broken_copy_path(folder, i);
        if (::rename(from.c_str(), broken_copy_path(folder, i + 1).c_str()) != 0 && errno != ENOENT)
            return false;
    }
    return true;
}

// Keeps the bytes of a scelte.json that could not be read as the newest
// scelte.guasto, the earlier copies moved one number up. An empty file, or
// one identical to the newest copy, is not kept again. False when the bytes
// are worth keeping and no copy of them could be made.
bool keep_broken_copy(const fs::path& folder, std::string_view bytes) {
    if (bytes.empty()) return true;
    SettingsLock lock(folder);  // when it cannot be had, the copy matters more
    if (file_holds(broken_copy_path(folder, 0), bytes)) return true;
    if (!make_room_for_a_copy(folder)) return false;
    return !write_file_atomically(broken_copy_path(folder, 0), bytes);
}

// The same for a file too large to be read: the file itself is moved to the
// kept name (else copied piece by piece), never read into memory; the next
// save makes a new scelte.json. When scelte.json is a symbolic link, the
// file it names is moved: the next save makes that file again, and a link
// to the link would then show the new contents. A second name (a hard
// link) would not keep the bytes: a save writes a file with other names in
// place. False when neither the move nor the copy could be made.
bool keep_broken_file(const fs::path& folder, const fs::path& file) {
    SettingsLock lock(folder);  // when it cannot be had, the copy matters more
    fs::path newest = broken_copy_path(folder, 0);
    if (same_contents(file, newest)) return true;
    if (!make_room_for_a_copy(folder)) return false;
    std::error_code ec;
    const fs::path named = fs::canonical(file, ec);
    if (!ec && ::rename(named.c_str(), newest.c_str()) == 0) return true;
    return fs::copy_file(file, newest, ec) && !ec;
}

}  // namespace

SavedLoad load_saved_file(const fs::path& folder) {
    const fs::path file = folder / std::string(saved_file_name);
    SavedLoad out{saved_default(), SavedFile::absent};
    // What cannot be read is kept from the saves: only a missing file may
    // be made anew.
    auto unreadable = [&] {
        out.saved = saved_default();
        out.file = SavedFile::unreadable;
        return std::move(out);
    };
    try {
        FileBytes bytes;
        // A pipe, a device or a folder in its place is never read.
        std::error_code ec = read_regular_file(file, bytes, saved_max_file_size);
        if (ec == FileReadError::too_large) {
            if (!keep_broken_file(folder, file)) return unreadable();
            out.file = SavedFile::set_aside;
            return out;
        }
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return out;
        if (ec) return unreadable();
        auto saved = read_saved_text(bytes.view());
        if (!saved) {
            if (!keep_broken_copy(folder, bytes.view())) return unreadable();
            out.file = SavedFile::set_aside;
            return out;
        }
        clamp_settings(saved->settings);
        for (SavedModel& m : saved->models) clamp_settings(m.settings);
        out.saved = std::move(*saved);
        out.file = SavedFile::read;
        return out;
    } catch (const std::bad_alloc&) {
        return unreadable();
    }
}

Saved load_saved_state(const fs::path& folder) { return load_saved_file(folder).saved; }

}  // namespace vel
