// Any bytes as scelte.json: reading never crashes, and a state that reads
// writes back to a text that reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<vel::Saved> saved = vel::read_saved_text(text);
    if (!saved) return 0;
    std::string once, twice, error;
    if (!vel::serialize_saved(*saved, once, error)) std::abort();
    std::optional<vel::Saved> again = vel::read_saved_text(once);
    if (!again) std::abort();
    if (!vel::serialize_saved(*again, twice, error) || twice != once) std::abort();
    return 0;
}
