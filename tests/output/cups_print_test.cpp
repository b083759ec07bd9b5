// Printing for real on the private CUPS server that scripts/test.sh starts:
// the jobs arrive in a folder through a backend of the tests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <thread>
#include <type_traits>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "output/print_job.h"
#include "output/printer_options.h"
#include "output/printers.h"
#include "platform/child_process.h"
#include "platform/cups.h"
#include "support/fake_zenity.h"
#include "support/files.h"
#include "support/kept_jobs.h"
#include "support/private_cups.h"
#include "support/program_env.h"
#include "support/relayed_print_server.h"
#include "support/watched_spooler.h"

using namespace vel;

namespace {

#define REQUIRE_PRIVATE_CUPS()                                                                   \
    do {                                                                                         \
        if (!test::kept_jobs_folder() || !std::getenv("CUPS_SERVER"))                            \
            GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)"; \
    } while (0)

// A list of destinations is only one that the print server gave: there is
// none with no list behind it.
static_assert(!std::is_default_constructible_v<cups::DestinationList>);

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

// Runs `body` on a thread of its own, which the print system sets up afresh
// from the environment (CUPS_SERVER, HOME): it keeps them per thread.
void on_own_thread(const std::function<void()>& body) { std::thread(body).join(); }

size_t count_pages(const std::string& pdf) {
    size_t n = 0;
    for (size_t p = pdf.find("/Type /Page"); p != std::string::npos; p = pdf.find("/Type /Page", p + 1)) {
        if (pdf.compare(p, 12, "/Type /Pages") != 0) ++n;
    }
    return n;
}


// A web server on loopback that is not a print server: every request gets
// "404 Not Found", as from a proxy or a web server on the print port.
class NotAPrintServer {
public:
    NotAPrintServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port_ = ntohs(at.sin_port);
        answering_ = std::thread([this] { answer(); });
    }
    ~NotAPrintServer() {
        stop_ = true;
        if (answering_.joinable()) answering_.join();
        ::close(listener_);
    }
    NotAPrintServer(const NotAPrintServer&) = delete;
    NotAPrintServer& operator=(const NotAPrintServer&) = delete;
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    bool started() const { return port_ != 0; }

private:
    // One connection at a time: its request's head is read (the body, if
    // any, is left unread), the answer sent and the connection closed.
    void answer() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0) continue;
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, size_t(n));
            }
            constexpr std::string_view kAnswer =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = write(c, kAnswer.data(), kAnswer.size());
            shutdown(c, SHUT_WR);
            ::close(c);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread answering_;
};

}  // namespace

TEST(CupsPrinting, ListsTheQueuesAndTheDefault) {
    REQUIRE_PRIVATE_CUPS();
    EXPECT_EQ(list_printers(), (std::vector<std::string>{"vel-duplex", "vel-ppd", "vel-raw"}));
    EXPECT_EQ(default_printer_name(), "vel-ppd");
}

// A print server that runs with no printer yet has none to list, and no
// default; one that is not there cannot be asked.
TEST(CupsPrinting, AServerWithNoQueueListsNoPrinter) {
    REQUIRE_PRIVATE_CUPS();
    test::PrivateCups server({}, test::PrivateCups::Queues::None);
    ASSERT_TRUE(server.started()) << server.log();
    test::TempDir dir;
    struct Case {
        std::string server;
        std::optional<std::vector<std::string>> printers;
    };
    // A server that does not answer, is not there, or is not a print server
    // has not said that there is no printer.
    NotAPrintServer web;
    ASSERT_TRUE(web.started());
    const Case cases[] = {{server.server(), std::vector<std::string>{}},
                          {(dir.path() / "nessuno.sock").string(), std::nullopt},
                          {web.server(), std::nullopt}};
    for (const Case& c : cases) {
        test::EnvironmentChange env;
        env.set("CUPS_SERVER", c.server);
        std::optional<std::vector<std::string>> printers;
        std::string default_name = "?";
        on_own_thread([&] {
            printers = list_printers();
            default_name = default_printer_name();
        });
        EXPECT_EQ(printers, c.printers) << c.server;
        EXPECT_EQ(default_name, "") << c.server;
    }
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

// Cancels this process's job of that title on vel-raw, as `cancel` in a
// terminal would; whether there was one to cancel. Only this job: the other
// test programs print on the queue too.
bool cancel_in_queue(const std::string& title) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "vel-raw", 1, CUPS_WHICHJOBS_ACTIVE);
    bool cancelled = false;
    for (int i = 0; i < n; ++i)
        if (jobs[i].title && jobs[i].title == title)
            cancelled |= cupsCancelJob2(CUPS_HTTP_DEFAULT, "vel-raw", jobs[i].id, 0) <= IPP_STATUS_OK_CONFLICTING;
    cupsFreeJobs(n, jobs);
    return cancelled;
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

