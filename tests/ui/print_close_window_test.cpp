// The real program closed while it prints a long log: the job whose
// document it was sending is cancelled in the queue (not left waiting for
// its document until the print server drops it), and with the print server
// stopped the close still ends the program (its cancel gives up after 5 s),
// having saved the choices before that wait. Skips without the test
// display, xdotool or the private print server.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "settings/saved.h"
#include "settings/settings_file.h"
#include "support/files.h"
#include "support/private_cups.h"
#include "support/program_env.h"
#include "support/program_run.h"
#include "support/widget_dump.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Box;
using test::wait_for;

// How long the close waits for a print server that does not answer.
constexpr auto kCloseWait = 5s;

// A log of `count` QSOs: some hundreds of sheets, which take the program a
// while to send.
std::string long_log(int count) {
    std::string adif = "<EOH>\n";
    for (int i = 0; i < count; ++i) {
        const std::string call = "IU" + std::to_string(i % 10) + "A" + char('A' + i % 26) + char('A' + i / 26 % 26);
        adif += "<CALL:" + std::to_string(call.size()) + ">" + call +
                "<QSO_DATE:8>2024" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15<TIME_ON:4>1200" +
                "<BAND:3>20m<MODE:3>FT8<EOR>\n";
    }
    return adif;
}

// A connection to the server as CUPS_SERVER names it: a socket's path, or
// a host with its port.
http_t* connect_to(const std::string& server) {
    std::string host = server;
    int port = ippPort();
    if (const size_t colon = server.rfind(':'); server[0] != '/' && colon != std::string::npos) {
        host = server.substr(0, colon);
        port = std::stoi(server.substr(colon + 1));
    }
    return httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
}

// A job of the server whose title begins with `title`, newer than the job
// `after`: its id and state.
struct QueuedJob {
    int id = 0;
    ipp_jstate_t state = IPP_JSTATE_PENDING;
};
std::optional<QueuedJob> queued_job(const std::string& server, const std::string& title, int after = 0) {
    http_t* http = connect_to(server);
    if (!http) return std::nullopt;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::optional<QueuedJob> found;
    for (int i = 0; i < n; ++i)
        if (jobs[i].title && std::string(jobs[i].title).rfind(title, 0) == 0 && jobs[i].id > after)
            found = QueuedJob{jobs[i].id, jobs[i].state};
    cupsFreeJobs(n, jobs);
    httpClose(http);
    return found;
}

class PrintClose : public test::ProgramRun {
protected:
    // Starts the program on a long log with vel-raw chosen, on `server`,
    // and presses "Stampa" in its print dialog; the job once the server has
    // it, with the program stopped. On a loaded machine the program may send
    // the whole document before it is stopped: it then prints again, until
    // a job is stopped while its document is being sent (held), three times
    // at most.
    std::optional<QueuedJob> print_and_stop(const std::string& server) {
        Saved saved = saved_default();
        saved.printer = "vel-raw";
        saved.settings.title = title;
        std::string text, error;
        EXPECT_TRUE(serialize_saved(saved, text, error)) << error;
        fs::create_directories(saved_path().parent_path());
        test::write_file(saved_path(), text);
        test::write_file(dir.path() / "lungo.adi", long_log(20000));
        start({(dir.path() / "lungo.adi").string()}, {{"CUPS_SERVER", server}});
        if (IsSkipped() || !wait_settled()) return std::nullopt;
        window = test::program_window();
        // The print dialog opens once the log is laid out (a layout under
        // way keeps it shut), and centres itself again once the printers are
        // listed: a click that did nothing is made again.
        std::optional<QueuedJob> job;
        int after = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) resume_program();
            wait_for(kBound, [&] {
                if ((job = queued_job(server, title, after))) return true;
                if (std::optional<Box> go = test::find_in_dump(dump(), "button", "Stampa"); go && go->enabled) {
                    click(*go);
                } else if (std::optional<Box> print =
                               test::find_in_dump(dump(), "button", "   Stampa\xE2\x80\xA6   ");
                           print && print->enabled) {
                    click(*print);
                }
                return wait_for(2s, [&] { return (job = queued_job(server, title, after)).has_value(); });
            });
            if (!job) return std::nullopt;
            stop_program();
            after = job->id;
            job = queued_job(server, title, after - 1);
            if (!job || job->state == IPP_JSTATE_HELD) return job;
        }
        return job;
    }

    // Chooses the order "Banda, poi data" with the program stopped, and
    // sends it SIGTERM then: the choice and the close reach it between two
    // of its frames, far sooner than the autosave's wait. Returns as the
    // program goes on.
    void choose_band_order_and_close() {
        std::optional<Box> order = wait_for_entry("combo", "Ordine: Data, dal pi\xC3\xB9 vecchio");
        ASSERT_TRUE(order) << dump();
        // The program may have been stopped in the frame in which "Stampa"
        // closed the print dialog, before a frame showed it closed: a click
        // that came then would reach the dialog, not the combo. The pointer
        // stirs until a frame shows the dialog gone.
        int nudges = 0;
        ASSERT_TRUE(wait_for(kBound, [&] {
            if (!test::find_in_dump(dump(), "button", "Stampa")) return true;
            run_and_read({"xdotool", "mousemove_relative", "--", nudges++ % 2 ? "1" : "-1", "0"});
            return false;
        })) << dump();
        click(*order);
        // The list is placed in its second frame: its place is taken once it
        // is under the combo.
        std::optional<Box> band;
        ASSERT_TRUE(wait_for(kBound, [&] {
            band = test::find_in_dump(dump(), "combo_item", "Banda, poi data");
            return band && test::in_list_of(*order, *band);
        })) << dump();
        ASSERT_EQ(saved().find("\"Band\""), std::string::npos) << saved();
        stop_program();
        click(*band);
        test::wait_input_delivered();
        ASSERT_EQ(kill(child, SIGTERM), 0);
        resume_program();
    }

    void click(const Box& b) const {
        run_and_read({"xdotool", "mousemove", "--window", window, std::to_string(b.cx()), std::to_string(b.cy()),
                      "click", "1"});
    }

    // Starts a print server of the test's own and prints on it, as
    // print_and_stop does; the test goes on only when this neither skipped
    // nor failed (IsSkipped, HasFatalFailure). The server outlives the
    // program, which the fixture ends first.
    void print_on_own_server(std::optional<QueuedJob>& job) {
        if (!std::getenv("CUPS_SERVER")) GTEST_SKIP() << "no private print server (scripts/test.sh starts it)";
        own_server.emplace();
        ASSERT_TRUE(own_server->started()) << own_server->log();
        job = print_and_stop(own_server->server());
        if (IsSkipped()) return;
        ASSERT_TRUE(job) << "no job reached the queue\n" << dump();
    }

    // A title of this run's own: the queue keeps the jobs of earlier runs
    // (of this process too, under --gtest_repeat), and a job is found by the
    // start of its title.
    static std::string run_title() {
        static int runs = 0;
        return "Chiusa durante la stampa (" + std::to_string(getpid()) + ", " + std::to_string(++runs) + ")";
    }

    std::string title = run_title();
    std::string window;
    std::optional<test::PrivateCups> own_server;
};

