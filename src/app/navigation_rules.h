// The decisions of the bottom bar and the side panel's summary: the sheet
// arrows and field, the zoom steps and their limits, and the texts that
// describe the laid-out document. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings.h"

namespace vel {

// What a click in the zoom controls asks of the preview.
enum class ZoomPick : uint8_t { None, WholeSheet, FitWidth, Free };

// What the bottom bar asked for in a frame.
struct BottomBarActions {
    std::optional<uint64_t> requested_page;
    ZoomPick zoom = ZoomPick::None;
    float zoom_factor = 0;  // with Free
    friend bool operator==(const BottomBarActions&, const BottomBarActions&) = default;
};

inline constexpr float kZoomMin = 0.15f;
inline constexpr float kZoomMax = 4.0f;
inline constexpr float kZoomStep = 1.2f;

// "+" and "−" start from the zoom really shown in the last frame.
float zoom_in_factor(float shown_zoom);   // min(shown × 1.2, 4)
float zoom_out_factor(float shown_zoom);  // max(shown / 1.2, 0.15)
// "158%": 100 × the shown zoom as a whole number.
std::string zoom_percent_text(float shown_zoom);

// The sheet arrows over n sheets with c the current one (0-based).
inline bool previous_sheet_enabled(uint64_t c) { return c > 0; }
inline bool next_sheet_enabled(uint64_t c, uint64_t n) { return c + 1 < n; }
// The sheet typed or dragged in the field (1-based, any double) as the
// sheet to show (0-based), kept within the n sheets; none for no sheets.
std::optional<uint64_t> sheet_from_field(double value, uint64_t n);
// "di 1 foglio", "di 1.234 fogli".
std::string sheet_count_label(uint64_t n);

// "1.234 QSO su 1 foglio", "0 QSO su 12 fogli".
std::string summary_count_text(uint64_t qsos, uint64_t sheets);
// "A4 verticale · Anno 2024".
std::string summary_paper_text(const Settings& document_settings, const std::string& period_text);
// "1 testo non ci sta ed è accorciato." / "{n} testi non ci stanno e sono
// accorciati."; "" for 0.
std::string cut_text_warning(uint64_t cut);

// Which remedy buttons the current settings call for.
struct LongTextHints {
    bool landscape = false;  // "Metti in orizzontale"
    bool wrap = false;       // "Vai a capo"
    friend bool operator==(const LongTextHints&, const LongTextHints&) = default;
};
LongTextHints long_text_hints(const Settings& current);

}  // namespace vel
