#include "ui/widgets.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "app/number_text.h"
#include "ui/ui_state.h"
#include "util/unicode.h"

namespace vel {
namespace {

using namespace ui_colors;

// The text before "##": what the user sees and the registry records.
std::string_view visible_label(std::string_view label) {
    // "Apri##r" gives "Apri", and a label that starts with "##" gives an empty text.
    size_t cut = label.find("##");
    return cut == std::string_view::npos ? label : label.substr(0, cut);
}

void record_last_item(WidgetKind kind, std::string_view label, bool selected, bool enabled) {
    // Reads the toolkit's last item, so it must be called before another item is added. A control
    // that cannot promise this passes its own rectangle to record_rect.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(kind, visible_label(label), selected, enabled, a.x, a.y, b.x, b.y);
}

void record_rect(WidgetKind kind, std::string_view label, bool selected, bool enabled, const ImRect& r) {
    record_widget(kind, visible_label(label), selected, enabled, r.Min.x, r.Min.y, r.Max.x, r.Max.y);
}

// A colour with the current style alpha (half inside a disabled scope).
ImU32 styled(ImU32 colour) { return ImGui::GetColorU32(to_vec4(colour)); }

// False inside a disabled scope: the item added next takes no input.
bool items_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// Menus, lists, pop-ups and tooltips take this inner margin on each side,
// whatever margin the window that opens them has.
constexpr float kPopupMargin = 6.0f;

ImU32 border_for(bool hovered, bool held, bool open) {
    // A press or an open list outranks hovering.
    if (held || open) return kGreen;
    return hovered ? kBorderHover : kBorderRest;
}

// What the number field being typed into keeps between frames. One field
// is typed into at a time; a new toolkit context starts afresh.
struct NumberEdit {
    ImGuiID editing = 0;  // the field shown as a text input
    char buf[64] = {};
    // The text the field opened with; a buffer still equal to it means nothing was typed.
    std::string initial;
    // Frames drawn since the field opened, used to give up when it never gets the keyboard.
    int frames = 0;
    // Tells a field that has lost the keyboard from one still waiting for it.
    bool was_active = false;
    ImGuiID pressed = 0;  // the field under a press, for dragging
    // The value at the press. Each frame adds the whole drag distance to it, so rounding and
    // clamping do not pile up.
    double drag_start = 0;
    bool dragging = false;
};

// The edit state of type T for the current toolkit context: a new context
// (a test's, a second window's) starts from a fresh one.
template <class T>
T& context_state() { return ui_state().part<T>(); }

NumberEdit& number_edit() { return context_state<NumberEdit>(); }

double clamp_double(double v, double lo, double hi, double fallback) {
    // NaN first becomes the fallback and, if that is NaN too, the lower limit, because std::clamp
    // would pass NaN through. It also needs lo not above hi.
    if (std::isnan(v)) v = fallback;
    if (std::isnan(v)) v = lo;
    return std::clamp(v, lo, hi);
}

// The dialogs' rectangles of the last frame, for their shadows.
struct DialogRects {
    std::map<std::string, ImRect> by_id;
};

std::map<std::string, ImRect>& dialog_rects() { return context_state<DialogRects>().by_id; }

}  // namespace

ImVec4 to_vec4(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Text must be measured while the same scope is alive as when it is drawn, or the sizes will not
// agree. Scopes nest, as the toolkit keeps the fonts on a stack.
FontScope::FontScope(UiFamily family, float size_px) { ImGui::PushFont(ui_font(family, size_px)); }
FontScope::~FontScope() { ImGui::PopFont(); }

void text_in(std::string_view text, UiFamily family, float size_px, ImU32 colour) {
    FontScope font(family, size_px);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

static void wrapped_in(std::string_view text, ImU32 colour) {
    FontScope font(UiFamily::Proportional, kBodySize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void note(std::string_view text) { wrapped_in(text, kLabel); }
void error_text(std::string_view text) { wrapped_in(text, kError); }

void section_heading(std::string_view text) {
    ImGui::Dummy(ImVec2(0, 10));
    text_in(text, UiFamily::Semibold, 14.0f, kInk);
    record_last_item(WidgetKind::Heading, text, false, true);
}

void label_cell(std::string_view label) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The cell is reserved even for an empty label, so the controls of all rows start at the same
    // place. The text is painted by hand, centred in the row's height, and adds no item.
    ImGui::Dummy(ImVec2(kLabelCellWidth, kRowHeight));
    if (!label.empty()) {
        ImFont* font = ui_font(UiFamily::Proportional, kBodySize);
        float size = font->FontSize;
        ImGui::GetWindowDrawList()->AddText(font, size, ImVec2(pos.x, pos.y + (kRowHeight - size) * 0.5f),
                                            kLabel, label.data(), label.data() + label.size());
    }
    ImGui::SameLine(0, kLabelGap);
}

// Never below 1: the toolkit gives zero and negative widths a meaning of their own.
float row_rest_width() { return std::max(1.0f, ImGui::GetContentRegionAvail().x); }

WrapRow::WrapRow() {
    // The row's right edge in screen coordinates, taken once before the first item moves the
    // cursor.
    right_ = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
}
WrapRow::~WrapRow() { ImGui::PopStyleVar(); }

void WrapRow::next(float item_width) {
    // Call it just before each item, while the last item is still the one before it in the row.
    // With the edge at 400 and that item ending at 300, a width of 90 gives 395 and stays on the
    // line; 100 gives 405 and starts a new one. The first item is not tested, since the last item
    // then lies outside the row.
    if (!first_ && ImGui::GetItemRectMax().x + 5 + item_width <= right_) ImGui::SameLine(0, 5);
    first_ = false;
}

float button_width(std::string_view label) {
    label = visible_label(label);
    // The width the toolkit gives a button with this label in the current font, so WrapRow::next
    // can be told it beforehand.
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x +
           2 * ImGui::GetStyle().FramePadding.x;
}

void item_state_border(float rounding, bool open) {
    // Reads and outlines the last item, so it goes right after the widget. The colour follows the
    // style's alpha, and inside a disabled scope the border fades with the rest.
    bool hovered = ImGui::IsItemHovered();
    bool held = ImGui::IsItemActive();
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                        styled(border_for(hovered, held, open)), rounding, 0, 1.0f);
}

void tooltip(std::string_view text) {
    if (text.empty() || !ImGui::IsItemHovered()) return;
    // A tooltip takes the rounding of the window it opens from, not the
    // pop-ups' one: it gets theirs here.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPopupMargin, kPopupMargin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ImGui::GetStyle().PopupRounding);
    ImGui::BeginTooltip();
    // Popped at once: the tooltip's window has already taken both values, and its contents should
    // not inherit them.
    ImGui::PopStyleVar(2);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

namespace {

// Escape closes the pop-up in front, once no text field in it has the
// keyboard (Escape leaves the field first). The toolkit leaves this to its
// keyboard navigation, which the window keeps off. Call right after the
// pop-up began.
void close_on_escape() {
    ImGuiContext& g = *GImGui;
    // Only the pop-up in front may close, and only from its own window, so one Escape closes the
    // innermost of nested pop-ups.
    if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window != g.CurrentWindow) return;
    // While a text field is active the key is left to it; the next Escape closes the pop-up.
    if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) return;
    // Without key repeat, so holding Escape does not close one pop-up after another.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

}  // namespace

// As with the toolkit's own call, EndPopup is due only when this returns true. The margin is
// pushed just around the opening, because the window takes its padding there.
bool begin_popup(const char* id, ImGuiWindowFlags flags) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPopupMargin, kPopupMargin));
    const bool open = ImGui::BeginPopup(id, flags);
    ImGui::PopStyleVar();
    if (open) close_on_escape();
    return open;
}

