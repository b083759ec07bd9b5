// Joining a second log, or a LoTW or eQSL confirmation download, into the
// open log. QSOs are matched by call sign, band, mode group, station call
// sign and time; a match completes the open log's QSO with the fields it
// lacks and with better confirmations, anything else is added (or, for a
// confirmation download, dropped and counted).
#pragma once

#include <cstdint>

#include "log/log.h"

namespace vel {

struct MergeOutcome {
    Log log;                         // the merged log, analysed again
    uint64_t added = 0;              // QSOs of the other log appended
    uint64_t matched_unchanged = 0;  // matched a QSO that gained nothing
    uint64_t matched_completed = 0;  // matched a QSO and gave it something
    uint64_t not_found = 0;          // confirmations that matched nothing
};

// Merges other into base. Both logs are consumed: a caller holding a shared
// Log passes a copy (merge_log(Log(*shared), ...)). When base is a download
// and other an ordinary log, the ordinary log becomes the base. Every QSO of
// the other log adds one to exactly one of the four counts. Cannot fail.
MergeOutcome merge_log(Log base, Log other);

}  // namespace vel
