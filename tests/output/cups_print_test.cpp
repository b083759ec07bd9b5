// Printing for real on the private CUPS server that scripts/test.sh starts:
// the jobs arrive in a folder through a backend of the tests.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "output/print_job.h"
#include "output/printer_options.h"
#include "output/printers.h"
#include "support/fake_zenity.h"
#include "support/kept_jobs.h"

using namespace vel;

namespace {

#define REQUIRE_PRIVATE_CUPS()                                                                   \
    do {                                                                                         \
        if (!test::kept_jobs_folder() || !std::getenv("CUPS_SERVER"))                            \
            GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)"; \
    } while (0)

// A job title of this test process only: the other test programs print on
// the same queues at the same time.
std::string own_title(const std::string& what) {
    static int n = 0;
    return what + " " + std::to_string(::getpid()) + " " + std::to_string(++n);
}

std::shared_ptr<const FontSet> builtin_set() { return builtin_font_set(); }

Document document_of(size_t pages) {
    Document d;
    d.font_set = builtin_set();
    d.page_width = 595.2756f;
    d.page_height = 841.8898f;
    d.pages.resize(pages);
    d.period_text = "Log completo";
    return d;
}

DrawList sample_page(const Document&, size_t page) {
    return {DrawRect{56, 56, 483, 20, Rgb{220, 230, 225}},
            DrawText{"Registro di stazione · foglio " + std::to_string(page + 1), 60, 70, 11, true, Rgb{0, 0, 0}},
            DrawPolyline{{{56, 80}, {539, 80}}, 0.5f, Rgb{0, 0, 0}}};
}

// What a print ended with, for a failed expectation.
std::string outcome_text(const PrintOutcome& o) {
    if (std::holds_alternative<PrintDone>(o)) return "done";
    if (std::holds_alternative<PrintCancelled>(o)) return "cancelled";
    return "error: " + std::get<PrintError>(o).message;
}

size_t count_pages(const std::string& pdf) {
    size_t n = 0;
    for (size_t p = pdf.find("/Type /Page"); p != std::string::npos; p = pdf.find("/Type /Page", p + 1)) {
        if (pdf.compare(p, 12, "/Type /Pages") != 0) ++n;
    }
    return n;
}

}  // namespace

TEST(CupsPrinting, ListsTheQueuesAndTheDefault) {
    REQUIRE_PRIVATE_CUPS();
    EXPECT_EQ(list_printers(), (std::vector<std::string>{"vel-duplex", "vel-ppd", "vel-raw"}));
    EXPECT_EQ(default_printer_name(), "vel-ppd");
}

TEST(CupsPrinting, PreparesSettingsFromTheDestination) {
    REQUIRE_PRIVATE_CUPS();
    DevmodeResult r = prepare_printer_devmode(system_spooler(), "vel-ppd", std::nullopt, true, Paper::A5,
                                              PrintOptions{2, 3}, false);
    ASSERT_TRUE(std::holds_alternative<JobSettings>(r));
    const JobSettings& s = std::get<JobSettings>(r);
    EXPECT_EQ(s.paper_size, kPaperA5);
    EXPECT_EQ(s.orientation, kOrientLandscape);
    EXPECT_EQ(s.copies, 2);
    EXPECT_EQ(s.duplex, 3);
    DevmodeResult missing =
        prepare_printer_devmode(system_spooler(), "nessuna", std::nullopt, false, Paper::A4, std::nullopt, false);
    ASSERT_TRUE(std::holds_alternative<DevmodeError>(missing));
    EXPECT_EQ(std::get<DevmodeError>(missing).message, "La stampante «nessuna» non c'è più.");
}

TEST(CupsPrinting, AJobArrivesAsAPdfWithItsPages) {
    REQUIRE_PRIVATE_CUPS();
    Document doc = document_of(3);
    doc.settings.title = own_title("Fogli");
    PrintRequest req;
    req.printer = "vel-raw";
    req.pages = {0, 2, 1};
    std::atomic<uint64_t> counter{0};
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << outcome_text(o);
    EXPECT_EQ(counter.load(), 3u);
    auto job = test::wait_for_kept_job("title=" + doc.settings.title + " Log completo\n");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->data.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(count_pages(job->data), 3u);
}

TEST(CupsPrinting, CopiesPaperAndSidesReachTheQueue) {
    REQUIRE_PRIVATE_CUPS();
    Document doc = document_of(2);
    doc.settings.paper = Paper::Letter;
    doc.settings.title = own_title("Copie");
    PrintRequest req;
    req.printer = "vel-ppd";
    req.pages = {0, 1};
    req.copies = 2;
    req.duplex = 2;
    std::atomic<uint64_t> counter{0};
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << outcome_text(o);
    EXPECT_EQ(counter.load(), 2u);  // the queue makes the copies
    auto job = test::wait_for_kept_job("title=" + doc.settings.title + " Log completo\n");
    ASSERT_TRUE(job);
    EXPECT_NE(job->options.find("copies=2"), std::string::npos) << job->options;
    EXPECT_NE(job->options.find("sides=two-sided-long-edge"), std::string::npos) << job->options;
    EXPECT_NE(job->options.find("PageSize=Letter"), std::string::npos) << job->options;
}

