// The shared widgets of every panel: the program's own versions of what the
// toolkit lacks (segmented bars, pills, arrows, a 17 px check box and radio
// button, sliders with a filled rail, number fields with a decimal comma,
// labelled rows, wrapped rows, pop-ups with the theme's margin, the modal
// dialog look), in the sizes and colours of the window's theme.
// Each labelled control records itself in the widget registry. No panel
// knowledge here; every function runs on the UI thread inside a frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/choice_rules.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"

namespace vel {

using theme::kBodySize;  // body text and buttons
inline constexpr float kLabelCellWidth = 104.0f;
inline constexpr float kRowHeight = 27.0f;
inline constexpr float kLabelGap = 8.0f;  // between the label cell and its controls

ImVec4 to_vec4(ImU32 colour);

// Pushes the UI font nearest to size_px for the scope.
class FontScope {
public:
    FontScope(UiFamily family, float size_px);
    ~FontScope();
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// --- text ---
void text_in(std::string_view text, UiFamily family, float size_px, ImU32 colour);
void note(std::string_view text);        // wrapped, label colour
void error_text(std::string_view text);  // wrapped, error colour
// 10 px of space, then the title in semibold 14, text colour.
void section_heading(std::string_view text);
// The 104 × 27 label cell of a labelled row; the control follows on the
// same line, 8 px after it, with the rest of the width (call
// row_rest_width()).
void label_cell(std::string_view label);
float row_rest_width();

// --- layout ---
// A wrapping row of items with 5 × 5 px spacing: call next(width) before
// each item.
class WrapRow {
public:
    WrapRow();
    ~WrapRow();
    void next(float item_width);
    WrapRow(const WrapRow&) = delete;
    WrapRow& operator=(const WrapRow&) = delete;

private:
    float right_ = 0;
    bool first_ = true;
};
// A text button's width at the current font: text plus the frame padding.
float button_width(std::string_view label);

// Borders by state drawn over the last item: rest, hovered, pressed/open.
void item_state_border(float rounding, bool open = false);

// --- tooltips and cursors ---
// Shows the text when the last item is hovered (never for a disabled one).
void tooltip(std::string_view text);
void hand_cursor_on_hover();

// --- pop-ups ---
// The toolkit's pop-up and combo box with the theme's 6 px inner margin on
// every side, whatever the margin of the window they open from. The combo
// is `width` wide and shows `preview` as its closed text (nothing when null
// or empty); end an open one with ImGui::EndCombo / EndPopup.
bool begin_popup(const char* id, ImGuiWindowFlags flags = 0);
bool begin_combo(const char* id, const char* preview, float width, ImGuiComboFlags flags = 0);

// --- choices ---
// A combo box as wide as the rest of the row showing the current label (cut
// with "…" when too long); a pick sets the value. Recorded as
// "{id_text}: {label}".
void choice_combo(const char* id_text, uint8_t& value, ChoiceTable options);
template <class E>
void choice_combo(const char* id_text, E& value, ChoiceTable options) {
    uint8_t v = static_cast<uint8_t>(value);
    choice_combo(id_text, v, options);
    value = static_cast<E>(v);
}

// A 29 px bar over the rest of the row; true when a click changed the value.
bool segmented_control(uint8_t& value, ChoiceTable options);
template <class E>
bool segmented_control(E& value, ChoiceTable options) {
    uint8_t v = static_cast<uint8_t>(value);
    bool changed = segmented_control(v, options);
    if (changed) value = static_cast<E>(v);
    return changed;
}
bool bool_segments(bool& value, ChoiceTable options);

// --- buttons ---
struct Response {
    bool clicked = false;
    bool hovered = false;
};
// A text button in the theme's look; disabled buttons never click.
Response text_button(const char* label, bool enabled = true);
// A pill toggle (at least 25 px high, radius 13, text 12.5).
Response choice_button(const char* label, bool selected);
// A 32 × 27 arrow button with a triangle; its label is the tooltip.
bool nav_arrow_button(const char* label, bool enabled, bool points_right);
// A 17 px box with a 10 px mark in a 27 px row, the label to its right;
// faded and inert inside a disabled scope.
bool check_box(const char* label, bool& value);
// The same look with a round icon and a dot: true when clicked, which the
// caller turns into the choice.
bool radio_button(const char* label, bool selected);

// --- sliders ---
inline constexpr float kSliderWidth = 130.0f;
// A slider over [min, max], `width` wide (0: 130 px): its rail filled from
// the start up to the grab, `value_text` (may be empty) written 8 px after
// it, clear of the grab. Recorded as a slider under `accessible`; faded and
// inert inside a disabled scope. True when the value changed.
bool slider_float(const char* id, float& value, float min, float max, std::string_view value_text,
                  std::string_view accessible, float width = 0);
bool slider_int(const char* id, int& value, int min, int max, std::string_view value_text,
                std::string_view accessible, float width = 0);

// --- number fields ---
struct NumberFieldOptions {
    double min = 0, max = 0;
    double speed = 0.1;  // per pixel of pointer movement (right or up)
    const char* suffix = "";
    bool trim_typed = true;  // accept blanks around a typed number
    float width = 0;         // 0: the rest of the row
};
// The decimal-comma number field: drag to change, click to type; the
// value stays within the range. True when the value changed this frame.
bool number_field(const char* id, double& value, const NumberFieldOptions& options);
// A millimetre field over a float of the settings.
bool mm_drag_value(const char* id, float& value, float min, float max, const char* suffix);

// --- text fields ---
// A one-line text field (the toolkit's, with its hint, flags and callback)
// that keeps the stored text whole, though the toolkit holds no character
// beyond U+FFFF and ends a text at a NUL: a text the user leaves alone stays
// byte for byte, an edit keeps every character it does not touch, pasted and
// copied text keeps its characters, and no NUL ever comes out. A text with
// more such characters than the field can stand for is shown read-only and
// says so. True when the text changed (with EnterReturnsTrue: on Enter).
bool text_input(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags = 0,
                ImGuiInputTextCallback callback = nullptr, void* user_data = nullptr);

// --- dialogs ---
// A dialog window over the darkened window: white, radius 11, margins 22 ×
// 18, a soft shadow. Several may be shown at once: the one drawn last is in
// front. `body` draws the content. Returns true when the user asked to close
// it: a click on the backdrop, or Escape while it is in front and none of
// its lists is open.
bool app_modal_dialog(const char* id, const std::function<void()>& body);

}  // namespace vel
