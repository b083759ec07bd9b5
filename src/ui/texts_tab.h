// The "Testi" tab of the side panel: the page heading and its texts, the
// footer, what closes the log, and the signature image or drawn stamp with
// its size and the sheets it goes on.
#pragma once

#include "app/tab_state.h"
#include "settings/settings.h"

namespace vel {

struct Document;

// document: the last finished layout, or null. The outcome asks the App to
// show the end of the next layout, or to start the signature import.
TextsTabOutcome texts_tab_ui(Settings& settings, const Document* document);

}  // namespace vel
