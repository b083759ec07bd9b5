// The printer's options form: what it offers, what the answers make of the
// job settings, and the whole road on the private print server with a
// stand-in for the dialog program.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <thread>

#include "fake_spooler.h"
#include "output/printer_options.h"
#include "support/fake_zenity.h"

using namespace vel;
using vel::testing::FakeSpooler;

namespace {

// Checks the path from the option values a printer reports to the driver options stored in the job
// settings. printer_choice_fields turns the report into form fields, a form callback returns one
// position per field, and apply_printer_choices turns those positions back into keywords.
// choose_printer_options joins these steps, and gives job settings, a cancel or an error with a
// message for the user. Most tests pass in their own form and report, so they need neither a
// dialog nor a print server; the last one runs the whole path against a private CUPS queue. This
// shared report mixes the cases the fields must handle.
std::vector<cups::ChoiceOption> reported_by_a_printer() {
    return {
        {"media-type", "", {{"stationery", ""}, {"vendor-glossy", "Glänzend"}, {"vendor-x", ""}}},
        {"print-color-mode", "", {{"monochrome", ""}, {"color", ""}}},
        {"print-quality", "", {{"4", ""}}},  // one value: nothing to choose
        {"media-source", "", {{"auto", ""}, {"tray-1", "Cassetto 1"}, {"tray-9", "Cassetto 1"}}},
    };
}

}  // namespace

TEST(PrinterChoices, FieldsInOrderWithTheirLabels) {
    auto fields = printer_choice_fields(reported_by_a_printer());
    // Four options are reported but print-quality has a single value, so three fields remain.
    // Their order is the form's own: media-type comes first in the report and last here.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].option, "print-color-mode");
    EXPECT_EQ(fields[0].field.label, "Colore");
    EXPECT_EQ(fields[0].field.choices, (std::vector<std::string>{"Come da stampante", "Bianco e nero", "A colori"}));
    // The keywords have no entry for "Come da stampante", so a chosen position n stands for
    // keywords[n - 1]: position 1 is monochrome, position 2 is color.
    EXPECT_EQ(fields[0].keywords, (std::vector<std::string>{"monochrome", "color"}));
    EXPECT_EQ(fields[1].option, "media-source");
    // Two values shown alike are told apart by their keyword.
    EXPECT_EQ(fields[1].field.choices,
              (std::vector<std::string>{"Come da stampante", "Automatica", "Cassetto 1", "Cassetto 1 (tray-9)"}));
    EXPECT_EQ(fields[2].option, "media-type");
    // Three sources of a label: stationery gets the program's own wording, vendor-glossy keeps the
    // printer's text, and vendor-x, with neither, shows its keyword.
    EXPECT_EQ(fields[2].field.choices,
              (std::vector<std::string>{"Come da stampante", "Carta comune", "Glänzend", "vendor-x"}));
    EXPECT_EQ(fields[2].keywords, (std::vector<std::string>{"stationery", "vendor-glossy", "vendor-x"}));
}

TEST(PrinterChoices, AnswersBecomeDriverOptions) {
    auto fields = printer_choice_fields(reported_by_a_printer());
    JobSettings s;
    // Two saved values belong to fields of the form and one does not, which shows what an answer
    // replaces and what it must leave alone.
    s.driver_options = {{"print-color-mode", "color"}, {"media-type", "stationery"}, {"other", "kept"}};
    // Monochrome; "Come da stampante" for the source; nothing picked for the type.
    JobSettings out = apply_printer_choices(s, fields, FormsChosen{{1, 0, std::nullopt}});
    // Position 1 gives keywords[0], monochrome. The saved stationery is gone, because an
    // unanswered field counts like "Come da stampante" and drops the old value. Options outside
    // the form stay in front and the new choices follow in field order.
    EXPECT_EQ(out.driver_options, (std::vector<std::pair<std::string, std::string>>{
                                      {"other", "kept"}, {"print-color-mode", "monochrome"}}));
    // Starts again from s, not from the previous result. Position 3 of the source gives
    // keywords[2], tray-9, so the two trays with the same label still lead to different values;
    // position 2 of the type gives vendor-glossy.
    out = apply_printer_choices(s, fields, FormsChosen{{std::nullopt, 3, 2}});
    EXPECT_EQ(out.driver_options, (std::vector<std::pair<std::string, std::string>>{
                                      {"other", "kept"}, {"media-source", "tray-9"}, {"media-type", "vendor-glossy"}}));
}

