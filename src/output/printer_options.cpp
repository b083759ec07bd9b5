/*
 * Builds a form from the choices a printer reports and puts the answer into its job settings.
 * choose_printer_options first prepares the base settings, then asks for the reported choices,
 * turns them into fields, shows these through `ask` and applies the answer. The answer holds only
 * positions, so the fields that made the form must also be the ones used to read it, in the same
 * order. Each step that fails ends the sequence with its own message, and a cancelled form changes
 * no settings.
 */
#include "output/printer_options.h"

#include <algorithm>
#include <map>

namespace vel {
namespace {

// Needs an entry for every name in printer_choice_option_names: printer_choice_fields looks labels
// up with at(), which throws when one is missing.
const std::map<std::string, std::string>& option_labels() {
    static const std::map<std::string, std::string> m{
        {"print-color-mode", "Colore"},
        {"print-quality", "Qualità"},
        {"media-source", "Alimentazione della carta"},
        {"media-type", "Tipo di carta"},
    };
    return m;
}

// Italian labels of the usual values, by option.
std::string known_value_label(const std::string& option, const std::string& keyword) {
    // Grouped by option because the same keyword can need different words: "envelope" is "Cassetto
    // buste" as a source and "Busta" as a paper type. An empty result means that the value is not
    // known here, and the caller falls back to the reported label.
    static const std::map<std::string, std::map<std::string, std::string>> m{
        {"print-color-mode",
         {{"auto", "Automatico"},
          {"auto-monochrome", "Automatico, in bianco e nero"},
          {"bi-level", "Solo bianco e nero, senza grigi"},
          {"color", "A colori"},
          {"highlight", "Un colore d'evidenza"},
          {"monochrome", "Bianco e nero"},
          {"process-bi-level", "Solo bianco e nero, senza grigi"},
          {"process-monochrome", "Bianco e nero"}}},
        {"print-quality", {{"3", "Bozza"}, {"4", "Normale"}, {"5", "Alta"}}},
        {"media-source",
         {{"auto", "Automatica"},
          {"main", "Cassetto principale"},
          {"manual", "Alimentazione manuale"},
          {"by-pass-tray", "Vassoio multiuso"},
          {"alternate", "Cassetto alternativo"},
          {"envelope", "Cassetto buste"},
          {"large-capacity", "Cassetto ad alta capacità"},
          {"rear", "Posteriore"},
          {"top", "Superiore"},
          {"bottom", "Inferiore"},
          {"middle", "Centrale"},
          {"side", "Laterale"},
          {"tray-1", "Cassetto 1"},
          {"tray-2", "Cassetto 2"},
          {"tray-3", "Cassetto 3"},
          {"tray-4", "Cassetto 4"}}},
        {"media-type",
         {{"auto", "Automatico"},
          {"stationery", "Carta comune"},
          {"stationery-heavyweight", "Carta pesante"},
          {"stationery-lightweight", "Carta leggera"},
          {"stationery-recycled", "Carta riciclata"},
          {"stationery-letterhead", "Carta intestata"},
          {"cardstock", "Cartoncino"},
          {"labels", "Etichette"},
          {"envelope", "Busta"},
          {"transparency", "Lucido"},
          {"photographic", "Carta fotografica"},
          {"photographic-glossy", "Carta fotografica lucida"},
          {"photographic-matte", "Carta fotografica opaca"},
          {"photographic-high-gloss", "Carta fotografica extra lucida"},
          {"photographic-semi-gloss", "Carta fotografica semilucida"},
          {"photo", "Carta fotografica"}}},
    };
    auto o = m.find(option);
    if (o == m.end()) return {};
    auto v = o->second.find(keyword);
    return v == o->second.end() ? std::string() : v->second;
}

std::string printer_message(const char* before, const std::string& name, const char* after) {
    return std::string(before) + name + after;
}

}  // namespace

std::vector<PrinterChoiceField> printer_choice_fields(const std::vector<cups::ChoiceOption>& reported) {
    std::vector<PrinterChoiceField> fields;
    // Goes through the program's own names, so the form's order does not depend on the order in
    // which the printer reports its options.
    for (const std::string& name : printer_choice_option_names()) {
        auto it = std::find_if(reported.begin(), reported.end(), [&](const auto& o) { return o.name == name; });
        if (it == reported.end() || it->values.size() < 2) continue;
        PrinterChoiceField f;
        f.option = name;
        f.field.label = option_labels().at(name);
        // This entry has no keyword, so choices stays one longer than keywords; every later push
        // must add to both or to neither.
        f.field.choices.push_back(kAsPrinterChoice);
        for (const cups::OptionValue& v : it->values) {
            std::string label = known_value_label(name, v.keyword);
            if (label.empty()) label = v.label.empty() ? v.keyword : v.label;
            // Cleaned before the comparisons below, so that labels are compared as they will be
            // shown.
            label = forms_safe_text(label);
            // Two values shown alike are told apart by their keyword.
            if (std::find(f.field.choices.begin(), f.field.choices.end(), label) != f.field.choices.end())
                label += " (" + forms_safe_text(v.keyword) + ")";
            // Still a duplicate even with its keyword, the value is dropped from both lists.
            // Normally the keyword is enough: if "monochrome" and "process-monochrome" are both
            // reported in that order, the second becomes "Bianco e nero (process-monochrome)".
            if (std::find(f.field.choices.begin(), f.field.choices.end(), label) != f.field.choices.end()) continue;
            f.field.choices.push_back(std::move(label));
            f.keywords.push_back(v.keyword);
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

// Touches only the options that have a field; other driver options pass through unchanged.
JobSettings apply_printer_choices(JobSettings settings, const std::vector<PrinterChoiceField>& fields,
                                  const FormsChosen& answer) {
    auto& opts = settings.driver_options;
    for (size_t i = 0; i < fields.size(); ++i) {
        const PrinterChoiceField& f = fields[i];
        // The old value goes first, so a new choice replaces it instead of standing beside it, and
        // "Come da stampante" leaves the option unset.
        opts.erase(std::remove_if(opts.begin(), opts.end(), [&](const auto& kv) { return kv.first == f.option; }),
                   opts.end());
        // An answer shorter than the form counts as nothing chosen for the remaining fields.
        const std::optional<size_t> k = i < answer.chosen.size() ? answer.chosen[i] : std::nullopt;
        // Choice 0 is "Come da stampante" and adds nothing; choice 2 takes keywords[1]. A position
        // past the keywords is ignored like no choice.
        if (k && *k >= 1 && *k - 1 < f.keywords.size()) opts.emplace_back(f.option, f.keywords[*k - 1]);
    }
    return settings;
}

DevmodeResult choose_printer_options(Spooler& spooler, const std::string& printer, std::optional<JobSettings> saved,
                                     const Settings& settings, const FormsAsker& ask,
                                     const ChoiceReporter& reported_choices) {
    DevmodeResult base =
        prepare_printer_devmode(spooler, printer, saved, settings.landscape, settings.paper, std::nullopt, false);
    auto* prepared = std::get_if<JobSettings>(&base);
    // An error or a cancellation from the preparation is passed on as it is, before any form is
    // shown.
    if (!prepared) return base;
    auto reported = reported_choices(printer);
    // No value means that the printer could not be asked; a list that yields no fields is a
    // different case, with its own message below.
    if (!reported) return DevmodeError{printer_unreachable_message(spooler, printer)};
    const std::vector<PrinterChoiceField> fields = printer_choice_fields(*reported);
    if (fields.empty())
        return DevmodeError{printer_message("La stampante «", printer, "» non ha opzioni da scegliere.")};
    std::vector<FormsField> form;
    for (const PrinterChoiceField& f : fields) form.push_back(f.field);
    const FormsAnswer answer = ask("Opzioni della stampante", "Opzioni di «" + printer + "»", form);
    if (std::holds_alternative<FormsCancelled>(answer)) return DevmodeCancelled{};
    if (std::holds_alternative<FormsUnavailable>(answer))
        return DevmodeError{
            "Non riesco a mostrare le opzioni della stampante: serve il programma zenity, che non è installato o "
            "non parte."};
    // std::get throws on any other alternative, so a further kind of answer would need its own
    // branch above.
    return apply_printer_choices(std::move(*prepared), fields, std::get<FormsChosen>(answer));
}

std::optional<std::vector<cups::ChoiceOption>> reported_printer_choices(const std::string& printer) {
    // Asks only for the options the form can show.
    return cups::choice_options(printer, printer_choice_option_names());
}

DevmodeResult choose_printer_options(const std::string& printer, std::optional<JobSettings> saved,
                                     const Settings& settings) {
    // Leaves the form and the query at their defaults, ask_forms and reported_printer_choices.
    return choose_printer_options(system_spooler(), printer, std::move(saved), settings);
}

}  // namespace vel
