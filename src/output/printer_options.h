// The printer's own options on this system: the print system has no
// driver dialog, so "Opzioni della stampante…" shows a small form with one
// choice list for each option the printer offers among colour mode, print
// quality, paper source and paper type, "Come da stampante" first. The
// choices become part of the printer's job settings and go with every job
// printed with them. Blocks while the form is open: call from a job thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/printers.h"
#include "platform/cups.h"
#include "platform/forms_dialog.h"

namespace vel {

// The job options the form offers, in the form's order.
inline const std::vector<std::string>& printer_choice_option_names() {
    static const std::vector<std::string> names{"print-color-mode", "print-quality", "media-source", "media-type"};
    return names;
}

inline constexpr const char* kAsPrinterChoice = "Come da stampante";

// One list of the form: the option, its label, and the keywords behind the
// choices after "Come da stampante" (choice k + 1 is keyword k).
struct PrinterChoiceField {
    std::string option;
    FormsField field;
    std::vector<std::string> keywords;
};

// The form's lists for what the printer reports: Italian labels for the
// values this program knows, else the print system's label, else the
// keyword; labels made unique. Options with fewer than two values are left out.
std::vector<PrinterChoiceField> printer_choice_fields(const std::vector<cups::ChoiceOption>& reported);

// The settings with the form's answer applied: each chosen value set as a
// driver option, "Come da stampante" (or nothing chosen) removes it.
JobSettings apply_printer_choices(JobSettings settings, const std::vector<PrinterChoiceField>& fields,
                                  const FormsChosen& answer);

using FormsAsker = std::function<FormsAnswer(const std::string& title, const std::string& text,
                                             const std::vector<FormsField>& fields)>;

// What the printer offers among the form's options; nullopt when it cannot be asked.
using ChoiceReporter = std::function<std::optional<std::vector<cups::ChoiceOption>>(const std::string& printer)>;
std::optional<std::vector<cups::ChoiceOption>> reported_printer_choices(const std::string& printer);

// The printer's settings (those saved before, else its defaults, with the
// paper and orientation of the settings), then the form: the chosen settings,
// cancelled, or a message (printer not answering, no options to choose, no
// dialog program).
[[nodiscard]]
DevmodeResult choose_printer_options(Spooler& spooler, const std::string& printer,
                                     std::optional<JobSettings> saved, const Settings& settings,
                                     const FormsAsker& ask = ask_forms,
                                     const ChoiceReporter& reported = reported_printer_choices);
[[nodiscard]]
DevmodeResult choose_printer_options(const std::string& printer, std::optional<JobSettings> saved,
                                     const Settings& settings);

}  // namespace vel
