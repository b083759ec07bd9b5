/*
 * Derives the bar's flags and texts from the arguments alone: a job in progress turns off merging
 * and the outputs, while the sample log turns off merging only.
 */
#include "app/top_bar_rules.h"

#include <cmath>
#include <filesystem>

#include "util/unicode.h"

namespace vel {

TopBarState top_bar_state(bool showing_sample, bool job_progress, bool document_has_rows) {
    TopBarState s;
    s.open_highlighted = showing_sample;
    s.merge_enabled = !showing_sample && !job_progress;
    s.print_highlighted = !showing_sample;
    s.outputs_enabled = document_has_rows && !job_progress;
    s.banner = showing_sample;
    return s;
}

std::string log_title(const std::vector<std::string>& sources) {
    std::string out;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i) out += " + ";
        out += sources[i];
    }
    return out;
}

std::string recent_file_label(std::string_view path) {
    return to_valid_utf8(std::filesystem::path(std::string(path)).filename().string());
}

float title_top_space(float available_height) {
    // A height of 20 would give -8.5, so it is held at 0.
    const float half = std::max((available_height - 37.0f) / 2.0f, 0.0f);
    // Height 50.1 gives half = 6.55; times 32 is 209.6, rounded to 210, so 6.5625.
    return std::round(half * 32.0f) / 32.0f;
}

}  // namespace vel
