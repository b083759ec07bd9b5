/*
 * Draws the print dialog and carries out what the user asked of it, once per frame. The App
 * overload at the end takes the dialog state out of App, has show_print_dialog draw it in a modal
 * window, then acts on the answers and puts the state back if the dialog stays open. Field edits
 * go straight into PrintDialogState and the saved printer name, while closing, opening the
 * printer's options and printing travel through PrintDialogAnswers and take effect after drawing.
 * The content has three forms: printers still being searched, none found, or the full set of rows.
 */
#include "ui/print_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "app/app.h"
#include "layout/document.h"
#include "ui/panels.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using namespace ui_colors;

constexpr float kDialogWidth = 400;

// Reads the rectangle of ImGui's last submitted item, so the call must come after its own widget
// and before another one is submitted.
void record_item(WidgetKind kind, std::string_view label, bool selected, bool enabled) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(kind, label, selected, enabled, a.x, a.y, b.x, b.y);
}

constexpr std::array<ChoiceOption, 4> kDuplexRows{{{0, "Come da stampante"},
                                                  {1, "No, solo fronte"},
                                                  {2, "Sì, gira sul lato lungo"},
                                                  {3, "Sì, gira sul lato corto"}}};

// Up to four rows, stopping at the first whose value is 255.
ChoiceTable duplex_combo_items(std::span<const ChoiceOption> rows) {
    // With kDuplexRows no value is 255, so n reaches 4 and all the rows are returned. Had the
    // third row carried 255, n would stop at 2. The result views the caller's array, which must
    // outlive it.
    size_t n = 0;
    while (n < rows.size() && n < 4 && rows[n].value != 255) ++n;
    return rows.first(n);
}

