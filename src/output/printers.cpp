/*
 * Lists printers in case-blind order, builds the Italian messages for one that cannot be used, and
 * prepares the settings of a print job. Preparation runs in a fixed order: open the printer, ask
 * for its settings size, take the saved settings or the driver's defaults, write the job's choices
 * over them, then let the driver merge the result. The only state the steps share is the spooler's
 * record of whether its last call was answered, so it has to be read before another spooler call
 * is made.
 */
#include "output/printers.h"

#include <algorithm>

#include "util/unicode.h"

namespace vel {
namespace {

std::string printer_message(const char* before, const std::string& name, const char* after) {
    std::string m = before;
    m += name;
    m += after;
    return m;
}

std::string no_answer(const std::string& name) { return printer_message("La stampante «", name, "» non risponde."); }
std::string unreadable_options(const std::string& name) {
    return printer_message("Non riesco a leggere le opzioni di «", name, "».");
}

}  // namespace

bool printer_name_less(std::string_view a, std::string_view b) {
    // std::string compares as unsigned bytes, a prefix first.
    return unicode_lower(a) < unicode_lower(b);
}

std::optional<std::vector<std::string>> list_printers(Spooler& spooler) {
    auto names = spooler.printers();
    if (!names) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names->size());
    // The key is a new string made before emplace_back runs, and std::move alone moves nothing, so
    // the name is still whole when it is lowered.
    for (auto& n : *names) keyed.emplace_back(unicode_lower(n), std::move(n));
    // This is the order of printer_name_less with each key computed once; change both together.
    // Names that differ only in case tie and keep the spooler's order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

std::optional<std::vector<std::string>> list_printers() { return list_printers(system_spooler()); }

std::string printer_unreachable_message(Spooler& spooler, const std::string& printer) {
    // A printer removed after the list was shown is no longer listed; a
    // listed one, or a spooler that does not answer, is not answering.
    if (spooler.last_call_unanswered()) return no_answer(printer);
    // This is a fresh call that can fail too: without a list, the printer is reported as not
    // answering rather than as gone.
    const auto names = spooler.printers();
    if (names && std::find(names->begin(), names->end(), printer) == names->end())
        return printer_message("La stampante «", printer, "» non c'è più.");
    return no_answer(printer);
}

std::string printer_no_answer_message(const std::string& printer) { return no_answer(printer); }

std::string default_printer_name(Spooler& spooler) { return spooler.default_printer().value_or(""); }
std::string default_printer_name() { return default_printer_name(system_spooler()); }

int16_t paper_code(Paper paper) {
    switch (paper) {
        case Paper::A4: return kPaperA4;
        case Paper::A3: return kPaperA3;
        case Paper::A5: return kPaperA5;
        case Paper::Letter: return kPaperLetter;
        case Paper::Legal: return kPaperLegal;
    }
    // Reached only by a value that no case names.
    return kPaperA4;
}

DevmodeResult prepare_printer_devmode(Spooler& spooler, const std::string& printer,
                                      const std::optional<JobSettings>& saved, bool landscape,
                                      Paper paper, const std::optional<PrintOptions>& options,
                                      bool prompt) {
    std::unique_ptr<PrinterHandle> handle = spooler.open_printer(printer);
    if (!handle) return DevmodeError{printer_unreachable_message(spooler, printer)};
    // The handle closes when it goes out of scope, on every path below.
    const int32_t size = handle->settings_size();
    if (size < 1) return DevmodeError{unreadable_options(printer)};
    // Rounds up to 8-byte words, with a spare one when the size divides evenly: 220 gives 28, 224
    // gives 29.
    const uint32_t words = uint32_t(size) / 8 + 1;

    JobSettings in;
    if (saved && saved->words() == words) {
        in = *saved;
    } else if (handle->default_settings(in) < 0) {
        return DevmodeError{unreadable_options(printer)};
    }
    // Saved settings match by word count, so their byte size may differ: 217 and 220 both give 28
    // words.
    in.size = uint32_t(size);

    in.orientation = landscape ? kOrientLandscape : kOrientPortrait;
    in.paper_size = paper_code(paper);
    // Flags for a custom length, width or form name, left from the base settings, would compete
    // with the paper code set above.
    in.fields &= ~(kFieldOrientation | kFieldPaperSize | kFieldPaperLength | kFieldPaperWidth | kFieldFormName);
    in.fields |= kFieldOrientation | kFieldPaperSize;

    if (options) {
        const int32_t device_copies = spooler.device_copies(printer);
        // Unanswered, it is not asked again: the job would wait as long once more.
        if (spooler.last_call_unanswered()) return DevmodeError{no_answer(printer)};
        // A negative answer also lands here and gives one copy.
        if (device_copies < 2) {
            in.copies = 1;
        } else {
            // Capped before narrowing: 70000 becomes 999, where a bare int16_t would hold 4464.
            // Zero becomes 1.
            uint64_t c = std::min<uint64_t>(options->copies, 999);
            in.copies = int16_t(c == 0 ? 1 : c);
        }
        in.collate = 1;
        in.fields |= kFieldCopies | kFieldCollate;
        // Any other value keeps the base settings' duplex and its flag.
        if (options->duplex >= 1 && options->duplex <= 3) {
            in.duplex = int16_t(options->duplex);
            in.fields |= kFieldDuplex;
        }
    }

    JobSettings out;
    switch (handle->merge_settings(in, out, prompt)) {
        case DialogAnswer::Ok: out.size = uint32_t(size); return out;
        case DialogAnswer::Cancel: return DevmodeCancelled{};
        case DialogAnswer::Failed: break;
    }
    return DevmodeError{unreadable_options(printer)};
}

DevmodeResult show_printer_properties(Spooler& spooler, const std::string& printer,
                                      std::optional<JobSettings> saved, const Settings& settings) {
    // Without options, copies, collation and duplex reach the driver's dialog as saved or as its
    // defaults.
    return prepare_printer_devmode(spooler, printer, saved, settings.landscape, settings.paper, std::nullopt, true);
}

}  // namespace vel
