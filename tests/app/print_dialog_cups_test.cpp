// The print dialog's choices printed for real on the private print server
// that scripts/test.sh starts: typed sheets, copies, two-sided printing and
// an option chosen in the printer's own options form reach the queue's job.
// Also what the dialog says when the print server is stopped, and when a
// printer goes away while the dialog is open.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/jobs.h"
#include "app/print_dialog.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "output/print_job.h"
#include "output/printer_options.h"
#include "support/fake_zenity.h"
#include "support/kept_jobs.h"
#include "support/private_cups.h"
#include "support/program_env.h"
#include "support/relayed_print_server.h"
#include "support/watched_spooler.h"

using namespace vel;

namespace {

// A loopback port that nothing listens on (it was free a moment ago).
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 1;
    ::close(fd);
    return ntohs(a.sin_port);
}

// Sets an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Adds or removes a raw queue on the private print server, as its
// administrator would.
bool queue_request(ipp_op_t op, const std::string& name) {
    ipp_t* request = ippNewRequest(op);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", name.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (op == IPP_OP_CUPS_ADD_MODIFY_PRINTER) {
        const std::string device = std::string("velsave:") + std::getenv("VEL_CUPS_JOBS");
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
        ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    }
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

std::shared_ptr<const Document> one_sheet() {
    auto doc = std::make_shared<Document>();
    doc->font_set = builtin_font_set();
    doc->page_width = 595.2756f;
    doc->page_height = 841.8898f;
    doc->pages.resize(1);
    doc->period_text = "2025";
    return doc;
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

    auto job = test::wait_for_kept_job("title=" + doc.settings.title + " 2025\n");
    ASSERT_TRUE(job);
    const std::string& opts = job->options;
    EXPECT_EQ(count_pages(job->data), 2u);
    EXPECT_NE(opts.find("copies=2"), std::string::npos) << opts;
    EXPECT_NE(opts.find("sides=two-sided-long-edge"), std::string::npos) << opts;
    EXPECT_NE(opts.find("print-color-mode=monochrome"), std::string::npos) << opts;
    EXPECT_NE(opts.find("ColorModel=Gray"), std::string::npos) << opts;  // the queue's own option
}

// On a queue set to print two-sided, "Come da stampante" leaves the queue's
// setting to the driver, with or without the printer's own options chosen;
// each other choice reaches the driver as it is.
TEST(PrintDialogOnCups, TheDuplexChoiceOnAQueueSetToTwoSided) {
    if (!std::getenv("CUPS_SERVER") || !std::getenv("VEL_CUPS_JOBS"))
        GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)";
    struct Case {
        uint8_t duplex;
        const char* form;  // the printer's options form answered, or none
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {0, nullptr, {}, {"sides=", "Duplex="}},
        {0, "Bianco e nero\n\n\n", {"ColorModel=Gray"}, {"sides=", "Duplex="}},
        {1, nullptr, {"sides=one-sided", "Duplex=None"}, {}},
        {2, nullptr, {"sides=two-sided-long-edge", "Duplex=DuplexNoTumble"}, {}},
        {3, "Bianco e nero\n\n\n", {"sides=two-sided-short-edge", "Duplex=DuplexTumble"}, {}},
    };
    const std::string printer = "vel-duplex";
    int n = 0;
    for (const Case& c : cases) {
        Document doc = *one_sheet();
        doc.settings.title = "Fronte-retro " + std::to_string(::getpid()) + " " + std::to_string(++n);
        PrintDialogState state;
        if (c.form) {
            test::FakeZenity zenity;
            zenity.answer(c.form);
            DevmodeResult chosen = choose_printer_options(printer, state.driver_options, doc.settings);
            ASSERT_TRUE(std::holds_alternative<JobSettings>(chosen)) << n;
            state.driver_options = std::get<JobSettings>(chosen);
        }
        state.duplex = c.duplex;
        PrintRequest request = make_print_request(state, printer, {0});
        std::atomic<uint64_t> counter{0};
        PrintOutcome o = print_document(system_spooler(), doc, request, counter, [](const Document&, size_t) {
            return DrawList{DrawText{"Foglio 1", 60, 80, 12, false, Rgb{0, 0, 0}}};
        });
        ASSERT_TRUE(std::holds_alternative<PrintDone>(o)) << n;
        auto job = test::wait_for_kept_job("title=" + doc.settings.title + " 2025\n");
        ASSERT_TRUE(job) << n;
        const std::string& opts = job->options;
        for (const std::string& p : c.present)
            EXPECT_NE(opts.find(p), std::string::npos) << "case " << n << ": " << p << " in " << opts;
        for (const std::string& a : c.absent)
            EXPECT_EQ(opts.find(a), std::string::npos) << "case " << n << ": " << a << " in " << opts;
    }
}

// With the print server stopped the dialog says that the print service does
// not answer, not that there is no printer, and the chosen printer stays.
TEST(PrintDialogOnCups, AStoppedPrintServerIsNotTakenForNoPrinters) {
    WorkerResult listed;
    {
        ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(closed_port()));
        // The print system keeps its server per thread: a new thread reads it afresh.
        std::thread([&] { listed = job_list_printers(); }).join();
    }
    testing_app::AppHarness h;
    App& app = *h.app;
    app.saved.printer = "Ufficio";
    app.print_dialog = PrintDialogState{};
    app.results->send(std::move(listed));
    h.drain();
    ASSERT_TRUE(app.print_dialog && app.print_dialog->printers);
    EXPECT_TRUE(app.print_dialog->printers->empty());
    EXPECT_EQ(no_printer_text(*app.print_dialog), kNoPrintServiceText);
    EXPECT_EQ(app.saved.printer, "Ufficio");
}

