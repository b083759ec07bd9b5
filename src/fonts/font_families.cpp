#include "fonts/font_families.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/font_locator.h"
#include "platform/whole_file.h"

namespace vel {

namespace {

constexpr FontFamilyRow kFamilies[] = {
    {"Segoe UI", "segoeui.ttf", "segoeuib.ttf"},
    {"Arial", "arial.ttf", "arialbd.ttf"},
    {"Arial Narrow", "ARIALN.TTF", "ARIALNB.TTF"},
    {"Calibri", "calibri.ttf", "calibrib.ttf"},
    {"Verdana", "verdana.ttf", "verdanab.ttf"},
    {"Times New Roman", "times.ttf", "timesbd.ttf"},
    {"Georgia", "georgia.ttf", "georgiab.ttf"},
    {"Consolas", "consola.ttf", "consolab.ttf"},
};

constexpr std::string_view kFallbackFiles[] = {"YuGothM.ttc", "msgothic.ttc", "msyh.ttc",
                                               "ARIALUNI.TTF"};

// The whole file in the buffer the face keeps, read straight into it. Only
// a regular file is read (read_regular_file: a pipe in its place is refused
// at once), with read calls, so a file cut short meanwhile gives its shorter
// contents or an error, never a fault. A file larger than the rasterizers
// take is left unread.
bool read_whole_file(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    try {
        return !read_regular_file(path, out, kMaxFontFileBytes);
    } catch (const std::bad_alloc&) {
        return false;  // a font too large for the memory there is: not loaded
    }
}

// The first fallback file that loads, or null.
std::shared_ptr<const FontFace> load_fallback_face() {
    for (std::string_view file : kFallbackFiles) {
        if (auto face = load_font_file(file)) return face;
    }
    return nullptr;
}

}  // namespace

std::span<const FontFamilyRow> font_family_table() { return kFamilies; }

std::span<const std::string_view> fallback_font_files() { return kFallbackFiles; }

std::optional<std::filesystem::path> find_system_font_file(std::string_view file_name) {
    return locate_font_file(file_name);
}

std::shared_ptr<const FontFace> load_font_file(std::string_view file_name) {
    const auto path = find_system_font_file(file_name);
    if (!path) return nullptr;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(*path, bytes)) return nullptr;
    return build_font_face(std::move(bytes), 0);
}

std::optional<LoadedFontFamily> load_font_family(const FontFamilyRow& row) {
    auto regular = load_font_file(row.regular_file);
    if (!regular) return std::nullopt;
    auto bold = load_font_file(row.bold_file);
    if (!bold) return std::nullopt;
    return LoadedFontFamily{std::string(row.family), std::move(regular), std::move(bold)};
}

std::optional<LoadedFontFamily> find_loadable_font_family(std::span<const FontFamilyRow> rows,
                                                          std::string_view requested) {
    for (const FontFamilyRow& row : rows) {
        if (row.family != requested) continue;
        if (auto f = load_font_family(row)) return f;
    }
    // Those rows failed already: their files are not read again (a font
    // file may be up to kMaxFontFileBytes).
    for (const FontFamilyRow& row : rows) {
        if (row.family == requested) continue;
        if (auto f = load_font_family(row)) return f;
    }
    return std::nullopt;
}

std::optional<LoadedFontFamily> find_loadable_font_family(std::string_view requested) {
    return find_loadable_font_family(font_family_table(), requested);
}

bool font_family_installed(const FontFamilyRow& row) {
    return find_system_font_file(row.regular_file) && find_system_font_file(row.bold_file);
}

std::vector<std::string> collect_installed_families(std::span<const FontFamilyRow> rows) {
    std::vector<std::string> out;
    for (const FontFamilyRow& row : rows) {
        if (font_family_installed(row)) out.emplace_back(row.family);
    }
    return out;
}

std::vector<std::string> available_font_families() {
    return collect_installed_families(font_family_table());
}

std::shared_ptr<const FontSet> load_font_set(std::string_view family) {
    auto set = std::make_shared<FontSet>();
    set->requested_family = std::string(family);
    if (auto loaded = find_loadable_font_family(font_family_table(), family)) {
        set->family = std::move(loaded->family);
        set->regular = std::move(loaded->regular);
        set->bold = std::move(loaded->bold);
    } else {
        set->family = std::string(kBuiltinFontFamily);
        set->regular = builtin_font_face();
        set->bold = set->regular;
    }
    // Most logs never need the fallback face (a large CJK font): it is read
    // the first time a text has a character the chosen face lacks.
    set->fallback = FallbackFace::lazy(load_fallback_face);
    return set;
}

}  // namespace vel
