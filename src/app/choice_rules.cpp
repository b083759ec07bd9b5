/*
 * Holds the fixed option tables behind the panels' combo boxes and segmented bars, and the small
 * pure functions that work on them. A caller takes a table as a span, draws its rows in order and
 * finds the current one by its stored value, not by its position. Bars get their geometry and
 * click result here, while long labels are shortened with a width function the caller supplies.
 * Nothing here keeps state between calls.
 */
#include "app/choice_rules.h"

#include <array>
#include <optional>
#include <vector>

namespace vel {
namespace {

// The array size must follow the rows: one row too many does not compile, but one too few leaves a
// trailing row with value 0 and an empty label.
constexpr std::array<ChoiceOption, 6> kConfirmations{{
    {0, "Tutti, confermati o no"},
    {1, "Confermati in qualsiasi modo"},
    {2, "Confermati su LoTW"},
    {3, "Confermati su eQSL"},
    {4, "Con QSL cartacea ricevuta"},
    {5, "Ancora da confermare"},
}};
// A hex escape swallows every hex digit after it, so a letter from a to f right behind one needs
// the literal split in two.
constexpr std::array<ChoiceOption, 4> kConfirmStyle{{
    {0, "Una spunta se confermata"},
    {1, "S\xC3\xAC o No"},
    {2, "La data della conferma"},
    {3, "La lettera del file (Y, N, R\xE2\x80\xA6)"},
}};
constexpr std::array<ChoiceOption, 5> kSortOrder{{
    {0, "Data, dal pi\xC3\xB9 vecchio"},
    {1, "Data, dal pi\xC3\xB9 recente"},
    {2, "Nominativo, dalla A alla Z"},
    {3, "Banda, poi data"},
    {4, "Paese, poi data"},
}};
constexpr std::array<ChoiceOption, 5> kPaper{{
    {0, "A4 (210 \xC3\x97 297 mm)"},
    {1, "A3 (297 \xC3\x97 420 mm)"},
    {2, "A5 (148 \xC3\x97 210 mm)"},
    {3, "Letter (216 \xC3\x97 279 mm)"},
    {4, "Legal (216 \xC3\x97 356 mm)"},
}};
constexpr std::array<ChoiceOption, 3> kBinding{{
    {0, "Nessuno spazio in pi\xC3\xB9"},
    {1, "Spazio a sinistra"},
    {2, "Alternato, per fronte-retro"},
}};
constexpr std::array<ChoiceOption, 3> kOverflow{{
    {0, "Accorcia con \xE2\x80\xA6"},
    {1, "Vai a capo"},
    {2, "Riduci il carattere"},
}};
constexpr std::array<ChoiceOption, 3> kTimeStyle{{
    {0, "18:42"},
    {1, "18:42:30"},
    {2, "1842"},
}};
constexpr std::array<ChoiceOption, 4> kPanelTab{{
    {0, "Periodo"},
    {1, "Colonne"},
    {2, "Foglio"},
    {3, "Testi"},
}};
constexpr std::array<ChoiceOption, 4> kPeriodKind{{
    {0, "Tutto"},
    {1, "Anno"},
    {2, "Mese"},
    {3, "Date"},
}};
constexpr std::array<ChoiceOption, 4> kGrouping{{
    {0, "No"},
    {1, "Giorno"},
    {2, "Mese"},
    {3, "Anno"},
}};
// Position and value differ here: the first row has value 1 and the last has 0, so indexing the
// table by value would give the wrong label.
constexpr std::array<ChoiceOption, 3> kHeading{{
    {1, "Solo sul primo"},
    {2, "Su tutti"},
    {0, "Nessuna"},
}};
constexpr std::array<ChoiceOption, 3> kSealKind{{
    {0, "Niente"},
    {1, "Immagine"},
    {2, "Timbro"},
}};
constexpr std::array<ChoiceOption, 2> kStampShape{{
    {0, "Rotondo"},
    {1, "Rettangolare"},
}};
constexpr std::array<ChoiceOption, 2> kLocalTime{{{0, "UTC"}, {1, "Ora locale"}}};
constexpr std::array<ChoiceOption, 2> kLandscape{{{0, "Verticale"}, {1, "Orizzontale"}}};
constexpr std::array<ChoiceOption, 2> kSealEvery{{{0, "Ultimo foglio"}, {1, "Tutti i fogli"}}};

// Length of the UTF-8 sequence starting with byte b (1 for a stray byte).
size_t sequence_length(unsigned char b) {
    if (b >= 0xF0 && b < 0xF8) return 4;
    // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up count as 1, so a scan over
    // malformed text still advances.
    if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

// The spans point at constants with static storage, so they stay valid for the whole run.
ChoiceTable confirmations_options() { return kConfirmations; }
ChoiceTable confirm_style_options() { return kConfirmStyle; }
ChoiceTable sort_order_options() { return kSortOrder; }
ChoiceTable paper_options() { return kPaper; }
ChoiceTable binding_options() { return kBinding; }
ChoiceTable overflow_options() { return kOverflow; }
ChoiceTable time_style_options() { return kTimeStyle; }
ChoiceTable panel_tab_options() { return kPanelTab; }
ChoiceTable period_kind_options() { return kPeriodKind; }
ChoiceTable grouping_options() { return kGrouping; }
ChoiceTable heading_options() { return kHeading; }
ChoiceTable seal_kind_options() { return kSealKind; }
ChoiceTable stamp_shape_options() { return kStampShape; }
ChoiceTable local_time_options() { return kLocalTime; }
ChoiceTable landscape_options() { return kLandscape; }
ChoiceTable seal_every_options() { return kSealEvery; }

std::string_view choice_label(ChoiceTable options, uint8_t value) {
    for (const ChoiceOption& o : options)
        if (o.value == value) return o.label;
    return {};
}

// "Ordine" with value 2 of the sort table gives "Ordine: Nominativo, dalla A alla Z"; an unknown
// value leaves nothing after the colon and space.
std::string combo_widget_label(std::string_view id_text, ChoiceTable options, uint8_t value) {
    std::string out(id_text);
    out += ": ";
    out += choice_label(options, value);
    return out;
}

// For a bar from 0 to 300 with n = 3, segment 1 spans 102 to 198, which leaves 4 px between
// neighbours. The index i is not checked against n.
Rect segment_rect(const Rect& bar, size_t n, size_t i) {
    if (n == 0) return {};
    float slot = bar.width() / static_cast<float>(n);
    return Rect{bar.left + static_cast<float>(i) * slot + 2.0f, bar.top + 2.0f,
                bar.left + static_cast<float>(i + 1) * slot - 2.0f, bar.bottom - 2.0f};
}

// Takes the option's value, not the segment's position.
std::optional<uint8_t> segment_click(uint8_t current, uint8_t segment_value) {
    if (segment_value == current) return std::nullopt;
    return segment_value;
}

std::string fit_with_ellipsis(std::string_view text, float max_width,
                              const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= max_width) return std::string(text);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    // Character boundaries; the widths grow with the prefix, so search.
    std::vector<size_t> cuts;
    // A sequence cut short at the end only carries i past the size, so each stored cut lies inside
    // the text.
    for (size_t i = 0; i < text.size(); i += sequence_length(static_cast<unsigned char>(text[i])))
        cuts.push_back(i);
    std::string best(kEllipsis);
    // Linear is plenty for a label; keep the longest prefix that fits.
    for (size_t k = cuts.size(); k-- > 1;) {
        std::string candidate(text.substr(0, cuts[k]));
        while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
        candidate += kEllipsis;
        if (measure(candidate) <= max_width) return candidate;
    }
    // Returned without being measured, so it can be wider than max_width.
    return best;
}

}  // namespace vel
