// The print system's requests against a print server of the test's own
// (tests/support/private_cups.h): stopped, each request gives up once its
// wait has passed; and the program's close cancels a job still being sent.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cups.h"
#include "support/child.h"
#include "support/private_cups.h"
#include "support/program_env.h"
#include "support/relayed_print_server.h"

using namespace vel;

namespace {

#define REQUIRE_PRINT_SERVER()                                                                   \
    do {                                                                                         \
        if (!std::getenv("CUPS_SERVER"))                                                         \
            GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)"; \
    } while (0)

const cups::JobOptionsFor kAsTheDestination = [](const cups::Options& own) { return own; };

// A job on vel-raw with part of its document sent, started on a thread of
// its own (the print system reads CUPS_SERVER per thread).
std::unique_ptr<cups::Job> job_under_way(const std::string& title) {
    std::unique_ptr<cups::Job> job;
    std::thread([&] {
        cups::JobStart started = cups::Job::start("vel-raw", title, kAsTheDestination);
        job = std::move(started.job);
        const std::string start = "%PDF-1.4\n";
        if (job && !job->write(reinterpret_cast<const unsigned char*>(start.data()), start.size())) job.reset();
    }).join();
    return job;
}

// A job as job_under_way gives it, with more of its document sent than the
// connection's buffer and the socket hold together: the server has read
// most of it, so it has taken the job's document and done whatever it does
// to the request (on a loaded machine its answers come late: a refusal, or
// a connection it drops, may come only after the start has returned). A
// stop after this finds the document open.
std::unique_ptr<cups::Job> document_being_read(const std::string& title) {
    std::unique_ptr<cups::Job> job = job_under_way(title);
    std::thread([&] {
        const std::vector<unsigned char> piece(1 << 16, '0');
        for (int i = 0; job && i < 32; ++i)
            if (!job->write(piece.data(), piece.size())) job.reset();
    }).join();
    return job;
}

}  // namespace

TEST(PrintService, EveryRequestGivesUpOnAStoppedServer) {
    REQUIRE_PRINT_SERVER();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::EnvironmentChange env;
    env.set("CUPS_SERVER", server.server());
    // Jobs started while the server answers, one for each call on a job:
    // once a request of a job has gone unanswered the job asks nothing
    // more, so each call must be the first to go unanswered on its job.
    // Each job's document is being read when the server stops: a document
    // the server had refused (or dropped) before the stop would fail the
    // calls on it for that, not for the stop.
    const std::string title = "Fermo " + std::to_string(getpid());
    std::unique_ptr<cups::Job> asked = document_being_read(title);
    std::unique_ptr<cups::Job> sending = document_being_read(title);
    std::unique_ptr<cups::Job> ending = document_being_read(title);
    std::unique_ptr<cups::Job> cancelled = document_being_read(title);
    ASSERT_TRUE(asked && sending && ending && cancelled) << "a job's document was not taken";
    std::optional<cups::DestinationList> list;
    std::thread([&] { list = cups::DestinationList::fetch(); }).join();
    ASSERT_TRUE(list);
    test::ShortAnswerWait short_wait(std::chrono::milliseconds(500));
    struct Call {
        const char* what;
        std::function<bool()> gives_up;  // true when the call failed as it should
    };
    // Whether the job had not given up before the call, and has after it.
    auto first_unanswered = [](cups::Job& job, const std::function<void()>& call) {
        if (job.unanswered()) return false;
        call();
        return job.unanswered();
    };
    const std::vector<Call> calls = {
        {"destination exists", [] { return !cups::destination_exists("vel-raw"); }},
        {"destination list", [] { return !cups::DestinationList::fetch(); }},
        {"destination info", [&] { return !cups::destination_info(*list, "vel-ppd"); }},
        // The paper's own size, without the printer's margins.
        {"media size", [&] { return cups::media_size(*list, "vel-ppd", "iso_a4_210x297mm")->left == 0; }},
        {"choice options", [] { return !cups::choice_options("vel-ppd", {"print-color-mode", "media-source"}); }},
        {"job start",
         [] { return cups::Job::start("vel-raw", "x", kAsTheDestination).failure == cups::JobStartFailure::NoAnswer; }},
        {"job state",
         [&] { return first_unanswered(*asked, [&] { EXPECT_EQ(asked->state(), cups::JobState::NoAnswer); }); }},
        // More than the socket to the server holds: a write waits for the
        // server to take some.
        {"document data",
         [&] {
             return first_unanswered(*sending, [&] {
                 const std::vector<unsigned char> piece(1 << 16, '0');
                 for (int i = 0; i < 4096; ++i)
                     if (!sending->write(piece.data(), piece.size())) return;
             });
         }},
        {"document end", [&] { return first_unanswered(*ending, [&] { EXPECT_FALSE(ending->finish()); }); }},
        {"job cancel", [&] { return first_unanswered(*cancelled, [&] { cancelled->cancel(); }); }},
    };
    // From here on every request reaches a server that has stopped.
    ASSERT_TRUE(server.stop()) << "the print server ended\n" << server.log();
    for (const Call& c : calls) {
        bool gave_up = false, unanswered = false;
        const bool ended = test::ends_within(
            std::chrono::seconds(30),
            [&] {
                gave_up = c.gives_up();
                unanswered = cups::last_call_unanswered();
            },
            [&] { server.resume(); });
        EXPECT_TRUE(ended) << c.what << " waited for the stopped server";
        EXPECT_TRUE(gave_up) << c.what;
        EXPECT_TRUE(unanswered) << c.what;
        if (!ended) server.stop();
    }
    server.resume();
}

