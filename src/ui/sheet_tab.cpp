/*
 * Draws the tab that edits the sheet settings: paper, margins and binding, font and text, colours,
 * grid and the splitting of the list. Each control writes directly into the caller's Settings, so
 * there is no separate apply step and a later row in the same frame already sees the change.
 * Number fields work on a double copy that is limited to its range before it goes back into the
 * float setting. Some rows depend on others: the binding space appears for certain bindings, and
 * splitting needs a list sorted by date.
 */
#include "ui/sheet_tab.h"

#include <imgui.h>

#include <array>
#include <string>

#include "app/number_text.h"
#include "app/sheet_rules.h"
#include "layout/document.h"
#include "ui/colour_rows.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

// The option value is the margin itself in millimetres, cast back to float when clicked. Presets
// must therefore be whole numbers: 12.5 would be stored as 12.
constexpr std::array<ChoiceOption, 3> kMarginOptions{{
    {static_cast<uint8_t>(kMarginPresets[0]), "Stretti"},
    {static_cast<uint8_t>(kMarginPresets[1]), "Normali"},
    {static_cast<uint8_t>(kMarginPresets[2]), "Larghi"},
}};
// Marks that no preset matches, so no segment is lit. It must differ from each preset value.
constexpr uint8_t kNoPreset = 255;
constexpr std::array<ChoiceOption, 3> kDensities{{
    {static_cast<uint8_t>(Density::Tight), "Fitte"},
    {static_cast<uint8_t>(Density::Normal), "Normali"},
    {static_cast<uint8_t>(Density::Wide), "Ampie"},
}};
constexpr std::array<ChoiceOption, 3> kGrids{{
    {static_cast<uint8_t>(Grid::None), "Nessuna"},
    {static_cast<uint8_t>(Grid::Lines), "Righe"},
    {static_cast<uint8_t>(Grid::Full), "Completa"},
}};

// index is the position in the margins array, which runs clockwise: 0 top, 1 right, 2 bottom, 3
// left.
struct MarginPair {
    size_t index;
    const char* label;
};

void margin_preset_row(std::array<float, 4>& margins) {
    label_cell("Margini");
    // Found again from the margins each frame rather than stored, so editing a single margin by
    // hand can unlight the preset.
    uint8_t current = kNoPreset;
    for (float preset : kMarginPresets)
        if (margin_preset_lit(margins, preset)) current = static_cast<uint8_t>(preset);
    if (segmented_control(current, kMarginOptions)) click_margin_preset(margins, static_cast<float>(current));
}

void margin_fields_row(std::array<float, 4>& margins, const std::array<MarginPair, 2>& pairs) {
    label_cell("");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (k > 0) ImGui::SameLine();
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        // AddText draws without moving the layout cursor, so this reserves the label's 44 × 25 px
        // cell. A text 15 px high is then drawn 5 px down, centred beside its field.
        ImGui::Dummy(ImVec2(44, 25));
        const ImVec2 text = ImGui::CalcTextSize(pairs[k].label);
        ImGui::GetWindowDrawList()->AddText(ImVec2(cell.x, cell.y + (25 - text.y) / 2), ui_colors::kLabel,
                                            pairs[k].label);
        ImGui::SameLine();
        float& margin = margins[pairs[k].index];
        double v = margin;
        NumberFieldOptions options;
        options.min = 0;
        options.max = 50;
        options.suffix = " mm";
        options.width = 56;
        // The margin is written only when the field reports a change, so drawing alone does not
        // alter it.
        if (number_field(pairs[k].label, v, options)) margin = clamp_to_range(v, 0.0f, 50.0f, margin);
    }
    ImGui::PopStyleVar();
}

void font_family_row(std::string& font, const std::vector<std::string>& installed) {
    label_cell("Carattere");
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ui_colors::kWhite);
    // The box shows the stored name even if that family is not in the installed list; then no row
    // is marked as selected.
    const bool open = begin_combo("##carattere", font.c_str(), row_rest_width());
    ImGui::PopStyleColor();
    if (open) {
        for (const std::string& family : installed) {
            const bool selected = family == font;
            if (ImGui::Selectable(family.c_str(), selected)) font = family;
            record_item(WidgetKind::ComboItem, family, selected);
        }
        ImGui::EndCombo();
    }
    item_state_border(ImGui::GetStyle().FrameRounding, open);
    record_item(WidgetKind::Combo, "Carattere");
}

