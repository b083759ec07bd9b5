// The options a CUPS job is sent, made from its settings without a print
// server: the paper's size that a tray and a paper type travel with.
#include <gtest/gtest.h>

#include <algorithm>

#include "output/cups_printing.h"
#include "output/printers.h"

using namespace vel;

namespace {

std::string option(const std::vector<std::pair<std::string, std::string>>& options, const std::string& name) {
    for (const auto& [k, v] : options)
        if (k == name) return v;
    return "";
}

}  // namespace

// When the printer cannot tell its size of the chosen paper, a tray and a
// paper type go with that paper's own size, whichever paper it is; when it
// can, with the printer's.
TEST(CupsJobOptions, ATrayGoesWithTheChosenPapersSize) {
    struct Case {
        Paper paper;
        std::optional<cups::MediaSize> from_printer;
        const char* size;  // the media-size of media-col
    };
    const Case cases[] = {
        {Paper::A4, std::nullopt, "x-dimension=21000 y-dimension=29700"},
        {Paper::A3, std::nullopt, "x-dimension=29700 y-dimension=42000"},
        {Paper::A5, std::nullopt, "x-dimension=14800 y-dimension=21000"},
        {Paper::Letter, std::nullopt, "x-dimension=21590 y-dimension=27940"},
        {Paper::Legal, std::nullopt, "x-dimension=21590 y-dimension=35560"},
        {Paper::Letter, cups::MediaSize{21600, 27900, 420, 420, 420, 420}, "x-dimension=21600 y-dimension=27900"},
    };
    for (const Case& c : cases) {
        JobSettings settings;
        settings.fields = kFieldPaperSize;
        settings.paper_size = paper_code(c.paper);
        settings.driver_options = {{"media-source", "tray-1"}};
        const cups::MediaSize sheet = job_sheet(settings.paper_size, c.from_printer);
        if (c.from_printer) {
            EXPECT_EQ(sheet.left, 420);
            EXPECT_EQ(sheet.top, 420);
        }
        const auto options = cups_job_options(settings, sheet);
        EXPECT_EQ(option(options, "media-col"),
                  std::string("{media-size={") + c.size + "} media-source=\"tray-1\"}")
            << int(c.paper);
        EXPECT_EQ(option(options, "media"), "") << int(c.paper);
    }
}

// What the dialog leaves to the printer takes the destination's own options
// (its defaults and the user's lpoptions, as `lp` sends them); what it
// chooses replaces them, under the driver's names too, and the sheets'
// orientation and which sheets print stay the program's.
TEST(CupsJobOptions, TheDestinationsOwnOptionsFillWhatTheDialogLeavesToThePrinter) {
    using Options = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        int16_t duplex;  // 0: as the printer is set
        Options chosen;  // the printer's options form
        Options destination;
        Options present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"the user's two-sided default", 0, {}, {{"sides", "two-sided-long-edge"}},
         {{"sides", "two-sided-long-edge"}}, {}},
        {"one-sided chosen over the user's two-sided", 1, {},
         {{"sides", "two-sided-long-edge"}, {"Duplex", "DuplexNoTumble"}}, {{"sides", "one-sided"}}, {"Duplex"}},
        {"short edge chosen", 3, {}, {{"sides", "one-sided"}}, {{"sides", "two-sided-short-edge"}}, {}},
        {"the chosen paper over the user's", 0, {}, {{"media", "na_letter_8.5x11in"}, {"PageSize", "Letter"}},
         {{"media", "iso_a4_210x297mm"}}, {"PageSize", "media-col"}},
        {"the printer's description left out", 0, {},
         {{"printer-info", "Ufficio"}, {"device-uri", "ipp://x/"}, {"marker-levels", "90"}, {"printer-state", "3"},
          {"printer-resolution", "600dpi"}, {"job-sheets", "none,none"}},
         {{"printer-resolution", "600dpi"}, {"job-sheets", "none,none"}},
         {"printer-info", "device-uri", "marker-levels", "printer-state"}},
        {"orientation and sheets are the program's", 0, {},
         {{"orientation-requested", "4"}, {"landscape", "true"}, {"page-ranges", "1-2"}}, {},
         {"orientation-requested", "landscape", "page-ranges"}},
        {"the user's tray goes with the paper's size", 0, {}, {{"media-source", "tray-2"}},
         {{"media-col", "{media-size={x-dimension=21000 y-dimension=29700} media-source=\"tray-2\"}"}},
         {"media", "media-source"}},
        {"the chosen tray over the user's", 0, {{"media-source", "tray-1"}},
         {{"InputSlot", "Tray2"}, {"media-source", "tray-2"}},
         {{"media-col", "{media-size={x-dimension=21000 y-dimension=29700} media-source=\"tray-1\"}"}},
         {"InputSlot", "media-source"}},
        {"the chosen copies", 0, {}, {{"copies", "1"}, {"number-up", "2"}}, {{"copies", "3"}, {"number-up", "2"}},
         {}},
        {"the chosen colour over the driver's", 0, {{"print-color-mode", "monochrome"}},
         {{"ColorModel", "RGB"}, {"print-color-mode", "color"}}, {{"print-color-mode", "monochrome"}},
         {"ColorModel"}},
        {"the driver's colour left to the printer", 0, {}, {{"ColorModel", "Gray"}}, {{"ColorModel", "Gray"}}, {}},
    };
    for (const Case& c : cases) {
        JobSettings settings;
        settings.fields = kFieldPaperSize | kFieldCopies | kFieldCollate;
        settings.paper_size = kPaperA4;
        settings.copies = 3;
        settings.collate = 1;
        if (c.duplex != 0) {
            settings.fields |= kFieldDuplex;
            settings.duplex = c.duplex;
        }
        settings.driver_options = c.chosen;
        const auto options = cups_job_options(settings, job_sheet(kPaperA4, std::nullopt), c.destination);
        for (const auto& [k, v] : c.present) {
            EXPECT_EQ(option(options, k), v) << c.what << ": " << k;
            EXPECT_EQ(std::count_if(options.begin(), options.end(), [&k](const auto& kv) { return kv.first == k; }), 1)
                << c.what << ": " << k << " once";
        }
        for (const std::string& a : c.absent) EXPECT_EQ(option(options, a), "") << c.what << ": " << a;
    }
}
