// The section "Aggiungi una colonna" of the "Colonne" tab: a search field
// and the framed list of columns that can still be added, each with how many
// QSOs of the log fill it; a click appends the column.
#pragma once

#include <string>

#include "settings/settings.h"

namespace vel {

struct Log;

void add_column_ui(Settings& settings, std::string& column_search, const Log& log);

}  // namespace vel
