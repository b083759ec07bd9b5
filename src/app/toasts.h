// The texts and timing of the two toasts: the progress of a running job and
// the status message of the last one.
#pragma once

#include <string>

#include "platform/clock.h"

namespace vel {

struct JobProgress;
struct StatusMessage;

// "{text} {done} di {total}" when both counts are above 0, else the text.
std::string progress_label(const JobProgress& progress);

// Time left until the message expires; zero once it has.
Duration status_remaining(const StatusMessage& status, Instant now);

inline constexpr const char* kOpenFailedMessage =
    "Non riesco ad aprirlo da qui: cercalo nella cartella dove l'hai salvato.";

}  // namespace vel