bool begin_combo(const char* id, const char* preview, float width, ImGuiComboFlags flags) {
    // The toolkit indents a combo's list by the frame's text padding; the
    // list takes the pop-up margin instead, so the closed text is written
    // here with the frame's own padding.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Everything about the closed frame is taken before BeginCombo: once the list is open, the
    // cursor, the draw list and the current window are the list's.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    const ImVec2 padding = style.FramePadding;
    ImDrawList* parent = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float font_size = ImGui::GetFontSize();
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::SetNextItemWidth(width);
    // Only the horizontal padding changes; the vertical one is kept, so the frame keeps the height
    // measured above.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(kPopupMargin, padding.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPopupMargin, kPopupMargin));
    // A null preview makes the toolkit draw the frame without text; the text is added below.
    const bool open = ImGui::BeginCombo(id, nullptr, flags);
    ImGui::PopStyleVar(2);
    if (open) close_on_escape();
    if (preview && *preview && !(flags & ImGuiComboFlags_NoPreview)) {
        const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0.0f : height;
        // The text ends where the square arrow button begins. The max keeps the clip rectangle
        // from turning inside out when the width is less than the arrow's.
        const ImVec4 clip(pos.x, pos.y, std::max(pos.x, pos.x + width - arrow), pos.y + height);
        parent->AddText(font, font_size, ImVec2(pos.x + padding.x, pos.y + padding.y), text_colour, preview, nullptr,
                        0.0f, &clip);
    }
    return open;
}

