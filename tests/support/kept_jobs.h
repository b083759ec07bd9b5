// The jobs that the private print server's test backend (tests/cups/velsave)
// keeps in the folder VEL_CUPS_JOBS: each job's document and its options
// file. The backend renames each file into place once it is written, the
// options file last, so a job is read here only once it is kept whole.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/files.h"
#include "support/widget_dump.h"

namespace vel::test {

struct KeptJob {
    std::string data;     // the document as the queue handed it on
    std::string options;  // lines "user=…", "title=…", "copies=…", "options=…"
};

// The folder of the kept jobs; null without a private print server.
inline const char* kept_jobs_folder() { return std::getenv("VEL_CUPS_JOBS"); }

// The first kept job whose options file holds `text` (such as "title=…\n"),
// waited for as long as `limit`; nothing when none is kept by then.
inline std::optional<KeptJob> wait_for_kept_job(const std::string& text,
                                                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const char* folder = kept_jobs_folder();
    if (!folder) return std::nullopt;
    std::optional<KeptJob> found;
    wait_for(limit, [&] {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path& opts = it->path();
            if (opts.extension() != ".opts") continue;
            std::string options = read_file(opts);
            if (options.find(text) == std::string::npos) continue;
            std::filesystem::path data = opts;
            data.replace_extension(".data");
            found = KeptJob{read_file(data), std::move(options)};
            return true;
        }
        return false;
    });
    return found;
}

// The kept jobs in `folder` whose options files hold `text`, in the order
// the server numbered them, once there are `count` of them, waited for as
// long as `limit`; those kept by then.
inline std::vector<KeptJob> wait_for_kept_jobs(const std::filesystem::path& folder, const std::string& text,
                                               size_t count,
                                               std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::vector<std::pair<long, KeptJob>> found;
    wait_for(limit, [&] {
        found.clear();
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path& opts = it->path();
            if (opts.extension() != ".opts") continue;
            std::string options = read_file(opts);
            if (options.find(text) == std::string::npos) continue;
            std::filesystem::path data = opts;
            data.replace_extension(".data");
            const long number = std::strtol(opts.stem().string().c_str() + 4, nullptr, 10);  // job-N
            found.emplace_back(number, KeptJob{read_file(data), std::move(options)});
        }
        return found.size() >= count;
    });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<KeptJob> jobs;
    for (auto& [number, job] : found) jobs.push_back(std::move(job));
    return jobs;
}

}  // namespace vel::test