void searching_printers_ui(PrintDialogAnswers& answers) {
    const float side = std::max(ImGui::GetFrameHeight(), 27.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    // The spinner: a turning arc.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Six radians per second is a full turn in about 1.05 seconds. The arc spans 4.4 radians,
    // roughly 252 degrees, so the gap makes the turning visible.
    const float t = float(ImGui::GetTime()) * 6.0f;
    const ImVec2 c(p.x + side / 2, p.y + side / 2);
    dl->PathArcTo(c, side / 2 - 4, t, t + 4.4f, 24);
    dl->PathStroke(kGreen, 0, 2.5f);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Cerco le stampanti…");
    if (text_button("Annulla").clicked) answers.keep_open = false;
}

void printer_choice_row(PrintDialogState& state, std::string& saved_printer) {
    label_cell("Stampante");
    // A copy, because choosing a row below may overwrite saved_printer, and the comparison at the
    // end needs the name from before.
    const std::string before = saved_printer;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
    const bool open = begin_combo("##stampante", saved_printer.c_str(), row_rest_width());
    ImGui::PopStyleColor();
    record_item(WidgetKind::Combo, "Stampante: " + saved_printer, false, true);
    if (open) {
        for (size_t i = 0; i < state.printers->size(); ++i) {
            const std::string& name = (*state.printers)[i];
            const bool selected = name == saved_printer;
            // The index as ID keeps two printers with the same name apart for ImGui.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(name.c_str(), selected)) on_printer_chosen(state, saved_printer, name);
            record_item(WidgetKind::ComboItem, name, selected, true);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Driver options belong to the printer they were set for, so a change of name discards them.
    // Picking the printer already chosen leaves the name equal and keeps them.
    if (saved_printer != before) state.driver_options.reset();
}

void printer_options_row(PrintDialogState& state, PrintDialogAnswers& answers) {
    label_cell("");
    if (text_button("Opzioni della stampante…", !state.driver_dialog_open).clicked) answers.driver_options_requested = true;
    if (state.driver_options) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text_in("Impostate", UiFamily::Proportional, kBodySize, ui_colors::kLabel);
    }
}

void print_pages_row(PrintDialogState& state, uint64_t current_page) {
    label_cell("Fogli");
    // current_page counts from zero: page 0 reads "Questo (1)". The string is named because labels
    // holds a pointer into it for the whole loop.
    const std::string current = "Questo (" + std::to_string(current_page + 1) + ")";
    const char* labels[3] = {"Tutti", current.c_str(), "Scegli"};
    // v is the value stored in page_choice: 0 all sheets, 1 the current one, 2 the typed list.
    // print_dialog_ui tests for 2 to show the text field, so the order of the labels matters.
    for (uint8_t v = 0; v < 3; ++v) {
        if (v) ImGui::SameLine();
        ImGui::PushID(v);
        if (radio_button(labels[v], state.page_choice == v)) state.page_choice = v;
        ImGui::PopID();
    }
}

void page_numbers_row(PrintDialogState& state) {
    label_cell("");
    ImGui::SetNextItemWidth(row_rest_width());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
    text_input("##fogli", "Per esempio 1-3, 7", state.page_text);
    ImGui::PopStyleColor();
    record_item(WidgetKind::TextField, "Numeri dei fogli", false, true);
}

void copies_row(PrintDialogState& state) {
    label_cell("Copie");
    double copies = double(state.copies);
    NumberFieldOptions field;
    field.min = double(kMinCopies);
    field.max = double(kMaxCopies);
    field.speed = 0.05;
    // The field edits a double, so a drag can stop between whole numbers: 2.6 is rounded to 3
    // before the clamp. state.copies is written only when the field reports a change.
    if (number_field("Copie", copies, field)) state.copies = clamp_copies(uint64_t(std::llround(copies)));
}

void duplex_row(PrintDialogState& state) {
    label_cell("Fronte-retro");
    choice_combo("Fronte-retro", state.duplex, duplex_combo_items(kDuplexRows));
}

void print_dialog_buttons_ui(bool print_allowed, const std::optional<std::vector<uint64_t>>& pages,
                             PrintDialogAnswers& answers) {
    // Right to left: "Stampa" at the right edge, "Annulla" to its left.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both positions are measured from this right edge, taken before anything is drawn. With right
    // at 408, widths 90 and 80 and a spacing of 8, "Annulla" starts at 230 and "Stampa" at 318.
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float stampa_w = std::max(90.0f, button_width("Stampa"));
    const float annulla_w = std::max(80.0f, button_width("Annulla"));
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(right - stampa_w - style.ItemSpacing.x - annulla_w, y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max(style.FramePadding.y, (30.0f - ImGui::GetFontSize()) / 2)));
    ImGui::PushStyleColor(ImGuiCol_Button, kWhite);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kFillHover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kFillPressed);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colors::kInk);
    const bool cancel = ImGui::Button("Annulla", ImVec2(annulla_w, 30));
    ImGui::PopStyleColor(4);
    item_state_border(style.FrameRounding);
    record_item(WidgetKind::Button, "Annulla", false, true);
    ImGui::PopStyleVar();
    if (cancel) answers.keep_open = false;
    ImGui::SameLine();
    ImGui::SetCursorPosX(right - stampa_w);
    // Copies the optional as it is: if pages is empty, print_request stays empty too and the
    // dialog is not closed by it.
    if (strong_button("Stampa", print_allowed)) answers.print_request = pages;
}

}  // namespace

// The three button states share one green, so hovering shows through the hand cursor instead of a
// colour change. The semibold font is set first because the width is measured with it: a 100 px
// text with 8 px padding gives 116 px, while a 60 px text falls back to the 90 px minimum.
bool strong_button(const char* text, bool enabled) {
    FontScope font(UiFamily::Semibold, kBodySize);
    ImGui::PushStyleColor(ImGuiCol_Button, kGreen);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kGreen);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kGreen);
    ImGui::PushStyleColor(ImGuiCol_Border, kGreen);
    ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::BeginDisabled(!enabled);
    const ImVec2 size(std::max(90.0f, ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().FramePadding.x),
                      std::max(30.0f, ImGui::GetFrameHeight()));
    const bool clicked = ImGui::Button(text, size);
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    record_item(WidgetKind::Button, text, false, enabled);
    if (enabled && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return clicked && enabled;
}

