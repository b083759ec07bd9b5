/*
 * Draws the tab of the printed columns and applies what the user did to the list. While the rows
 * are drawn, removals, swaps and drags are only gathered in ColumnListWork, since changing the
 * order inside the loop would upset the rows still to come; titles and widths are edited at once.
 * After the loop the open row and the waiting widths follow the requests first, then the columns
 * change. The list of waiting widths is shared by the model section, the column list and the saved
 * models, so the order of calls in columns_tab_ui matters.
 */
#include "ui/columns_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>

#include "app/columns_rules.h"
#include "layout/document.h"
#include "log/columns.h"
#include "ui/add_column.h"
#include "ui/column_editor.h"
#include "ui/model_menu.h"
#include "ui/theme.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

using namespace ui_colors;

constexpr float kRowRadius = 7.0f;
constexpr float kRowMarginX = 8.0f;
constexpr float kRowMarginY = 5.0f;
constexpr float kLineHeight = 24.0f;
constexpr float kHandleWidth = 16.0f;
constexpr float kRemoveSize = 22.0f;

// The row whose handle is held in this frame, by its index as drawn, before any swap, and where
// the pointer is.
struct DragReport {
    size_t index = 0;
    std::optional<ImVec2> pointer;
};

// What one pass over the list gathers. rows[i] is the screen rectangle of columns[i], which holds
// only until the requests are applied.
struct ColumnListWork {
    std::vector<ScreenRect> rows;
    std::optional<DragReport> drag;
    ColumnListRequests requests;
};

// Two columns of three dots, set around the centre of the handle's rectangle.
void paint_handle_dots(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 colour) {
    ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    for (float dx : {-2.5f, 2.5f})
        for (float dy : {-5.0f, 0.0f, 5.0f}) dl->AddCircleFilled(ImVec2(c.x + dx, c.y + dy), 1.4f, colour, 8);
}

