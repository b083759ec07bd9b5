/*
 * Supplies the names, defaults, limits and equality of the print settings. Column ids become
 * Column objects through one small constructor, shared by the defaults, by the repair of an empty
 * column list and by apply_print_model. Defaults and repair both read the first built-in model, so
 * they depend on models.cpp keeping one there. Equality works field by field, leaves the seal
 * image path to paths_equal, and in turn decides whether a model matches and whether two lists of
 * saved models are the same.
 */
#include "settings/settings.h"

#include <cmath>

#include "settings/models.h"
#include "settings/saved.h"
#include "util/hash.h"

namespace vel {

// Feeds the count 3 as a 64-bit value before the channels, so {30, 94, 70} goes in as 3, 30, 94,
// 70. The prefix and the channel order are both part of the hash: changing either gives different
// results for the same colour.
void hash_rgb(SipHasher13& hasher, const Rgb& c) {
    hasher.write_u64_le(3);
    hasher.write_u8(c.r);
    hasher.write_u8(c.g);
    hasher.write_u8(c.b);
}

namespace {
// In these tables a name has no enumerator beside it, only its position, so reordering a table
// changes what a caller of enum_names finds at a given index.
constexpr std::string_view kConfirmStyle[] = {"Tick", "YesNo", "Date", "Letter"};
constexpr std::string_view kAlign[] = {"Auto", "Left", "Center", "Right"};
constexpr std::string_view kPaper[] = {"A4", "A3", "A5", "Letter", "Legal"};
constexpr std::string_view kBinding[] = {"None", "Left", "Mirrored"};
constexpr std::string_view kGrid[] = {"None", "Lines", "Full"};
constexpr std::string_view kDensity[] = {"Tight", "Normal", "Wide"};
constexpr std::string_view kOverflow[] = {"Cut", "Wrap", "Shrink"};
constexpr std::string_view kGrouping[] = {"None", "Day", "Month", "Year"};
constexpr std::string_view kSortOrder[] = {"Oldest", "Newest", "Call", "Band", "Country"};
constexpr std::string_view kDateStyle[] = {"Italian", "Short", "Iso", "Words"};
constexpr std::string_view kTimeStyle[] = {"Minutes", "Seconds", "Plain"};
// models.cpp has a colour table of the same name; both sit in unnamed namespaces, so they stay
// separate as long as the two files are compiled separately.
constexpr std::string_view kHeading[] = {"None", "First", "Every"};
constexpr std::string_view kSealKind[] = {"None", "Image", "Stamp"};
constexpr std::string_view kStampShape[] = {"Round", "Rect"};

// The key "operator" stands for the field operator_, which needs the underscore because the bare
// word is reserved in C++. "margins" is one key for four values.
constexpr std::string_view kSettingsKeys[] = {
    "columns",      "sort",           "date_style",   "time_style",     "local_time",
    "paper",        "landscape",      "margins",      "binding",        "binding_mm",
    "font",         "size",           "density",      "overflow",       "grid",
    "zebra",        "shaded_rows",    "plain_rows",   "shade_color",    "shade_strength",
    "text_color",   "filled_head",    "color",        "bold_call",      "slashed_zero",
    "group",        "group_new_page", "heading",      "title",          "station",
    "operator",     "place",          "locator",      "footer_note",    "page_numbers",
    "print_date",   "totals",         "summary",      "signature",      "seal",
    "seal_every",   "seal_mm",        "seal_image",   "seal_clean",     "stamp_shape",
    "stamp_text",   "stamp_call",     "stamp_note",   "stamp_date",     "stamp_tilt",
    "stamp_color",
};
// Stops the build when a key is added or dropped without changing the number; a misspelt or moved
// key still passes.
static_assert(std::size(kSettingsKeys) == 51);
}  // namespace

// The enum type selects the table at compile time, and the span carries its length: five names for
// Paper, two for StampShape.
template <> std::span<const std::string_view> enum_names<ConfirmStyle>() { return kConfirmStyle; }
template <> std::span<const std::string_view> enum_names<Align>() { return kAlign; }
template <> std::span<const std::string_view> enum_names<Paper>() { return kPaper; }
template <> std::span<const std::string_view> enum_names<Binding>() { return kBinding; }
template <> std::span<const std::string_view> enum_names<Grid>() { return kGrid; }
template <> std::span<const std::string_view> enum_names<Density>() { return kDensity; }
template <> std::span<const std::string_view> enum_names<Overflow>() { return kOverflow; }
template <> std::span<const std::string_view> enum_names<Grouping>() { return kGrouping; }
template <> std::span<const std::string_view> enum_names<SortOrder>() { return kSortOrder; }
template <> std::span<const std::string_view> enum_names<DateStyle>() { return kDateStyle; }
template <> std::span<const std::string_view> enum_names<TimeStyle>() { return kTimeStyle; }
template <> std::span<const std::string_view> enum_names<Heading>() { return kHeading; }
template <> std::span<const std::string_view> enum_names<SealKind>() { return kSealKind; }
template <> std::span<const std::string_view> enum_names<StampShape>() { return kStampShape; }

std::span<const std::string_view> settings_keys() { return kSettingsKeys; }

// Copies the id, so the view need not outlive the call. The other fields keep the defaults of
// Column, and a caller wanting another confirm style sets it afterwards.
Column column_new(std::string_view id) {
    Column c;
    c.id = std::string(id);
    return c;
}

// Keeps order and duplicates as given; an empty list gives an empty vector.
std::vector<Column> columns_from_ids(std::span<const std::string_view> ids) {
    std::vector<Column> out;
    out.reserve(ids.size());
    for (auto id : ids) out.push_back(column_new(id));
    return out;
}

std::vector<Column> columns_from_ids(std::span<const std::string> ids) {
    std::vector<Column> out;
    out.reserve(ids.size());
    for (const auto& id : ids) out.push_back(column_new(id));
    return out;
}

// Only the columns come from the first model. Its size, density and landscape are not applied, so
// these keep the initial values of Settings.
Settings settings_default() {
    Settings s;
    s.columns = columns_from_ids(builtin_print_models()[0].column_ids);
    return s;
}

namespace {
void clamp_float(float& v, float lo, float hi) {
    // A NaN passes through unchanged, as both comparisons below would be false for it anyway.
    // Infinities do end up at the limits.
    if (std::isnan(v)) return;
    if (v > hi) v = hi;
    if (v < lo) v = lo;
}

void clamp_rows(uint32_t& v) {
    // The allowed range is 1 to 50, both included: 49 stays, 50 is written back as 50, 200 becomes
    // 50, and 0 becomes 1.
    if (v > 49) v = 50;
    if (v == 0) v = 1;
}
}  // namespace

// Corrects the settings in place, with both limits of each range allowed: a size of 20 becomes 16,
// one of 4 becomes 5. Fields not named here, column widths among them, are left as they are.
void clamp_settings(Settings& s) {
    for (float& m : s.margins) clamp_float(m, 0.0f, 50.0f);
    clamp_float(s.binding_mm, 0.0f, 30.0f);
    clamp_float(s.size, 5.0f, 16.0f);
    clamp_rows(s.shaded_rows);
    clamp_rows(s.plain_rows);
    clamp_float(s.shade_strength, 3.0f, 50.0f);
    clamp_float(s.seal_mm, 8.0f, 70.0f);
    // Guarantees at least one column afterwards. Only the ids are taken from the model, so its
    // confirm style is not copied here.
    if (s.columns.empty()) s.columns = columns_from_ids(builtin_print_models()[0].column_ids);
}

// Order counts: the same columns in another sequence are unequal.
bool columns_equal(const std::vector<Column>& a, const std::vector<Column>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Column& x = a[i];
        const Column& y = b[i];
        if (x.id != y.id || x.title != y.title) return false;
        if (x.width.has_value() != y.width.has_value()) return false;
        // The line above has made sure that both widths are set or both absent, so testing x.width
        // is enough before reading the two values.
        if (x.width && !(*x.width == *y.width)) return false;
        if (x.align != y.align || x.confirm != y.confirm) return false;
    }
    return true;
}