void hand_cursor_on_hover() {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// --- choices ---

void choice_combo(const char* id_text, uint8_t& value, ChoiceTable options) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = row_rest_width();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The closed frame is worked out by hand, since with the list open the toolkit's last item is
    // no longer the combo.
    ImRect frame(pos, ImVec2(pos.x + width, pos.y + ImGui::GetFrameHeight()));
    std::string_view current = choice_label(options, value);
    // What is left for the text after the arrow button and both paddings: a width of 200, a height
    // of 27 and a padding of 8 leave 157. A longer label is cut with an ellipsis.
    float room = width - ImGui::GetFrameHeight() - 2 * style.FramePadding.x;
    std::string shown = fit_with_ellipsis(current, room, [](std::string_view s) {
        return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    });
    std::string id = std::string("##") + id_text;
    ImDrawList* parent = ImGui::GetWindowDrawList();
    // Tested against the rectangle for the same reason; the window test keeps it false while
    // another window covers the combo.
    bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(frame.Min, frame.Max);

    ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, kFillHover);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, kFillHover);
    bool open = begin_combo(id.c_str(), shown.c_str(), width);
    // Popped before the list's items are drawn, so the colours apply to the frame alone.
    ImGui::PopStyleColor(3);
    parent->AddRect(frame.Min, frame.Max, styled(border_for(hovered, false, open)), 6.0f, 0, 1.0f);
    // Built from the value and not from `shown`, so the recorded label does not depend on the
    // width.
    record_rect(WidgetKind::Combo, combo_widget_label(id_text, options, value), false, true, frame);
    // A closed combo must not reach EndCombo.
    if (!open) return;
    for (const ChoiceOption& o : options) {
        // Taken before the click is handled: in the frame of a click the old choice is still the
        // one marked and recorded.
        bool selected = o.value == value;
        ImGui::PushID(o.value);
        if (ImGui::Selectable(o.label, selected)) value = o.value;
        if (selected) ImGui::SetItemDefaultFocus();
        record_last_item(WidgetKind::ComboItem, o.label, selected, true);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

bool segmented_control(uint8_t& value, ChoiceTable options) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    float width = row_rest_width();
    ImVec2 pos = window->DC.CursorPos;
    ImRect bar(pos, ImVec2(pos.x + width, pos.y + 29.0f));
    // The bar takes its place in the layout once. The segments are then added inside it without
    // moving the cursor, so the next widget comes below the bar however many there are.
    ImGui::ItemSize(bar);
    ImGui::ItemAdd(bar, 0);
    ImDrawList* dl = window->DrawList;
    const bool enabled = items_enabled();
    dl->AddRectFilled(bar.Min, bar.Max, styled(rgb(0xE5EBE7)), 7.0f);
    // The empty bar is still drawn, but there is nothing to divide it into.
    if (options.empty()) return false;

    // The ids hold the bar's place in the window's content, so two bars at
    // different heights never share one, and scrolling keeps them.
    int top = static_cast<int>(pos.y - window->Pos.y + window->Scroll.y);
    bool changed = false;
    ImGui::PushID("seg");
    ImGui::PushID(top);
    Rect bar_rect{bar.Min.x, bar.Min.y, bar.Max.x, bar.Max.y};
    for (size_t i = 0; i < options.size(); ++i) {
        Rect r = segment_rect(bar_rect, options.size(), i);
        ImRect bb(r.left, r.top, r.right, r.bottom);
        ImGuiID id = window->GetID(static_cast<int>(i));
        bool hovered = false, held = false;
        // A segment that is clipped away is not tested for input, though it is still drawn and
        // recorded.
        if (ImGui::ItemAdd(bb, id) && ImGui::ButtonBehavior(bb, id, &hovered, &held)) {
            // segment_click decides whether the click counts; only when it yields a value is the
            // caller's changed and reported.
            if (auto v = segment_click(value, options[i].value)) {
                value = *v;
                changed = true;
            }
        }
        // Read after the click, so the clicked segment already looks chosen in this frame.
        bool selected = options[i].value == value;
        if (selected) {
            dl->AddRectFilled(bb.Min, bb.Max, styled(kWhite), 6.0f);
            dl->AddRect(ImVec2(bb.Min.x + 0.5f, bb.Min.y + 0.5f), ImVec2(bb.Max.x - 0.5f, bb.Max.y - 0.5f),
                        styled(rgb(0xA0B8AD)), 6.0f, 0, 1.0f);
        } else if (hovered) {
            dl->AddRectFilled(bb.Min, bb.Max, styled(rgb(0xD8E1DC)), 6.0f);
        }
        // The ring of the keyboard focus, shown only while the toolkit highlights it. It lies
        // outside the segment, so the fill does not cover it.
        if (ImGui::IsItemFocused() && !GImGui->NavDisableHighlight) {
            dl->AddRect(ImVec2(bb.Min.x - 2.25f, bb.Min.y - 2.25f),
                        ImVec2(bb.Max.x + 2.25f, bb.Max.y + 2.25f), kGreen, 7.0f, 0, 1.5f);
        }
        ImFont* font = ui_font(selected ? UiFamily::Semibold : UiFamily::Proportional, 13.0f);
        const char* label = options[i].label;
        // Measured in the font it is drawn with: the chosen label is semibold and wider, and would
        // sit off centre if measured in the other.
        ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, label);
        // Rounded down to whole pixels, which keeps the glyphs sharp: a centre at 100 and a width
        // of 33 give 83.5, drawn at 83.
        ImVec2 at(std::floor(bb.GetCenter().x - size.x * 0.5f), std::floor(bb.GetCenter().y - size.y * 0.5f));
        dl->AddText(font, font->FontSize, at, styled(selected ? kGreen : kInk), label);
        record_rect(WidgetKind::Segment, label, selected, enabled, bb);
    }
    ImGui::PopID();
    ImGui::PopID();
    return changed;
}

bool bool_segments(bool& value, ChoiceTable options) {
    // The options are expected to hold the values 0 and 1; anything but 0 that comes back counts
    // as true.
    uint8_t v = value ? 1 : 0;
    bool changed = segmented_control(v, options);
    if (changed) value = v != 0;
    return changed;
}

// --- buttons ---

Response text_button(const char* label, bool enabled) {
    Response r;
    ImGui::PushStyleColor(ImGuiCol_Button, kWhite);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kFillHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kFillPressed);
    ImGui::PushStyleColor(ImGuiCol_Text, kInk);
    ImGui::BeginDisabled(!enabled);
    r.clicked = ImGui::Button(label);
    r.hovered = ImGui::IsItemHovered();
    // Inside the disabled scope, so that the border fades together with the button.
    item_state_border(ImGui::GetStyle().FrameRounding);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    if (enabled && r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Nothing since the button has added an item, so this records the button itself.
    record_last_item(WidgetKind::Button, label, false, enabled);
    return r;
}