// A printer removed while the dialog is open is said to be no longer there,
// by the printer's options and by "Stampa".
TEST(PrintDialogOnCups, APrinterRemovedAfterTheListIsNoLongerThere) {
    if (!std::getenv("CUPS_SERVER") || !std::getenv("VEL_CUPS_JOBS"))
        GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)";
    const std::string name = "vel-via-" + std::to_string(::getpid());
    ASSERT_TRUE(queue_request(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name)) << cupsLastErrorString();
    testing_app::AppHarness h;
    App& app = *h.app;
    app.print_dialog = PrintDialogState{};
    app.results->send(job_list_printers());
    h.drain();
    ASSERT_TRUE(app.print_dialog->printers);
    const auto& names = *app.print_dialog->printers;
    ASSERT_NE(std::find(names.begin(), names.end(), name), names.end());
    on_printer_chosen(*app.print_dialog, app.saved.printer, name);
    ASSERT_TRUE(queue_request(IPP_OP_CUPS_DELETE_PRINTER, name)) << cupsLastErrorString();

    const std::string gone = "La stampante «" + name + "» non c'è più.";
    auto doc = one_sheet();
    app.results->send(job_printer_options(doc, name, std::nullopt));
    h.drain();
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, gone);
    app.results->send(job_print(doc, make_print_request(*app.print_dialog, name, {0}), std::make_shared<PageCounter>(0)));
    h.drain();
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, gone);
    EXPECT_TRUE(app.status->is_error);
}

// A print service that stops answering while the printers are listed, at
// any moment (between any two of its requests), is asked nothing more once
// a request has gone unanswered: the dialog says at once that the print
// service does not answer, instead of waiting as long again for each
// printer still to ask. One list for each number of requests answered, all
// at once, each on a print server of its own.
TEST(PrintDialogOnCups, AServiceThatStopsAnsweringWhileListingIsAskedNothingMore) {
    if (!std::getenv("CUPS_SERVER")) GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)";
    test::PrivateCups server({"MaxClients 1000"});  // room for every listing at once
    ASSERT_TRUE(server.started()) << server.log();
    test::ShortAnswerWait short_wait(std::chrono::seconds(2));
    constexpr size_t kRuns = 30;
    struct Run {
        std::unique_ptr<test::RelayedPrintServer> relay;
        WorkerResult listed;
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
        threads.emplace_back([&run] {
            cupsSetServer(run.relay->server().c_str());  // this thread's print server
            test::WatchedSpooler spooler(system_spooler());
            run.listed = job_list_printers(spooler);
            run.faults = spooler.faults();
            run.calls = spooler.calls();
        });
    for (std::thread& t : threads) t.join();
    for (size_t n = 0; n < kRuns; ++n) {
        const PrinterList& list = std::get<PrinterList>(runs[n].listed);
        EXPECT_EQ(runs[n].faults, "") << n << " requests answered; the calls: " << runs[n].calls;
        if (!list.service_answered) {
            EXPECT_TRUE(list.names.empty()) << n;
        } else {
            EXPECT_EQ(list.device_copies.size(), list.names.size()) << n;
        }
    }
    const PrinterList& whole = std::get<PrinterList>(runs.back().listed);
    EXPECT_TRUE(whole.service_answered) << "the list takes more requests than the runs answer";
    EXPECT_EQ(whole.names, (std::vector<std::string>{"vel-duplex", "vel-ppd", "vel-raw"}));
    EXPECT_EQ(whole.default_name, "vel-ppd");
}

// The printer list asks the print server for its destinations once or
// twice, however many queues it has: each printer's copies are asked of the
// printer, not of the whole list again, and the default printer is the
// list's, not asked again. With the server's three queues and with forty.
TEST(PrintDialogOnCups, TheListAsksForTheDestinationsOnceWhateverTheQueues) {
    if (!std::getenv("CUPS_SERVER")) GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)";
    test::PrivateCups server({"AccessLogLevel all", "MaxCopies 5"});
    ASSERT_TRUE(server.started()) << server.log();
    test::EnvironmentChange env;
    env.set("CUPS_SERVER", server.server());
    size_t queues = 3;
    for (const size_t wanted : {3u, 40u}) {
        for (; queues < wanted; ++queues) ASSERT_TRUE(server.add_raw_queue("vel-coda-" + std::to_string(queues)));
        const size_t before = server.requests("CUPS-Get-Printers");
        const size_t defaults_before = server.requests("CUPS-Get-Default");
        WorkerResult listed;
        // The print system keeps its server per thread: a new thread reads it afresh.
        std::thread([&] { listed = job_list_printers(); }).join();
        const PrinterList& list = std::get<PrinterList>(listed);
        ASSERT_TRUE(list.service_answered) << wanted;
        EXPECT_EQ(list.names.size(), wanted);
        EXPECT_EQ(list.default_name, "vel-ppd");
        EXPECT_EQ(list.device_copies, std::vector<int32_t>(wanted, 5)) << wanted;
        EXPECT_LE(server.requests("CUPS-Get-Printers") - before, 2u) << "lists asked with " << wanted << " queues";
        // The one the list itself takes.
        EXPECT_LE(server.requests("CUPS-Get-Default") - defaults_before, 1u) << "defaults asked with " << wanted
                                                                            << " queues";
    }
}
