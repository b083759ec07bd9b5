#include "platform/desktop_fonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>

namespace vel {

namespace {

// One fontconfig configuration for the process, loaded on first use. It is
// destroyed at exit, since fontconfig's caches hold memory that only it can
// free; only the UI thread asks, never a job.
struct FontconfigHolder {
    std::mutex mutex;
    FcConfig* config = nullptr;
    ~FontconfigHolder() {
        if (config) FcConfigDestroy(config);
    }
};

FontconfigHolder& holder() {
    static FontconfigHolder h;
    return h;
}

// The match for the family at the weight, with the weight fontconfig found.
std::optional<FontFileRef> match(const char* family, int weight, int* got_weight) {
    FontconfigHolder& h = holder();
    std::lock_guard lock(h.mutex);
    if (!h.config) h.config = FcInitLoadConfigAndFonts();
    FcConfig* config = h.config;
    if (!config) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, weight);
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    std::optional<FontFileRef> out;
    if (found) {
        FcChar8* file = nullptr;
        int index = 0, w = 0;
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &w);
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            std::error_code ec;
            std::filesystem::path p(reinterpret_cast<const char*>(file));
            if (std::filesystem::is_regular_file(p, ec)) {
                out = FontFileRef{p, uint32_t(index < 0 ? 0 : index)};
                if (got_weight) *got_weight = w;
            }
        }
        FcPatternDestroy(found);
    }
    return out;
}

}  // namespace

std::optional<FontFileRef> desktop_sans_regular() {
    return match("sans-serif", FC_WEIGHT_REGULAR, nullptr);
}

std::optional<FontFileRef> desktop_sans_strong() {
    int w = 0;
    std::optional<FontFileRef> semi = match("sans-serif", FC_WEIGHT_DEMIBOLD, &w);
    if (semi && w > FC_WEIGHT_MEDIUM) return semi;
    std::optional<FontFileRef> bold = match("sans-serif", FC_WEIGHT_BOLD, &w);
    if (bold && w > FC_WEIGHT_MEDIUM) return bold;
    return std::nullopt;
}

}  // namespace vel
