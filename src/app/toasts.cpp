/*
 * Builds the progress text from a counter loaded at each call, and holds a message's remaining
 * time at zero or above.
 */
#include "app/toasts.h"

#include "app/app.h"
#include "util/numbers.h"

namespace vel {

std::string progress_label(const JobProgress& progress) {
    // Loaded once, so the zero test and the printed count agree.
    uint64_t done = progress.done ? progress.done->load() : 0;
    if (done == 0 || progress.total == 0) return progress.text;
    return progress.text + " " + format_thousands(done) + " di " + format_thousands(progress.total);
}

Duration status_remaining(const StatusMessage& status, Instant now) {
    if (status.expires_at <= now) return Duration::zero();
    return status.expires_at - now;
}

}  // namespace vel
