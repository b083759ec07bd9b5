// The document font families: the fixed family table, finding and loading
// font files from the fonts folder, and picking the family to use.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_face.h"

namespace vel {

struct FontFamilyRow {
    std::string_view family;
    std::string_view regular_file;
    std::string_view bold_file;
};

// The eight rows, in search order ("Segoe UI" first).
std::span<const FontFamilyRow> font_family_table();

// The fallback font files, in the order they are tried.
std::span<const std::string_view> fallback_font_files();

// The largest font file read: the rasterizers that draw the document's
// faces (the window's UI toolkit among them) take at most INT_MAX bytes. A
// larger file is left unread, and its row fails as for a missing file.
inline constexpr uint64_t kMaxFontFileBytes = uint64_t(INT_MAX);

// Path of a font file (a Windows file name such as "arial.ttf") when it is
// there; nothing is opened or read.
std::optional<std::filesystem::path> find_system_font_file(std::string_view file_name);

// The face of the whole file (face 0 of a collection); null when the file is
// missing, unreadable, larger than kMaxFontFileBytes or not a font.
std::shared_ptr<const FontFace> load_font_file(std::string_view file_name);

struct LoadedFontFamily {
    std::string family;
    std::shared_ptr<const FontFace> regular;
    std::shared_ptr<const FontFace> bold;
};

// Both files of the row, or nothing (the bold file is tried only after the
// regular one loaded).
std::optional<LoadedFontFamily> load_font_family(const FontFamilyRow& row);

// The first row that loads: the rows named exactly `requested` first, then
// every other row in table order; each row's files are read at most once.
std::optional<LoadedFontFamily> find_loadable_font_family(std::span<const FontFamilyRow> rows,
                                                          std::string_view requested);
std::optional<LoadedFontFamily> find_loadable_font_family(std::string_view requested);

// Both files of the row exist (neither is read).
bool font_family_installed(const FontFamilyRow& row);

// The names of the installed rows, in row order.
std::vector<std::string> collect_installed_families(std::span<const FontFamilyRow> rows);
// collect_installed_families over the family table.
std::vector<std::string> available_font_families();

}  // namespace vel