// A job cancelled in the queue while its last sheet is drawn ends the print
// as cancelled, not as sent: the print server takes the end of a cancelled
// job's document without a word of the cancel. The server answers slowly,
// so that the job's state is not asked at every sheet.
TEST(CupsPrinting, AJobCancelledAtItsLastSheetEndsAsCancelled) {
    REQUIRE_PRIVATE_CUPS();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::RelayedPrintServer slow(server.server(), {.delay = std::chrono::milliseconds(150)});
    ASSERT_TRUE(slow.started());
    constexpr uint64_t kSheets = 40;
    Document doc = document_of(kSheets);
    doc.settings.title = own_title("Annullato alla fine");
    const std::string title = doc.settings.title + " Log completo";
    PrintRequest req;
    req.printer = "vel-raw";
    for (uint64_t i = 0; i < kSheets; ++i) req.pages.push_back(i);
    std::atomic<uint64_t> counter{0};
    bool cancelled = false;
    std::optional<PrintOutcome> o;
    on_own_thread([&] {
        cupsSetServer(slow.server().c_str());
        o = print_document(system_spooler(), doc, req, counter, [&](const Document& d, size_t page) {
            if (page + 1 == kSheets) cancelled = cancel_in_queue(title);
            return sample_page(d, page);
        });
    });
    ASSERT_TRUE(cancelled) << "the job was not in the queue at its last sheet";
    EXPECT_TRUE(std::holds_alternative<PrintCancelled>(*o)) << outcome_text(*o);
}

// A print server that stops answering in the middle of a job (stopped, as
// one lost on the network is) ends the job with a message once the wait for
// its answer has passed; the options form and the printer list give up too.
TEST(CupsPrinting, AStoppedPrintServerEndsTheJobWithAMessage) {
    REQUIRE_PRIVATE_CUPS();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::EnvironmentChange env;
    env.set("CUPS_SERVER", server.server());
    Document doc = document_of(400);
    doc.settings.title = own_title("Fermo");
    PrintRequest req;
    req.printer = "vel-raw";
    for (uint64_t i = 0; i < 400; ++i) req.pages.push_back(i);
    std::atomic<uint64_t> counter{0};
    std::optional<PrintOutcome> outcome;
    std::atomic<bool> done{false};
    std::thread printing([&] {
        outcome = print_document(system_spooler(), doc, req, counter, sample_page);
        done = true;
    });
    const bool sending = test::wait_for(std::chrono::seconds(60), [&] { return counter.load() >= 2 || done; });
    // The job started with the wait of every day; from now on it is short.
    test::ShortAnswerWait short_wait(std::chrono::milliseconds(500));
    server.stop();
    const bool ended = test::wait_for(std::chrono::seconds(60), [&] { return done.load(); });
    server.resume();
    printing.join();
    ASSERT_TRUE(sending) << "the job never got going";
    ASSERT_TRUE(ended) << "the job did not end while the server was stopped";
    const std::string stopped = "error: Il servizio di stampa non risponde: la stampa si è fermata al foglio ";
    EXPECT_EQ(outcome_text(*outcome).substr(0, stopped.size()), stopped) << outcome_text(*outcome);
    EXPECT_LT(counter.load(), 400u);

    server.stop();
    std::optional<DevmodeResult> options;
    EXPECT_TRUE(test::ends_within(
        std::chrono::seconds(60),
        [&] {
            test::FakeZenity zenity;  // never asked: the printer does not answer
            zenity.answer("Bianco e nero\n\n\n");
            options = choose_printer_options("vel-ppd", std::nullopt, doc.settings);
        },
        [&] { server.resume(); }))
        << "the options form waited for the stopped server";
    ASSERT_TRUE(options);
    ASSERT_TRUE(std::holds_alternative<DevmodeError>(*options));
    EXPECT_EQ(std::get<DevmodeError>(*options).message, "La stampante «vel-ppd» non risponde.");
    std::optional<std::vector<std::string>> listed = std::vector<std::string>{};
    EXPECT_TRUE(test::ends_within(std::chrono::seconds(60), [&] { listed = list_printers(); }, [&] { server.resume(); }))
        << "the printer list waited for the stopped server";
    EXPECT_EQ(listed, std::nullopt);
}

