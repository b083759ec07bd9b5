// The "Foglio" tab of the side panel: paper, orientation, margins, binding,
// the document font and its size, row spacing, long texts, the colour
// sections, table rules and emphasis, and the division into groups.
#pragma once

#include <string>
#include <vector>

#include "settings/settings.h"

namespace vel {

struct Document;

// installed_families: the font families found at start-up; document: the
// last finished layout, or null.
void sheet_tab_ui(Settings& settings, const std::vector<std::string>& installed_families, const Document* document);

}  // namespace vel
