/*
 * Draws the controls that choose which contacts are printed and in what order, writing each change
 * straight into the caller's filter or settings. The chosen period kind decides which block
 * appears: nothing but a note, year cells, month cells under a year picker, or two date fields
 * with presets. Year and month cells share one hand-drawn button whose bar compares its count with
 * the largest in the block. The filter rows depend on what visible_filter_rows finds in the log
 * and the filter. Rules such as what a month click does are delegated, so the code here is layout,
 * input and widget records.
 */
#include "ui/period_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/choice_rules.h"
#include "app/filter_rules.h"
#include "app/period_rules.h"
#include "ui/widgets.h"
#include "util/numbers.h"

namespace vel {
namespace {

using namespace ui_colors;

constexpr float kCellGap = 6.0f;
// Used when no month counts are given, so that the blocks can take a reference without a null
// check.
const MonthCounts kNoMonthCounts;

// Filled by position in month_cell_button, so the order of the fields matters.
struct CellColours {
    ImU32 fill, border, label, count;
};

// A year or month cell drawn by hand: label, count and a bar of the
// fraction. Only an active cell (with QSOs, or chosen) can be clicked.
bool month_cell_button(const char* id, float w, float h, bool selected, const char* label, uint64_t count,
                       float fraction) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    bool active = period_cell_active(count, selected);
    ImGuiID gid = window->GetID(id);
    ImVec2 pos = window->DC.CursorPos;
    ImRect bb(pos, ImVec2(pos.x + w, pos.y + h));
    // Space is reserved before the visibility test: a cell scrolled out of view still holds its
    // place in the grid, but is neither drawn nor recorded.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, gid)) return false;
    bool hovered = false, held = false, clicked = false;
    // An inactive cell skips ButtonBehavior, so clicked stays false, yet it still takes part in
    // the toolkit's hover test.
    if (active) {
        clicked = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
    } else {
        hovered = ImGui::ItemHoverable(bb, gid);
    }
    CellColours c;
    // Tested first, so a chosen cell stays green even with a count of zero.
    if (selected)
        c = {kGreen, kGreen, kWhite, rgb(0xCDE2D8)};
    else if (active && hovered)
        c = {kFillHover, kQuietBorder, kInk, kLabel};
    else if (active)
        c = {kWhite, kQuietBorder, kInk, kLabel};
    else
        c = {kPanel, kQuietBorder, rgb(0x828D87), rgb(0x828D87)};
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(bb.Min, bb.Max, c.fill, 6.0f);
    dl->AddRect(bb.Min, bb.Max, c.border, 6.0f, 0, 1.0f);
    ImFont* name_font = ui_font(UiFamily::Semibold, 13.0f);
    dl->AddText(name_font, name_font->FontSize, ImVec2(bb.Min.x + 8, bb.Min.y + 6), c.label, label);
    ImFont* count_font = ui_font(UiFamily::Proportional, 12.0f);
    std::string n = format_thousands(count);
    // Measured to align the number right: in a cell ending at x = 190, a number 30 px wide starts
    // at 190 - 8 - 30 = 152.
    ImVec2 n_size = count_font->CalcTextSizeA(count_font->FontSize, FLT_MAX, 0, n.c_str());
    dl->AddText(count_font, count_font->FontSize, ImVec2(bb.Max.x - 8 - n_size.x, bb.Min.y + 7), c.count,
                n.c_str());
    if (count > 0) {
        // The full bar leaves 8 px free at both sides. In a cell 96 px wide, a fraction of 0.5
        // gives 40 px, while 0.01 would give 0.8 and is raised to 3 so that a small count remains
        // visible.
        float len = std::max((w - 16) * fraction, 3.0f);
        dl->AddRectFilled(ImVec2(bb.Min.x + 8, bb.Max.y - 9), ImVec2(bb.Min.x + 8 + len, bb.Max.y - 6),
                          selected ? kAmber : rgb(0x7AA894), 2.0f);
    }
    // The focus ring lies outside the cell and appears when the toolkit is showing its keyboard or
    // gamepad highlight, not after a plain mouse click.
    if (ImGui::IsItemFocused() && !GImGui->NavDisableHighlight)
        dl->AddRect(ImVec2(bb.Min.x - 2.25f, bb.Min.y - 2.25f), ImVec2(bb.Max.x + 2.25f, bb.Max.y + 2.25f),
                    kGreen, 7.0f, 0, 1.5f);
    if (active && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    record_widget(WidgetKind::Button, label, selected, active, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    return clicked;
}

// A one-line text field with a hint, white, its text red when invalid.
void text_field(const char* label, const char* hint, std::string& text, float width, bool invalid) {
    ImGui::SetNextItemWidth(width);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
    // invalid is passed by value, so this push and the pop below stay paired even when the edit
    // changes the text in between.
    if (invalid) ImGui::PushStyleColor(ImGuiCol_Text, kError);
    // The label also serves as the hidden ID, so two fields in the same ID scope need different
    // labels.
    std::string id = std::string("##") + label;
    text_input(id.c_str(), hint, text);
    if (invalid) ImGui::PopStyleColor();
    ImGui::PopStyleColor();
    item_state_border(6.0f, ImGui::IsItemActive());
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_widget(WidgetKind::TextField, label, false, true, a.x, a.y, b.x, b.y);
}

void date_entry_row(const char* label, std::string& text, bool invalid) {
    label_cell(label);
    text_field(label, "gg/mm/aaaa", text, 120.0f, invalid);
    if (invalid) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text_in("Scrivi gg/mm/aaaa", UiFamily::Proportional, kBodySize, kError);
    }
}

void year_block(QsoFilter& filter, const MonthCounts& counts, float cell_w) {
    std::vector<YearEntry> years = year_entries(counts);
    // Scales the bars to the busiest year: with totals of 200 and 50 the fractions are 1 and 0.25.
    float max = static_cast<float>(largest_total(years));
    for (size_t i = 0; i < years.size(); ++i) {
        // Three cells to a row: entries 0, 3 and 6 start a new line, the others continue it.
        if (i % 3 != 0) ImGui::SameLine(0, kCellGap);
        std::string label = std::to_string(years[i].year);
        // The cells share the ID "anno", so the index tells them apart.
        ImGui::PushID(static_cast<int>(i));
        if (month_cell_button("anno", cell_w, kPeriodCellHeight, years[i].year == filter.year, label.c_str(),
                              years[i].total, static_cast<float>(years[i].total) / max))
            filter.year = years[i].year;
        ImGui::PopID();
    }
}

void month_block(QsoFilter& filter, const MonthCounts& counts, float cell_w) {
    // Year row: arrows around the year combo.
    std::optional<int32_t> picked;
    // Both arrows, the combo and the year written on it use the old filter.year; a pick is held in
    // picked and applied after the row is drawn.
    YearArrows arrows = year_arrows(counts, filter.year);
    if (nav_arrow_button("Anno prima", arrows.previous.has_value(), false)) picked = arrows.previous;
    ImGui::SameLine(0, 8);
    {
        // Leaves 32 px for the second arrow and 8 px for the gap before it: of 240 px the combo
        // gets 200. In a very narrow panel it keeps 40 px.
        float width = std::max(40.0f, row_rest_width() - (32 + 8));
        ImVec2 pos = ImGui::GetCursorScreenPos();
        std::string shown = std::to_string(filter.year);
        ImDrawList* parent = ImGui::GetWindowDrawList();
        ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
        // The year is written over the combo's frame in the semibold family,
        // on this window's draw list (an open combo's list is another window).
        bool open = begin_combo("##anno-mese", nullptr, width);
        ImGui::PopStyleColor();
        ImFont* font = ui_font(UiFamily::Semibold, kBodySize);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        parent->AddText(font, font->FontSize,
                        ImVec2(pos.x + pad.x, pos.y + (ImGui::GetFrameHeight() - font->FontSize) * 0.5f), kInk,
                        shown.c_str());
        record_widget(WidgetKind::Combo, "Anno del mese", false, true, pos.x, pos.y, pos.x + width,
                      pos.y + ImGui::GetFrameHeight());
        if (open) {
            for (int32_t y : year_combo_entries(counts)) {
                std::string text = std::to_string(y);
                bool selected = y == filter.year;
                if (ImGui::Selectable(text.c_str(), selected)) picked = y;
                ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                record_widget(WidgetKind::ComboItem, text, selected, true, a.x, a.y, b.x, b.y);
            }
            ImGui::EndCombo();
        }
    }
    ImGui::SameLine(0, 8);
    if (nav_arrow_button("Anno dopo", arrows.next.has_value(), true)) picked = arrows.next;
    // Year and months change together, the months being adapted to the counts of the new year.
    // This comes before the counts are read below, so the cells show the new year in this same
    // frame.
    if (picked) {
        filter.year = *picked;
        filter.months = months_after_year_pick(filter.months, counts_of_year(counts, *picked));
    }

    std::array<uint64_t, 12> c = counts_of_year(counts, filter.year);
    // Starts at 1 so that a year without contacts divides 0 by 1 instead of by zero. With counts
    // of 12 and 3 the fractions are 1 and 0.25.
    float max = 1;
    for (uint64_t n : c) max = std::max(max, static_cast<float>(n));
    const ImGuiIO& io = ImGui::GetIO();
    // The Super key, Command on a Mac, counts as Ctrl here.
    bool ctrl = io.KeyCtrl || io.KeySuper;
    for (unsigned m = 0; m < 12; ++m) {
        if (m % 3 != 0) ImGui::SameLine(0, kCellGap);
        ImGui::PushID(static_cast<int>(m));
        std::string name(kMonthNames[m]);
        // Bit m of filter.months stands for cell m, and the shift binds before the mask: a value
        // of 5 marks cells 0 and 2.
        if (month_cell_button("mese", cell_w, kPeriodCellHeight, filter.months >> m & 1u, name.c_str(), c[m],
                              static_cast<float>(c[m]) / max))
            filter.months = on_month_click(filter.months, m, ctrl);
        ImGui::PopID();
    }
    note("Per pi\xC3\xB9 mesi insieme tieni premuto Ctrl mentre fai clic.");
}

void range_block(QsoFilter& filter, const Date& today) {
    // Validity is judged before the field is drawn, so the red text follows an edit one frame
    // later; the order of the dates is checked after both fields and reflects the edit at once.
    date_entry_row("Dal", filter.from_text, date_text_invalid(filter.from_text));
    date_entry_row("Al", filter.to_text, date_text_invalid(filter.to_text));
    if (date_order_wrong(filter.from_text, filter.to_text))
        error_text("La data finale viene prima di quella iniziale.");
    WrapRow row;
    for (const DatePreset& p : date_presets(today)) {
        {
            // The row needs the button's width before the button is drawn, to decide where it
            // goes. The font scope covers the measuring alone.
            FontScope font(UiFamily::Proportional, 12.5f);
            row.next(button_width(p.label));
        }
        if (choice_button(std::string(p.label).c_str(), preset_selected(p, filter)).clicked) {
            // A preset fills in the texts of the two fields, just as typing would, so there is no
            // separate record of which preset was chosen.
            filter.from_text = p.from;
            filter.to_text = p.to;
        }
    }
}

void toggle_row(const char* title, const char* id, const std::vector<TextCount>& items,
                std::set<std::string>& chosen) {
    note(title);
    // Keeps the rows apart, so that a band and a mode with the same text would not share an ID.
    ImGui::PushID(id);
    WrapRow row;
    for (const TextCount& item : items) {
        {
            FontScope font(UiFamily::Proportional, 12.5f);
            row.next(button_width(item.text));
        }
        // The ID comes from the text, not the position, so a button keeps its identity if the list
        // is reordered.
        ImGui::PushID(item.text.c_str());
        Response r = choice_button(item.text.c_str(), chosen.count(item.text) > 0);
        if (r.hovered) tooltip(qso_count_hint(item.count));
        if (r.clicked) toggle_member(chosen, item.text);
        ImGui::PopID();
    }
    ImGui::PopID();
}

}  // namespace

void period_choice_ui(QsoFilter& filter, const PeriodTabInputs& in) {
    const MonthCounts& counts = in.month_counts ? *in.month_counts : kNoMonthCounts;
    section_heading("Cosa stampare");
    // Comes before the switch, so that a newly chosen kind shows its own block in the same frame.
    segmented_control(filter.period, period_kind_options());
    ImGui::Dummy(ImVec2(0, 2));
    float cell_w = period_cell_width(ImGui::GetContentRegionAvail().x);
    switch (filter.period) {
        case PeriodKind::All:
            note("Tutti i collegamenti del file.");
            break;
        case PeriodKind::Year:
            year_block(filter, counts, cell_w);
            break;
        case PeriodKind::Months:
            month_block(filter, counts, cell_w);
            break;
        case PeriodKind::Range:
            range_block(filter, in.today);
            break;
    }
    // Outside the switch, so the note about undated contacts appears with whichever kind is
    // chosen.
    if (in.log && in.log->undated > 0) note(undated_note(in.log->undated));
}

void selection_filters_ui(QsoFilter& filter, const Log* log) {
    // The rows for calls, bands, modes and duplicates read log without a null check, so their
    // flags may be true only when a log is present. The flags are taken once, before the widgets,
    // and an edit made below affects them in the next frame.
    FilterRows rows = visible_filter_rows(log, filter);
    section_heading("Solo alcuni collegamenti");

    label_cell("Cerca");
    text_field("Cerca nel log", "Call, nome, paese o IK*", filter.search, row_rest_width(), false);

    label_cell("Conferme");
    choice_combo("Conferme", filter.confirm, confirmations_options());

    if (rows.station_call) {
        label_cell("Nominativo");
        float width = row_rest_width();
        // Taken before the combo moves the cursor, because the recorded rectangle starts here.
        ImVec2 pos = ImGui::GetCursorScreenPos();
        std::string shown = station_call_shown(filter);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, kWhite);
        bool open = begin_combo("##stazione", shown.c_str(), width);
        ImGui::PopStyleColor();
        record_widget(WidgetKind::Combo, "Nominativo: " + shown, false, true, pos.x, pos.y, pos.x + width,
                      pos.y + ImGui::GetFrameHeight());
        if (open) {
            // The text shown and the value stored are separate: a call is listed as
            // station_call_entry words it but stored as call.text, and the stored value decides
            // which entry is marked.
            auto entry = [&](const std::string& text, const std::string& value) {
                bool selected = value == filter.station_call;
                if (ImGui::Selectable(text.c_str(), selected)) filter.station_call = value;
                ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                record_widget(WidgetKind::ComboItem, text, selected, true, a.x, a.y, b.x, b.y);
            };
            entry(std::string(kAllStationCalls), "");
            for (const TextCount& call : log->station_calls) entry(station_call_entry(call), call.text);
            ImGui::EndCombo();
        }
    }
    if (rows.bands) toggle_row("Bande", "bande", log->bands, filter.bands);
    if (rows.modes) toggle_row("Modi", "modi", log->modes, filter.modes);
    if (rows.duplicates) {
        check_box(duplicates_label(log->duplicates).c_str(), filter.skip_duplicates);
        tooltip("Stesso nominativo, banda e tipo di modo entro due minuti");
    }
    if (rows.clear_all) {
        ImGui::Dummy(ImVec2(0, 2));
        if (text_button("Togli tutti i filtri").clicked) clear_all_filters(filter);
    }
}

void order_ui(Settings& settings) {
    section_heading("Ordine");
    // The order belongs to the settings, not to the filter, so clear_all_filters above is not
    // given it.
    choice_combo("Ordine", settings.sort, sort_order_options());
}

// Both filter sections work on the same object, so the second already sees a period changed in the
// first.
void period_tab_ui(QsoFilter& filter, Settings& settings, const PeriodTabInputs& in) {
    period_choice_ui(filter, in);
    selection_filters_ui(filter, in.log);
    order_ui(settings);
}

}  // namespace vel
