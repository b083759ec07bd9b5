/*
 * Draws the bar along the top and turns its clicks into calls on the app. top_bar_panel_ui gathers
 * what the bar shows into a TopBarView, top_bar_ui draws it and returns the clicks, and only then
 * are the commands run, so nothing changes under the drawing. The logo and the log commands are
 * laid out from the left, the output commands from the right edge, and the title and summary take
 * the width between them. The controls also record themselves for the widget list.
 */
#include "ui/top_bar.h"

#include <imgui_internal.h>

#include <algorithm>

#include "app/app.h"
#include "app/version.h"
#include "log/log.h"
#include "seal/logo.h"
#include "ui/panels.h"
#include "ui/sheet_textures.h"
#include "ui/ui_state.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using namespace ui_colors;

constexpr ImU32 kAmberHover = rgb(0xFCCB69);
constexpr ImU32 kPlain = rgb(0x26493D);
constexpr ImU32 kPlainHover = rgb(0x355E4F);
constexpr ImU32 kAmberText = rgb(0x261C04);
constexpr ImU32 kSummaryText = rgb(0xAEC6BB);
constexpr float kButtonHeight = 34;
constexpr float kLabelSize = 14;
constexpr const char* kPrintLabel = "   Stampa…   ";

void record_item(WidgetKind kind, std::string_view label, bool selected, bool enabled) {
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(kind, label, selected, enabled, a.x, a.y, b.x, b.y);
}

float top_button_width(bool highlighted, const char* label) {
    // Must choose the same font and side padding as top_bar_button, since the buttons at the right
    // are placed by this width before they are drawn.
    FontScope font(highlighted ? UiFamily::Semibold : UiFamily::Proportional, kLabelSize);
    return ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void centre_vertically(float item_height) {
    const float h = ImGui::GetWindowHeight();
    // In a window lower than the item the result would be negative; the item then starts at the
    // top. A window of 60 and an item of 34 give 13.
    ImGui::SetCursorPosY(std::max((h - item_height) / 2, 0.0f));
}

// A text cut with "…" to the width, at the cursor.
void cut_text(const std::string& text, UiFamily family, float size, ImU32 colour, float width) {
    FontScope font(family, size);
    // Taken before the Dummy, which moves the cursor on. The Dummy reserves the whole width
    // however short the text is, and the text is then painted over it.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImGui::Dummy(ImVec2(width, h));
    // RenderTextEllipsis takes no colour of its own; it draws with the style's text colour.
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), p, ImVec2(p.x + width, p.y + h), p.x + width, p.x + width,
                              text.c_str(), text.c_str() + text.size(), nullptr);
    ImGui::PopStyleColor();
}

