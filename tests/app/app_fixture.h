// An App for tests: jobs are queued instead of run, time is a manual clock.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/app.h"
#include "log/log.h"

namespace vel::testing_app {

struct JobQueue {
    std::vector<std::function<void()>> jobs;
    JobRunner runner() {
        return [this](std::function<void()> f) { jobs.push_back(std::move(f)); };
    }
    // Runs every queued job (and none that those queue).
    void run_all() {
        auto now = std::move(jobs);
        jobs.clear();
        for (auto& f : now) f();
    }
};

struct AppHarness {
    JobQueue queue;
    ManualClock clock;
    std::unique_ptr<App> app;
    explicit AppHarness(StartOptions options = {}) {
        AppServices s;
        s.run_job = queue.runner();
        s.now = clock.fn();
        app = std::make_unique<App>(std::move(options), std::move(s));
    }
    void drain() { (void)app->drain_results(); }
    // Runs the queued jobs and applies their results, again and again while
    // those results start more jobs (a save dialog's answer starts the write).
    void settle() {
        while (!queue.jobs.empty()) {
            queue.run_all();
            drain();
        }
    }
    // Runs only the queued job at `index` (jobs queued in the meantime keep
    // waiting) and applies what has arrived.
    void run_job_at(size_t index) {
        std::function<void()> job = std::move(queue.jobs.at(index));
        queue.jobs.erase(queue.jobs.begin() + std::ptrdiff_t(index));
        job();
        drain();
    }
};

// A log parsed from ADIF text; stops the test program when it does not parse.
inline std::shared_ptr<const Log> parse_log(const std::string& adif, const std::string& name = "t.adi") {
    Expected<Log> log = load_adif_log(name, adif);
    return std::make_shared<const Log>(std::move(log.value()));
}

// One ADIF record.
inline std::string adif_record(const std::string& call, const std::string& date,
                               const std::string& station = "") {
    auto f = [](const std::string& n, const std::string& v) {
        return v.empty() ? std::string() : "<" + n + ":" + std::to_string(v.size()) + ">" + v;
    };
    return f("CALL", call) + f("QSO_DATE", date) + f("TIME_ON", date.empty() ? "" : "1200") +
           f("BAND", "20m") + f("MODE", "SSB") + f("STATION_CALLSIGN", station) + "<EOR>\n";
}

}  // namespace vel::testing_app
