// Printing for real on the private CUPS server that scripts/test.sh starts:
// the jobs arrive in a folder through a backend of the tests.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "output/print_job.h"
#include "output/printer_options.h"
#include "output/printers.h"
#include "support/fake_zenity.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

const char* jobs_folder() { return std::getenv("VEL_CUPS_JOBS"); }

#define REQUIRE_PRIVATE_CUPS()                                                                   \
    do {                                                                                         \
        if (!jobs_folder() || !std::getenv("CUPS_SERVER"))                                       \
            GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)"; \
    } while (0)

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

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Waits until the backend has kept the job, then gives its document and options.
bool wait_for_job(int job_id, std::string& data, std::string& opts) {
    const fs::path folder = jobs_folder();
    const fs::path d = folder / ("job-" + std::to_string(job_id) + ".data");
    const fs::path o = folder / ("job-" + std::to_string(job_id) + ".opts");
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(o)) {
            data = read_file(d);
            opts = read_file(o);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The document and options of the job with this title, once the backend has it.
bool wait_for_job_titled(const std::string& title, std::string& data, std::string& opts) {
    const fs::path folder = jobs_folder();
    for (int i = 0; i < 400; ++i) {
        for (const auto& e : fs::directory_iterator(folder)) {
            if (e.path().extension() != ".opts") continue;
            std::string o = read_file(e.path());
            if (o.find("title=" + title + "\n") == std::string::npos) continue;
            fs::path d = e.path();
            d.replace_extension(".data");
            data = read_file(d);
            opts = std::move(o);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

int last_job_id(const char* printer) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer, 0, CUPS_WHICHJOBS_ALL);
    int id = 0;
    for (int i = 0; i < n; ++i) id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return id;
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
    EXPECT_EQ(list_printers(), (std::vector<std::string>{"vel-ppd", "vel-raw"}));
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
    PrintRequest req;
    req.printer = "vel-raw";
    req.pages = {0, 2, 1};
    std::atomic<uint64_t> counter{0};
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << outcome_text(o);
    EXPECT_EQ(counter.load(), 3u);
    std::string data, opts;
    ASSERT_TRUE(wait_for_job(last_job_id("vel-raw"), data, opts));
    EXPECT_EQ(data.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(count_pages(data), 3u);
    EXPECT_NE(opts.find("title=Log di stazione Log completo"), std::string::npos) << opts;
}

TEST(CupsPrinting, CopiesPaperAndSidesReachTheQueue) {
    REQUIRE_PRIVATE_CUPS();
    Document doc = document_of(2);
    doc.settings.paper = Paper::Letter;
    PrintRequest req;
    req.printer = "vel-ppd";
    req.pages = {0, 1};
    req.copies = 2;
    req.duplex = 2;
    std::atomic<uint64_t> counter{0};
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << outcome_text(o);
    EXPECT_EQ(counter.load(), 2u);  // the queue makes the copies
    std::string data, opts;
    ASSERT_TRUE(wait_for_job(last_job_id("vel-ppd"), data, opts));
    EXPECT_NE(opts.find("copies=2"), std::string::npos) << opts;
    EXPECT_NE(opts.find("sides=two-sided-long-edge"), std::string::npos) << opts;
    EXPECT_NE(opts.find("PageSize=Letter"), std::string::npos) << opts;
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
        PrintRequest req;
        req.printer = "vel-raw";
        req.pages = {0, 1};
        std::atomic<uint64_t> counter{0};
        PrintOutcome o = print_document(system_spooler(), doc, req, counter, texts);
        ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << "job " << job << ": " << outcome_text(o);
        std::string data, opts;
        ASSERT_TRUE(wait_for_job(last_job_id("vel-raw"), data, opts)) << "job " << job;
        EXPECT_EQ(count_pages(data), 2u) << "job " << job;
        EXPECT_NE(data.find("/FontFile"), std::string::npos) << "job " << job << " embeds no font";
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
    int n = 0;
    for (const Case& c : cases) {
        Document doc = document_of(1);
        doc.settings.paper = c.paper;
        doc.settings.landscape = c.landscape;
        doc.settings.title = "Opzioni " + std::to_string(::getpid()) + " " + std::to_string(++n);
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
        std::string data, opts;
        ASSERT_TRUE(wait_for_job_titled(doc.settings.title + " Log completo", data, opts)) << c.form;
        for (const std::string& p : c.present) EXPECT_NE(opts.find(p), std::string::npos) << p << " in " << opts;
        for (const std::string& a : c.absent) EXPECT_EQ(opts.find(a), std::string::npos) << a << " in " << opts;
    }
}

TEST(CupsPrinting, AJobCancelledInTheQueueEndsAsCancelled) {
    REQUIRE_PRIVATE_CUPS();
    Document doc = document_of(400);
    PrintRequest req;
    req.printer = "vel-raw";
    for (uint64_t i = 0; i < 400; ++i) req.pages.push_back(i);
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        while (counter.load() < 2 && !finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cupsCancelJob("vel-raw", CUPS_JOBID_ALL);
    });
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    finished = true;
    canceller.join();
    EXPECT_TRUE(std::holds_alternative<PrintCancelled>(o)) << outcome_text(o);
    EXPECT_LT(counter.load(), 400u);
}