// A queue deleted while its job is sent ends the job at once, as a printer
// that is no longer there.
TEST(CupsPrinting, AQueueDeletedDuringTheJobStopsItAtOnce) {
    REQUIRE_PRIVATE_CUPS();
    const std::string name = "vel-gone-" + std::to_string(::getpid());
    auto queue = [&](ipp_op_t op) {
        ipp_t* request = ippNewRequest(op);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                         name.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        if (op == IPP_OP_CUPS_ADD_MODIFY_PRINTER) {
            const std::string device = std::string("velsave:") + test::kept_jobs_folder();
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
            ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
            ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        }
        ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
        return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    };
    ASSERT_TRUE(queue(IPP_OP_CUPS_ADD_MODIFY_PRINTER)) << cupsLastErrorString();
    Document doc = document_of(400);
    doc.settings.title = own_title("Tolta");
    PrintRequest req;
    req.printer = name;
    for (uint64_t i = 0; i < 400; ++i) req.pages.push_back(i);
    std::atomic<uint64_t> counter{0};
    std::atomic<bool> finished{false};
    std::thread remover([&] {
        while (counter.load() < 2 && !finished.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        queue(IPP_OP_CUPS_DELETE_PRINTER);
    });
    PrintOutcome o = print_document(system_spooler(), doc, req, counter, sample_page);
    finished = true;
    remover.join();
    EXPECT_EQ(outcome_text(o), "error: La stampante «" + name + "» non c'è più.");
    EXPECT_LT(counter.load(), 400u);
}

// A queue deleted at any moment of a print, between any two of its
// requests, is said to be no longer there, unless the print was sent whole
// by then. One print for each request before which its queue goes, all at
// once, each on a queue and a print server of its own.
TEST(CupsPrinting, AQueueDeletedAtAnyMomentIsNoLongerThere) {
    REQUIRE_PRIVATE_CUPS();
    // Two copies are two jobs; room for every print at once.
    test::PrivateCups server({"MaxCopies 1", "MaxClients 1000"});
    ASSERT_TRUE(server.started()) << server.log();
    // Adds or deletes a raw queue on the server, as its administrator would.
    auto queue = [&server](ipp_op_t op, const std::string& name) {
        http_t* http = httpConnect2(server.server().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                    30000, nullptr);
        if (!http) return false;
        ipp_t* request = ippNewRequest(op);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                         name.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        if (op == IPP_OP_CUPS_ADD_MODIFY_PRINTER) {
            const std::string device = "velsave:" + server.jobs().string();
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
            ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
            ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        }
        ippDelete(cupsDoRequest(http, request, "/admin/"));
        const bool done = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
        httpClose(http);
        return done;
    };
    Document doc = document_of(3);
    doc.settings.title = own_title("Tolta");
    constexpr size_t kRuns = 60;
    struct Run {
        std::string queue;
        std::unique_ptr<test::RelayedPrintServer> relay;
        std::optional<PrintOutcome> outcome;
    };
    std::vector<Run> runs(kRuns);
    for (size_t n = 0; n < kRuns; ++n) {
        Run& run = runs[n];
        run.queue = "vel-via-" + std::to_string(n);
        ASSERT_TRUE(queue(IPP_OP_CUPS_ADD_MODIFY_PRINTER, run.queue)) << cupsLastErrorString();
        test::RelayedPrintServer::Behaviour deleting;
        deleting.before = [n, &queue, name = run.queue](size_t request) {
            if (request == n) queue(IPP_OP_CUPS_DELETE_PRINTER, name);
        };
        run.relay = std::make_unique<test::RelayedPrintServer>(server.server(), deleting);
        ASSERT_TRUE(run.relay->started());
    }
    std::vector<std::thread> threads;
    for (Run& run : runs)
        threads.emplace_back([&doc, &run] {
            cupsSetServer(run.relay->server().c_str());  // this thread's print server
            PrintRequest req;
            req.printer = run.queue;
            req.pages = {0, 1, 2};
            req.copies = 2;
            std::atomic<uint64_t> counter{0};
            run.outcome = print_document(system_spooler(), doc, req, counter, sample_page);
        });
    for (std::thread& t : threads) t.join();
    for (size_t n = 0; n < kRuns; ++n) {
        const std::string text = outcome_text(*runs[n].outcome);
        if (text != "done") {
            EXPECT_EQ(text, "error: La stampante «" + runs[n].queue + "» non c'è più.") << n;
        }
    }
    EXPECT_EQ(outcome_text(*runs.back().outcome), "done") << "the print takes more requests than the runs let by";
}

// Copies the program makes itself (a printer that takes fewer) are jobs of
// their own, each beginning on a sheet of its own also on two-sided paper;
// the printer makes as many copies as it takes.
TEST(CupsPrinting, CopiesBeyondWhatThePrinterTakesAreJobsOfTheirOwn) {
    REQUIRE_PRIVATE_CUPS();
    struct Case {
        const char* max_copies;  // the server's MaxCopies
        uint64_t copies;
        std::vector<std::string> job_copies;  // what each job asks of the printer
    };
    const Case cases[] = {
        {"1", 2, {"copies=1", "copies=1"}},
        {"5", 6, {"copies=5", "copies=1"}},
    };
    for (const Case& c : cases) {
        test::PrivateCups server({std::string("MaxCopies ") + c.max_copies});
        ASSERT_TRUE(server.started()) << server.log();
        test::EnvironmentChange env;
        env.set("CUPS_SERVER", server.server());
        Document doc = document_of(5);
        doc.settings.title = own_title("Copie");
        PrintRequest req;
        req.printer = "vel-ppd";
        req.pages = {0, 1, 2};
        req.copies = c.copies;
        req.duplex = 2;
        std::atomic<uint64_t> counter{0};
        std::optional<PrintOutcome> o;
        on_own_thread([&] { o = print_document(system_spooler(), doc, req, counter, sample_page); });
        EXPECT_TRUE(std::holds_alternative<PrintDone>(*o)) << c.max_copies << ": " << outcome_text(*o);
        const auto jobs = test::wait_for_kept_jobs(server.jobs(), "title=" + doc.settings.title + " Log completo\n",
                                                   c.job_copies.size());
        EXPECT_EQ(jobs.size(), c.job_copies.size()) << c.max_copies;
        if (jobs.size() != c.job_copies.size()) continue;
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_NE(jobs[i].options.find(c.job_copies[i] + "\n"), std::string::npos)
                << c.max_copies << ", job " << i << ": " << jobs[i].options;
            EXPECT_NE(jobs[i].options.find("sides=two-sided-long-edge"), std::string::npos) << jobs[i].options;
            EXPECT_EQ(count_pages(jobs[i].data), 3u) << c.max_copies << ", job " << i;
        }
        EXPECT_EQ(counter.load(), 3 * c.job_copies.size());
    }
}