TEST_F(PrintClose, ClosingTheWindowCancelsTheJobInTheQueue) {
    const char* server = std::getenv("CUPS_SERVER");
    if (!server || !std::getenv("VEL_CUPS_JOBS")) GTEST_SKIP() << "no private print server (scripts/test.sh starts it)";
    std::optional<QueuedJob> job = print_and_stop(server);
    if (IsSkipped()) return;
    ASSERT_TRUE(job) << "no job reached the queue\n" << dump();
    ASSERT_EQ(job->state, IPP_JSTATE_HELD) << "the document was no longer being sent";
    ASSERT_EQ(kill(child, SIGTERM), 0);
    resume_program();
    EXPECT_EQ(test::describe_status(wait_program_end()), "exit status 0");
    std::optional<QueuedJob> after;
    EXPECT_TRUE(wait_for(30s, [&] {
        after = queued_job(server, title);
        return after && after->state == IPP_JSTATE_CANCELED;
    })) << "the job is left in state " << (after ? int(after->state) : 0);
    if (after && after->state != IPP_JSTATE_CANCELED) {
        if (http_t* http = connect_to(server)) {
            cupsCancelJob2(http, "vel-raw", after->id, 0);
            httpClose(http);
        }
    }
}

TEST_F(PrintClose, ClosingTheWindowDoesNotWaitForAStoppedPrintServer) {
    std::optional<QueuedJob> job;
    print_on_own_server(job);
    if (IsSkipped() || HasFatalFailure()) return;
    test::PrivateCups& server = *own_server;
    server.stop();
    ASSERT_EQ(kill(child, SIGTERM), 0);
    resume_program();
    // The close's own wait, and time for the program's last frame and its
    // end on a loaded machine: far less than a request's wait for an answer
    // (30 s).
    const auto closed = std::chrono::steady_clock::now();
    std::optional<int> status = test::wait_status(child, kCloseWait + 5s);
    child = -1;
    EXPECT_EQ(test::describe_status(status), "exit status 0")
        << "after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count() << " s";
    server.resume();
}

// A choice made the instant before the close, during a print to a server
// that has stopped answering: the close saves it before it waits for the
// server, so a second SIGTERM during that wait (a logout sends one), which
// ends the program at once, does not lose it.
TEST_F(PrintClose, AChoiceIsSavedBeforeTheCloseWaitsForAStoppedPrintServer) {
    std::optional<QueuedJob> job;
    print_on_own_server(job);
    if (IsSkipped() || HasFatalFailure()) return;
    test::PrivateCups& server = *own_server;
    ASSERT_EQ(job->state, IPP_JSTATE_HELD) << "the document was no longer being sent";
    server.stop();
    resume_program();
    choose_band_order_and_close();
    if (HasFatalFailure()) return;
    // The second signal 4 s after the first: past the 3 s after which it
    // ends the program, and within the close's wait for the server.
    std::this_thread::sleep_for(4s);
    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_EQ(test::describe_status(wait_program_end()), "ended by SIGTERM");
    EXPECT_NE(saved().find("\"Band\""), std::string::npos) << saved();
    server.resume();
}

}  // namespace
}  // namespace vel