Response choice_button(const char* label, bool selected) {
    Response r;
    FontScope font(UiFamily::Proportional, 12.5f);
    // Brings the pill to 25 px: (25 - 12.5) / 2 = 6.25 above and below. The font is set first,
    // because the size read here is the current font's.
    float pad_y = std::max(ImGui::GetStyle().FramePadding.y, (25.0f - ImGui::GetFontSize()) * 0.5f);
    // A radius of 13 is more than half of the 25 px height, so the ends come out fully round.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 13.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
    // A chosen pill is the same green in every state and only an unchosen one reacts to the mouse.
    // Both branches push four colours, to match the single pop below.
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, kGreen);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kGreen);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kGreen);
        ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, kWhite);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kFillHover);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, kFillPressed);
        ImGui::PushStyleColor(ImGuiCol_Text, kInk);
    }
    r.clicked = ImGui::Button(label);
    r.hovered = ImGui::IsItemHovered();
    if (selected)
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kGreen, 13.0f,
                                            0, 1.0f);
    else
        item_state_border(13.0f);
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    record_last_item(WidgetKind::Pill, label, selected, true);
    return r;
}

bool nav_arrow_button(const char* label, bool enabled, bool points_right) {
    ImGui::BeginDisabled(!enabled);
    bool clicked = ImGui::InvisibleButton(label, ImVec2(32, kRowHeight));
    bool hovered = ImGui::IsItemHovered();
    bool held = ImGui::IsItemActive();
    // The scope ends before the drawing: a disabled arrow is painted in colours of its own rather
    // than faded.
    ImGui::EndDisabled();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 fill = held ? kFillPressed : hovered ? kFillHover : kWhite;
    ImU32 border = enabled ? border_for(hovered, held, false) : kQuietBorder;
    dl->AddRectFilled(a, b, enabled ? fill : kPanel, 6.0f);
    dl->AddRect(a, b, border, 6.0f, 0, 1.0f);
    float cx = std::floor((a.x + b.x) * 0.5f), cy = std::floor((a.y + b.y) * 0.5f);
    ImU32 mark = enabled ? kInk : kDisabledMark;
    // Both triangles list their corners clockwise on the screen, the order the toolkit's
    // anti-aliased fill relies on.
    if (points_right)
        dl->AddTriangleFilled(ImVec2(cx + 4, cy), ImVec2(cx - 3, cy + 5), ImVec2(cx - 3, cy - 5), mark);
    else
        dl->AddTriangleFilled(ImVec2(cx - 4, cy), ImVec2(cx + 3, cy - 5), ImVec2(cx + 3, cy + 5), mark);
    if (enabled) {
        // Still about the invisible button, since drawing adds no item.
        tooltip(visible_label(label));
        hand_cursor_on_hover();
    }
    record_last_item(WidgetKind::Arrow, label, false, enabled);
    return clicked && enabled;
}

namespace {

// A check box or radio button: the 17 px icon in a 27 px row, then the
// label. A click toggles a check box and turns a radio button on, before it
// is drawn. True when clicked (never inside a disabled scope).
bool choice_mark(const char* label, bool& on, bool round, WidgetKind kind) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    std::string_view text = visible_label(label);
    // The id comes from the whole label, with its "##" part, so two marks with the same visible
    // text can be told apart.
    ImGuiID id = window->GetID(label);
    FontScope font(UiFamily::Proportional, kBodySize);
    const float box = 17.0f, mark = 10.0f, gap = ImGui::GetStyle().ItemInnerSpacing.x;
    ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ImVec2 pos = window->DC.CursorPos;
    // The text belongs to the rectangle, so a click on the label counts as well as one on the
    // icon.
    ImRect bb(pos, ImVec2(pos.x + box + gap + text_size.x, pos.y + kRowHeight));
    ImGui::ItemSize(bb);
    const bool enabled = items_enabled();
    bool pressed = false, hovered = false, held = false;
    if (ImGui::ItemAdd(bb, id)) pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    // For a radio button `round` is true and the result is always on; a check box gets the
    // opposite of what it had.
    if (pressed) on = round || !on;
    ImDrawList* dl = window->DrawList;
    // The icon is centred in the row: (27 - 17) / 2 = 5 px from the top.
    ImVec2 b0(pos.x, pos.y + (kRowHeight - box) * 0.5f), b1(b0.x + box, b0.y + box);
    const ImU32 fill = styled(held ? kFillPressed : hovered ? kFillHover : kFillMain);
    const ImU32 border = styled(border_for(hovered, held, false));
    if (round) {
        const ImVec2 c(b0.x + box * 0.5f, b0.y + box * 0.5f);
        dl->AddCircleFilled(c, box * 0.5f, fill, 24);
        dl->AddCircle(c, box * 0.5f - 0.5f, border, 24, 1.0f);
        if (on) dl->AddCircleFilled(c, mark / 3.0f + 0.6f, styled(kInk), 16);
    } else {
        dl->AddRectFilled(b0, b1, fill, 4.0f);
        dl->AddRect(b0, b1, border, 4.0f, 0, 1.0f);
        // The mark of 10 px is centred in the box of 17: (17 - 10) / 2 = 3.5.
        if (on) ImGui::RenderCheckMark(dl, ImVec2(b0.x + 3.5f, b0.y + 3.5f), styled(kInk), mark);
    }
    dl->AddText(ImVec2(b1.x + gap, pos.y + (kRowHeight - text_size.y) * 0.5f), styled(kInk), text.data(),
                text.data() + text.size());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    record_rect(kind, text, on, enabled, bb);
    // Tells of the click, not of a change: a radio button that was already on returns true as
    // well.
    return pressed;
}

}  // namespace