namespace {
bool optional_path_equal(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Here both are set or both empty, and two empty ones are equal. Set paths may differ in
    // spelling: "C:/img/a.png" equals "c:\img\a.png", but "C:/IMG/a.png" does not, because only
    // the drive letter ignores case.
    return !a || paths_equal(*a, *b);
}
}  // namespace

bool settings_equal(const Settings& a, const Settings& b) {
    // Floats use ==, so 0 equals -0 and NaN equals nothing.
    for (size_t i = 0; i < 4; ++i)
        if (!(a.margins[i] == b.margins[i])) return false;
    // A new field of Settings has to be added to this chain; otherwise print_model_matches and
    // saved_models_equal would take settings that differ only in that field for equal. Texts
    // compare exactly, so a trailing space in the title makes a difference.
    return columns_equal(a.columns, b.columns) && a.sort == b.sort &&
           a.date_style == b.date_style && a.time_style == b.time_style &&
           a.local_time == b.local_time && a.paper == b.paper && a.landscape == b.landscape &&
           a.binding == b.binding && a.binding_mm == b.binding_mm && a.font == b.font &&
           a.size == b.size && a.density == b.density && a.overflow == b.overflow &&
           a.grid == b.grid && a.zebra == b.zebra && a.shaded_rows == b.shaded_rows &&
           a.plain_rows == b.plain_rows && a.shade_color == b.shade_color &&
           a.shade_strength == b.shade_strength && a.text_color == b.text_color &&
           a.filled_head == b.filled_head && a.color == b.color && a.bold_call == b.bold_call &&
           a.slashed_zero == b.slashed_zero && a.group == b.group &&
           a.group_new_page == b.group_new_page && a.heading == b.heading &&
           a.title == b.title && a.station == b.station && a.operator_ == b.operator_ &&
           a.place == b.place && a.locator == b.locator && a.footer_note == b.footer_note &&
           a.page_numbers == b.page_numbers && a.print_date == b.print_date &&
           a.totals == b.totals && a.summary == b.summary && a.signature == b.signature &&
           a.seal == b.seal && a.seal_every == b.seal_every && a.seal_mm == b.seal_mm &&
           optional_path_equal(a.seal_image, b.seal_image) && a.seal_clean == b.seal_clean &&
           a.stamp_shape == b.stamp_shape && a.stamp_text == b.stamp_text &&
           a.stamp_call == b.stamp_call && a.stamp_note == b.stamp_note &&
           a.stamp_date == b.stamp_date && a.stamp_tilt == b.stamp_tilt &&
           a.stamp_color == b.stamp_color;
}

}  // namespace vel
