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
// sides only for a two-sided choice the settings carry: without one the
// printer prints as it is set.
std::vector<std::pair<std::string, std::string>> cups_job_options(const JobSettings& settings,
                                                                  const cups::MediaSize& sheet);

}  // namespace vel
