// The print settings: every choice that decides how a log is printed, with
// defaults, value ranges, copying and comparison. Plain data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

class SipHasher13;

// A colour as three 8-bit channels.
struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Feeds a colour to a hash: the count 3 as a little-endian 64-bit value,
// then the three channel bytes.
void hash_rgb(SipHasher13& hasher, const Rgb& c);

// Every enumeration is one byte; the value of a variant is its position in
// the declaration, and its name (enum_name) is the text of the settings file.
enum class ConfirmStyle : uint8_t { Tick, YesNo, Date, Letter };
enum class Align : uint8_t { Auto, Left, Center, Right };
enum class Paper : uint8_t { A4, A3, A5, Letter, Legal };
enum class Binding : uint8_t { None, Left, Mirrored };
enum class Grid : uint8_t { None, Lines, Full };
enum class Density : uint8_t { Tight, Normal, Wide };
enum class Overflow : uint8_t { Cut, Wrap, Shrink };
enum class Grouping : uint8_t { None, Day, Month, Year };
enum class SortOrder : uint8_t { Oldest, Newest, Call, Band, Country };
enum class DateStyle : uint8_t { Italian, Short, Iso, Words };
enum class TimeStyle : uint8_t { Minutes, Seconds, Plain };
enum class Heading : uint8_t { None, First, Every };
enum class SealKind : uint8_t { None, Image, Stamp };
enum class StampShape : uint8_t { Round, Rect };

// The names of an enumeration's variants, in value order ("Tick", "YesNo", ...).
template <class E>
std::span<const std::string_view> enum_names();
template <> std::span<const std::string_view> enum_names<ConfirmStyle>();
template <> std::span<const std::string_view> enum_names<Align>();
template <> std::span<const std::string_view> enum_names<Paper>();
template <> std::span<const std::string_view> enum_names<Binding>();
template <> std::span<const std::string_view> enum_names<Grid>();
template <> std::span<const std::string_view> enum_names<Density>();
template <> std::span<const std::string_view> enum_names<Overflow>();
template <> std::span<const std::string_view> enum_names<Grouping>();
template <> std::span<const std::string_view> enum_names<SortOrder>();
template <> std::span<const std::string_view> enum_names<DateStyle>();
template <> std::span<const std::string_view> enum_names<TimeStyle>();
template <> std::span<const std::string_view> enum_names<Heading>();
template <> std::span<const std::string_view> enum_names<SealKind>();
template <> std::span<const std::string_view> enum_names<StampShape>();

// The name of one variant ("Mirrored").
template <class E>
std::string_view enum_name(E value) {
    auto names = enum_names<E>();
    auto i = static_cast<size_t>(value);
    return i < names.size() ? names[i] : std::string_view{};
}

// The variant of the given name (exact case), or nothing.
template <class E>
std::optional<E> enum_from_name(std::string_view name) {
    auto names = enum_names<E>();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(i);
    return std::nullopt;
}

// One printed column.
struct Column {
    std::string id;                    // catalogue key or ADIF field name
    std::optional<std::string> title;  // none = the catalogue title of id
    std::optional<float> width;        // mm; none = worked out from the contents; no range
    Align align = Align::Auto;
    ConfirmStyle confirm = ConfirmStyle::Tick;
};

// A column for the field id: no title, no width, Auto, Tick.
Column column_new(std::string_view id);
std::vector<Column> columns_from_ids(std::span<const std::string_view> ids);
std::vector<Column> columns_from_ids(std::span<const std::string> ids);

// The print settings. Member order is the order of the keys in the settings
// file; each member is named after its key ("operator" is `operator_`, since
// the key is a C++ keyword).
struct Settings {
    std::vector<Column> columns;
    SortOrder sort = SortOrder::Oldest;
    DateStyle date_style = DateStyle::Italian;
    TimeStyle time_style = TimeStyle::Minutes;
    bool local_time = false;
    Paper paper = Paper::A4;
    bool landscape = false;
    std::array<float, 4> margins{12.0f, 12.0f, 12.0f, 12.0f};  // mm: top, right, bottom, left
    Binding binding = Binding::None;
    float binding_mm = 8.0f;
    std::string font = "Segoe UI";
    float size = 9.0f;  // pt
    Density density = Density::Normal;
    Overflow overflow = Overflow::Cut;
    Grid grid = Grid::Lines;
    bool zebra = true;
    uint32_t shaded_rows = 1;
    uint32_t plain_rows = 1;
    std::optional<Rgb> shade_color;  // none = the heading colour
    float shade_strength = 12.0f;    // percent
    Rgb text_color{28, 32, 30};
    bool filled_head = true;
    Rgb color{30, 94, 70};  // heading colour
    bool bold_call = true;
    bool slashed_zero = true;
    Grouping group = Grouping::None;
    bool group_new_page = false;
    Heading heading = Heading::First;
    std::string title = "Log di stazione";
    std::string station;
    std::string operator_;
    std::string place;
    std::string locator;
    std::string footer_note;
    bool page_numbers = true;
    bool print_date = true;
    bool totals = true;
    bool summary = false;
    bool signature = false;
    SealKind seal = SealKind::None;
    bool seal_every = false;
    float seal_mm = 30.0f;
    std::optional<std::string> seal_image;  // file path (UTF-8)
    bool seal_clean = true;
    StampShape stamp_shape = StampShape::Round;
    std::string stamp_text = "Verified by";
    std::string stamp_call;
    std::string stamp_note = "Amateur Radio";
    bool stamp_date = true;
    bool stamp_tilt = true;
    Rgb stamp_color{34, 60, 150};
};

// The 51 keys of Settings in declaration order ("columns" ... "stamp_color").
std::span<const std::string_view> settings_keys();

// The default record; its columns are those of the model "Essenziale".
Settings settings_default();

// Brings margins, binding_mm, size, shaded_rows, plain_rows, shade_strength
// and seal_mm into range and replaces an empty column list by the default
// one. NaN floats are left alone; column widths have no range.
void clamp_settings(Settings& s);

// A copy: Settings is a plain value, copied like any other.
inline Settings settings_clone(const Settings& s) { return s; }

// Equality in every value: floats numerically (0 == -0, NaN equals
// nothing), texts by bytes, seal_image by paths_equal (settings/saved.h),
// the same rule as the recent files.
bool settings_equal(const Settings& a, const Settings& b);

// The same columns in the same order, by the same rule: ids, titles, widths,
// alignments and confirmation styles.
bool columns_equal(const std::vector<Column>& a, const std::vector<Column>& b);

}  // namespace vel