// The user's own choices for the printers go with the job as with `lp`:
// the options of ~/.cups/lpoptions (as `lpoptions -o` writes them) for what
// the dialog leaves to the printer, what the dialog chooses replacing them.
// The default printer (the dialog's preselection) and the instance of it
// whose options a print on it takes come from one choice, as `lp` without
// -d makes it: LPDEST, else PRINTER (unless it is "lp"), else the first
// Default line of lpoptions, else the server's default (vel-ppd). An
// instance that is not the default is not read. Where the dialog leaves the
// printer's options alone, `lp` given the same choices prints on the same
// queue with the same options.
TEST(CupsPrinting, TheUsersDefaultsGoWithTheJobAsWithLp) {
    REQUIRE_PRIVATE_CUPS();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::TempDir home;
    std::filesystem::create_directories(home.path() / ".cups");
    const std::string paper = (home.path() / "foglio.txt").string();
    test::write_file(paper, "Registro\n");
    // As `lpoptions -p vel-duplex/uno -o sides=one-sided`, then `lpoptions
    // -p vel-ppd/bozza -o sides=two-sided-short-edge` and `lpoptions -d
    // vel-ppd/bozza` write them.
    constexpr const char* kInstances =
        "Dest vel-duplex/uno sides=one-sided\n"
        "Default vel-ppd/bozza sides=two-sided-short-edge\n";
    constexpr const char* kTwoDefaults =
        "Default vel-duplex/x number-up=2\n"
        "Default vel-ppd/y number-up=4\n";
    struct Case {
        const char* lpoptions;
        std::vector<std::pair<std::string, std::string>> variables;  // LPDEST, PRINTER
        const char* default_printer;
        const char* printer;  // printed on
        uint8_t duplex;       // the dialog's choice, 0 for the printer's
        const char* present;  // in the job's options, or ""
        const char* absent;   // or ""
    };
    const Case cases[] = {
        {"Dest vel-ppd sides=two-sided-long-edge\n", {}, "vel-ppd", "vel-ppd", 0, "sides=two-sided-long-edge", ""},
        {"Dest vel-ppd sides=two-sided-long-edge\n", {}, "vel-ppd", "vel-ppd", 1, "sides=one-sided", ""},
        {kInstances, {}, "vel-ppd", "vel-ppd", 0, "sides=two-sided-short-edge", "sides=one-sided"},
        {kInstances, {}, "vel-ppd", "vel-ppd", 1, "sides=one-sided", "two-sided-short-edge"},
        {kInstances, {}, "vel-ppd", "vel-duplex", 0, "", "sides="},
        // Of two Default lines, the first.
        {kTwoDefaults, {}, "vel-duplex", "vel-duplex", 0, "number-up=2", ""},
        {kTwoDefaults, {}, "vel-duplex", "vel-ppd", 0, "", "number-up=4"},
        {"Dest vel-ppd/i number-up=4\n", {{"LPDEST", "vel-ppd/i"}}, "vel-ppd", "vel-ppd", 0, "number-up=4", ""},
        {"Dest vel-duplex/i number-up=4\n", {{"PRINTER", "vel-duplex/i"}}, "vel-duplex", "vel-duplex", 0,
         "number-up=4", ""},
        {kTwoDefaults, {{"LPDEST", "vel-raw"}, {"PRINTER", "vel-ppd/y"}}, "vel-raw", "vel-ppd", 0, "", "number-up=4"},
        {kTwoDefaults, {{"PRINTER", "lp"}}, "vel-duplex", "vel-duplex", 0, "number-up=2", ""},
        // A default that names no printer leaves the server's (`lp` then
        // refuses to print without -d).
        {"", {{"LPDEST", "nessuna"}}, "vel-ppd", "vel-ppd", 1, "sides=one-sided", ""},
        {"Default nessuna/x\nDefault vel-raw\n", {}, "vel-ppd", "vel-ppd", 1, "sides=one-sided", ""},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        test::write_file(home.path() / ".cups" / "lpoptions", c.lpoptions);
        test::EnvironmentChange env;
        env.set("HOME", home.path().string());
        env.set("CUPS_SERVER", server.server());
        for (const auto& [name, value] : c.variables) env.set(name, value);
        std::string default_name;
        on_own_thread([&] { default_name = default_printer_name(); });
        EXPECT_EQ(default_name, c.default_printer) << "case " << n;
        Document doc = document_of(1);
        doc.settings.title = own_title("Predefinite");
        PrintRequest req;
        req.printer = c.printer;
        req.pages = {0};
        req.duplex = c.duplex;
        std::atomic<uint64_t> counter{0};
        std::optional<PrintOutcome> o;
        on_own_thread([&] { o = print_document(system_spooler(), doc, req, counter, sample_page); });
        ASSERT_TRUE(std::holds_alternative<PrintDone>(*o)) << "case " << n << ": " << outcome_text(*o);
        std::vector<std::string> titles{doc.settings.title + " Log completo"};
        if (c.duplex == 0) {
            // The same print by `lp`, on the default unless told otherwise.
            titles.push_back(own_title("Come lp"));
            std::vector<std::string> lp{"env", "-u", "LPDEST", "-u", "PRINTER", "LC_ALL=C"};
            for (const auto& [name, value] : c.variables) lp.push_back(name + "=" + value);
            lp.insert(lp.end(), {"lp", "-t", titles.back()});
            if (std::string(c.printer) != c.default_printer) lp.insert(lp.end(), {"-d", c.printer});
            lp.push_back(paper);
            const ChildOutput said = run_and_read(lp);
            ASSERT_EQ(said.exit_status, 0) << "case " << n;
            // "request id is QUEUE-ID (1 file(s))"
            EXPECT_EQ(said.out.rfind("request id is " + std::string(c.printer) + "-", 0), 0u)
                << "case " << n << ": " << said.out;
        }
        for (const std::string& title : titles) {
            const auto jobs = test::wait_for_kept_jobs(server.jobs(), "title=" + title + "\n", 1);
            ASSERT_EQ(jobs.size(), 1u) << "case " << n << ": " << title;
            const std::string& opts = jobs[0].options;
            const std::string what = "case " + std::to_string(n) + ", " + title + ": " + opts;
            if (*c.present) {
                EXPECT_NE(opts.find(c.present), std::string::npos) << what;
            }
            if (*c.absent) {
                EXPECT_EQ(opts.find(c.absent), std::string::npos) << what;
            }
        }
    }
}

