/*
 * Turns a family and weight into fontconfig's nearest font, copied into plain values that outlive
 * fontconfig's own objects. Each request goes through one shared state, whose mutex is held from
 * the check of the configuration to the end of the match, so that no thread can destroy the
 * configuration while another matches against it.
 */
#include "platform/fontconfig_match.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>

namespace vel {

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// One fontconfig configuration, built (and its cache checked) once per
// process; rebuilt only when the configuration named by the environment
// changes. Fonts installed while the program runs are seen at its next
// start. It is destroyed at exit, since fontconfig's caches hold memory
// that only it can free.
class FontconfigState {
public:
    ~FontconfigState() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (config_) FcConfigDestroy(config_);
        config_ = nullptr;
    }

    std::optional<FontconfigMatch> match(std::string_view family, int fc_weight) {
        std::lock_guard<std::mutex> lock(mutex_);
        FcConfig* config = current();
        if (!config) return std::nullopt;
        const std::string fam(family);
        FcPattern* pat = FcPatternCreate();
        if (!pat) return std::nullopt;
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, fc_weight);
        FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
        // Both substitutions must come before FcFontMatch, which expects a pattern completed by
        // the configuration's rules and the defaults.
        FcConfigSubstitute(config, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(config, pat, &result);
        FcPatternDestroy(pat);
        if (!found) return std::nullopt;

        // The strings read below belong to `found`, so they are copied into `m` before it is
        // destroyed. A match without a file gives nothing.
        std::optional<FontconfigMatch> out;
        FcChar8* file = nullptr;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            FontconfigMatch m;
            m.file = std::filesystem::path(reinterpret_cast<const char*>(file));
            FcPatternGetInteger(found, FC_INDEX, 0, &m.face_index);
            FcPatternGetInteger(found, FC_WEIGHT, 0, &m.weight);
            FcPatternGetInteger(found, FC_SLANT, 0, &m.slant);
            FcChar8* name = nullptr;
            // A font may carry several family names; the index runs until fontconfig has no more.
            for (int i = 0; FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i)
                m.families.emplace_back(reinterpret_cast<const char*>(name));
            out = std::move(m);
        }
        FcPatternDestroy(found);
        return out;
    }

private:
    FcConfig* current() {
        // The line breaks keep the values apart: "a" as the file gives "a\n\n", as the path
        // "\na\n". An unset variable counts as an empty one.
        const std::string key = env_or_empty("FONTCONFIG_FILE") + '\n' + env_or_empty("FONTCONFIG_PATH") + '\n' +
                                env_or_empty("FONTCONFIG_SYSROOT");
        if (config_ && key != key_) {
            FcConfigDestroy(config_);
            config_ = nullptr;
        }
        // After a failed load config_ stays null, so the next call tries again even with the same
        // key.
        if (!config_) {
            config_ = FcInitLoadConfigAndFonts();
            key_ = key;
        }
        return config_;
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

std::optional<FontconfigMatch> fontconfig_match(std::string_view family, int fc_weight) {
    return fontconfig_state().match(family, fc_weight);
}

}  // namespace vel
