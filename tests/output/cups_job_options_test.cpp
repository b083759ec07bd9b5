// The options a CUPS job is sent, made from its settings without a print
// server: the paper's size that a tray and a paper type travel with.
#include <gtest/gtest.h>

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
