// The print dialog: the printer, its own options, which sheets, how many
// copies and whether to print on both sides. Its decisions are in
// app/print_dialog.h; this file only draws them and reports the clicks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/print_dialog.h"

namespace vel {

struct Document;

// What the dialog answered in one frame.
struct PrintDialogAnswers {
    bool keep_open = true;
    bool driver_options_requested = false;
    std::optional<std::vector<uint64_t>> print_request;  // the sheets "Stampa" prints
};

// The dialog's content.
void print_dialog_ui(const Document& document, uint64_t sheets, PrintDialogState& state, std::string& saved_printer,
                     uint64_t current_page, PrintDialogAnswers& answers);

// Shows the dialog window with its content for one frame. A backdrop click
// or Escape closes it, except while the printer's options are being chosen.
PrintDialogAnswers show_print_dialog(const Document& document, PrintDialogState& state, std::string& saved_printer,
                                     uint64_t current_page);

// The emphasised button of the dialogs: white semibold text on #1B6248,
// at least 90 × 30 px.
bool strong_button(const char* text, bool enabled = true);

}  // namespace vel
