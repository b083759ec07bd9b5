// The desktop's own sans-serif font files, asked of fontconfig: what the
// window writes with when the Windows UI fonts are not there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vel {

struct FontFileRef {
    std::filesystem::path path;
    uint32_t face_index = 0;
};

// fontconfig's match for "sans-serif" at regular weight.
std::optional<FontFileRef> desktop_sans_regular();
// The same family at semibold weight, else bold; nothing when it has
// neither (a regular face is never returned as the strong one).
std::optional<FontFileRef> desktop_sans_strong();

}  // namespace vel
