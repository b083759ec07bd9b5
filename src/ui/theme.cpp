#include "ui/theme.h"

#include <imgui.h>

namespace vel {

ImFont* ui_font(UiFamily, float) { return ImGui::GetFont(); }

}  // namespace vel
