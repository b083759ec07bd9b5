/*
 * Draws the tab for the sheet's texts, from the heading down to the signature or stamp, and writes
 * each change straight into the settings. The last finished layout supplies the hints for empty
 * fields and any error with the seal. Actions that go beyond the settings are returned in the
 * outcome for the caller to carry out. The seal choice is noted before its controls and compared
 * after them, so their order matters.
 */
#include "ui/texts_tab.h"

#include <imgui.h>

#include <string>

#include "app/texts_rules.h"
#include "layout/document.h"
#include "ui/colour_rows.h"
#include "ui/panel_fields.h"
#include "ui/widgets.h"

namespace vel {

namespace {

void header_text_row(const char* label, std::string& text, const std::string& hint, const char* accessible) {
    label_cell(label);
    // Each row's field has the same hidden label, so the pushed name is what tells their ids
    // apart. Two rows with the same `accessible` text in one window would share the toolkit's
    // state, such as the focus.
    ImGui::PushID(accessible);
    text_field("##testo", hint.c_str(), text, accessible);
    ImGui::PopID();
}

void stamp_text_row(const char* label, std::string& text, const std::string& hint, const char* accessible) {
    label_cell(label);
    ImGui::PushID(accessible);
    limited_text_field("##timbro", hint.c_str(), text, accessible, kStampTextMaxChars);
    ImGui::PopID();
}

void header_fields_ui(Settings& s, const HeaderDefaults& hints) {
    // Disabled rows are still drawn and their texts stay in the settings, ready for when the
    // heading is switched back.
    ImGui::BeginDisabled(!header_fields_enabled(s.heading));
    header_text_row("Titolo", s.title, "Nessun titolo", "Titolo");
    header_text_row("Nominativo", s.station, hints.call, "Nominativo");
    header_text_row("Operatore", s.operator_, hints.name, "Operatore");
    header_text_row("Localit\xC3\xA0", s.place, hints.city, "Localit\xC3\xA0");
    header_text_row("Locator", s.locator, hints.grid, "Locator");
    ImGui::EndDisabled();
}

// "Altezza": whole millimetres from 10 to 60, kept there whenever drawn.
void seal_height_row(Settings& s) {
    label_cell("Altezza");
    // Comes before the conversion to int, so that the slider starts from a value already within
    // its limits.
    normalize_seal_mm(s);
    int mm = static_cast<int>(s.seal_mm);
    if (slider_int("##altezza", mm, static_cast<int>(kSealMmMin), static_cast<int>(kSealMmMax),
                   std::to_string(mm) + " mm", "Altezza della firma o del timbro")) {
        s.seal_mm = static_cast<float>(mm);
        normalize_seal_mm(s);
    }
}

}  // namespace

TextsTabOutcome texts_tab_ui(Settings& s, const Document* document) {
    TextsTabOutcome outcome;
    // These are shown as hints in the empty fields and never written to the settings.
    const HeaderDefaults hints = heading_hints(document);

    section_heading("Intestazione");
    segmented_control(s.heading, heading_options());
    header_fields_ui(s, hints);
    note("I campi lasciati vuoti si riempiono da soli con quello che c'\xC3\xA8 nel file.");

    section_heading("In fondo a ogni foglio");
    check_box("Numero del foglio", s.page_numbers);
    check_box("Data di stampa", s.print_date);
    header_text_row("Nota", s.footer_note, "Facoltativa", "Nota in fondo al foglio");

    section_heading("Alla fine del log");
    check_box("Riga dei totali e delle conferme", s.totals);
    check_box("Riepilogo per banda, modo, periodo e paese", s.summary);
    check_box("Spazio per data e firma", s.signature);

    section_heading("Firma o timbro in basso a destra");
    // A copy taken before the first seal control. Taken any later, it would already hold this
    // frame's change and the comparison at the end would miss it.
    const SealChoice kept = seal_choice(s);
    segmented_control(s.seal, seal_kind_options());
    // The control above may just have changed the kind, so the new kind's rows appear in the same
    // frame. Only the rows drawn write to the settings: switching from stamp to image keeps the
    // stamp's texts.
    if (s.seal == SealKind::Image) {
        const std::string button(seal_image_button_text(s));
        outcome.start_signature_import = text_button(button.c_str()).clicked;
        if (seal_image_note_shown(s))
            note("Va bene una foto o una scansione della firma, oppure un logo. Puoi anche trascinarla nella "
                 "finestra.");
        check_box("Togli il fondo della carta e i bordi vuoti", s.seal_clean);
    } else if (s.seal == SealKind::Stamp) {
        segmented_control(s.stamp_shape, stamp_shape_options());
        stamp_text_row("Scritta", s.stamp_text, "Verified by", "Scritta del timbro");
        stamp_text_row("Nominativo", s.stamp_call, stamp_call_hint(document), "Nominativo del timbro");
        stamp_text_row("Seconda scritta", s.stamp_note, "Facoltativa", "Seconda scritta del timbro");
        stamp_ink_row("Inchiostro", s.stamp_color);
        check_box("Con la data di oggi", s.stamp_date);
        check_box("Leggermente inclinato, come fatto a mano", s.stamp_tilt);
    }
    // Height and position are shared by the image and the stamp, so they are drawn once for both.
    if (s.seal != SealKind::None) {
        seal_height_row(s);
        label_cell("Dove");
        bool_segments(s.seal_every, seal_every_options());
    }
    // Has to follow the last seal control, the height and position rows included, to compare the
    // noted choice with the final one.
    outcome.show_end_after_layout = seal_scroll_request(kept, s);
    // The error comes from the finished layout, not from the settings just edited, so it can
    // remain until another layout replaces that one.
    if (auto error = seal_error_text(document)) error_text(*error);
    return outcome;
}

}  // namespace vel
