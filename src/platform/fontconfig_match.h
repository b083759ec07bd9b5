// fontconfig's answer for a family at a weight, from the one configuration
// the process keeps. The callers decide what of the answer they accept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

struct FontconfigMatch {
    std::filesystem::path file;
    int face_index = 0;
    int weight = -1;  // fontconfig's weight scale (FC_WEIGHT_*)
    int slant = -1;   // FC_SLANT_*
    std::vector<std::string> families;  // the matched font's family names
};

// The best match for a roman face of the family at the fontconfig weight;
// nothing when fontconfig has no configuration or no match with a file.
// Safe from any thread: the calls take turns.
std::optional<FontconfigMatch> fontconfig_match(std::string_view family, int fc_weight);

}  // namespace vel