// A print service that stops answering at any moment of a print, between
// any two of its requests, is asked nothing more once one has gone
// unanswered: the print ends after that one wait and says that the service
// does not answer, instead of waiting as long again for each question
// still to come. One print for each number of requests answered, all at
// once, each on a print server of its own.
TEST(CupsPrinting, AfterAnUnansweredRequestThePrintAsksNothingMore) {
    REQUIRE_PRIVATE_CUPS();
    // Two copies are two jobs; room for every print at once.
    test::PrivateCups server({"MaxCopies 1", "MaxClients 1000"});
    ASSERT_TRUE(server.started()) << server.log();
    test::ShortAnswerWait short_wait(std::chrono::seconds(2));
    Document doc = document_of(3);
    doc.settings.title = own_title("Muto");
    PrintRequest req;
    req.printer = "vel-raw";
    req.pages = {0, 1, 2};
    req.copies = 2;
    constexpr size_t kRuns = 80;
    struct Run {
        std::unique_ptr<test::RelayedPrintServer> relay;
        std::optional<PrintOutcome> outcome;
        std::string faults, calls;
    };
    std::vector<Run> runs(kRuns);
    for (size_t n = 0; n < kRuns; ++n) {
        runs[n].relay = std::make_unique<test::RelayedPrintServer>(server.server(),
                                                                   test::RelayedPrintServer::Behaviour{.answered = n});
        ASSERT_TRUE(runs[n].relay->started());
    }
    std::vector<std::thread> threads;
    for (Run& run : runs)
        threads.emplace_back([&doc, &req, &run] {
            cupsSetServer(run.relay->server().c_str());  // this thread's print server
            test::WatchedSpooler spooler(system_spooler());
            std::atomic<uint64_t> counter{0};
            run.outcome = print_document(spooler, doc, req, counter, sample_page);
            run.faults = spooler.faults();
            run.calls = spooler.calls();
        });
    for (std::thread& t : threads) t.join();
    for (size_t n = 0; n < kRuns; ++n) {
        const std::string text = outcome_text(*runs[n].outcome);
        EXPECT_EQ(runs[n].faults, "") << n << " requests answered; the calls: " << runs[n].calls;
        if (text != "done") {
            EXPECT_NE(text.find("non risponde"), std::string::npos) << n << ": " << text;
        }
    }
    EXPECT_EQ(outcome_text(*runs.back().outcome), "done") << "the print takes more requests than the runs answer";
}

