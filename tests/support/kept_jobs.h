// The jobs that the private print server's test backend (tests/cups/velsave)
// keeps in the folder VEL_CUPS_JOBS: each job's document and its options
// file. The backend renames each file into place once it is written, the
// options file last, so a job is read here only once it is kept whole.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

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

}  // namespace vel::test