bool check_box(const char* label, bool& value) { return choice_mark(label, value, false, WidgetKind::CheckBox); }

bool radio_button(const char* label, bool selected) {
    // `selected` is this function's own copy. A click fills the circle in this frame, but the
    // caller must store the choice when true comes back, or the next frame shows the old one.
    return choice_mark(label, selected, true, WidgetKind::Radio);
}

// --- sliders ---

namespace {

// Shared by the float and int sliders; `type` must name the same type as T, because the toolkit
// gets the value and the limits as untyped pointers. The caller supplies the value's text, made
// before this call can change the value, so while dragging it follows one frame behind.
template <class T>
bool slider_scalar(const char* id_text, ImGuiDataType type, T& value, T min, T max, std::string_view value_text,
                   std::string_view accessible, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiContext& g = *GImGui;
    const ImGuiStyle& style = g.Style;
    const ImGuiID id = window->GetID(id_text);
    const ImVec2 pos = window->DC.CursorPos;
    const float height = ImGui::GetFrameHeight();
    const ImRect rail(pos, ImVec2(pos.x + (width > 0 ? width : kSliderWidth), pos.y + height));
    // After the height was taken: the rail is as high as a frame in the caller's font, and only
    // the value's text uses this one.
    FontScope font(UiFamily::Proportional, kBodySize);
    const ImVec2 text_size = ImGui::CalcTextSize(value_text.data(), value_text.data() + value_text.size());
    const float text_room = value_text.empty() ? 0.0f : kLabelGap + text_size.x;
    // The layout reserves the rail and the text after it, but only the rail answers to the mouse.
    const ImRect total(rail.Min, ImVec2(rail.Max.x + text_room, rail.Max.y));
    ImGui::ItemSize(total, style.FramePadding.y);
    const bool enabled = items_enabled();
    // Scrolled out of view: nothing is drawn and no input is taken, yet the slider is still
    // recorded, so it can be found by its label.
    if (!ImGui::ItemAdd(total, id, &rail)) {
        record_rect(WidgetKind::Slider, accessible, false, enabled, rail);
        return false;
    }
    const bool hovered = ImGui::ItemHoverable(rail, id);
    // SliderBehavior acts only on the active item and leaves it to the caller to make it so, on a
    // click or on activation from the keyboard.
    if ((hovered && g.IO.MouseClicked[0]) || g.NavActivateId == id) {
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
        // Left and right are kept for moving the value; otherwise the toolkit would use them to
        // move the focus away.
        g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right);
    }
    ImRect grab;
    const bool changed = ImGui::SliderBehavior(rail, id, type, &value, &min, &max, "", 0, &grab);
    if (changed) ImGui::MarkItemEdited(id);
    // Read again afterwards, because SliderBehavior lets go of the slider when the mouse button is
    // released.
    const bool active = g.ActiveId == id;

    // The rail, filled from its start up to the middle of the grab; the
    // value after it, where the grab never covers it.
    ImDrawList* dl = window->DrawList;
    const float rounding = style.FrameRounding;
    dl->AddRectFilled(rail.Min, rail.Max, styled(active || hovered ? kFillHover : kFillMain), rounding);
    // The grab is empty when the rail is too small to hold one; then neither the filled part nor
    // the grab is drawn.
    if (grab.Max.x > grab.Min.x) {
        const float filled_to = std::floor((grab.Min.x + grab.Max.x) * 0.5f);
        dl->AddRectFilled(rail.Min, ImVec2(filled_to, rail.Max.y), styled(kFillPressed), rounding,
                          ImDrawFlags_RoundCornersLeft);
    }
    dl->AddRect(rail.Min, rail.Max, styled(border_for(hovered, active, false)), rounding, 0, 1.0f);
    if (grab.Max.x > grab.Min.x) dl->AddRectFilled(grab.Min, grab.Max, styled(kGreen), style.GrabRounding);
    if (!value_text.empty())
        dl->AddText(ImVec2(rail.Max.x + kLabelGap, std::floor(pos.y + (height - text_size.y) * 0.5f)), styled(kInk),
                    value_text.data(), value_text.data() + value_text.size());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    record_rect(WidgetKind::Slider, accessible, false, enabled, rail);
    return changed;
}

}  // namespace

bool slider_float(const char* id, float& value, float min, float max, std::string_view value_text,
                  std::string_view accessible, float width) {
    return slider_scalar(id, ImGuiDataType_Float, value, min, max, value_text, accessible, width);
}

bool slider_int(const char* id, int& value, int min, int max, std::string_view value_text,
                std::string_view accessible, float width) {
    return slider_scalar(id, ImGuiDataType_S32, value, min, max, value_text, accessible, width);
}

// --- number fields ---

