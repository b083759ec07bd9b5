/*
 * Draws the settings panel in three stacked child windows: the tab bar, the chosen tab's scroll
 * area and the page summary. The summary's height is worked out before anything of it is drawn,
 * because the scroll area gets what is left between the other two. The tab bar runs first, as its
 * choice decides which content is drawn in the same frame. The overload taking the App gathers the
 * inputs, wraps three of the tabs in callbacks and passes their outcomes back to the App.
 */
#include "ui/side_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>

#include "app/choice_rules.h"
#include "app/navigation_rules.h"
#include "ui/columns_tab.h"
#include "ui/panels.h"
#include "ui/sheet_tab.h"
#include "ui/texts_tab.h"
#include "ui/widgets.h"
#include "util/date.h"

namespace vel {
namespace {

using namespace ui_colors;

// A child window without a border ignores WindowPadding unless AlwaysUseWindowPadding is set, and
// the margins pushed before each BeginChild depend on it.
constexpr ImGuiWindowFlags kFrameFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_AlwaysUseWindowPadding |
                                         ImGuiWindowFlags_NoSavedSettings;

// Moves a child window that is about to begin to its top, before it begins,
// so the old position is never drawn. The toolkit names a child
// "{parent}/{id}_{hash}".
void scroll_child_to_top(const char* child_id) {
    // The id is hashed from the current id stack, so the caller must have the same parent window
    // and the same pushed ids as at the BeginChild that follows. A tab never opened has no window
    // yet, and nothing is done.
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    ImGuiID id = parent->GetID(child_id);
    char name[512];
    std::snprintf(name, sizeof name, "%s/%s_%08X", parent->Name, child_id, id);
    if (ImGuiWindow* child = ImGui::FindWindowByName(name)) {
        child->Scroll.y = 0;
        // FLT_MAX is the toolkit's mark for no pending scroll request; an older request left here
        // would move the child away from the top again.
        child->ScrollTarget.y = FLT_MAX;
    }
}

}  // namespace

void settings_tabs_ui(PanelTab& tab) { segmented_control(tab, panel_tab_options()); }

void long_text_hints_ui(Settings& settings) {
    // Read once, before the buttons: a click on the first changes the settings, but the second is
    // still drawn in this frame.
    LongTextHints hints = long_text_hints(settings);
    bool first = true;
    if (hints.landscape) {
        if (text_button("Metti in orizzontale").clicked) settings.landscape = true;
        first = false;
    }
    if (hints.wrap) {
        if (!first) ImGui::SameLine();
        if (text_button("Vai a capo").clicked) settings.overflow = Overflow::Wrap;
    }
}

// Measures what page_summary_ui() will draw, without drawing it. The two must change together: the
// same texts, fonts, order, gaps and margins, or the summary is cut off or leaves a blank strip.
float page_summary_height(const Document* document, const Settings& settings, float width) {
    // The text width inside the 16 px side margins: 340 for a panel of 372. The floor of 1 keeps
    // the wrap width positive, since the toolkit takes a width of 0 or less differently.
    const float inner = std::max(1.0f, width - 2 * 16);
    auto wrapped = [&](const std::string& text) {
        FontScope font(UiFamily::Proportional, kBodySize);
        return ImGui::CalcTextSize(text.c_str(), nullptr, false, inner).y;
    };
    if (!document) {
        FontScope font(UiFamily::Proportional, kBodySize);
        return std::max(20.0f, 2 * 9 + ImGui::GetFontSize());
    }
    // The items one under the other, 3 px apart; the toolkit starts each
    // item at a whole pixel.
    float y = 9;
    // `bottom` is where the last item ends, `y` where the next one starts. From y = 9, an item 15
    // high gives bottom 24 and y 27; one of 16.5 then gives bottom 43.5 and y 46, rounded down
    // from 46.5.
    float bottom = y;
    auto item = [&](float h) {
        bottom = y + h;
        y = std::floor(y + h + 3);
    };
    {
        FontScope font(UiFamily::Semibold, 15.0f);
        item(ImGui::GetFontSize());
    }
    item(wrapped(summary_paper_text(document->settings, document->period_text)));
    if (document->cut_text_count > 0) {
        item(wrapped(cut_text_warning(document->cut_text_count)));
        LongTextHints hints = long_text_hints(settings);
        // One row's height serves for one button or both, as long_text_hints_ui() puts them side
        // by side.
        if (hints.landscape || hints.wrap) item(ImGui::GetFrameHeight());
    }
    // Only the lower margin is added to `bottom`, so no gap is counted after the last item: 43.5
    // gives 52.5.
    return std::max(20.0f, bottom + 9);
}

void page_summary_ui(const Document* document, Settings& settings) {
    if (!document) {
        text_in("Impagino\xE2\x80\xA6", UiFamily::Proportional, kBodySize, kInk);
        return;
    }
    // The 3 px here is the gap that page_summary_height() counts between items.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
    text_in(summary_count_text(document->rows.size(), document->pages.size()), UiFamily::Semibold, 15.0f,
            kInk);
    note(summary_paper_text(document->settings, document->period_text));
    if (document->cut_text_count > 0) {
        FontScope font(UiFamily::Proportional, kBodySize);
        ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
        // Position 0 wraps at the right edge of the window's content, the width the height was
        // measured with.
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(cut_text_warning(document->cut_text_count).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        long_text_hints_ui(settings);
    }
    ImGui::PopStyleVar();
}

void side_panel_ui(PanelTab& tab, Settings& settings, QsoFilter& filter, const SidePanelInputs& in) {
    // Kept from before the tab bar is drawn, as the bar may change `tab`; the comparison further
    // down finds a switch made in this frame.
    const PanelTab noted = tab;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 origin = ImGui::GetCursorPos();
    const float total = ImGui::GetContentRegionAvail().y;

    // 1. The tab bar: margins 14, 14, 12, 8.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 12));
    ImGui::BeginChild("schede", ImVec2(width, 12 + 29 + 8), false,
                      kFrameFlags | ImGuiWindowFlags_NoBackground);
    // BeginChild has already taken the padding, so it is popped at once and does not reach windows
    // opened inside the child.
    ImGui::PopStyleVar();
    settings_tabs_ui(tab);
    ImGui::EndChild();
    const float tabs_bottom = ImGui::GetCursorPosY();

    // 2. The summary along the bottom, as high as its content.
    float summary_h = page_summary_height(in.document, settings, width);
    // With 800 px in all, 56 down to the end of the tab bar and a summary of 60, the scroll area
    // gets 684. At least 1 px is kept because BeginChild reads a height of 0 or less as a request
    // for the remaining space.
    float scroll_h = std::max(1.0f, total - (tabs_bottom - origin.y) - summary_h);

    // 3. The settings of the tab, in a scroll area of its own per tab;
    // moved to its top when the tab bar was used in this frame.
    ImGui::PushID("pannello");
    ImGui::PushID(static_cast<int>(tab));
    // Has to stand after both PushID calls, which are part of the child's name, and before its
    // BeginChild.
    if (tab != noted) scroll_child_to_top("impostazioni");
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 0));
    ImGui::BeginChild("impostazioni", ImVec2(width, scroll_h), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    {
        // 18 px on the right where the toolkit keeps a symmetric margin.
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // The 14 px of padding and these 4 make the 18. Both rectangles move together, before the
        // tab's content is laid out against them.
        w->WorkRect.Max.x -= 4;
        w->ContentRegionRect.Max.x -= 4;
    }
    switch (tab) {
        case PanelTab::Periodo:
            period_tab_ui(filter, settings, in.period);
            break;
        case PanelTab::Colonne:
            // The callbacks may be empty, and calling an empty std::function throws; such a tab
            // just stays blank.
            if (in.columns_tab) in.columns_tab();
            break;
        case PanelTab::Foglio:
            if (in.sheet_tab) in.sheet_tab();
            break;
        case PanelTab::Testi:
            if (in.texts_tab) in.texts_tab();
            break;
    }
    ImGui::Dummy(ImVec2(0, 16));
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();

    // The summary: white, margins 16 × 9.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + total - summary_h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 9));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kWhite);
    ImGui::BeginChild("riepilogo", ImVec2(width, summary_h), false, kFrameFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    page_summary_ui(in.document, settings);
    ImGui::EndChild();
}

// The callbacks hold `app` by reference and the inputs hold plain pointers into it. Both are used
// only during the call at the end, so they need not outlive this function.
void side_panel_ui(App& app) {
    SidePanelInputs in;
    in.period = {app.log.get(), &app.month_counts, today_local()};
    in.document = app.document.get();
    in.columns_tab = [&app] {
        // Stands in when no log is open, since the columns tab takes a log by reference.
        const Log no_log;
        ColumnsTabOutcome out = columns_tab_ui(app.saved.settings, app.saved.models, app.columns_tab,
                                               app.layouts_now(), app.log ? *app.log : no_log);
        if (out.status) app.set_status(std::move(*out.status), false);
    };
    in.sheet_tab = [&app] { sheet_tab_ui(app.saved.settings, app.installed_families, app.document.get()); };
    in.texts_tab = [&app] {
        TextsTabOutcome out = texts_tab_ui(app.saved.settings, app.document.get());
        // The flag is only raised here, never lowered: this runs each frame the tab is drawn, and
        // a later outcome without the request must not cancel one still waiting.
        if (out.show_end_after_layout) app.show_end_after_layout = true;
        if (out.start_signature_import) app.start_signature_import(std::nullopt);
    };
    side_panel_ui(app.panel_tab, app.saved.settings, app.filter, in);
}

}  // namespace vel