// Cairo keeps a job's fonts in its caches after the job has ended, so every
// later job of the process draws its texts beside them.
TEST(CupsPrinting, LaterJobsOfTheProcessDrawTheirTexts) {
    REQUIRE_PRIVATE_CUPS();
    Document doc = document_of(2);
    const PageDrawing texts = [](const Document&, size_t page) {
        DrawList items;
        for (int size = 7; size <= 13; ++size)
            items.push_back(DrawText{"Foglio " + std::to_string(page + 1) + " · IU0ABC 14.074 FT8", 60,
                                     float(60 + 20 * size), float(size), size % 2 == 0, Rgb{0, 0, 0}});
        return items;
    };
    for (int job = 1; job <= 3; ++job) {
        doc.settings.title = own_title("Testi");
        PrintRequest req;
        req.printer = "vel-raw";
        req.pages = {0, 1};
        std::atomic<uint64_t> counter{0};
        PrintOutcome o = print_document(system_spooler(), doc, req, counter, texts);
        ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << "job " << job << ": " << outcome_text(o);
        auto kept = test::wait_for_kept_job("title=" + doc.settings.title + " Log completo\n");
        ASSERT_TRUE(kept) << "job " << job;
        EXPECT_EQ(count_pages(kept->data), 2u) << "job " << job;
        EXPECT_NE(kept->data.find("/FontFile"), std::string::npos) << "job " << job << " embeds no font";
    }
}

// What the printer's options form chooses reaches the PPD queue's driver
// under the driver's own names: the colour, and the paper source and paper
// type, which travel with the paper's size.
TEST(CupsPrinting, ChosenColourTrayAndPaperTypeReachTheDriver) {
    REQUIRE_PRIVATE_CUPS();
    struct Case {
        const char* form;  // the answers: colour, paper source, paper type
        Paper paper;
        bool landscape;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {"Bianco e nero\nCassetto 1\nCarta fotografica\n", Paper::Letter, false,
         {"ColorModel=Gray", "InputSlot=Tray1", "MediaType=Photo", "PageSize=Letter"}, {}},
        {"A colori\nAlimentazione manuale\n\n", Paper::A5, true, {"print-color-mode=color", "InputSlot=Manual", "PageSize=A5"},
         {"MediaType="}},
        {"\n\nCarta fotografica\n", Paper::A4, false, {"MediaType=Photo", "PageSize=A4"}, {"InputSlot=", "ColorModel="}},
    };
    for (const Case& c : cases) {
        Document doc = document_of(1);
        doc.settings.paper = c.paper;
        doc.settings.landscape = c.landscape;
        doc.settings.title = own_title("Opzioni");
        test::FakeZenity zenity;
        zenity.answer(c.form);
        DevmodeResult chosen = choose_printer_options("vel-ppd", std::nullopt, doc.settings);
        ASSERT_TRUE(std::holds_alternative<JobSettings>(chosen)) << c.form;
        PrintRequest req;
        req.printer = "vel-ppd";
        req.pages = {0};
        req.saved_settings = std::get<JobSettings>(chosen);
        std::atomic<uint64_t> counter{0};
        PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
        ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << c.form << outcome_text(o);
        auto job = test::wait_for_kept_job("title=" + doc.settings.title + " Log completo\n");
        ASSERT_TRUE(job) << c.form;
        const std::string& opts = job->options;
        for (const std::string& p : c.present) EXPECT_NE(opts.find(p), std::string::npos) << p << " in " << opts;
        for (const std::string& a : c.absent) EXPECT_EQ(opts.find(a), std::string::npos) << a << " in " << opts;
    }
}

// Only this job is cancelled: the other test programs print on the queue too.
TEST(CupsPrinting, AJobCancelledInTheQueueEndsAsCancelled) {
    REQUIRE_PRIVATE_CUPS();
    Document doc = document_of(400);
    doc.settings.title = own_title("Annullato");
    const std::string title = doc.settings.title + " Log completo";
    PrintRequest req;
    req.printer = "vel-raw";
    for (uint64_t i = 0; i < 400; ++i) req.pages.push_back(i);
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        while (counter.load() < 2 && !finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "vel-raw", 1, CUPS_WHICHJOBS_ACTIVE);
        for (int i = 0; i < n; ++i)
            if (jobs[i].title && jobs[i].title == title) cupsCancelJob2(CUPS_HTTP_DEFAULT, "vel-raw", jobs[i].id, 0);
        cupsFreeJobs(n, jobs);
    });
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    finished = true;
    canceller.join();
    EXPECT_TRUE(std::holds_alternative<PrintCancelled>(o)) << outcome_text(o);
    EXPECT_LT(counter.load(), 400u);
}
