/*
 * Draws the colour settings as labelled rows and writes each choice straight into the Settings or
 * Rgb it was given. The heading, text and stamp rows pair palette swatches with a picker button on
 * one field. The shade row differs, because its colour may be absent and then follows the heading
 * colour: it gathers the frame's clicks as events and settles them once at the end. Swatch, picker
 * button and stepper return or apply their change in the frame it happens.
 */
#include "ui/colour_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/colour_rules.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

constexpr float kSwatchGap = 5.0f;

ImU32 to_imgui(const Rgb& c) { return IM_COL32(c.r, c.g, c.b, 255); }

void row_label(std::string_view label) { label_cell(label); }

void heading_color_row(Settings& s) {
    row_label("Titoli");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, ImGui::GetStyle().ItemSpacing.y));
    // Swatches and picker button work on the same field in turn, so a palette click already shows
    // on the button in this frame.
    palette_swatch_row(s.color, heading_palette());
    ImGui::SameLine();
    rgb_color_button(s.color, "Un altro colore per i titoli");
    ImGui::PopStyleVar();
}

void text_color_row(Settings& s) {
    row_label("Testo");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, ImGui::GetStyle().ItemSpacing.y));
    palette_swatch_row(s.text_color, text_palette());
    ImGui::SameLine();
    rgb_color_button(s.text_color, "Un altro colore per il testo");
    ImGui::PopStyleVar();
}

void row_count_stepper_row(std::string_view label, uint32_t& value, std::string_view accessible) {
    row_label(label);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, ImGui::GetStyle().ItemSpacing.y));
    integer_stepper(value, accessible);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // Read after the stepper, so the unit fits a value changed in this frame.
    text_in(row_count_unit(value), UiFamily::Proportional, theme::kBodySize, ui_colors::kLabel);
    ImGui::PopStyleVar();
}

void shade_color_row(Settings& s) {
    row_label("Sfondo");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, ImGui::GetStyle().ItemSpacing.y));
    ShadeRowEvents events;
    ImGui::PushID("segue");
    events.follow_clicked = color_swatch("Righe come i titoli", s.color, follow_heading_selected(s.shade_color));
    ImGui::PopID();
    for (const PaletteEntry& e : shade_palette()) {
        ImGui::SameLine();
        // The label is a string_view, which promises no closing NUL, so both ends are passed.
        ImGui::PushID(e.label.data(), e.label.data() + e.label.size());
        if (color_swatch(e.label, e.rgb, shade_entry_selected(s.shade_color, e.rgb))) events.palette_pick = e.rgb;
        ImGui::PopID();
    }
    ImGui::SameLine();
    // The picker works on a copy that starts from this frame's palette pick, else the stored
    // shade, else the heading colour. With no shade stored and a heading of (20, 80, 40) it opens
    // on (20, 80, 40), and events.picker stays empty until the colour really changes, so merely
    // opening it reports no choice.
    Rgb working = events.palette_pick.value_or(s.shade_color.value_or(s.color));
    if (rgb_color_button(working, "Un altro colore per le righe")) events.picker = working;
    ImGui::PopStyleVar();
    // The shade is written here and not earlier, so the swatches above were all judged against the
    // same old value.
    s.shade_color = shade_color_result(s.shade_color, s.color, events);
}

void shade_strength_row(Settings& s) {
    row_label("Intensit\xC3\xA0");
    // Goes before the cast, since converting a float that int cannot hold is undefined in C++. The
    // cast itself drops any fraction.
    normalize_shade_strength(s);
    int v = static_cast<int>(s.shade_strength);
    if (slider_int("##intensita", v, 3, 50, std::to_string(v) + " %", "Intensit\xC3\xA0 dello sfondo")) {
        s.shade_strength = static_cast<float>(v);
        normalize_shade_strength(s);
    }
}

// "−" or "+" of a stepper, at least 28 × 27 px; a disabled one never clicks.
bool step_button(const char* text, const std::string& accessible, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    ImGui::PushStyleColor(ImGuiCol_Button, ui_colors::kWhite);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_colors::kFillHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_colors::kFillPressed);
    ImGui::PushID(accessible.c_str());
    const bool clicked = ImGui::Button(text, ImVec2(std::max(28.0f, button_width(text)), 27.0f));
    ImGui::PopID();
    ImGui::PopStyleColor(3);
    item_state_border(ImGui::GetStyle().FrameRounding);
    record_item(WidgetKind::Button, accessible);
    ImGui::EndDisabled();
    // A disabled Button reports no click already; the extra test upholds that by itself, and the
    // unchecked --value and ++value of integer_stepper depend on it.
    return clicked && enabled;
}

}  // namespace

