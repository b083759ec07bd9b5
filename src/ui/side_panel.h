// The settings side panel: the tab bar at the top, the summary of the last
// laid-out document with its remedy buttons at the bottom, and between them
// a scroll area per tab. Drawn into the window's left panel (372 px, no
// inner margin); every control writes straight into what it is given.
#pragma once

#include <functional>

#include "app/app.h"  // PanelTab
#include "layout/document.h"
#include "ui/period_tab.h"

namespace vel {

struct SidePanelInputs {
    PeriodTabInputs period;              // the log, its month counts, today
    const Document* document = nullptr;  // the last finished layout, if any
    // The other tabs' content, drawn inside their scroll area.
    std::function<void()> columns_tab, sheet_tab, texts_tab;
};

void side_panel_ui(PanelTab& tab, Settings& settings, QsoFilter& filter, const SidePanelInputs& in);

// The parts one by one.
void settings_tabs_ui(PanelTab& tab);
void page_summary_ui(const Document* document, Settings& settings);
void long_text_hints_ui(Settings& settings);
// The summary's height for a panel `width` px wide: at least 20 px.
float page_summary_height(const Document* document, const Settings& settings, float width);

}  // namespace vel