namespace {

// Whether the thread of this process is waiting in poll: a job's call
// waits so for the server's answer once it has written its request.
bool waiting_in_poll(pid_t thread) {
#ifdef SYS_poll
    const long poll_call = SYS_poll;
#else
    const long poll_call = SYS_ppoll;  // the C library's poll where there is no other
#endif
    const std::string syscall = test::read_file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    return syscall.rfind(std::to_string(poll_call) + " ", 0) == 0;
}

}  // namespace

// A document whose server goes away once its end has been sent, unanswered,
// is not sent whole. (The print system then returns no answer and the
// status of the thread's last call before, here none: a success.)
TEST(PrintService, ADocumentWhoseEndIsNotAnsweredIsNotSentWhole) {
    REQUIRE_PRINT_SERVER();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::EnvironmentChange env;
    env.set("CUPS_SERVER", server.server());
    std::unique_ptr<cups::Job> job = job_under_way("Caduta " + std::to_string(getpid()));
    ASSERT_TRUE(job);
    // Stopped, the server takes the end into its socket and answers nothing.
    ASSERT_TRUE(server.stop()) << server.log();
    std::atomic<pid_t> thread{0};
    bool sent = true;
    std::thread finishing([&] {
        thread = gettid();
        sent = job->finish();
    });
    const bool waiting = test::wait_for(std::chrono::seconds(30), [&] { return thread && waiting_in_poll(thread); });
    server.crash();
    finishing.join();
    ASSERT_TRUE(waiting) << "the end was not waited for";
    EXPECT_FALSE(sent);
}

// The close cancels the job whose document is still being sent, and leaves
// one sent whole to print; no job starts after it. Run in a child: the
// close is for the whole process.
TEST(PrintService, TheCloseCancelsAJobStillBeingSent) {
    REQUIRE_PRINT_SERVER();
    const test::ChildEnd end = test::run_in_child([] {
        const std::string title = "Chiusura " + std::to_string(getpid());
        std::unique_ptr<cups::Job> sent = job_under_way(title);
        if (!sent || !sent->finish()) return 1;
        std::unique_ptr<cups::Job> open = job_under_way(title);
        if (!open) return 2;
        cups::end_jobs();
        if (open->state() != cups::JobState::Cancelled) return 3;
        const cups::JobState whole = sent->state();
        if (whole == cups::JobState::Cancelled || whole == cups::JobState::NoAnswer) return 4;
        if (cups::Job::start("vel-raw", title, kAsTheDestination).failure != cups::JobStartFailure::Closing) return 5;
        return 0;
    });
    EXPECT_TRUE(end.exited && end.code == 0) << "step " << end.code << ", signal " << end.signal;
}

