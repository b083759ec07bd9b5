// What a print job on CUPS is sent: the sheet of the chosen paper, and the
// job's options made from its settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cups.h"
#include "platform/spooler.h"

namespace vel {

// The sheet of a paper code, upright: the printer's size of it (with its
// margins) when it could be read, else the paper's own size without
// margins. An unknown code is A4.
cups::MediaSize job_sheet(int16_t paper, const std::optional<cups::MediaSize>& from_printer);

// The options of a job with these settings on `sheet`: the driver's options
// as kept, the paper (inside media-col, with the sheet's size, when a tray
// or a paper type goes with it), the copies and their collation, and the
// sides when the settings carry a choice of them (one- or two-sided).
// Everything the settings leave to the printer takes the destination's own
// options (its defaults and the user's, as `lp` sends them, less those that
// only describe the printer); what the settings choose replaces a
// destination option that says the same, also under a driver's name (sides
// and Duplex), and the orientation and the sheets to print are always the
// program's.
cups::Options cups_job_options(const JobSettings& settings, const cups::MediaSize& sheet,
                               const cups::Options& destination_options = {});

}  // namespace vel