// The name is also the ImGui ID, so swatches that may share a name need an ID pushed around them,
// as the rows here do. The disc has radius 9.5 and the ring covers 10.75 to 12.25, which leaves a
// thin gap between them.
bool color_swatch(std::string_view name, const Rgb& colour, bool selected) {
    const std::string id(name);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(24, 24));
    const bool hovered = ImGui::IsItemHovered();
    // Focus counts only while keyboard navigation shows its highlight; otherwise a swatch would
    // keep its ring after a mouse click.
    const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(centre, 9.5f, to_imgui(colour), 32);
    switch (swatch_ring(selected, hovered || focused)) {
        case SwatchRing::Selected: dl->AddCircle(centre, 11.5f, ui_colors::kInk, 32, 1.5f); break;
        case SwatchRing::Hover: dl->AddCircle(centre, 11.5f, ui_colors::kLabel, 32, 1.5f); break;
        case SwatchRing::None: break;
    }
    tooltip(name);
    record_item(WidgetKind::Segment, name, selected);
    return clicked;
}

// The field is written on a click alone, so a colour that is not in the palette stays as it is.
void palette_swatch_row(Rgb& field, std::span<const PaletteEntry> palette) {
    PaletteRowState row{field};
    for (size_t i = 0; i < palette.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (color_swatch(palette[i].label, palette[i].rgb, row.selected(palette[i]))) {
            row.click(palette[i]);
            field = row.current;
        }
        ImGui::PopID();
    }
}

// Returns true only in a frame that changed field. The floats are made anew from field each time,
// so an open picker follows a change made elsewhere.
bool rgb_color_button(Rgb& field, std::string_view hover_text) {
    const std::string text(hover_text);
    // OpenPopup and begin_popup must run under the same ID, so this scope covers both; two buttons
    // in one window need different texts.
    ImGui::PushID(text.c_str());
    std::array<float, 3> unit = rgb_to_unit(field);
    const ImVec4 face(unit[0], unit[1], unit[2], 1.0f);
    if (ImGui::ColorButton("##colore", face, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip,
                           ImVec2(30, 27)))
        ImGui::OpenPopup("scegli_colore");
    tooltip(text);
    record_item(WidgetKind::Button, text);
    bool changed = false;
    if (begin_popup("scegli_colore")) {
        if (ImGui::ColorPicker3("##selettore", unit.data(), ImGuiColorEditFlags_NoAlpha)) {
            // The picker moves in floats, and a move that converts back to the same Rgb is not a
            // change.
            const Rgb picked = rgb_from_unit(unit);
            if (!(picked == field)) {
                field = picked;
                changed = true;
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return changed;
}

// Each part sees the result of the one before: from 3, a click on minus makes 2, and the field and
// the plus button work with 2 in the same frame. A typed number for which row_count_from_typed
// gives nothing leaves value alone.
void integer_stepper(uint32_t& value, std::string_view label) {
    const std::string name(label);
    ImGui::PushID(name.c_str());
    if (step_button("\xE2\x88\x92", name + ": meno", stepper_minus_enabled(value))) --value;
    ImGui::SameLine();
    double typed = value;
    NumberFieldOptions options;
    options.min = kRowCountMin;
    options.max = kRowCountMax;
    options.speed = 0.05;
    options.width = 44;
    if (number_field(name.c_str(), typed, options))
        if (auto count = row_count_from_typed(typed)) value = *count;
    ImGui::SameLine();
    if (step_button("+", name + ": pi\xC3\xB9", stepper_plus_enabled(value))) ++value;
    ImGui::PopID();
}

void colour_sections_ui(Settings& s) {
    section_heading("Colori del log");
    heading_color_row(s);
    text_color_row(s);
    section_heading("Righe ombreggiate");
    check_box("Alterna righe bianche e righe ombreggiate", s.zebra);
    // With the stripes off the rows below are not drawn, but their settings keep their values for
    // when they are turned on again.
    if (!s.zebra) return;
    row_count_stepper_row("Bianche", s.plain_rows, "Righe bianche");
    row_count_stepper_row("Ombreggiate", s.shaded_rows, "Righe ombreggiate");
    // Comes after heading_color_row, so a heading colour picked in this frame already fills the
    // "Righe come i titoli" swatch.
    shade_color_row(s);
    shade_strength_row(s);
}

// Built like heading_color_row but on a bare Rgb, so the caller chooses both the label and the
// colour it edits.
void stamp_ink_row(std::string_view label, Rgb& stamp_color) {
    row_label(label);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSwatchGap, ImGui::GetStyle().ItemSpacing.y));
    palette_swatch_row(stamp_color, ink_palette());
    ImGui::SameLine();
    rgb_color_button(stamp_color, "Un altro colore per il timbro");
    ImGui::PopStyleVar();
}

}  // namespace vel