// The slider keeps the size on its range and steps whenever it is drawn.
void font_size_row(float& size) {
    label_cell("Grandezza");
    size = normalize_step(size, kFontSizeMin, kFontSizeMax, kFontSizeStep);
    if (slider_float("##grandezza", size, kFontSizeMin, kFontSizeMax, "", "Grandezza del carattere"))
        size = normalize_step(size, kFontSizeMin, kFontSizeMax, kFontSizeStep);
    ImGui::SameLine();
    // Taken after the slider has run, so the box shows the size just dragged to in the same frame.
    double boxed = size;
    NumberFieldOptions options;
    options.min = kFontSizeMin;
    options.max = kFontSizeMax;
    options.speed = 0.05;
    options.suffix = " pt";
    options.trim_typed = false;  // the value box reads the text exactly as typed
    // The typed value is limited to the range first and then brought onto the slider's steps, so
    // both controls agree on the size.
    if (number_field("Valore della grandezza", boxed, options))
        size = normalize_step(clamp_to_range(boxed, kFontSizeMin, kFontSizeMax, size), kFontSizeMin, kFontSizeMax,
                              kFontSizeStep);
}

// The disabled scopes nest: ImGui keeps the inner check box disabled while the outer scope is,
// whatever the inner condition says. That condition is read after the grouping control, so a new
// grouping takes effect at once. Disabling leaves both stored values as they were.
void split_group_row_ui(bool by_date, Grouping& group, bool& group_new_page) {
    ImGui::BeginDisabled(!by_date);
    segmented_control(group, grouping_options());
    ImGui::BeginDisabled(!group_new_page_enabled(group));
    check_box("Ogni gruppo comincia su un foglio nuovo", group_new_page);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
}

}  // namespace

void sheet_tab_ui(Settings& s, const std::vector<std::string>& installed_families, const Document* document) {
    section_heading("Carta");
    label_cell("Formato");
    choice_combo("Formato del foglio", s.paper, paper_options());
    label_cell("Orientamento");
    bool_segments(s.landscape, landscape_options());
    margin_preset_row(s.margins);
    // The pairs follow the screen, top with bottom and left with right, while the numbers are the
    // array positions; swapping one would edit the wrong side.
    margin_fields_row(s.margins, {{{0, "Alto"}, {2, "Basso"}}});
    margin_fields_row(s.margins, {{{3, "Sinistra"}, {1, "Destra"}}});
    label_cell("Rilegatura");
    choice_combo("Rilegatura", s.binding, binding_options());
    // Hiding the field does not touch binding_mm, so the width comes back when a binding that
    // needs it is chosen again.
    if (binding_space_shown(s.binding)) {
        label_cell("");
        mm_drag_value("Spazio per i fori", s.binding_mm, 0.0f, 30.0f, " mm per i fori");
    }

    section_heading("Scrittura");
    font_family_row(s.font, installed_families);
    font_size_row(s.size);
    label_cell("Righe");
    segmented_control(s.density, kDensities);
    label_cell("Testi lunghi");
    choice_combo("Testi lunghi", s.overflow, overflow_options());
    if (auto shrunk = shrink_notice_size(s, document))
        note("Per farci stare tutto il carattere \xC3\xA8 sceso a " + format_decimal_comma(*shrunk) + " pt.");

    colour_sections_ui(s);

    section_heading("Aspetto");
    label_cell("Griglia");
    segmented_control(s.grid, kGrids);
    check_box("Titoli delle colonne su fondo pieno", s.filled_head);
    check_box("Nominativi in grassetto", s.bold_call);
    check_box("Zero barrato nei nominativi", s.slashed_zero);

    section_heading("Dividi l'elenco");
    // Read once, so the greyed controls and the note that explains them cannot disagree within a
    // frame.
    const bool by_date = sorted_by_date(s.sort);
    split_group_row_ui(by_date, s.group, s.group_new_page);
    if (!by_date) note("Si pu\xC3\xB2 dividere solo quando l'elenco \xC3\xA8 in ordine di data.");
}

}  // namespace vel
