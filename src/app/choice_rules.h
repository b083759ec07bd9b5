// The one-of-several controls' decisions: the option tables of every combo
// box and segmented bar of the panels, the label a combo shows, where the
// segments of a bar lie, and how a long label is cut to a width.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vel {

// One option: the enumeration's variant number (0 / 1 for a bool) and its
// label. A table's order is the order of display.
struct ChoiceOption {
    uint8_t value = 0;
    const char* label = "";
};
using ChoiceTable = std::span<const ChoiceOption>;

// The combo boxes' tables.
ChoiceTable confirmations_options();  // ConfirmFilter, "Conferme"
ChoiceTable confirm_style_options();  // ConfirmStyle
ChoiceTable sort_order_options();     // SortOrder, "Ordine"
ChoiceTable paper_options();          // Paper, "Formato del foglio"
ChoiceTable binding_options();        // Binding, "Rilegatura"
ChoiceTable overflow_options();       // Overflow, "Testi lunghi"
ChoiceTable time_style_options();     // TimeStyle, "Formato dell'ora"

// The segmented bars' tables.
ChoiceTable panel_tab_options();    // PanelTab
ChoiceTable period_kind_options();  // PeriodKind
ChoiceTable grouping_options();     // Grouping
ChoiceTable heading_options();      // Heading: "Nessuna" (0) shown last
ChoiceTable seal_kind_options();    // SealKind
ChoiceTable stamp_shape_options();  // StampShape
ChoiceTable local_time_options();   // false "UTC", true "Ora locale"
ChoiceTable landscape_options();    // false "Verticale", true "Orizzontale"
ChoiceTable seal_every_options();   // false "Ultimo foglio", true "Tutti i fogli"

// The label of the first row with this value; "" when none matches.
std::string_view choice_label(ChoiceTable options, uint8_t value);

// The combo's accessibility label: "{id}: {current label}".
std::string combo_widget_label(std::string_view id_text, ChoiceTable options, uint8_t value);

struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Segment i of n in a bar: the slot of width W / n, inset by 2 px.
Rect segment_rect(const Rect& bar, size_t n, size_t i);

// The new value after a click on a segment, or none when it changes nothing
// (the segment is the current value).
std::optional<uint8_t> segment_click(uint8_t current, uint8_t segment_value);

// The text as it fits into max_width: whole when it fits, else the longest
// prefix (cut between characters) followed by "…" that fits, or just "…".
// `measure` gives a text's width.
std::string fit_with_ellipsis(std::string_view text, float max_width,
                              const std::function<float(std::string_view)>& measure);

}  // namespace vel
