/*
 * Draws the rows that open under a printed column and the two buttons that move it. The title,
 * alignment and confirmation rows write straight into the Column. The width row and the move
 * buttons only report, into ColumnWidthEdit and a SwapRequest, and leave it to the caller to apply
 * them.
 */
#include "ui/column_editor.h"

#include <imgui.h>

#include <array>
#include <string>

#include "log/columns.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

constexpr std::array<ChoiceOption, 3> kAlignOptions{{
    {static_cast<uint8_t>(Align::Left), "Sinistra"},
    {static_cast<uint8_t>(Align::Center), "Centro"},
    {static_cast<uint8_t>(Align::Right), "Destra"},
}};

void column_title_row(Column& column) {
    label_cell("Titolo");
    // A column without a title of its own starts from an empty string, and the title from
    // column_title goes in as the hint, so the default is not stored as if it had been typed.
    std::string working = column.title.value_or(std::string());
    const std::string hint = column_title(column.id);
    if (text_field("##titolo", hint.c_str(), working, "Titolo della colonna")) column.title = title_from_field(working);
}

void column_width_row(const Column& column, ColumnWidthEdit& edit) {
    label_cell("Larghezza");
    bool automatic = edit.automatic;
    if (check_box("Auto", automatic)) edit.toggled = automatic;
    ImGui::SameLine();
    // Unticked and still without its width, the column shows the whole
    // millimetres its laid-out width gives.
    float shown = automatic      ? edit.automatic_mm
                  : column.width ? *column.width
                                 : width_when_auto_unticked(edit.waiting_mm);
    ImGui::BeginDisabled(automatic);
    // The field works on a local copy, so nothing is stored here. The test on `automatic` uses the
    // state after this frame's click, which keeps the laid-out width shown under "Auto" from being
    // reported as a set one.
    if (mm_drag_value("Larghezza della colonna", shown, 4.0f, 200.0f, " mm") && !automatic) edit.changed = shown;
    ImGui::EndDisabled();
}

void column_align_row(Column& column) {
    label_cell("Allineamento");
    // The lit segment is the alignment the column prints with.
    uint8_t shown = static_cast<uint8_t>(column_align(column));
    if (segmented_control(shown, kAlignOptions)) click_column_align(column, static_cast<Align>(shown));
}

void confirm_style_row(Column& column) {
    label_cell("Mostra");
    const std::string id = "Come mostrare " + column_description(column.id);
    choice_combo(id.c_str(), column.confirm, confirm_style_options());
}

}  // namespace

void column_properties_grid(Column& column, ColumnWidthEdit& width) {
    ImGui::Dummy(ImVec2(0, 2));
    column_title_row(column);
    column_width_row(column, width);
    column_align_row(column);
    if (shows_confirm_style(column.id)) confirm_style_row(column);
}

void column_move_buttons_ui(size_t index, size_t column_count, std::optional<SwapRequest>& swap) {
    // At index 0 the subtraction would wrap to the largest size_t, so this relies on
    // move_up_enabled keeping the button off for the first row.
    if (text_button("Sposta su", move_up_enabled(index)).clicked) swap = SwapRequest{index, index - 1};
    ImGui::SameLine();
    if (text_button("Sposta gi\xC3\xB9", move_down_enabled(index, column_count)).clicked)
        swap = SwapRequest{index, index + 1};
}

}  // namespace vel
