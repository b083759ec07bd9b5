/*
 * Turns fontconfig's answers into font files that exist: both lookups go through one helper, and
 * the strong one also tests the weight found, since fontconfig substitutes a near face.
 */
#include "platform/desktop_fonts.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

#include "platform/fontconfig_match.h"

namespace vel {

namespace {

// fontconfig's match for the family at the weight, whatever family it
// substitutes, with the weight it found.
std::optional<FontFileRef> match(const char* family, int weight, int* got_weight) {
    std::optional<FontconfigMatch> m = fontconfig_match(family, weight);
    if (!m) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m->file, ec)) return std::nullopt;
    if (got_weight) *got_weight = m->weight;
    // A negative index becomes face 0, as the field is unsigned.
    return FontFileRef{m->file, uint32_t(m->face_index < 0 ? 0 : m->face_index)};
}

}  // namespace

std::optional<FontFileRef> desktop_sans_regular() {
    return match("sans-serif", FC_WEIGHT_REGULAR, nullptr);
}

std::optional<FontFileRef> desktop_sans_strong() {
    int w = 0;
    std::optional<FontFileRef> semi = match("sans-serif", FC_WEIGHT_DEMIBOLD, &w);
    // With only a regular face, w may come back as 80, not above medium (100), so bold is tried.
    if (semi && w > FC_WEIGHT_MEDIUM) return semi;
    std::optional<FontFileRef> bold = match("sans-serif", FC_WEIGHT_BOLD, &w);
    if (bold && w > FC_WEIGHT_MEDIUM) return bold;
    return std::nullopt;
}

}  // namespace vel
