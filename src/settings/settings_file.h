// The text of scelte.json: writing a Saved state in its fixed layout, and
// reading it back strictly, all or nothing.
//
// Every reader below reads one value at the reader's position (white space
// first) and leaves the position just after it; nothing means a fault, whose
// reason stays in the reader.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/json.h"
#include "settings/saved.h"
#include "settings/settings.h"

namespace vel {

// --- Writing ---------------------------------------------------------------

// Writes the Settings object at the writer's position: the 51 members in
// order, then the closing brace. Fails only when seal_image is not valid
// UTF-8. A float that is not finite in a value that cannot be null is
// written brought into range instead: infinity as the nearer bound, NaN as
// the default. A text that is not valid UTF-8 is written with U+FFFD in
// place of the bad bytes, so that the file stays readable.
[[nodiscard]]
bool serialize_settings(JsonWriter& w, const Settings& s, std::string& error);

// The whole file text of a Saved state (no line break after the last brace).
// Fails when a recent path or a seal_image is not valid UTF-8.
[[nodiscard]]
bool serialize_saved(const Saved& saved, std::string& out, std::string& error);

// --- Names and keys --------------------------------------------------------

// The field number of a Settings key: 0 ("columns") to 50 ("stamp_color"),
// 51 for every other key. Exact bytes, case counts.
inline constexpr size_t settings_unknown_field = 51;
size_t settings_field_index(std::string_view key);

// The variant of an enumeration (settings.h) at the reader's position:
//   parse_enum      in either form: "Name" or {"Name": null};
//   read_enum_name  the string form;
//   read_enum_key   after the opening brace of the object form: the key and
//                   the colon behind it.
// A name is matched with its exact bytes (enum_from_name).
template <class E>
std::optional<E> parse_enum(JsonReader& r);
template <class E>
std::optional<E> read_enum_name(JsonReader& r);
template <class E>
std::optional<E> read_enum_key(JsonReader& r);

// --- Reading values --------------------------------------------------------

std::optional<bool> parse_bool_value(JsonReader& r);
std::optional<uint32_t> parse_u32_value(JsonReader& r);   // digits only, 0..4294967295
std::optional<float> parse_f32_value(JsonReader& r);      // any number, as a double narrowed
std::optional<std::array<float, 4>> parse_margins(JsonReader& r);
std::optional<Rgb> parse_rgb(JsonReader& r);              // exactly three counts 0..255
std::optional<std::string> parse_string_value(JsonReader& r);
std::optional<std::string> parse_path_value(JsonReader& r);

// --- Reading records -------------------------------------------------------

std::optional<Column> parse_column_value(JsonReader& r);
std::optional<std::vector<Column>> parse_column_list(JsonReader& r);
std::optional<std::vector<std::string>> parse_recent_list(JsonReader& r);
// Inside the open "models" array: Item with the next model in `model`, or
// End at the closing bracket. `first` is true before the first call.
JsonNext parse_saved_model_pair(JsonReader& r, bool& first, SavedModel& model);
std::optional<std::vector<SavedModel>> parse_saved_model_list(JsonReader& r);
std::optional<Settings> parse_settings_value(JsonReader& r);
// The members of a Settings object whose opening brace was consumed.
std::optional<Settings> parse_settings_fields(JsonReader& r);
std::optional<Saved> parse_saved_value(JsonReader& r);

// The whole text of a settings file: one Saved record and nothing after it
// but white space. Not clamped. On a fault, the reason goes to *error when
// given.
std::optional<Saved> read_saved_text(std::string_view text, std::string* error = nullptr);

// What a read of folder/scelte.json found there.
enum class SavedFile : uint8_t {
    read,        // a valid settings file: the state comes from it
    absent,      // no file (nor folder): the defaults
    set_aside,   // not a settings file, or larger than saved_max_file_size:
                 // the defaults, its bytes kept as the newest scelte.guasto
    unreadable,  // there but not read (no permission, a folder, a pipe, a
                 // read error, no memory), or not valid and no copy of it
                 // could be kept: the defaults, and no save of this run may
                 // replace it
};

struct SavedLoad {
    Saved saved;
    SavedFile file = SavedFile::absent;
};

// The Saved state of folder/scelte.json, clamped; the default Saved when the
// file is missing, unreadable, not a regular file (a pipe is refused without
// waiting) or not a valid settings file, with what was found. Nothing is
// reported. A regular file that cannot be read as a settings file, or that
// is larger than saved_max_file_size (then never read into memory, but
// moved), is first kept as the newest scelte.guasto beside it, the earlier
// copies moving one number up (saved.h), so that the next save does not
// lose it for good; an empty file or one identical to the newest copy is
// not kept again.
SavedLoad load_saved_file(const std::filesystem::path& folder);
// load_saved_file's state alone.
Saved load_saved_state(const std::filesystem::path& folder);

}  // namespace vel
