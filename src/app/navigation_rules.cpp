/*
 * Turns zoom, sheet and count values into bounded numbers and Italian labels for display. The
 * functions share no state; sheets are counted from 1 in the field and from 0 in the result.
 */
#include "app/navigation_rules.h"

#include <algorithm>
#include <cmath>

#include "util/numbers.h"

namespace vel {

float zoom_in_factor(float shown_zoom) { return std::min(shown_zoom * kZoomStep, kZoomMax); }
float zoom_out_factor(float shown_zoom) { return std::max(shown_zoom / kZoomStep, kZoomMin); }

std::string zoom_percent_text(float shown_zoom) {
    double percent = std::round(static_cast<double>(shown_zoom) * 100.0);
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0;
    // converting it to an integer would be undefined.
    if (!(percent >= 0)) percent = 0;
    if (percent > 1e9) percent = 1e9;
    return std::to_string(static_cast<long long>(percent)) + "%";
}

std::optional<uint64_t> sheet_from_field(double value, uint64_t n) {
    // Without sheets there is no index to give, and n - 1 below would wrap around.
    if (n == 0) return std::nullopt;
    if (std::isnan(value) || value < 1) return 0;
    // Tested before the cast, so infinity and huge values never reach it. With n = 10, 12 gives
    // index 9 and 3.7 gives index 2.
    if (value >= static_cast<double>(n)) return n - 1;
    return static_cast<uint64_t>(std::floor(value)) - 1;
}

std::string sheet_count_label(uint64_t n) {
    return "di " + format_thousands(n) + (n == 1 ? " foglio" : " fogli");
}

std::string summary_count_text(uint64_t qsos, uint64_t sheets) {
    return format_thousands(qsos) + " QSO su " + format_thousands(sheets) +
           (sheets == 1 ? " foglio" : " fogli");
}

std::string summary_paper_text(const Settings& s, const std::string& period_text) {
    const char* paper = "A4";
    switch (s.paper) {
        case Paper::A4:
            paper = "A4";
            break;
        case Paper::A3:
            paper = "A3";
            break;
        case Paper::A5:
            paper = "A5";
            break;
        case Paper::Letter:
            paper = "Letter";
            break;
        case Paper::Legal:
            paper = "Legal";
            break;
    }
    return std::string(paper) + (s.landscape ? " orizzontale" : " verticale") + " \xC2\xB7 " + period_text;
}

std::string cut_text_warning(uint64_t cut) {
    if (cut == 0) return {};
    if (cut == 1) return "1 testo non ci sta ed \xC3\xA8 accorciato.";
    return format_thousands(cut) + " testi non ci stanno e sono accorciati.";
}

LongTextHints long_text_hints(const Settings& current) {
    // The first hint is on in portrait, the second when overflow is not Wrap: landscape with Wrap
    // gives neither.
    return {!current.landscape, current.overflow != Overflow::Wrap};
}

}  // namespace vel
