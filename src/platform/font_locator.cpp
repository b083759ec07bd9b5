#include "platform/font_locator.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fontconfig_match.h"
#include "util/unicode.h"

namespace vel {

namespace {

namespace fs = std::filesystem;

// A plain file name: no folder part, nothing that climbs out of the folder.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char ch : name) {
        if (ch == '/' || ch == '\\' || ch == '\0') return false;
    }
    return true;
}

bool is_file_there(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// $WINDIR/Fonts/name, matching the name without regard to ASCII case; an
// exact match wins, else the first match in byte order of the names.
std::optional<fs::path> find_in_windows_folder(std::string_view windir, std::string_view name) {
    const fs::path folder = fs::path(std::string(windir)) / "Fonts";
    const fs::path exact = folder / std::string(name);
    if (is_file_there(exact)) return exact;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    std::string best_name;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string entry = it->path().filename().string();
        if (!ascii_iequals(entry, name) || !is_file_there(it->path())) continue;
        if (!best || entry < best_name) {
            best = it->path();
            best_name = entry;
        }
    }
    return best;
}

// ---- fontconfig ------------------------------------------------------------

enum class Weight { Regular, Semibold, Bold };

struct FileFamilies {
    std::string_view file;  // lower case
    Weight weight;
    std::array<std::string_view, 4> families;  // tried in order; empty ones unused
};

// Each Windows font file by the family it belongs to, followed by the free
// families with the same metrics. Families without such a substitute are
// found only when the real fonts are installed.
constexpr FileFamilies kFiles[] = {
    {"segoeui.ttf", Weight::Regular, {"Segoe UI"}},
    {"segoeuib.ttf", Weight::Bold, {"Segoe UI"}},
    {"seguisb.ttf", Weight::Semibold, {"Segoe UI", "Segoe UI Semibold"}},
    {"arial.ttf", Weight::Regular, {"Arial", "Liberation Sans"}},
    {"arialbd.ttf", Weight::Bold, {"Arial", "Liberation Sans"}},
    {"arialn.ttf", Weight::Regular, {"Arial Narrow", "Liberation Sans Narrow"}},
    {"arialnb.ttf", Weight::Bold, {"Arial Narrow", "Liberation Sans Narrow"}},
    {"calibri.ttf", Weight::Regular, {"Calibri", "Carlito"}},
    {"calibrib.ttf", Weight::Bold, {"Calibri", "Carlito"}},
    {"verdana.ttf", Weight::Regular, {"Verdana"}},
    {"verdanab.ttf", Weight::Bold, {"Verdana"}},
    {"times.ttf", Weight::Regular, {"Times New Roman", "Liberation Serif"}},
    {"timesbd.ttf", Weight::Bold, {"Times New Roman", "Liberation Serif"}},
    {"georgia.ttf", Weight::Regular, {"Georgia"}},
    {"georgiab.ttf", Weight::Bold, {"Georgia"}},
    {"consola.ttf", Weight::Regular, {"Consolas"}},
    {"consolab.ttf", Weight::Bold, {"Consolas"}},
    // The fallback faces for scripts the document family lacks.
    {"yugothm.ttc", Weight::Regular,
     {"Yu Gothic", "Noto Sans CJK JP", "WenQuanYi Micro Hei", "Droid Sans Fallback"}},
    {"msgothic.ttc", Weight::Regular,
     {"MS Gothic", "Noto Sans CJK JP", "WenQuanYi Micro Hei", "Droid Sans Fallback"}},
    {"msyh.ttc", Weight::Regular,
     {"Microsoft YaHei", "Noto Sans CJK JP", "WenQuanYi Micro Hei", "Droid Sans Fallback"}},
    {"arialuni.ttf", Weight::Regular,
     {"Arial Unicode MS", "Noto Sans CJK JP", "WenQuanYi Micro Hei", "Droid Sans Fallback"}},
};

int fc_weight_of(Weight w) {
    switch (w) {
        case Weight::Regular: return FC_WEIGHT_REGULAR;
        case Weight::Semibold: return FC_WEIGHT_DEMIBOLD;
        case Weight::Bold: return FC_WEIGHT_BOLD;
    }
    return FC_WEIGHT_REGULAR;
}

// Whether a matched weight is the weight asked for (fontconfig answers with
// the nearest weight it has, which may be the wrong one).
bool weight_accepted(Weight w, int got) {
    switch (w) {
        case Weight::Regular: return got >= FC_WEIGHT_BOOK && got <= FC_WEIGHT_MEDIUM;
        case Weight::Semibold: return got > FC_WEIGHT_MEDIUM && got < FC_WEIGHT_BOLD;
        case Weight::Bold: return got >= FC_WEIGHT_BOLD && got < FC_WEIGHT_EXTRABOLD;
    }
    return false;
}

// The first of the entry's families that fontconfig has, at the entry's
// weight: a match of another family (fontconfig's substitute), weight or
// slant is not taken, nor one in another face of a collection, since only
// the first face of a file is ever loaded.
std::optional<fs::path> find_with_fontconfig(const FileFamilies& entry) {
    for (std::string_view family : entry.families) {
        if (family.empty()) continue;
        std::optional<FontconfigMatch> m = fontconfig_match(family, fc_weight_of(entry.weight));
        if (!m) continue;
        bool family_ok = false;
        for (const std::string& f : m->families) family_ok = family_ok || f == family;
        if (family_ok && weight_accepted(entry.weight, m->weight) && m->slant == FC_SLANT_ROMAN &&
            m->face_index == 0 && is_file_there(m->file))
            return m->file;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> locate_font_file(std::string_view windows_file_name) {
    if (!is_plain_file_name(windows_file_name)) return std::nullopt;
    const char* windir = std::getenv("WINDIR");
    if (windir && *windir) return find_in_windows_folder(windir, windows_file_name);
    const std::string lower = ascii_lower(windows_file_name);
    for (const FileFamilies& entry : kFiles) {
        if (entry.file == lower) return find_with_fontconfig(entry);
    }
    return std::nullopt;
}

}  // namespace vel
