// The widgets drawn in a frame, with the labels a screen reader would get.
// The toolkit has no accessibility layer, so every labelled control records
// itself here: kind, label, state, enabled, rectangle. The headless tests find
// a control by its label through it, and the window tests find where to click:
// with VEL_WIDGET_DUMP set to a file path, each frame's list is written there
// as JSON (only when it changed, replaced atomically).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vel {

enum class WidgetKind {
    Button,
    Segment,
    Combo,
    ComboItem,
    CheckBox,
    NumberField,
    TextField,
    Tab,
    Arrow,
    Pill,
    Heading,
    Dialog,
    Slider,
    Radio,
    Other
};

// Rectangles are in screen pixels of the toolkit's display.
struct WidgetInfo {
    WidgetKind kind = WidgetKind::Other;
    std::string label;
    bool selected = false;  // a chosen segment or item; a number field being typed into
    bool enabled = true;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const WidgetInfo&, const WidgetInfo&) = default;
};

// Records a widget of the frame being drawn. Needs a current toolkit context.
void record_widget(WidgetKind kind, std::string_view label, bool selected, bool enabled, float x0, float y0,
                   float x1, float y1);

// The widgets of the last frame that ended in the current context (empty
// before the first frame ends).
const std::vector<WidgetInfo>& last_frame_widgets();

// The first widget of the last frame with exactly this label (and this kind,
// unless kind is Other), or null.
const WidgetInfo* find_widget(std::string_view label, WidgetKind kind = WidgetKind::Other);

// The list as a JSON array of {kind, label, selected, enabled, x0, y0, x1, y1}.
std::string widgets_json(const std::vector<WidgetInfo>& widgets);

const char* widget_kind_name(WidgetKind kind);

}  // namespace vel
