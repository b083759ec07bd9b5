/*
 * Works out hints, limits and visibility from Settings and Document, keeping no state between
 * calls; normalize_seal_mm alone changes its argument. A seal_choice taken before the edits is
 * what seal_scroll_request compares with the settings after them.
 */
#include "app/texts_rules.h"

#include <algorithm>
#include <span>

#include "app/sheet_rules.h"
#include "layout/document.h"
#include "util/unicode.h"

namespace vel {

HeaderDefaults heading_hints(const Document* document) {
    if (!document || !document->log) return {};
    // The span below must not run past rows: 120 rows give n = 120, 5000 give 3000.
    size_t n = std::min(document->rows.size(), kHeadingHintRows);
    return header_defaults_from_log(*document->log, std::span<const uint32_t>(document->rows.data(), n));
}

std::string stamp_call_hint(const Document* document) {
    return document ? document->heading_call : std::string();
}

size_t utf8_prefix_bytes(std::string_view text, size_t max_chars) {
    size_t pos = 0;
    for (size_t chars = 0; chars < max_chars && pos < text.size(); ++chars) {
        size_t len = utf8_sequence_length(text, pos);
        // A length of 0 still moves one byte on, otherwise the same byte would be counted until
        // max_chars ran out. A two-byte letter with max_chars 1 returns 2.
        pos += len ? len : 1;
    }
    return pos;
}

std::string limit_chars(std::string_view text, size_t max_chars) {
    return std::string(text.substr(0, utf8_prefix_bytes(text, max_chars)));
}

bool header_fields_enabled(Heading heading) { return heading != Heading::None; }

SealChoice seal_choice(const Settings& s) { return {s.seal, s.seal_every, s.stamp_shape}; }

bool seal_scroll_request(const SealChoice& before, const Settings& after) {
    // Switching to None asks for no scroll although the choice differs; a new seal_mm alone asks
    // for none either, since SealChoice leaves it out.
    return after.seal != SealKind::None && !(before == seal_choice(after));
}

void normalize_seal_mm(Settings& settings) {
    if (settings.seal == SealKind::None) return;
    settings.seal_mm = normalize_step(settings.seal_mm, kSealMmMin, kSealMmMax, 1.0f);
}

std::string_view seal_image_button_text(const Settings& settings) {
    return settings.seal_image ? "Cambia immagine\xE2\x80\xA6" : "Scegli immagine\xE2\x80\xA6";
}

bool seal_image_note_shown(const Settings& settings) { return !settings.seal_image; }

std::optional<std::string> seal_error_text(const Document* document) {
    if (!document) return std::nullopt;
    return document->seal_error;
}

}  // namespace vel
