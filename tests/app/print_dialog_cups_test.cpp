// The print dialog's choices printed for real on the private print server
// that scripts/test.sh starts: typed sheets, copies, two-sided printing and
// an option chosen in the printer's own options form reach the queue's job.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/print_dialog.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "output/print_job.h"
#include "output/printer_options.h"
#include "support/fake_zenity.h"
#include "support/files.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// The kept options of the job with this title, once the backend has it.
std::optional<std::string> wait_for_job_titled(const std::string& title, std::string& data) {
    const fs::path folder = std::getenv("VEL_CUPS_JOBS");
    for (int i = 0; i < 400; ++i) {
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().extension() != ".opts") continue;
            std::string opts = test::read_file(e.path());
            if (opts.find("title=" + title + "\n") == std::string::npos) continue;
            fs::path d = e.path();
            d.replace_extension(".data");
            data = test::read_file(d);
            return opts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return std::nullopt;
}

size_t count_pages(const std::string& pdf) {
    size_t n = 0;
    for (size_t p = pdf.find("/Type /Page"); p != std::string::npos; p = pdf.find("/Type /Page", p + 1))
        if (pdf.compare(p, 12, "/Type /Pages") != 0) ++n;
    return n;
}

}  // namespace

TEST(PrintDialogOnCups, ChoicesReachThePpdQueue) {
    if (!std::getenv("CUPS_SERVER") || !std::getenv("VEL_CUPS_JOBS"))
        GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)";
    Document doc;
    doc.font_set = builtin_font_set();
    doc.page_width = 595.2756f;
    doc.page_height = 841.8898f;
    doc.pages.resize(4);
    doc.settings.title = "Prova del dialogo " + std::to_string(::getpid());
    doc.period_text = "2025";

    PrintDialogState state;
    std::string printer = "vel-ppd";
    {
        test::FakeZenity zenity;
        zenity.answer("Bianco e nero\n\n\n");
        DevmodeResult chosen = choose_printer_options(printer, state.driver_options, doc.settings);
        ASSERT_TRUE(std::holds_alternative<JobSettings>(chosen));
        state.driver_options = std::get<JobSettings>(chosen);
    }
    state.page_choice = 2;
    state.page_text = "2-3";
    state.copies = 2;
    state.duplex = 2;
    auto pages = dialog_page_list(state, doc.pages.size(), 0);
    ASSERT_TRUE(print_enabled(state, pages));
    PrintRequest request = make_print_request(state, printer, *pages);
    EXPECT_EQ(request.pages, (std::vector<uint64_t>{1, 2}));

    std::atomic<uint64_t> counter{0};
    const uint64_t total =
        print_progress_total(request.pages.size(), print_passes(request.copies, system_spooler().device_copies(printer)));
    std::vector<size_t> drawn;
    PrintOutcome o = print_document(system_spooler(), doc, request, counter, [&](const Document&, size_t page) {
        drawn.push_back(page);
        return DrawList{DrawText{"Foglio " + std::to_string(page + 1), 60, 80, 12, false, Rgb{0, 0, 0}}};
    });
    ASSERT_TRUE(std::holds_alternative<PrintDone>(o))
        << (std::get_if<PrintError>(&o) ? std::get_if<PrintError>(&o)->message : "cancelled");
    EXPECT_EQ(drawn, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(counter.load(), total);  // the progress ends at its total

    std::string data;
    auto opts = wait_for_job_titled(doc.settings.title + " 2025", data);
    ASSERT_TRUE(opts);
    EXPECT_EQ(count_pages(data), 2u);
    EXPECT_NE(opts->find("copies=2"), std::string::npos) << *opts;
    EXPECT_NE(opts->find("sides=two-sided-long-edge"), std::string::npos) << *opts;
    EXPECT_NE(opts->find("print-color-mode=monochrome"), std::string::npos) << *opts;
    EXPECT_NE(opts->find("ColorModel=Gray"), std::string::npos) << *opts;  // the queue's own option
}