// The single line of a row: handle, name, "×".
void column_row_ui(std::vector<Column>& columns, size_t i, float inner_width,
                   std::optional<EditedColumn>& edited_column, ColumnListWork& work) {
    const Column& column = columns[i];
    const std::string description = column_description(column.id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float gap = ImGui::GetStyle().ItemSpacing.x;

    // Drag handle; its id follows the column, so a drag survives the swaps.
    ImGui::InvisibleButton("presa", ImVec2(kHandleWidth, kLineHeight));
    record_item(WidgetKind::Button, "Sposta " + description);
    // The IsItem calls speak of the last widget submitted, so the handle's state is read here,
    // before the name button takes its place.
    const bool handle_active = ImGui::IsItemActive();
    const bool handle_hovered = ImGui::IsItemHovered();
    if (handle_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    paint_handle_dots(dl, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                      handle_active || handle_hovered ? kGreen : kLabel);
    // The handle stays active while the mouse button is held, even with the pointer far outside
    // it, so the drag goes on over the other rows.
    if (handle_active) work.drag = DragReport{i, ImGui::GetIO().MousePos};

    // Name area.
    ImGui::SameLine();
    // The 30 px are the 22 px of the "×" and 8 px for the gap before it. With an inner width of
    // 300 and a gap of 8 the name gets 300 - 16 - 8 - 30 = 246, and 16 + 8 + 246 + 8 + 22 fills
    // the 300 again. The lower bound of 1 keeps the button's width positive in a very narrow
    // panel.
    const float name_width = std::max(1.0f, inner_width - kHandleWidth - gap - 30.0f);
    // Read before the click is handled, so the name keeps its former colour for this frame;
    // column_row_frame asks again after the click, and the editor follows at once.
    const bool open = column_row_open(edited_column, columns, i);
    if (ImGui::InvisibleButton("nome", ImVec2(name_width, kLineHeight))) toggle_edited_column(edited_column, columns, i);
    record_item(WidgetKind::Button, "Colonna " + description, open);
    const bool name_hovered = ImGui::IsItemHovered();
    if (name_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    {
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const ColumnNameTexts texts = column_name_texts(column);
        // The texts are drawn by hand and do not wrap, so the clip keeps a long description or
        // title from running under the "×".
        dl->PushClipRect(min, max, true);
        ImFont* strong = ui_font(UiFamily::Semibold, 13.5f);
        const ImVec2 size = strong->CalcTextSizeA(13.5f, FLT_MAX, 0, texts.description.c_str());
        const float y = (min.y + max.y - size.y) / 2;
        dl->AddText(strong, 13.5f, ImVec2(min.x, y), name_hovered || open ? kGreen : kInk,
                    texts.description.c_str());
        if (texts.title) {
            ImFont* body = ui_font(UiFamily::Proportional, 12.0f);
            const ImVec2 tsize = body->CalcTextSizeA(12.0f, FLT_MAX, 0, texts.title->c_str());
            dl->AddText(body, 12.0f, ImVec2(min.x + size.x + 8.0f, (min.y + max.y - tsize.y) / 2), kLabel,
                        texts.title->c_str());
        }
        dl->PopClipRect();
        // An invisible button paints nothing, so the keyboard focus needs a frame drawn here; it
        // stays hidden while the toolkit hides its own highlight.
        if (ImGui::IsItemFocused() && !GImGui->NavDisableHighlight)
            dl->AddRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1), kGreen, 4.0f, 0, 1.5f);
    }

    // "×".
    ImGui::SameLine();
    ImGui::BeginDisabled(!column_remove_enabled(columns.size()));
    ImGui::PushStyleColor(ImGuiCol_Button, rgb(0x000000, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0x000000, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0x000000, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 0));
    ImGui::PushFont(ui_font(UiFamily::Proportional, 18.0f));
    // Only noted here: erasing the column now would leave `column` and the loop's indices pointing
    // at the wrong row.
    if (ImGui::Button("\xC3\x97", ImVec2(kRemoveSize, kLineHeight))) work.requests.remove = i;
    ImGui::PopFont();
    // The counts must match the two style variables and three colours pushed above, or the style
    // would leak into the next widgets.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(3);
    record_item(WidgetKind::Button, "Togli " + description);
    tooltip("Togli dalla stampa");
    ImGui::EndDisabled();
}

// One framed row: the row line and, for the open row, the editor.
ScreenRect column_row_frame(std::vector<Column>& columns, size_t i, float width, const Document* document,
                            std::optional<EditedColumn>& edited_column, std::vector<EditedColumn>& waiting,
                            ColumnListWork& work) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float inner_width = std::max(1.0f, width - 2 * kRowMarginX);
    // The frame's height is known only once the contents have been laid out, yet the fill must lie
    // under them. The contents go to channel 1, the fill and border later to channel 0, and the
    // merge puts channel 0 underneath.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(start.x + kRowMarginX, start.y + kRowMarginY));
    ImGui::BeginGroup();
    {
        // The braces end this scope before the inner group is closed, so the edge holds for this
        // row's contents alone.
        RightEdgeScope edge(start.x + kRowMarginX + inner_width);
        column_row_ui(columns, i, inner_width, edited_column, work);
        if (column_row_open(edited_column, columns, i)) {
            ColumnWidthEdit edit;
            // The edit is built anew each frame, with `toggled` and `changed` empty, so a row left
            // untouched applies nothing.
            edit.automatic = auto_ticked(columns, waiting, i);
            edit.automatic_mm = automatic_width_mm(document, i);
            // Looked up by the column's key, where the line above goes by the place in the list;
            // the two can differ when the columns have been reordered since that layout.
            edit.waiting_mm = automatic_width_mm(document, edited_column_key(columns, i));
            column_properties_grid(columns[i], edit);
            // The toggle goes first, so that a width changed in the same frame is set on a column
            // already in its new state.
            if (edit.toggled) toggle_auto(columns, waiting, i, *edit.toggled);
            if (edit.changed) set_column_width(columns, waiting, i, *edit.changed);
            column_move_buttons_ui(i, columns.size(), work.requests.swap);
        }
    }
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + kRowMarginY;
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    // An item of no height at the bottom edge stretches the outer group over the margins and the
    // full width, so the next row starts below the frame and not inside it.
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::EndGroup();
    const ImVec2 max(start.x + width, bottom);
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(start, max, kWhite, kRowRadius);
    dl->AddRect(start, max, kQuietBorder, kRowRadius, 0, 1.0f);
    dl->ChannelsMerge();
    return ScreenRect{start.x, start.y, max.x, max.y};
}