// The close that comes while a job is being started, with a print server
// slower to answer the questions before the job's creation than the close
// waits, leaves no job in the queue: the program ends at once after the
// close, and a job created then would wait there with no document. The
// start's second request is held until the close is over; the program ends
// as the request after the job's creation comes. Run in a child: the close
// is for the whole process.
TEST(PrintService, TheCloseDuringAJobsStartLeavesNoJobInTheQueue) {
    REQUIRE_PRINT_SERVER();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    const test::ChildEnd end = test::run_in_child(
        [&server] {
            enum Step { Starting, Closing, Closed, Ending };
            std::atomic<int> step{Starting};
            test::RelayedPrintServer::Behaviour behaviour;
            behaviour.before = [&step](size_t request) {
                if (request == 1) {
                    step = Closing;
                    test::wait_for(std::chrono::seconds(60), [&] { return step.load() == Closed; });
                } else if (request == 4) {
                    step = Ending;  // held until the process ends
                    test::wait_for(std::chrono::seconds(60), [] { return false; });
                }
            };
            auto relay = std::make_unique<test::RelayedPrintServer>(server.server(), behaviour);
            if (!relay->started()) return 1;
            std::atomic<bool> start_ended{false};
            std::thread([&] {
                cupsSetServer(relay->server().c_str());  // this thread's print server
                cups::Job::start("vel-raw", "Chiusura " + std::to_string(getpid()), kAsTheDestination);
                start_ended = true;
            }).detach();
            if (!test::wait_for(std::chrono::seconds(60), [&] { return step.load() == Closing; })) return 2;
            cups::end_jobs();
            step = Closed;
            test::wait_for(std::chrono::seconds(60), [&] { return step.load() == Ending || start_ended.load(); });
            // The relay's threads are joined before the end (a thread left
            // so is a leak to the thread checker), unless one holds the
            // request after the job's creation.
            if (start_ended.load()) relay.reset();
            _exit(0);  // as the program ends after the close
        },
        180);
    ASSERT_TRUE(end.exited && end.code == 0) << "step " << end.code << ", signal " << end.signal;
    http_t* http = httpConnect2(server.server().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                30000, nullptr);
    ASSERT_TRUE(http);
    cups_job_t* jobs = nullptr;
    const int left = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(left, jobs);
    httpClose(http);
    EXPECT_EQ(left, 0) << "jobs left in the queue";
}

// With the print server stopped, the close gives up on the cancel once its
// wait has passed instead of holding the program's end.
TEST(PrintService, TheCloseDoesNotWaitForAStoppedServer) {
    REQUIRE_PRINT_SERVER();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::EnvironmentChange env;
    env.set("CUPS_SERVER", server.server());
    const test::ChildEnd end = test::run_in_child(
        [&server] {
            std::unique_ptr<cups::Job> open = job_under_way("Chiusura " + std::to_string(getpid()));
            if (!open) return 1;
            test::ShortAnswerWait short_wait(std::chrono::milliseconds(500));
            server.stop();
            cups::end_jobs();
            return 0;
        },
        30);
    server.resume();
    EXPECT_TRUE(end.exited && end.code == 0) << "step " << end.code << ", signal " << end.signal;
}

// A print server slow to answer, but within the wait each time, is waited
// for: a call that takes it several requests (the destination's details
// are three) has the wait for each answer, not one wait for all of them.
TEST(PrintService, EachAnswerHasTheWholeWait) {
    REQUIRE_PRINT_SERVER();
    test::PrivateCups server;
    ASSERT_TRUE(server.started()) << server.log();
    test::RelayedPrintServer slow(server.server(), {.delay = std::chrono::milliseconds(1500)});
    ASSERT_TRUE(slow.started());
    test::ShortAnswerWait short_wait(std::chrono::seconds(4));
    std::optional<cups::DestinationInfo> info;
    bool unanswered = true;
    std::thread([&] {
        cupsSetServer(slow.server().c_str());  // this thread's print server
        const std::optional<cups::DestinationList> list = cups::DestinationList::fetch();
        if (!list) return;
        info = cups::destination_info(*list, "vel-ppd");
        unanswered = cups::last_call_unanswered();
    }).join();
    EXPECT_GE(slow.requests(), 3u) << "the call takes fewer requests than the test means";
    EXPECT_TRUE(info);
    EXPECT_FALSE(unanswered);
}
