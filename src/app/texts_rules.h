// What the "Testi" tab decides: the heading hints taken from the log, the
// length limit of the stamp texts, the scroll request when the signature
// changes, the signature height kept in range, and which rows, notes and
// button texts show. Plain functions over Settings and Document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "layout/heading.h"
#include "settings/settings.h"

namespace vel {

struct Document;

// The hints of the empty heading fields: header_defaults_from_log over the
// document's log and its first rows in print order, at most this many.
inline constexpr size_t kHeadingHintRows = 3000;
// All empty without a document.
HeaderDefaults heading_hints(const Document* document);

// The hint of the stamp's call: the document's heading call; empty without
// a document.
std::string stamp_call_hint(const Document* document);

// The stamp texts hold at most 28 characters (code points, so an accented
// letter counts one); typed and pasted text alike.
inline constexpr size_t kStampTextMaxChars = 28;
// The number of bytes of the longest prefix with at most max_chars
// characters (an invalid byte counts as one character).
size_t utf8_prefix_bytes(std::string_view text, size_t max_chars);
// The text cut to at most max_chars characters.
std::string limit_chars(std::string_view text, size_t max_chars);

// The heading fields are editable unless no heading is printed.
bool header_fields_enabled(Heading heading);

// The values kept before the signature section is drawn.
struct SealChoice {
    SealKind seal = SealKind::None;
    bool seal_every = false;
    StampShape stamp_shape = StampShape::Round;
    friend bool operator==(const SealChoice&, const SealChoice&) = default;
};
SealChoice seal_choice(const Settings& settings);

// After the section: show the end of the log once the next layout arrives,
// when a signature or stamp is chosen and its kind, shape or pages changed.
bool seal_scroll_request(const SealChoice& before, const Settings& after);

// "Altezza" keeps seal_mm within 10..60 on whole millimetres, but only while
// a signature or stamp is chosen (the row is not drawn otherwise).
inline constexpr float kSealMmMin = 10.0f;
inline constexpr float kSealMmMax = 60.0f;
void normalize_seal_mm(Settings& settings);

// The image button: "Scegli immagine…" without a stored image, else
// "Cambia immagine…"; the hint note only without one.
std::string_view seal_image_button_text(const Settings& settings);
bool seal_image_note_shown(const Settings& settings);

// The signature's error text of the last layout, when there is one.
std::optional<std::string> seal_error_text(const Document* document);

}  // namespace vel