void column_list_ui(Settings& settings, std::optional<EditedColumn>& edited_column,
                    std::vector<EditedColumn>& waiting, const Document* document, ColumnListWork& work) {
    std::vector<Column>& columns = settings.columns;
    const float width = ImGui::GetContentRegionAvail().x;
    // Sets 4 px between the frames and also between the lines inside them; the horizontal spacing
    // is kept, because the row's name width is computed from it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    ImGui::BeginGroup();
    for (size_t i = 0; i < columns.size(); ++i) {
        ImGui::PushID(columns[i].id.c_str());
        // The same column may be printed twice, and its id alone would then give both rows the
        // same widget ids; the occurrence tells them apart.
        ImGui::PushID(static_cast<int>(column_occurrence(columns, i)));
        work.rows.push_back(column_row_frame(columns, i, width, document, edited_column, waiting, work));
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

}  // namespace

std::vector<SettledWidth> printed_columns_ui(Settings& settings, std::optional<EditedColumn>& edited_column,
                                             std::vector<EditedColumn>& waiting_widths, const LayoutsNow& layouts) {
    section_heading("Colonne stampate");
    note("Trascina i puntini per riordinare, fai clic sul nome per modificarla.");
    ColumnListWork work;
    column_list_ui(settings, edited_column, waiting_widths, layouts.document, work);
    // The drag is judged after the whole list is drawn, because the target depends on the
    // rectangles of all the rows, including those below the dragged one.
    if (work.drag && work.drag->pointer && work.drag->index < work.rows.size()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ScreenRect& r = work.rows[work.drag->index];
        ImGui::GetWindowDrawList()->AddRect(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y), kGreen,
                                            kRowRadius, 0, 2.0f);
        // There is room for one swap per frame, and a drag that has reached a target replaces one
        // asked for by the move buttons.
        if (auto swap = drag_swap_target(work.rows, work.drag->index, work.drag->pointer->y))
            work.requests.swap = swap;
    }
    // Both follow calls need the columns in their old order to tell which one each request moves
    // or removes, so they must run before apply_column_requests.
    follow_column_requests(edited_column, settings.columns, work.requests);
    follow_waiting_widths(waiting_widths, settings.columns, work.requests);
    apply_column_requests(settings.columns, work.requests);
    // An "Auto" unticked over a layout of the settings as they are now has
    // its width in this very frame.
    std::vector<SettledWidth> settled = settle_waiting_widths(waiting_widths, settings, layouts);
    // The button is drawn only when there is something to reset: a set width, or a column still
    // waiting for one.
    if ((any_column_width(settings.columns) || !waiting_widths.empty()) &&
        text_button("Rimetti le larghezze automatiche").clicked) {
        reset_column_widths(settings.columns);
        // Without this, a column still waiting would get a fixed width in a later frame and undo
        // the reset.
        waiting_widths.clear();
    }
    return settled;
}

void date_time_ui(Settings& settings) {
    section_heading("Data e ora");
    // The options below hold bare pointers into these strings, so the array must outlive the combo
    // that reads them.
    const std::array<std::string, 4> samples = date_style_samples(kDateSampleDay);
    const std::array<ChoiceOption, 4> dates{{
        {static_cast<uint8_t>(DateStyle::Italian), samples[0].c_str()},
        {static_cast<uint8_t>(DateStyle::Short), samples[1].c_str()},
        {static_cast<uint8_t>(DateStyle::Iso), samples[2].c_str()},
        {static_cast<uint8_t>(DateStyle::Words), samples[3].c_str()},
    }};
    label_cell("Data");
    choice_combo("Formato della data", settings.date_style, dates);
    label_cell("Ora");
    choice_combo("Formato dell'ora", settings.time_style, time_style_options());
    label_cell("Fuso orario");
    bool_segments(settings.local_time, local_time_options());
}

ColumnsTabOutcome columns_tab_ui(Settings& settings, std::vector<SavedModel>& models, ColumnsTabState& state,
                                 const LayoutsNow& layouts, const Log& log) {
    ColumnsTabOutcome outcome;
    // A model chosen replaces the columns, and with them any untick that
    // waits for its width.
    std::optional<std::vector<Column>> before;
    // The copy is needed only while a width waits, which spares copying the columns on every other
    // frame.
    if (!state.waiting_widths.empty()) before = settings.columns;
    outcome.status = model_section_ui(settings, models, state.edited_column, state.pending_model_name);
    if (before && !columns_equal(*before, settings.columns)) state.waiting_widths.clear();
    // A model saved now gets the widths still to come, as the settings do.
    if (outcome.status && !models.empty()) note_model_saved(state.waiting_models, state.waiting_widths, models.back().name);
    const std::vector<SettledWidth> settled =
        printed_columns_ui(settings, state.edited_column, state.waiting_widths, layouts);
    // Comes after the list, since it takes the widths that settled there and passes them on to the
    // models waiting for them.
    settle_waiting_models(state.waiting_models, models, settled, state.waiting_widths, layouts.document);
    add_column_ui(settings, state.column_search, log);
    date_time_ui(settings);
    return outcome;
}

}  // namespace vel
