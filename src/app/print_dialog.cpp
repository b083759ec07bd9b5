/*
 * Turns the print dialog's choices into 0-based sheet indices, display texts and the request for
 * the print job. Both dialog_page_list and page_list_error read the typed text through
 * parse_page_ranges, so the list and the message agree on what is valid. An absent or empty list
 * keeps print_enabled false. The functions share no state but the PrintDialogState passed in,
 * whose driver options on_printer_chosen and make_print_request clear.
 */
#include "app/print_dialog.h"

#include <algorithm>

#include "settings/settings.h"
#include "util/unicode.h"
#include "app/file_utils.h"

namespace vel {
namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == ';'; }

// An unsigned decimal with an optional leading "+"; nothing else.
std::optional<uint64_t> parse_number(std::string_view s) {
    // One sign is dropped: "+" alone is then empty, and "++3" fails at the second sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tested before multiplying, since unsigned arithmetic wraps silently: v * 10 + digit fits
        // exactly when v is at most (UINT64_MAX - digit) / 10.
        if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

}  // namespace

// Runs of separators yield no piece, and one bad piece rejects the whole text. With n = 10, "1-3,
// 7" gives 0, 1, 2, 6 and "8-" gives 7, 8, 9.
std::optional<std::vector<uint64_t>> parse_page_ranges(std::string_view text, uint64_t n) {
    std::vector<uint64_t> out;
    size_t i = 0;
    while (i < text.size()) {
        if (is_separator(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && !is_separator(text[j])) ++j;
        const std::string_view piece = text.substr(i, j - i);
        i = j;
        uint64_t start = 0, end = 0;
        const size_t dash = piece.find('-');
        if (dash == std::string_view::npos) {
            auto v = parse_number(piece);
            if (!v) return std::nullopt;
            start = end = *v;
        } else {
            // Cut at the first dash, so "1-2-3" leaves "2-3" as the second half, which
            // parse_number rejects.
            const std::string_view a = piece.substr(0, dash), b = piece.substr(dash + 1);
            if (a.empty()) {
                start = 1;
            } else if (auto v = parse_number(a)) {
                start = *v;
            } else {
                return std::nullopt;
            }
            if (b.empty()) {
                end = n;
            } else if (auto v = parse_number(b)) {
                end = *v;
            } else {
                return std::nullopt;
            }
        }
        // Has to come before the loop: it keeps k - 1 from wrapping at 0 and holds each piece to
        // at most n indices. It also refuses "7-" when n is 5.
        if (start < 1 || end < start || end > n) return std::nullopt;
        for (uint64_t k = start; k <= end; ++k) out.push_back(k - 1);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<uint64_t>> dialog_page_list(const PrintDialogState& state, uint64_t n, uint64_t current_page) {
    switch (state.page_choice) {
        case 0: {
            // With n = 0 this list is present but empty, which is why print_enabled tests for
            // both.
            std::vector<uint64_t> all(n);
            for (uint64_t i = 0; i < n; ++i) all[i] = i;
            return all;
        }
        case 1:
            // Only a sheet of the document can be printed.
            if (current_page >= n) return std::nullopt;
            return std::vector<uint64_t>{current_page};
        default: return parse_page_ranges(state.page_text, n);
    }
}

std::optional<std::string> page_list_error(const PrintDialogState& state, uint64_t n) {
    if (state.page_choice != 2) return std::nullopt;
    // Blank text shows no message, though its list is absent and printing stays disabled.
    if (trim_white(state.page_text).empty() || parse_page_ranges(state.page_text, n)) return std::nullopt;
    return "Scrivi numeri da 1 a " + std::to_string(n) + ", come 1-3, 7";
}

std::string_view paper_name(const Settings& settings) {
    switch (settings.paper) {
        case Paper::A4: return "A4";
        case Paper::A3: return "A3";
        case Paper::A5: return "A5";
        case Paper::Letter: return "Letter";
        case Paper::Legal: return "Legal";
    }
    return "A4";
}

std::string print_summary_line(const Settings& settings, std::string_view period_text, uint64_t sheets) {
    std::string s(paper_name(settings));
    s += settings.landscape ? " orizzontale" : " verticale";
    s += " · ";
    s += period_text;
    s += " · ";
    s += count_with_noun(sheets, "foglio", "fogli");
    return s;
}

std::string_view duplex_label(uint8_t duplex) {
    switch (duplex) {
        case 1: return "No, solo fronte";
        case 2: return "Sì, gira sul lato lungo";
        case 3: return "Sì, gira sul lato corto";
        default: return "Come da stampante";
    }
}

void on_printer_chosen(PrintDialogState& state, std::string& saved_printer, const std::string& chosen) {
    // Choosing the same printer again must keep the driver options already set for it.
    if (chosen == saved_printer) return;
    saved_printer = chosen;
    state.driver_options.reset();
}

bool close_gesture_closes(const PrintDialogState& state) { return !state.driver_dialog_open; }

bool print_enabled(const PrintDialogState& state, const std::optional<std::vector<uint64_t>>& pages) {
    return pages && !pages->empty() && !state.driver_dialog_open;
}

uint64_t print_passes(uint64_t copies, int32_t device_copies) { return copy_plan(copies, device_copies).jobs; }

uint64_t print_progress_total(uint64_t sheets, uint64_t passes) { return sheets * passes; }

PrintRequest make_print_request(PrintDialogState& state, const std::string& printer, std::vector<uint64_t> pages) {
    PrintRequest r;
    r.printer = printer;
    r.pages = std::move(pages);
    r.saved_settings = std::move(state.driver_options);
    // A moved-from optional still holds a value, so without the reset the state would keep a
    // hollowed-out JobSettings that looks chosen.
    state.driver_options.reset();
    r.copies = state.copies;
    r.duplex = state.duplex;
    return r;
}

uint64_t print_progress_total(const PrintDialogState& state, const std::string& printer, uint64_t sheets) {
    auto it = state.printer_copies.find(printer);
    // A printer missing from the map counts as 0 device copies; find leaves the map as it is.
    const int32_t device = it == state.printer_copies.end() ? 0 : it->second;
    return print_progress_total(sheets, print_passes(state.copies, device));
}

std::string_view no_printer_text(const PrintDialogState& state) {
    return state.service_down ? kNoPrintServiceText : kNoPrinterText;
}

// 0 becomes 1 and 150 becomes 99.
uint64_t clamp_copies(uint64_t copies) { return std::clamp(copies, kMinCopies, kMaxCopies); }

}  // namespace vel
