// The printers of the system and the preparation of a printer's job settings
// with the paper, orientation, copies, collation and two-sided choice.
// Driver calls can block for a long time: call these from a job thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/spooler.h"
#include "settings/settings.h"

namespace vel {

// Copies and the two-sided choice of a print request: duplex 0 leaves the
// printer's setting, 1 one-sided, 2 two-sided on the long edge, 3 on the short edge.
struct PrintOptions {
    uint64_t copies = 1;
    uint8_t duplex = 0;
};

struct DevmodeCancelled {
    friend bool operator==(const DevmodeCancelled&, const DevmodeCancelled&) = default;
};
struct DevmodeError {
    std::string message;
    friend bool operator==(const DevmodeError&, const DevmodeError&) = default;
};
using DevmodeResult = std::variant<JobSettings, DevmodeCancelled, DevmodeError>;

// Case-blind order of printer names: Unicode lower case, then UTF-8 bytes.
bool printer_name_less(std::string_view a, std::string_view b);

// The printers, sorted stably by printer_name_less; nullopt when the print
// service does not answer.
std::optional<std::vector<std::string>> list_printers(Spooler& spooler);
std::optional<std::vector<std::string>> list_printers();

// Why the named printer cannot be used: "non risponde" when the spooler's
// last call went unanswered (it is not asked again, which would wait as
// long once more); else "non c'è più" when the spooler lists its printers
// without it, and "non risponde" when it cannot list them.
std::string printer_unreachable_message(Spooler& spooler, const std::string& printer);

// "La stampante «…» non risponde."
std::string printer_no_answer_message(const std::string& printer);

// The default printer's name; "" when there is none.
std::string default_printer_name(Spooler& spooler);
std::string default_printer_name();

int16_t paper_code(Paper paper);

// Settings for one job on the printer. Saved settings are reused when they
// were made by a driver of the same size; otherwise the driver's defaults.
[[nodiscard]]
DevmodeResult prepare_printer_devmode(Spooler& spooler, const std::string& printer,
                                      const std::optional<JobSettings>& saved, bool landscape,
                                      Paper paper, const std::optional<PrintOptions>& options,
                                      bool prompt);

// The printer's own options, asked with the orientation and paper of the settings.
[[nodiscard]]
DevmodeResult show_printer_properties(Spooler& spooler, const std::string& printer,
                                      std::optional<JobSettings> saved, const Settings& settings);

// The system's spooler (CUPS).
Spooler& system_spooler();

}  // namespace vel
