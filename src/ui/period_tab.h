// The "Periodo" tab: which stretch of the log is printed (the whole log, a
// year, some months, a range of dates with presets), the filters on search
// text, confirmations, station call, bands, modes and duplicates, and the
// order. Writes straight into the selection and the settings.
#pragma once

#include "log/filter.h"
#include "log/log.h"
#include "settings/settings.h"
#include "util/date.h"

namespace vel {

struct PeriodTabInputs {
    const Log* log = nullptr;                   // null while no log is open
    const MonthCounts* month_counts = nullptr;  // the log's dated QSOs per month
    Date today;                                 // local date, for the presets
};

// "Cosa stampare", "Solo alcuni collegamenti" and "Ordine".
void period_tab_ui(QsoFilter& filter, Settings& settings, const PeriodTabInputs& in);

// The three sections one by one.
void period_choice_ui(QsoFilter& filter, const PeriodTabInputs& in);
void selection_filters_ui(QsoFilter& filter, const Log* log);
void order_ui(Settings& settings);

}  // namespace vel
