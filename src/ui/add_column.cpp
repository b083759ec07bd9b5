/*
 * Draws the search field and, under it, a framed list of the matching columns, then appends the
 * clicked one to the settings. Each frame the list is worked out afresh from the log, the columns
 * already printed and the search text; nothing is kept here between frames. The row drawing merely
 * hands back the clicked key, and settings.columns is changed after the list is finished, so the
 * list can reflect the new column from the next frame on.
 */
#include "ui/add_column.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/add_column_rules.h"
#include "log/columns.h"
#include "ui/theme.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

using namespace ui_colors;

constexpr float kCandidateHeight = 26.0f;
constexpr float kListMaxHeight = 190.0f;
constexpr float kFrameMargin = 4.0f;

void text_at(ImDrawList* dl, UiFamily family, float size, ImVec2 pos, ImU32 colour, const std::string& text) {
    dl->AddText(ui_font(family, size), size, pos, colour, text.c_str());
}

float text_height(UiFamily family, float size, const std::string& text) {
    return ui_font(family, size)->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).y;
}

// One row per candidate; gives the picked key.
std::optional<std::string> column_candidates_ui(const std::vector<std::string>& candidates, const Log& log) {
    std::optional<std::string> picked;
    if (candidates.empty()) {
        note("Nessun campo con questo nome.");
        return picked;
    }
    // Without vertical spacing the rows touch, and n rows are exactly n × 26 px high, which is the
    // height add_column_ui reckons with for the frame.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string& key = candidates[i];
        const uint64_t count = column_fill_count(log, key);
        const std::string description = column_description(key);
        // The button label is the same in each row, so the ID comes from index and key together.
        // When a new search puts another key at this index the ID changes too, and a press begun
        // on the old row cannot end as a click on the new one.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushID(key.c_str());
        // InvisibleButton does not accept a zero width and reads a negative one as a distance from
        // the right edge, hence the floor of 1.
        if (ImGui::InvisibleButton("candidato", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), kCandidateHeight)))
            picked = key;
        record_item(WidgetKind::Button, "Aggiungi " + description);
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        if (hovered || ImGui::IsItemFocused()) dl->AddRectFilled(min, max, kFillHover, 5.0f);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const float mid = (min.y + max.y) / 2;
        text_at(dl, UiFamily::Semibold, 15.0f, ImVec2(min.x + 8, mid - text_height(UiFamily::Semibold, 15.0f, "+") / 2),
                kGreen, "+");
        text_at(dl, UiFamily::Proportional, 13.5f,
                ImVec2(min.x + 24, mid - text_height(UiFamily::Proportional, 13.5f, description) / 2),
                count > 0 ? kInk : kLabel, description);
        const std::string side = candidate_side_text(key, count);
        if (!side.empty()) {
            const ImVec2 size = ui_font(UiFamily::Proportional, 12.0f)->CalcTextSizeA(12.0f, FLT_MAX, 0, side.c_str());
            text_at(dl, UiFamily::Proportional, 12.0f, ImVec2(max.x - 8 - size.x, mid - size.y / 2), kLabel, side);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    return picked;
}

}  // namespace

void add_column_ui(Settings& settings, std::string& column_search, const Log& log) {
    section_heading("Aggiungi una colonna");
    text_field("##cerca_colonna", "Cerca: banda, locator, IOTA\xE2\x80\xA6", column_search, "Cerca una colonna");

    const std::string needle = column_search_needle(column_search);
    const std::vector<std::string> printed = collect_column_ids(settings.columns);
    const std::vector<std::string> candidates = collect_column_candidates(log, printed, needle);

    // Seven rows take 182 px and are shown whole; eight would need 208, so the frame stops at 190
    // and scrolls. An empty list gets one line for the note.
    const float content = candidates.empty() ? ImGui::GetTextLineHeightWithSpacing()
                                             : std::min(kListMaxHeight, kCandidateHeight * float(candidates.size()));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, kQuietBorder);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 7.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kFrameMargin, kFrameMargin));
    std::optional<std::string> picked;
    if (ImGui::BeginChild("colonne_da_aggiungere", ImVec2(0, content + 2 * kFrameMargin), true))
        picked = column_candidates_ui(candidates, log);
    // EndChild is due even when BeginChild returned false; the pops match the three variables and
    // two colours pushed above.
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);

    if (picked) add_picked_column(settings.columns, *picked);
}

}  // namespace vel
