// Small pieces the "Colonne", "Foglio" and "Testi" tabs share on top of the
// widget module: the registry entry of a plain toolkit item, a text field in
// the theme's look, a text field with a character limit, and the frame
// around the rows of a list.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/widget_registry.h"

namespace vel {

// Records the last toolkit item under this label (its enabled state from
// the disabled scope it is in).
void record_item(WidgetKind kind, std::string_view label, bool selected = false);

// A single-line text field as wide as `width` (0: the rest of the row), on a
// white face with the theme's state borders, recorded under `label`. True
// when the text changed.
bool text_field(const char* id, const char* hint, std::string& text, std::string_view label, float width = 0,
                ImGuiInputTextFlags flags = 0);

// The same field keeping at most max_chars characters (code points), typed
// or pasted.
bool limited_text_field(const char* id, const char* hint, std::string& text, std::string_view label,
                        size_t max_chars);

// Narrows the right edge widgets size themselves against, for the contents
// of a framed row.
class RightEdgeScope {
public:
    explicit RightEdgeScope(float right);
    ~RightEdgeScope();
    RightEdgeScope(const RightEdgeScope&) = delete;
    RightEdgeScope& operator=(const RightEdgeScope&) = delete;

private:
    float saved_work_ = 0;
    float saved_content_ = 0;
};

}  // namespace vel