bool number_field(const char* id_text, double& value, const NumberFieldOptions& options) {
    // The field has two forms. At rest it is a button that shows the value: dragging changes it
    // and a click without a drag opens it for typing. While NumberEdit::editing holds its id it is
    // a text input, and the value changes only when the typing ends. Returns true in the frames in
    // which the value changed.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    ImGuiID id = window->GetID(id_text);
    float width = options.width > 0 ? options.width : row_rest_width();
    ImVec2 pos = window->DC.CursorPos;
    ImRect bb(pos, ImVec2(pos.x + width, pos.y + ImGui::GetFrameHeight()));
    NumberEdit& e = number_edit();
    bool changed = false;

    if (e.editing == id) {
        // The text input needs an id of its own, apart from the field's, and one that differs
        // between number fields.
        ImGui::PushID(id_text);
        // Asked for once, in the first frame. The keyboard arrives later, so the input is not
        // active yet in this frame.
        if (e.frames == 0) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(width);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
        ImGui::InputText("##typed", e.buf, sizeof e.buf, ImGuiInputTextFlags_AutoSelectAll);
        ImGui::PopStyleColor();
        bool active = ImGui::IsItemActive();
        bool deactivated = ImGui::IsItemDeactivated();
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kGreen, 6.0f, 0,
                                            1.0f);
        ImGui::PopID();
        ++e.frames;
        if (active) e.was_active = true;
        // Typing ends when the input loses the keyboard. An input that never got it is given up in
        // its fourth frame, where the count has gone from 3 to 4; otherwise the field would stay
        // open for good.
        if (deactivated || (!active && (e.was_active || e.frames > 3))) {
            bool cancelled = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
            // Escape keeps the old value. So does a text left as it was, which avoids writing the
            // value back from its own printed form.
            if (!cancelled && e.initial != e.buf) {
                auto typed =
                    options.trim_typed ? parse_decimal_comma_trimmed(e.buf) : parse_decimal_comma(e.buf);
                // A text that is not a number is dropped and the value stays.
                if (typed) {
                    // A number outside the limits is taken as the nearest limit: 250 in a range of
                    // 0 to 200 becomes 200.
                    double v = clamp_double(*typed, options.min, options.max, value);
                    if (v != value) {
                        value = v;
                        changed = true;
                    }
                }
            }
            e.editing = 0;
        }
        // Recorded as selected while it takes the keyboard.
        record_rect(WidgetKind::NumberField, id_text, active, true, bb);
        return changed;
    }

    ImGui::ItemSize(bb, ImGui::GetStyle().FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    bool released = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    ImGuiIO& io = ImGui::GetIO();
    // True only in the frame of the press; later frames of the same press keep the start recorded
    // here.
    if (held && io.MouseClicked[0]) {
        e.pressed = id;
        e.drag_start = value;
        e.dragging = false;
    }
    if (held && e.pressed == id) {
        ImVec2 d = ImGui::GetMouseDragDelta(0, 0.0f);
        // Once the mouse has passed the threshold in either direction, the press stays a drag,
        // even if the mouse comes back to where it started.
        if (!e.dragging &&
            (std::fabs(d.x) >= io.MouseDragThreshold || std::fabs(d.y) >= io.MouseDragThreshold))
            e.dragging = true;
        if (e.dragging) {
            // Right and up increase the value, as the screen's y grows downwards. From 10 at a
            // speed of 0.5, a move of 6 right and 4 up gives 10 + (6 + 4) * 0.5 = 15.
            double v = clamp_double(e.drag_start + (d.x - d.y) * options.speed, options.min, options.max, value);
            if (v != value) {
                value = v;
                changed = true;
            }
        }
    }
    // A release without a drag opens the field; the text input appears from the next frame on.
    if (released && e.pressed == id && !e.dragging) {
        e.editing = id;
        e.frames = 0;
        e.was_active = false;
        e.initial = format_decimal_comma_f32(value);
        std::snprintf(e.buf, sizeof e.buf, "%s", e.initial.c_str());
    }
    // After the release has been handled: in that frame `held` is already false, and clearing
    // earlier would lose the click.
    if (!held && e.pressed == id) e.pressed = 0;

    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(bb.Min, bb.Max, styled(held ? kFillPressed : hovered ? kFillHover : kWhite), 6.0f);
    dl->AddRect(bb.Min, bb.Max, styled(border_for(hovered, held, false)), 6.0f, 0, 1.0f);
    // Formatted after the drag, so the number shown is the one just set.
    std::string shown = format_decimal_comma_f32(value) + options.suffix;
    ImGui::RenderTextClipped(bb.Min, bb.Max, shown.c_str(), nullptr, nullptr, ImVec2(0.5f, 0.5f), &bb);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    record_rect(WidgetKind::NumberField, id_text, false, true, bb);
    return changed;
}

bool mm_drag_value(const char* id, float& value, float min, float max, const char* suffix) {
    double v = value;
    NumberFieldOptions options;
    options.min = min;
    options.max = max;
    options.suffix = suffix;
    // The field works on a double copy, so the caller's float is untouched until a change has been
    // checked here.
    if (!number_field(id, v, options)) return false;
    float narrowed = clamp_to_range(v, min, max, value);
    // A change too small for a float leaves the same number and is not reported.
    if (narrowed == value) return false;
    value = narrowed;
    return true;
}

// --- text fields ---

