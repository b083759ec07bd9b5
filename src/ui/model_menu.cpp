/*
 * Draws a combo of print models with a save button beside it and, while a name is pending, a row
 * for naming a new saved model. It handles layout and clicks; what a choice, a deletion or a save
 * means is left to functions such as choose_saved_model and finish_naming_model. The state lives
 * with the caller, passed in by reference: pending_model_name keeps the naming row open from frame
 * to frame. The matched model is worked out once, before the combo, and serves both its text and
 * the menu's marks.
 */
#include "ui/model_menu.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app/model_rules.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

constexpr float kMenuMinWidth = 300.0f;
constexpr float kMenuMaxHeight = 420.0f;
constexpr float kSaveButtonReserve = 118.0f;

void model_menu_items(Settings& settings, std::vector<SavedModel>& models,
                      std::optional<EditedColumn>& edited_column, const std::optional<std::string>& matched) {
    // A deletion is just noted here and carried out after the loop, so the indices stay valid
    // while the rows are drawn.
    std::optional<size_t> delete_request;
    for (size_t i = 0; i < models.size(); ++i) {
        // The index as ID keeps the identical "Elimina" buttons apart, and saved models that share
        // a name.
        ImGui::PushID(static_cast<int>(i));
        const float button_width =
            ImGui::CalcTextSize("Elimina").x + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetStyle().ItemSpacing.x;
        // The button takes its text, padding on both sides and the gap before it: with 44, 8 and 8
        // px that is 44 + 16 + 8 = 68 px off the row.
        const bool selected = saved_model_selected(matched, models[i].name);
        // At least 1 px, because Selectable takes a width of 0 as the whole row, which would run
        // under the button.
        if (ImGui::Selectable(models[i].name.c_str(), selected, 0,
                              ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x - button_width), 0)))
            choose_saved_model(settings, models[i]);
        record_item(WidgetKind::ComboItem, models[i].name, selected);
        ImGui::SameLine();
        if (ImGui::SmallButton("Elimina")) delete_request = i;
        record_item(WidgetKind::Button, "Elimina " + models[i].name);
        ImGui::PopID();
    }
    if (delete_request) delete_saved_model(models, *delete_request);
    if (!models.empty()) ImGui::Separator();
    for (const PrintModel& model : builtin_print_models()) {
        const std::string name(model.name);
        const bool selected = builtin_model_selected(matched, model, settings);
        if (ImGui::Selectable(name.c_str(), selected)) choose_builtin_model(settings, edited_column, model);
        // Recorded before the description and the spacer, since record_item reads the rectangle of
        // the last item drawn.
        record_item(WidgetKind::ComboItem, name, selected);
        note(model.description);
        ImGui::Dummy(ImVec2(0, 3));
    }
}

// A text button of at least 106 × 27 px.
bool save_button(const char* label) {
    ImGui::PushStyleColor(ImGuiCol_Button, ui_colors::kWhite);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_colors::kFillHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_colors::kFillPressed);
    const bool clicked =
        ImGui::Button(label, ImVec2(std::max(106.0f, button_width(label)), std::max(27.0f, ImGui::GetFrameHeight())));
    ImGui::PopStyleColor(3);
    // Border, cursor and record refer to the last item, so nothing may be drawn between the button
    // and these calls.
    item_state_border(ImGui::GetStyle().FrameRounding);
    hand_cursor_on_hover();
    record_item(WidgetKind::Button, label);
    return clicked;
}

}  // namespace

std::optional<std::string> model_section_ui(Settings& settings, std::vector<SavedModel>& models,
                                            std::optional<EditedColumn>& edited_column,
                                            std::optional<std::string>& pending_model_name) {
    section_heading("Modello");
    const ModelLabel label = model_label(settings, models);

    // Applies to the next window begun, here the combo's list, so it must come before begin_combo;
    // a list taller than the limit scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMenuMinWidth, 0), ImVec2(FLT_MAX, kMenuMaxHeight));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ui_colors::kWhite);
    const bool open = begin_combo("##modello", label.label.c_str(),
                                  std::max(1.0f, ImGui::GetContentRegionAvail().x - kSaveButtonReserve));
    ImGui::PopStyleColor();
    if (open) {
        model_menu_items(settings, models, edited_column, label.matched_saved_name);
        ImGui::EndCombo();
    }
    // After EndCombo the last item is the combo again, not a row of its menu.
    item_state_border(ImGui::GetStyle().FrameRounding, open);
    record_item(WidgetKind::Combo, "Modello: " + label.label);
    ImGui::SameLine();
    if (save_button("Salva il mio")) start_naming_model(pending_model_name);

    if (!pending_model_name) return std::nullopt;
    bool save = false;
    // Enter leaves the field and saves; leaving it any other way does not.
    if (text_field("##nome_modello", "Nome del modello", *pending_model_name, "Nome del modello", 170,
                   ImGuiInputTextFlags_EnterReturnsTrue))
        save = true;
    ImGui::SameLine();
    if (text_button("Salva").clicked) save = true;
    const bool cancel = ImGui::SmallButton("Annulla");
    record_item(WidgetKind::Button, "Annulla");
    // Called in each frame with a name pending; in most of them save and cancel are both false.
    return finish_naming_model(pending_model_name, models, settings, save, cancel);
}

}  // namespace vel
