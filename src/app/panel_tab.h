// The tab of the settings side panel. Kept in the App for the run, never
// saved; the command line gives the first one.
#pragma once

#include <cstdint>

namespace vel {

enum class PanelTab : uint8_t { Period = 0, Columns = 1, Sheet = 2, Texts = 3 };

}  // namespace vel
