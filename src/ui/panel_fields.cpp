/*
 * Wraps the toolkit's text input in the panel's look and reports each finished item to the widget
 * registry. Both public fields go through themed_input; the limited one adds a callback that trims
 * while the user edits. Item rectangles come from the toolkit's last-item state, so recording must
 * directly follow the item.
 */
#include "ui/panel_fields.h"

#include <imgui_internal.h>

#include "app/texts_rules.h"
#include "ui/widgets.h"

namespace vel {

namespace {

// Cuts the tail in whole characters, though the buffer counts bytes: with a limit of 3, "più1" has
// 5 bytes, keep is 4 and one byte is deleted.
int limit_callback(ImGuiInputTextCallbackData* data) {
    const size_t max_chars = *static_cast<const size_t*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const std::string_view text(data->Buf, static_cast<size_t>(data->BufTextLen));
        const size_t keep = utf8_prefix_bytes(text, max_chars);
        if (keep < text.size()) data->DeleteChars(static_cast<int>(keep), static_cast<int>(text.size() - keep));
    }
    return 0;
}

bool themed_input(const char* id, const char* hint, std::string& text, std::string_view label, float width,
                  ImGuiInputTextFlags flags, ImGuiInputTextCallback callback, void* user_data) {
    ImGui::SetNextItemWidth(width > 0 ? width : row_rest_width());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ui_colors::kWhite);
    const bool changed = text_input(id, hint, text, flags, callback, user_data);
    ImGui::PopStyleColor();
    item_state_border(ImGui::GetStyle().FrameRounding, ImGui::IsItemActive());
    record_item(WidgetKind::TextField, label);
    return changed;
}

}  // namespace

void record_item(WidgetKind kind, std::string_view label, bool selected) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Reads the flags now in effect, not the item's own, so call this before leaving the disabled
    // scope the item was drawn in.
    const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    record_widget(kind, label, selected, enabled, a.x, a.y, b.x, b.y);
}

bool text_field(const char* id, const char* hint, std::string& text, std::string_view label, float width,
                ImGuiInputTextFlags flags) {
    return themed_input(id, hint, text, label, width, flags, nullptr, nullptr);
}

bool limited_text_field(const char* id, const char* hint, std::string& text, std::string_view label,
                        size_t max_chars) {
    const bool changed = themed_input(id, hint, text, label, 0, ImGuiInputTextFlags_CallbackEdit, limit_callback,
                                      &max_chars);
    // Needs an edit: a text already too long when passed in stays whole until it changes.
    if (changed && utf8_prefix_bytes(text, max_chars) < text.size()) text = limit_chars(text, max_chars);
    return changed;
}

RightEdgeScope::RightEdgeScope(float right) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    saved_work_ = w->WorkRect.Max.x;
    saved_content_ = w->ContentRegionRect.Max.x;
    w->WorkRect.Max.x = right;
    w->ContentRegionRect.Max.x = right;
}

RightEdgeScope::~RightEdgeScope() {
    // Must be the window the constructor changed, so the scope has to end before that window does.
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->WorkRect.Max.x = saved_work_;
    w->ContentRegionRect.Max.x = saved_content_;
}

}  // namespace vel
