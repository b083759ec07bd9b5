#include "platform/font_locator.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <array>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// One fontconfig configuration, built (and its cache checked) once per
// process; rebuilt only when the configuration named by the environment
// changes. Fonts installed while the program runs are seen at its next start.
class FontconfigState {
public:
    ~FontconfigState() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (config_) FcConfigDestroy(config_);
        config_ = nullptr;
    }

    std::optional<fs::path> find(const FileFamilies& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        FcConfig* config = current();
        if (!config) return std::nullopt;
        for (std::string_view family : entry.families) {
            if (family.empty()) continue;
            if (auto p = match(config, family, entry.weight)) return p;
        }
        return std::nullopt;
    }

private:
    FcConfig* current() {
        const std::string key = env_or_empty("FONTCONFIG_FILE") + '\n' +
                                env_or_empty("FONTCONFIG_PATH") + '\n' +
                                env_or_empty("FONTCONFIG_SYSROOT");
        if (config_ && key != key_) {
            FcConfigDestroy(config_);
            config_ = nullptr;
        }
        if (!config_) {
            config_ = FcInitLoadConfigAndFonts();
            key_ = key;
        }
        return config_;
    }

    static std::optional<fs::path> match(FcConfig* config, std::string_view family, Weight w) {
        const std::string fam(family);
        FcPattern* pat = FcPatternCreate();
        if (!pat) return std::nullopt;
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, fc_weight_of(w));
        FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(config, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config, pat, &result);
        FcPatternDestroy(pat);
        if (!found) return std::nullopt;

        std::optional<fs::path> out;
        bool family_ok = false;
        FcChar8* s = nullptr;
        for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
            if (fam == reinterpret_cast<const char*>(s)) {
                family_ok = true;
                break;
            }
        }
        int weight = -1, slant = -1, index = 0;
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        FcChar8* file = nullptr;
        // Only the first face of a file is ever loaded, so a match in another
        // face of a collection is not taken.
        if (family_ok && weight_accepted(w, weight) && slant == FC_SLANT_ROMAN && index == 0 &&
            FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            fs::path p(reinterpret_cast<const char*>(file));
            if (is_file_there(p)) out = std::move(p);
        }
        FcPatternDestroy(found);
        return out;
    }

    std::mutex mutex_;
    FcConfig* config_ = nullptr;
    std::string key_;
};

FontconfigState& fontconfig_state() {
    static FontconfigState state;
    return state;
}

}  // namespace

std::optional<std::filesystem::path> locate_font_file(std::string_view windows_file_name) {
    if (!is_plain_file_name(windows_file_name)) return std::nullopt;
    const char* windir = std::getenv("WINDIR");
    if (windir && *windir) return find_in_windows_folder(windir, windows_file_name);
    const std::string lower = ascii_lower(windows_file_name);
    for (const FileFamilies& entry : kFiles) {
        if (entry.file == lower) return fontconfig_state().find(entry);
    }
    return std::nullopt;
}

}  // namespace vel