namespace {

constexpr std::string_view kTextTooRich =
    "Questo testo ha troppi caratteri che il campo non sa mostrare: resta com'\xC3\xA8.";

// The toolkit's copy of a stored text. What the toolkit cannot hold (a
// character beyond U+FFFF, a byte that is not UTF-8) stands there as a
// private-use character that nothing else in the text uses, and comes back
// as the bytes it stands for; a private-use character already taken as a
// stand-in gets one of its own. NULs are left out: the toolkit would end
// the text there. The stand-ins only grow, so the toolkit's copy of an edit
// in progress always reads back.
class ToolkitText {
public:
    // The toolkit's copy, adding stand-ins as needed; none when the
    // private-use area has none left.
    std::optional<std::string> to_toolkit(std::string_view text) {
        for (size_t pos = 0; pos < text.size();) {
            const char32_t c = next_utf8(text, pos);
            if (is_private(c) && !meaning_.count(c)) literal_.insert(c);
        }
        std::string out;
        out.reserve(text.size());
        for (size_t pos = 0; pos < text.size();) {
            const size_t at = pos;
            const size_t len = utf8_sequence_length(text, at);
            const char32_t c = next_utf8(text, pos);
            const std::string_view unit = text.substr(at, pos - at);
            // A length of 0 marks a byte that cannot be decoded, so this drops only real NULs.
            if (len != 0 && c == 0) continue;
            if (len != 0 && c <= 0xFFFF && !meaning_.count(c)) {
                out += unit;
                continue;
            }
            std::optional<char32_t> code = stand_in(unit);
            if (!code) return std::nullopt;
            append_utf8(out, *code);
        }
        return out;
    }

    // The stored form of the toolkit's copy.
    std::string from_toolkit(std::string_view shown) const {
        std::string out;
        out.reserve(shown.size());
        for (size_t pos = 0; pos < shown.size();) {
            const size_t at = pos;
            auto it = meaning_.find(next_utf8(shown, pos));  // U+FFFD for a stray byte
            // Everything without a meaning is copied byte for byte.
            if (it != meaning_.end()) out += it->second;
            else out += shown.substr(at, pos - at);
        }
        return out;
    }

private:
    static constexpr char32_t kFirst = 0xE000, kLast = 0xF8FF;
    static bool is_private(char32_t c) { return c >= kFirst && c <= kLast; }

    std::optional<char32_t> stand_in(std::string_view unit) {
        if (auto it = code_of_.find(unit); it != code_of_.end()) return it->second;
        while (next_ <= kLast && literal_.count(next_)) ++next_;
        if (next_ > kLast) return std::nullopt;
        const char32_t code = next_++;
        // The two maps are each other's inverse and must be filled together.
        meaning_.emplace(code, std::string(unit));
        code_of_.emplace(std::string(unit), code);
        return code;
    }

    std::map<char32_t, std::string> meaning_;            // stand-in -> bytes
    std::map<std::string, char32_t, std::less<>> code_of_;  // bytes -> stand-in
    std::set<char32_t> literal_;                          // private-use characters as themselves
    char32_t next_ = kFirst;
};

// The stand-ins of the field being edited, kept while it is active: the
// toolkit's own copy of the text uses them.
struct TextEdit {
    // Zero while no field is being edited.
    ImGuiID id = 0;
    ToolkitText copy;
    void end() {
        id = 0;
        copy = ToolkitText{};
    }
};

TextEdit& text_edit() { return context_state<TextEdit>(); }

// The clipboard as the field sees it during the toolkit's call: pasted text
// comes in with stand-ins, copied text goes out without them.
struct ClipboardBridge {
    ToolkitText* copy = nullptr;
    const char* (*get)(void*) = nullptr;
    void (*set)(void*, const char*) = nullptr;
    void* user_data = nullptr;
    std::string pasted;  // what the toolkit reads, alive until the call ends
};

const char* bridged_clipboard_text(void* user_data) {
    auto* b = static_cast<ClipboardBridge*>(user_data);
    const char* raw = b->get ? b->get(b->user_data) : nullptr;
    // Null means there is nothing to paste, and is passed on as such.
    if (!raw) return nullptr;
    // With no stand-in left nothing is pasted, rather than a wrong character.
    b->pasted = b->copy->to_toolkit(raw).value_or(std::string());
    return b->pasted.c_str();
}

void bridged_set_clipboard_text(void* user_data, const char* text) {
    auto* b = static_cast<ClipboardBridge*>(user_data);
    // The converted string lives until the outer handler returns.
    if (b->set) b->set(b->user_data, b->copy->from_toolkit(text).c_str());
}

// What a text too rich for the field shows: U+FFFD for what cannot be held.
std::string shown_as_replaced(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        const size_t at = pos;
        const size_t len = utf8_sequence_length(text, at);
        const char32_t c = next_utf8(text, pos);
        if (len != 0 && c == 0) continue;
        if (len != 0 && c <= 0xFFFF) out += text.substr(at, pos - at);
        else append_utf8(out, 0xFFFD);
    }
    return out;
}

}  // namespace