std::optional<std::string> recent_files_menu(const std::vector<std::string>& recent) {
    std::optional<std::string> chosen;
    // One colour for all three states, so this button does not change under the mouse.
    ImGui::PushStyleColor(ImGuiCol_Button, kPlain);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kPlain);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kPlain);
    ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    {
        FontScope font(UiFamily::Proportional, kLabelSize);
        const ImGuiStyle& style = ImGui::GetStyle();
        // Pads the text to a height of at least kButtonHeight: a 14 px font gets (34 - 14) / 2 =
        // 10 above and below. It is pushed before GetFrameHeight, so the centring sees the same
        // height.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(style.FramePadding.x, std::max(style.FramePadding.y, (kButtonHeight - ImGui::GetFontSize()) / 2)));
        centre_vertically(std::max(kButtonHeight, ImGui::GetFrameHeight()));
        // The popup is opened and begun at the same level of the id stack; inside a PushID the two
        // names would no longer match.
        if (ImGui::Button("Recenti")) ImGui::OpenPopup("##recenti");
        record_item(WidgetKind::Button, "Recenti", false, true);
        ImGui::PopStyleVar();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    // The menu goes back to the window's normal look.
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(420, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (begin_popup("##recenti")) {
        for (size_t i = 0; i < recent.size(); ++i) {
            const std::string label = recent_file_label(recent[i]);
            // The index keeps apart two files whose labels are the same; without it they would
            // share one id.
            ImGui::PushID(int(i));
            const bool clicked = text_button((label + "##r").c_str()).clicked;
            ImGui::PopID();
            // Applies to the button just drawn, and shows the full entry where the button has only
            // its label.
            tooltip(recent[i]);
            if (clicked) {
                // A copy, so the choice does not depend on the list once the commands run.
                chosen = recent[i];
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    return chosen;
}

}  // namespace

bool top_bar_button(bool highlighted, const char* label, bool enabled) {
    ImGui::PushID(label);
    FontScope font(highlighted ? UiFamily::Semibold : UiFamily::Proportional, kLabelSize);
    // A disabled button has the same fill in all three states, so it gives no sign of taking a
    // click.
    const ImU32 rest = enabled ? (highlighted ? kAmber : kPlain) : kPlain;
    ImGui::PushStyleColor(ImGuiCol_Button, rest);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, enabled ? (highlighted ? kAmberHover : kPlainHover) : kPlain);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, enabled ? (highlighted ? kAmber : kGreen) : kPlain);
    ImGui::PushStyleColor(ImGuiCol_Text, highlighted ? kAmberText : kWhite);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The side padding stays the style's own, which keeps the width equal to top_button_width;
    // only the height is raised to 34 px.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max(style.FramePadding.y, (kButtonHeight - ImGui::GetFontSize()) / 2)));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    record_item(WidgetKind::Button, label, highlighted, enabled);
    if (enabled && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
    return clicked && enabled;
}

TopBarClicks top_bar_ui(const TopBarView& v) {
    TopBarClicks out;
    const float h = ImGui::GetWindowHeight();
    // The height top_bar_button will reach: 34 px, or the frame height where font and padding need
    // more. The lambda ends its font scope before anything is drawn.
    const float button_h = std::max(kButtonHeight, [] {
        FontScope font(UiFamily::Proportional, kLabelSize);
        return ImGui::GetFrameHeight();
    }());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 1));

    // Logo.
    ImGui::SetCursorPosY((h - 42) / 2);
    if (v.logo) ImGui::Image(v.logo, ImVec2(42, 42));
    else ImGui::Dummy(ImVec2(42, 42));
    record_item(WidgetKind::Other, "Velmorandist", false, true);
    tooltip(program_name_and_version());

    ImGui::SameLine();
    // SameLine goes back to the height of the line before, so the vertical place is set again for
    // each button.
    ImGui::SetCursorPosY((h - button_h) / 2);
    out.open = top_bar_button(v.state.open_highlighted, "Apri ADIF");
    tooltip("Ctrl+O");
    ImGui::SameLine();
    ImGui::SetCursorPosY((h - button_h) / 2);
    out.merge = top_bar_button(false, "Aggiungi…", v.state.merge_enabled);
    tooltip("Unisci un altro log, oppure le conferme scaricate da LoTW o eQSL");
    if (v.recent && !v.recent->empty()) {
        ImGui::SameLine();
        out.recent = recent_files_menu(*v.recent);
    }
    ImGui::SameLine(0, 10);
    // Where the title column starts, after the last button on the left, whether or not the recent
    // files menu is there.
    const float left = ImGui::GetCursorPosX();

    // From the right edge leftwards: "Stampa…", "Salva PDF", "Excel".
    const float spacing = 8;
    const float right = ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x;
    // Measured before drawing because each button is placed by its left edge. With the right edge
    // at 980 and widths of 100, 90 and 70, the buttons start at 880, 782 and 704.
    const float print_w = top_button_width(v.state.print_highlighted, kPrintLabel);
    const float pdf_w = top_button_width(false, "Salva PDF");
    const float excel_w = top_button_width(false, "Excel");
    float x = right - print_w;
    const bool on = v.state.outputs_enabled;
    ImGui::SetCursorPos(ImVec2(x, (h - button_h) / 2));
    out.print = top_bar_button(v.state.print_highlighted, kPrintLabel, on);
    tooltip("Ctrl+P");
    x -= spacing + pdf_w;
    ImGui::SetCursorPos(ImVec2(x, (h - button_h) / 2));
    out.save_pdf = top_bar_button(false, "Salva PDF", on);
    tooltip("Ctrl+S");
    x -= spacing + excel_w;
    ImGui::SetCursorPos(ImVec2(x, (h - button_h) / 2));
    out.save_table = top_bar_button(false, "Excel", on);
    tooltip("Salva le stesse righe e colonne in una tabella");

    // The title column in what is left.
    const float width = std::max(x - spacing - left, 0.0f);
    ImGui::SetCursorPos(ImVec2(left, title_top_space(h)));
    ImGui::BeginGroup();
    cut_text(v.title, UiFamily::Semibold, 15, kWhite, width);
    cut_text(v.summary, UiFamily::Proportional, 12.5f, kSummaryText, width);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    return out;
}

void top_bar_panel_ui(App& app) {
    UiState& state = ui_state();
    // Made once per toolkit context and kept in its UI state, which deletes it.
    if (!state.logo_texture) state.logo_texture = make_gl_texture(render_logo(80));
    TopBarView v;
    v.state = top_bar_state(app.showing_sample, app.outputs_busy(), app.document_has_rows());
    v.title = app.log ? log_title(app.log->sources) : std::string();
    v.summary = app.log_summary_text();
    // Points into the app's own list, which must not change until top_bar_ui has returned.
    v.recent = &app.saved.recent;
    v.logo = state.logo_texture;
    TopBarClicks c = top_bar_ui(v);
    // The flag is what tells merging into the open log from opening anew; a recent file is opened
    // like the first button's files.
    if (c.open) app.ask_log_files(false);
    if (c.merge) app.ask_log_files(true);
    if (c.recent) app.open_log_files({std::filesystem::path(*c.recent)}, false);
    if (c.print) app.start_print();
    if (c.save_pdf) app.start_export(ExportKind::Pdf);
    if (c.save_table) app.start_export(ExportKind::Table);
}

void sample_log_banner_ui() {
    // Zero wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    text_in("Questo è un log inventato, per farti vedere il risultato. Apri il tuo file ADIF o trascinalo qui nella "
            "finestra.",
            UiFamily::Proportional, kBodySize, kWarning);
    ImGui::PopTextWrapPos();
}

}  // namespace vel
