// The print dialog's state and decisions: the sheets typed by the user, the
// list of sheets to print, the summary line, when the dialog may close, and
// the request and progress total that "Stampa" hands to the print job.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/print_job.h"  // PrintRequest
#include "platform/spooler.h"    // JobSettings

namespace vel {

struct Document;
struct Settings;

// The dialog's state, present exactly while it is open.
struct PrintDialogState {
    std::string page_text;                            // the "Numeri dei fogli" field
    std::optional<std::vector<std::string>> printers;  // absent while they are fetched
    std::optional<JobSettings> driver_options;        // chosen with "Opzioni della stampante…"
    uint64_t copies = 1;                              // 1 .. 99
    bool driver_dialog_open = false;
    uint8_t page_choice = 0;  // 0 all, 1 the sheet in view, 2 the typed list
    uint8_t duplex = 0;       // 0 as the printer is set, 1 one-sided, 2 long edge, 3 short edge
    // How many copies each listed printer makes by itself (from the printer
    // list): the print job repeats the sheets for the others.
    std::map<std::string, int32_t> printer_copies;
    bool service_down = false;  // the print service did not answer: `printers` is empty
};

inline constexpr uint64_t kMinCopies = 1, kMaxCopies = 99;

// 0-based sheet indices in the order typed, repeats kept; absent when the
// text is empty or anything in it is not a valid sheet of 1 .. n.
std::optional<std::vector<uint64_t>> parse_page_ranges(std::string_view text, uint64_t n);

// The sheets of this frame for the page choice; absent when the typed list
// gives none. `current_page` is the sheet shown in the preview.
std::optional<std::vector<uint64_t>> dialog_page_list(const PrintDialogState& state, uint64_t n, uint64_t current_page);

// The red message under the typed list, when there is one.
std::optional<std::string> page_list_error(const PrintDialogState& state, uint64_t n);

// "A4 verticale · {period} · 12 fogli".
std::string print_summary_line(const Settings& settings, std::string_view period_text, uint64_t sheets);

std::string_view paper_name(const Settings& settings);

// The duplex choices' labels, value 0 to 3.
std::string_view duplex_label(uint8_t duplex);

// A printer chosen in the combo: the driver settings belong to the printer
// they were chosen for and are dropped on a change.
void on_printer_chosen(PrintDialogState& state, std::string& saved_printer, const std::string& chosen);

// A backdrop click or Escape closes the dialog, except while the printer's
// own options dialog is showing.
bool close_gesture_closes(const PrintDialogState& state);

// "Stampa" is usable with a list of sheets and the options dialog closed.
bool print_enabled(const PrintDialogState& state, const std::optional<std::vector<uint64_t>>& pages);

// How many times the job sends the sheets: once for each job of the copies
// (copy_plan), so once when the printer makes all the copies itself.
uint64_t print_passes(uint64_t copies, int32_t device_copies);

// The progress total of a print job: every sheet of every pass.
uint64_t print_progress_total(uint64_t sheets, uint64_t passes);
// The same for the request on the state's printer; a printer of unknown
// copies counts one pass per copy.
uint64_t print_progress_total(const PrintDialogState& state, const std::string& printer, uint64_t sheets);

// What "Stampa" hands to the print job: the printer, the sheets, and the
// state's copies, two-sided choice and driver settings (moved out).
PrintRequest make_print_request(PrintDialogState& state, const std::string& printer, std::vector<uint64_t> pages);

// Bounds the copies field.
uint64_t clamp_copies(uint64_t copies);

// The dialog's text when the system has no printer.
inline constexpr std::string_view kNoPrinterText =
    "Non c'è nessuna stampante installata. Puoi salvare il PDF e stamparlo da un altro computer.";
// The dialog's text when the print service does not answer.
inline constexpr std::string_view kNoPrintServiceText =
    "Il servizio di stampa non risponde. Puoi salvare il PDF e stamparlo da un altro computer.";

// What the dialog says in place of the printers when it has none to offer.
std::string_view no_printer_text(const PrintDialogState& state);

}  // namespace vel
