// Any bytes as a log file: loading never crashes, and a log that loads has
// consistent counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vel::Expected<vel::Log> log = vel::load_adif_log("fuzz.adi", bytes);
    if (!log.ok()) return 0;
    if (log->fill_counts.size() > log->dictionary.name_count()) std::abort();
    for (uint32_t n : log->fill_counts)
        if (n > log->qsos.size()) std::abort();
    if (log->undated > log->qsos.size() || log->duplicates > log->qsos.size()) std::abort();
    return 0;
}