bool text_input(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags,
                ImGuiInputTextCallback callback, void* user_data) {
    TextEdit& edit = text_edit();
    const ImGuiID item = ImGui::GetID(id);
    const bool editing = edit.id == item;
    ToolkitText fresh;
    ToolkitText& copy = editing ? edit.copy : fresh;
    std::optional<std::string> shown = copy.to_toolkit(text);
    if (!shown) {
        std::string replaced = shown_as_replaced(text);
        // Shown read-only from a throwaway copy, so the stored text keeps its bytes.
        ImGui::InputTextWithHint(id, hint, &replaced, flags | ImGuiInputTextFlags_ReadOnly, callback, user_data);
        tooltip(kTextTooRich);
        if (editing && !ImGui::IsItemActive()) edit.end();
        return false;
    }
    const std::string before = *shown;

    ImGuiIO& io = ImGui::GetIO();
    // Keeps the handlers in place until now. They are put back right after the call, as the bridge
    // lives on this function's stack and must not be reached later.
    ClipboardBridge bridge{&copy, io.GetClipboardTextFn, io.SetClipboardTextFn, io.ClipboardUserData, {}};
    io.GetClipboardTextFn = bridged_clipboard_text;
    io.SetClipboardTextFn = bridged_set_clipboard_text;
    io.ClipboardUserData = &bridge;
    const bool result = ImGui::InputTextWithHint(id, hint, &*shown, flags, callback, user_data);
    io.GetClipboardTextFn = bridge.get;
    io.SetClipboardTextFn = bridge.set;
    io.ClipboardUserData = bridge.user_data;

    bool changed = false;
    shown->resize(std::strlen(shown->c_str()));  // the toolkit's text ends at its first NUL
    // Compared with what the toolkit was given, not with the stored text: just drawing a text with
    // NULs, which the copy leaves out, must not count as an edit.
    if (*shown != before) {
        std::string back = copy.from_toolkit(*shown);
        if (back != text) {
            text = std::move(back);
            changed = true;
        }
    }
    const bool active = ImGui::IsItemActive();
    if (active && !editing) {
        edit.id = item;
        edit.copy = std::move(fresh);
    } else if (!active && editing) {
        edit.end();
    }
    // With that flag the caller learns of the Enter key instead of a change, but `text` has been
    // updated either way.
    return (flags & ImGuiInputTextFlags_EnterReturnsTrue) ? result : changed;
}

// --- dialogs ---

bool app_modal_dialog(const char* id, const std::function<void()>& body) {
    ImGuiContext& g = *GImGui;
    ImGuiViewport* vp = ImGui::GetMainViewport();
    std::string key(id);
    // Read before the body runs, so a click or an Escape that closes a list in this frame is not
    // also taken as leaving the dialog.
    bool any_popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);

    // The backdrop: darkens the window, paints the dialog's shadow from its
    // last rectangle, and takes the clicks that miss the dialog.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The window itself is clear; the darkening is painted into its draw list below, under the
    // shadow.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(0x000000, 0));
    std::string backdrop_name = "##backdrop-" + key;
    ImGui::Begin(backdrop_name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has taken the style, so it is popped before anything else can inherit it.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                      rgb(0x000000, 100));
    // On its first showing the dialog has no rectangle yet, so the shadow appears one frame later.
    auto last = dialog_rects().find(key);
    if (last != dialog_rects().end()) {
        // Blur 24 as twelve widening rounded layers, 70 alpha in all.
        ImRect r = last->second;
        r.Translate(ImVec2(0, 6));
        // Layer 12 reaches 12 px beyond the dialog and layer 1 only one, so they overlap more and
        // more towards its edge, where the shadow is darkest.
        for (int i = 12; i >= 1; --i) {
            float grow = static_cast<float>(i);
            dl->AddRectFilled(ImVec2(r.Min.x - grow, r.Min.y - grow), ImVec2(r.Max.x + grow, r.Max.y + grow),
                              rgb(0x000000, 6), 11.0f + grow);
        }
    }
    // A click on the dialog does not count, because the dialog lies above and the backdrop is then
    // not hovered.
    bool backdrop_clicked = !any_popup && ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
    ImGui::End();

    // The dialog, centred, as large as its content.
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 11.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 18));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kWhite);
    std::string dialog_name = "##dialog-" + key;
    ImGui::Begin(dialog_name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    ImGuiWindow* dialog = ImGui::GetCurrentWindow();
    // A click on the backdrop gives it the focus. Handing the focus back keeps Escape working,
    // since the key counts only while the dialog or a child of it is focused.
    if (ImGui::IsWindowAppearing() || g.NavWindow == backdrop) ImGui::FocusWindow(dialog);
    body();
    bool in_front = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    // Asked again after the body, which may have opened a list in this frame.
    bool own_popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    // An Escape that closed one of its lists in this frame is the list's.
    bool escape = in_front && !any_popup && !own_popup &&
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    ImRect rect = dialog->Rect();
    record_rect(WidgetKind::Dialog, key, false, true, rect);
    // Kept for the shadow of the next frame, as the size follows the content and is not known when
    // the backdrop is drawn.
    dialog_rects()[key] = rect;
    ImGui::End();

    // In front of everything drawn before it, unless one of its lists is
    // open above it.
    if (!any_popup && !own_popup) {
        // The backdrop goes first, so that the dialog ends up above it.
        ImGui::BringWindowToDisplayFront(backdrop);
        ImGui::BringWindowToDisplayFront(dialog);
    }
    // Only a wish to close: the dialog stays as long as the caller goes on calling this.
    return backdrop_clicked || escape;
}

}  // namespace vel