TEST(PrinterChoices, Outcomes) {
    auto report = [](const std::string&) { return std::optional(reported_by_a_printer()); };
    auto answer = [](FormsAnswer a) {
        // The answer is captured by value because the returned function outlives the parameter.
        return [a](const std::string&, const std::string&, const std::vector<FormsField>&) { return a; };
    };
    Settings settings;
    settings.landscape = true;
    {
        FakeSpooler sp;
        // One position for three fields: a short answer is accepted, and the fields beyond its end
        // count as not chosen.
        auto r = choose_printer_options(sp, "Ufficio", std::nullopt, settings, answer(FormsChosen{{1}}), report);
        ASSERT_TRUE(std::holds_alternative<JobSettings>(r));
        const JobSettings& s = std::get<JobSettings>(r);
        // With no saved settings passed in, the orientation comes from the program's settings.
        EXPECT_EQ(s.orientation, kOrientLandscape);
        EXPECT_EQ(s.driver_options, (std::vector<std::pair<std::string, std::string>>{{"print-color-mode", "monochrome"}}));
        EXPECT_FALSE(sp.log.merge_prompt);  // no other dialog is shown
    }
    {
        FakeSpooler sp;
        EXPECT_TRUE(std::holds_alternative<DevmodeCancelled>(
            choose_printer_options(sp, "Ufficio", std::nullopt, settings, answer(FormsCancelled{}), report)));
    }
    struct Case {
        const char* what;
        bool open_fails;
        ChoiceReporter reporter;
        FormsAnswer form;
        std::string message;
    };
    // Where the form is not expected to be reached, its scripted answer is a cancel. Were it shown
    // after all, the result would be DevmodeCancelled and the check for an error would fail. An
    // empty report and no report are kept apart: the first means there is nothing to choose, the
    // second that the printer does not answer.
    const Case cases[] = {
        {"no dialog program", false, report, FormsUnavailable{},
         "Non riesco a mostrare le opzioni della stampante: serve il programma zenity, che non è installato o non parte."},
        {"nothing to choose", false, [](const std::string&) { return std::optional(std::vector<cups::ChoiceOption>{}); },
         FormsCancelled{}, "La stampante «Ufficio» non ha opzioni da scegliere."},
        {"printer not answering", true, report, FormsCancelled{}, "La stampante «Ufficio» non risponde."},
        {"server gone", false, [](const std::string&) { return std::optional<std::vector<cups::ChoiceOption>>(); },
         FormsCancelled{}, "La stampante «Ufficio» non risponde."},
    };
    for (const Case& c : cases) {
        // A new spooler for each case, so that a scripted open failure does not carry over to the
        // next one.
        FakeSpooler sp;
        sp.script.open_fails = c.open_fails;
        auto r = choose_printer_options(sp, "Ufficio", std::nullopt, settings, answer(c.form), c.reporter);
        ASSERT_TRUE(std::holds_alternative<DevmodeError>(r)) << c.what;
        EXPECT_EQ(std::get<DevmodeError>(r).message, c.message) << c.what;
    }
}

TEST(PrinterChoices, SavedChoicesOfTheSamePrinterAreTheStartingPoint) {
    FakeSpooler sp;
    JobSettings saved;
    // Matches the size the fake spooler is scripted with, so that the saved settings fit this
    // printer.
    saved.size = uint32_t(sp.script.settings_size);
    saved.driver_options = {{"other", "kept"}};
    auto r = choose_printer_options(
        sp, "Ufficio", saved, Settings{},
        [](const std::string&, const std::string&, const std::vector<FormsField>&) { return FormsAnswer{FormsChosen{{2}}}; },
        [](const std::string&) { return std::optional(reported_by_a_printer()); });
    ASSERT_TRUE(std::holds_alternative<JobSettings>(r));
    // The kept "other" entry can only come from the saved settings, and position 2 of the first
    // field adds color.
    EXPECT_EQ(std::get<JobSettings>(r).driver_options,
              (std::vector<std::pair<std::string, std::string>>{{"other", "kept"}, {"print-color-mode", "color"}}));
}

TEST(PrinterChoicesOnCups, ThePpdQueueOffersItsOptions) {
    if (!std::getenv("CUPS_SERVER") || !std::getenv("VEL_CUPS_JOBS"))
        GTEST_SKIP() << "no private CUPS server (scripts/test.sh starts one for these tests)";
    test::FakeZenity zenity;
    // One line per field in form order, holding the label and not its position; the blank third
    // line leaves the paper type unchosen.
    zenity.answer("Bianco e nero\nCassetto 1\n\n");
    auto r = choose_printer_options("vel-ppd", std::nullopt, Settings{});
    ASSERT_TRUE(std::holds_alternative<JobSettings>(r))
        << (std::get_if<DevmodeError>(&r) ? std::get_if<DevmodeError>(&r)->message : "cancelled");
    // The labels have been translated back to keywords, and media-type is absent because nothing
    // was picked for it.
    EXPECT_EQ(std::get<JobSettings>(r).driver_options,
              (std::vector<std::pair<std::string, std::string>>{{"print-color-mode", "monochrome"},
                                                                {"media-source", "tray-1"}}));
    const auto args = zenity.arguments();
    auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
    EXPECT_TRUE(has("--add-combo=Colore"));
    EXPECT_TRUE(has("--add-combo=Alimentazione della carta"));
    EXPECT_TRUE(has("--add-combo=Tipo di carta"));
    EXPECT_FALSE(has("--add-combo=Qualità"));  // the queue knows a single quality
    EXPECT_TRUE(has("--combo-values=Come da stampante|Bianco e nero|A colori"));

    // A dialog that ends with 1 must come back as a cancel, not as settings without choices.
    zenity.answer("", 1);
    EXPECT_TRUE(std::holds_alternative<DevmodeCancelled>(choose_printer_options("vel-ppd", std::nullopt, Settings{})));

    // Stands for a system without the dialog program: the user must get an error that names
    // zenity, not a silent cancel.
    test::FakeZenity missing(false);
    auto none = choose_printer_options("vel-ppd", std::nullopt, Settings{});
    ASSERT_TRUE(std::holds_alternative<DevmodeError>(none));
    EXPECT_NE(std::get<DevmodeError>(none).message.find("zenity"), std::string::npos);
}