// The wrap position pushed here must be popped on each way out, including the two early returns.
void print_dialog_ui(const Document& document, uint64_t sheets, PrintDialogState& state, std::string& saved_printer,
                     uint64_t current_page, PrintDialogAnswers& answers) {
    // The content is exactly 400 px wide.
    ImGui::Dummy(ImVec2(kDialogWidth, 0));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kDialogWidth);
    text_in("Stampa", UiFamily::Semibold, 17.0f, ui_colors::kInk);
    text_in(print_summary_line(document.settings, document.period_text, sheets), UiFamily::Proportional, kBodySize,
            ui_colors::kLabel);
    ImGui::Dummy(ImVec2(0, 6));
    // An unset printers list means the search has not ended; a list that is set but empty means it
    // found none. The order of the two tests matters, since the second dereferences the optional.
    if (!state.printers) {
        searching_printers_ui(answers);
        ImGui::PopTextWrapPos();
        return;
    }
    if (state.printers->empty()) {
        text_in(no_printer_text(state), UiFamily::Proportional, kBodySize, ui_colors::kInk);
        record_item(WidgetKind::Other, no_printer_text(state), false, true);
        if (text_button("Chiudi").clicked) answers.keep_open = false;
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::PushItemWidth(kDialogWidth - kLabelCellWidth - kLabelGap);
    printer_choice_row(state, saved_printer);
    printer_options_row(state, answers);
    print_pages_row(state, current_page);
    if (state.page_choice == 2) {
        page_numbers_row(state);
        if (auto err = page_list_error(state, sheets)) {
            label_cell("");
            error_text(*err);
        }
    }
    // Worked out after the sheet rows, so a choice or text changed in this frame already decides
    // the list and whether "Stampa" is enabled.
    const std::optional<std::vector<uint64_t>> pages = dialog_page_list(state, sheets, current_page);
    copies_row(state);
    duplex_row(state);
    ImGui::PopItemWidth();
    ImGui::Dummy(ImVec2(0, 10));
    print_dialog_buttons_ui(print_enabled(state, pages), pages, answers);
    ImGui::PopTextWrapPos();
}

PrintDialogAnswers show_print_dialog(const Document& document, PrintDialogState& state, std::string& saved_printer,
                                     uint64_t current_page) {
    PrintDialogAnswers answers;
    const bool close_asked = app_modal_dialog("stampa", [&] {
        print_dialog_ui(document, document.pages.size(), state, saved_printer, current_page, answers);
    });
    // The gesture is checked against the state after the content has run. When
    // close_gesture_closes refuses, keep_open keeps what the buttons set.
    if (close_asked && close_gesture_closes(state)) answers.keep_open = false;
    return answers;
}

}  // namespace vel

// ---- The frame's print-dialog step ----

namespace vel {

void print_dialog_ui(App& app) {
    std::optional<PrintDialogState> state = std::move(app.print_dialog);
    // Moving from an optional leaves it engaged with a moved-from value, so the reset is what
    // makes app.print_dialog empty. From here the dialog counts as closed unless the last line
    // puts the state back.
    app.print_dialog.reset();
    if (!state || !app.document) return;  // without a Document the dialog closes undrawn
    PrintDialogAnswers answers = show_print_dialog(*app.document, *state, app.saved.printer, app.preview.current_page);
    // Must run before the state is moved back below, as it works on the local copy.
    if (answers.driver_options_requested) app.start_printer_options(*state);
    // "Stampa" closes the dialog.
    if (answers.print_request) app.start_print_job(*state, std::move(*answers.print_request));
    else if (answers.keep_open) app.print_dialog = std::move(state);
}

}  // namespace vel
