// The side panel's own state: the tab shown (kept in the App for the run,
// never saved; the command line gives the first one) and the summary's
// height in the last frame, which places the scroll area above it.
#pragma once

#include <cstdint>

namespace vel {

enum class PanelTab : uint8_t { Period = 0, Columns = 1, Sheet = 2, Texts = 3 };

struct SidePanelState {
    float summary_height = 0;  // 0 before the first frame
};

}  // namespace vel