// A print server slow to answer (each answer a fifth of a second late)
// slows a job by that much now and then, not for every sheet: the job's
// state is asked again only once several times as long as its asking took
// has passed.
TEST(CupsPrinting, ASlowPrintServerIsNotAskedAboutEverySheet) {
    REQUIRE_PRIVATE_CUPS();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::RelayedPrintServer slow(server.server(), {.delay = std::chrono::milliseconds(200)});
    ASSERT_TRUE(slow.started());
    constexpr uint64_t kSheets = 60;
    Document doc = document_of(kSheets);
    doc.settings.title = own_title("Lento");
    PrintRequest req;
    req.printer = "vel-raw";
    for (uint64_t i = 0; i < kSheets; ++i) req.pages.push_back(i);
    std::atomic<uint64_t> counter{0};
    std::optional<PrintOutcome> o;
    on_own_thread([&] {
        cupsSetServer(slow.server().c_str());
        o = print_document(system_spooler(), doc, req, counter, sample_page);
    });
    ASSERT_TRUE(std::holds_alternative<PrintDone>(*o)) << outcome_text(*o);
    EXPECT_LT(slow.requests(), kSheets) << "requests for a job of " << kSheets << " sheets";
    const auto jobs = test::wait_for_kept_jobs(server.jobs(), "title=" + doc.settings.title + " Log completo\n", 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(count_pages(jobs[0].data), kSheets);
}

// One print asks the print server for its destinations at most twice,
// however many jobs its copies take: what the print learns of its printer
// at the start serves the whole print. One copy, and three copies on a
// server that makes none (three jobs).
TEST(CupsPrinting, OnePrintAsksForTheDestinationsAtMostTwice) {
    REQUIRE_PRIVATE_CUPS();
    test::PrivateCups server({"AccessLogLevel all", "MaxCopies 1"});
    ASSERT_TRUE(server.started()) << server.log();
    test::EnvironmentChange env;
    env.set("CUPS_SERVER", server.server());
    for (const uint64_t copies : {1u, 3u}) {
        Document doc = document_of(3);
        doc.settings.title = own_title("Elenco");
        PrintRequest req;
        req.printer = "vel-raw";
        req.pages = {0, 1, 2};
        req.copies = copies;
        std::atomic<uint64_t> counter{0};
        std::optional<PrintOutcome> o;
        const size_t before = server.requests("CUPS-Get-Printers");
        on_own_thread([&] { o = print_document(system_spooler(), doc, req, counter, sample_page); });
        ASSERT_TRUE(std::holds_alternative<PrintDone>(*o)) << copies << ": " << outcome_text(*o);
        EXPECT_LE(server.requests("CUPS-Get-Printers") - before, 2u) << "lists asked by a print of " << copies
                                                                     << " copies";
        EXPECT_EQ(test::wait_for_kept_jobs(server.jobs(), "title=" + doc.settings.title + " Log completo\n", copies)
                      .size(),
                  copies);
    }
}
