// The App's start-up, its small operations and the application of results.
#include "app/app.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/app_fixture.h"
#include "app/app_test_util.h"
#include "app/columns_rules.h"
#include "app/log_read_hook.h"
#include "app/model_rules.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/geometry.h"
#include "settings/settings_file.h"
#include "support/fake_zenity.h"
#include "util/date.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace testing_app;

TEST(StartTab, OnlyTheExactLowerCaseNames) {
    struct Case {
        std::optional<std::string> text;
        PanelTab tab;
    } cases[] = {
        {std::nullopt, PanelTab::Periodo}, {"colonne", PanelTab::Colonne},
        {"foglio", PanelTab::Foglio},       {"testi", PanelTab::Testi},
        {"Foglio", PanelTab::Periodo},      {"periodo", PanelTab::Periodo},
        {"foglio ", PanelTab::Periodo},     {"", PanelTab::Periodo},
    };
    for (const Case& c : cases) EXPECT_EQ(start_tab_of(c.text), c.tab) << c.text.value_or("(none)");
}

TEST(StartUpLogs, FilesThenTheFirstRecentPathOnly) {
    TempDir dir;
    write_file(dir.path() / "b.adi", "x");
    Saved saved = saved_default();
    saved.recent = {(dir.path() / "gone.adi").string(), (dir.path() / "b.adi").string()};
    StartOptions with_files;
    with_files.files = {"uno.adi", "due.adi"};
    EXPECT_EQ(start_up_logs(with_files, saved), with_files.files);  // recent list not consulted
    EXPECT_TRUE(start_up_logs(StartOptions{}, saved).empty());     // first recent is gone
    saved.recent = {(dir.path() / "b.adi").string()};
    EXPECT_EQ(start_up_logs(StartOptions{}, saved), std::vector<fs::path>{dir.path() / "b.adi"});
}

TEST(LatestMonth, GreatestYearAndItsLastMonthWithQsos) {
    MonthCounts counts;
    counts[2023][11] = 5;
    counts[2024][0] = 1;
    counts[2024][2] = 4;  // March
    EXPECT_EQ(latest_month(counts, 2030), (std::pair<int32_t, unsigned>{2024, 2}));
    EXPECT_EQ(latest_month({}, 2030), (std::pair<int32_t, unsigned>{2030, 0}));
}

TEST(ResetPeriodView, PresetsTheLatestMonthAndClearsEverything) {
    AppHarness h;
    App& app = *h.app;
    app.filter.period = PeriodKind::Range;
    app.filter.search = "dl";
    app.filter.bands = {"20m"};
    app.month_counts.clear();
    app.month_counts[2024][2] = 3;
    app.reset_period_view();
    EXPECT_EQ(app.filter.period, PeriodKind::All);
    EXPECT_EQ(app.filter.year, 2024);
    EXPECT_EQ(app.filter.months, 1u << 2);
    EXPECT_TRUE(app.filter.search.empty());
    EXPECT_TRUE(app.filter.bands.empty());
    app.month_counts.clear();
    app.reset_period_view();
    EXPECT_EQ(app.filter.year, today_local().year);
    EXPECT_EQ(app.filter.months, 1u);
}

TEST(LogSummaryText, CountYearsAndStations) {
    struct Case {
        std::string adif;
        std::string expected;
    } cases[] = {
        {adif_record("A1A", "20190101", "IK1ABC") + adif_record("B1B", "20240601", "IK1ABC"),
         "2 QSO  \xC2\xB7  2019\xE2\x80\x93" "2024  \xC2\xB7  IK1ABC"},
        {adif_record("A1A", "20240101", "IK1A") + adif_record("B1B", "20240301", "IK1B") +
             adif_record("C1C", "20240501", "IK1C"),
         "3 QSO  \xC2\xB7  2024  \xC2\xB7  3 nominativi"},
        {adif_record("A1A", "") + adif_record("B1B", ""), "2 QSO"},
    };
    AppHarness h;
    for (const Case& c : cases) {
        h.app->log = parse_log(c.adif);
        h.app->month_counts = count_qsos_per_month(*h.app->log, false);
        EXPECT_EQ(h.app->log_summary_text(), c.expected);
    }
    // Thousands get their dots.
    std::string big;
    for (int i = 0; i < 1234; ++i) big += adif_record("K" + std::to_string(i), "");
    h.app->log = parse_log(big);
    h.app->month_counts.clear();
    EXPECT_EQ(h.app->log_summary_text(), "1.234 QSO");
}

TEST(AppNew, ScreenshotModeStartsOnTheSampleLogWithDefaults) {
    StartOptions o;
    o.screenshot_path = "/tmp/x.png";
    o.start_tab = "testi";
    AppHarness h(std::move(o));
    const App& app = *h.app;
    EXPECT_TRUE(app.showing_sample);
    EXPECT_FALSE(app.settings_dir);
    EXPECT_TRUE(settings_equal(app.saved.settings, settings_default()));
    EXPECT_TRUE(app.saved.recent.empty());
    EXPECT_EQ(app.panel_tab, PanelTab::Testi);
    EXPECT_TRUE(h.queue.jobs.empty());  // nothing to open
    EXPECT_FALSE(app.layout_inputs);
    EXPECT_EQ(app.log_generation, 0u);
}

TEST(AppNew, OpensTheCommandLineLogsAsAReadJob) {
    TempDir dir;
    write_file(dir.path() / "a.adi", small_adif("IK0A", 3));
    StartOptions o;
    o.files = {dir.path() / "a.adi"};
    AppHarness h(std::move(o));
    ASSERT_TRUE(h.app->progress);
    EXPECT_EQ(h.app->progress->text, "Leggo il log\xE2\x80\xA6");
    EXPECT_TRUE(h.app->showing_sample);
    h.settle();
    EXPECT_FALSE(h.app->showing_sample);
    EXPECT_FALSE(h.app->progress);
    EXPECT_EQ(h.app->log->qsos.size(), 3u);
    ASSERT_TRUE(h.app->status);
    EXPECT_EQ(h.app->status->text, "Letti 3 QSO.");
}

// ---- Status texts ---------------------------------------------------------------

ReadLogsResult outcome(ReadLogsResult::Kind kind, size_t qsos, uint64_t repaired,
                       std::array<uint64_t, 4> counts = {}) {
    auto log = std::make_shared<Log>();
    log->qsos.resize(qsos);
    log->repaired_values = repaired;
    ReadLogsResult r;
    r.kind = kind;
    r.log = log;
    r.added = counts[0];
    r.already_present = counts[1];
    r.completed = counts[2];
    r.not_found = counts[3];
    return r;
}

TEST(LogReadMessage, ExactTextsInMessageOrder) {
    using K = ReadLogsResult::Kind;
    struct Case {
        ReadLogsResult r;
        bool merge_into_real;
        std::string text;
    } cases[] = {
        {outcome(K::Opened, 1234, 3), false, "Letti 1.234 QSO \xC2\xB7 3 valori corretti nel file."},
        {outcome(K::Opened, 1, 1), false, "Letti 1 QSO \xC2\xB7 1 valore corretto nel file."},
        {outcome(K::Opened, 5, 0), false, "Letti 5 QSO."},
        {outcome(K::Merged, 10, 0, {0, 0, 1, 2}), true,
         "1 QSO completato con dati o conferme nuove \xC2\xB7 2 conferme non trovate nel log."},
        // Payload order is added, present, completed, not found; the message
        // puts completed before present.
        {outcome(K::Merged, 10, 0, {2, 3, 4, 1}), true,
         "2 QSO aggiunti \xC2\xB7 4 QSO completati con dati o conferme nuove \xC2\xB7 3 gi\xC3\xA0 "
         "presenti \xC2\xB7 1 conferma non trovata nel log."},
        {outcome(K::Merged, 10, 0, {1, 1, 0, 0}), true,
         "1 QSO aggiunto \xC2\xB7 1 gi\xC3\xA0 presente."},
        // Several files opened at once: merged counts, and the repaired values.
        {outcome(K::Merged, 10, 2, {1000, 0, 0, 0}), false,
         "1.000 QSO aggiunti \xC2\xB7 2 valori corretti nel file."},
        // A merge into a real log says nothing of repaired values.
        {outcome(K::Merged, 10, 2, {1, 0, 0, 0}), true, "1 QSO aggiunto."},
    };
    for (const Case& c : cases) EXPECT_EQ(log_read_message(c.r, c.merge_into_real), c.text);
}

TEST(ChosenPrinter, SavedThenDefaultThenFirst) {
    std::vector<std::string> names{"Brother", "Canon", "HP"};
    EXPECT_EQ(chosen_printer("Canon", names, "HP"), "Canon");
    EXPECT_EQ(chosen_printer("Epson", names, "HP"), "HP");
    EXPECT_EQ(chosen_printer("Epson", names, "Kyocera"), "Brother");
    EXPECT_EQ(chosen_printer("Epson", {}, "HP"), "");
    EXPECT_EQ(chosen_printer("canon", names, ""), "Brother");  // byte comparison
}

// ---- Applying results -------------------------------------------------------------

struct ResultsTest : ::testing::Test {
    AppHarness h;
    App& app = *h.app;
    void apply(WorkerResult r) {
        App::Drained d;
        app.apply_result(std::move(r), d);
        last = d;
    }
    App::Drained last;
    LogRead read(std::vector<fs::path> paths, bool merge, ReadLogsResult r) {
        return LogRead{std::move(paths), merge, std::move(r)};
    }
};

// A log named on the command line relative to the folder the program
// started in goes into the list as the whole path: it opens again from any
// folder, and the same file chosen later in the dialog is one entry.
TEST_F(ResultsTest, ARelativePathGoesIntoTheRecentListWhole) {
    const fs::path here = fs::current_path();
    app.saved.recent = {(here / "b.adi").string()};
    auto r = outcome(ReadLogsResult::Kind::Merged, 4, 0, {2, 0, 0, 0});
    apply(read({"logs/../b.adi", "logs/a.adi"}, false, r));
    EXPECT_EQ(app.saved.recent,
              (std::vector<std::string>{(here / "b.adi").string(), (here / "logs" / "a.adi").string()}));
}

TEST_F(ResultsTest, OpeningThreeFilesPutsThemInTheRecentListFirstOnTop) {
    app.saved.recent = {"/old.adi"};
    app.progress = JobProgress{"Leggo il log\xE2\x80\xA6"};
    app.preview.requested_page.reset();
    auto r = outcome(ReadLogsResult::Kind::Merged, 4, 0, {2, 0, 0, 0});
    apply(read({"/a.adi", "/b.adi", "/c.adi"}, false, r));
    EXPECT_EQ(app.saved.recent, (std::vector<std::string>{"/a.adi", "/b.adi", "/c.adi", "/old.adi"}));
    EXPECT_FALSE(app.progress);
    EXPECT_FALSE(app.showing_sample);
    EXPECT_EQ(app.log_generation, 1u);
    EXPECT_EQ(app.preview.requested_page, 0u);
    EXPECT_EQ(app.status->text, "2 QSO aggiunti.");
    EXPECT_FALSE(app.status->is_error);
    EXPECT_EQ(app.status->expires_at, h.clock.now() + std::chrono::seconds(7));
}

TEST_F(ResultsTest, MergeIntoTheSampleIsAnOpeningAndIntoARealLogIsNot) {
    auto r = outcome(ReadLogsResult::Kind::Merged, 4, 0, {1, 0, 0, 0});
    apply(read({"/lotw.adi"}, true, r));  // the sample log is shown: an opening
    EXPECT_EQ(app.saved.recent, std::vector<std::string>{"/lotw.adi"});
    app.filter.search = "dl";
    app.preview.requested_page.reset();
    apply(read({"/eqsl.adi"}, true, r));  // now a real merge
    EXPECT_EQ(app.saved.recent, std::vector<std::string>{"/lotw.adi"});
    EXPECT_EQ(app.filter.search, "dl");
    EXPECT_FALSE(app.preview.requested_page);
    EXPECT_EQ(app.log_generation, 2u);
}

TEST_F(ResultsTest, APathThatIsNotUtf8OpensButStaysOutOfTheRecentList) {
    TempDir dir;
    app.settings_dir = dir.path();
    app.saved.recent = {"/old.adi"};
    apply(read({fs::path("/log\xFF.adi")}, false, outcome(ReadLogsResult::Kind::Opened, 2, 0)));
    EXPECT_FALSE(app.showing_sample);
    EXPECT_EQ(app.saved.recent, std::vector<std::string>{"/old.adi"});
    // The choices can still be saved.
    EXPECT_TRUE(save_saved_state(app.saved, dir.path()).ok);
}

TEST_F(ResultsTest, AFailedReadKeepsTheLogAndShowsTheErrorLonger) {
    auto before = app.log;
    ReadLogsResult failed;
    failed.kind = ReadLogsResult::Kind::Failed;
    failed.message = "Nessun file da aprire.";
    app.progress = JobProgress{"x"};
    apply(read({}, false, failed));
    EXPECT_EQ(app.log, before);
    EXPECT_TRUE(app.showing_sample);
    EXPECT_FALSE(app.progress);
    EXPECT_TRUE(app.status->is_error);
    EXPECT_EQ(app.status->expires_at, h.clock.now() + std::chrono::seconds(12));
}

TEST_F(ResultsTest, LocalTimeOfTheSettingsBuildsTheNewIndex) {
    app.saved.settings.local_time = true;
    apply(read({"/a.adi"}, false, outcome(ReadLogsResult::Kind::Opened, 0, 0)));
    EXPECT_TRUE(app.index_local_time);
}

std::shared_ptr<Document> doc_with(std::shared_ptr<const FontSet> fonts, std::string family) {
    auto d = std::make_shared<Document>();
    d->font_set = std::move(fonts);
    d->settings.font = std::move(family);
    return d;
}

TEST_F(ResultsTest, AStaleLayoutIsDroppedButItsFontsAreInstalled) {
    app.layout_running = true;
    app.log_generation = 3;
    auto other_fonts = builtin_font_set();
    ASSERT_NE(other_fonts, app.fonts);
    apply(LayoutDone{doc_with(other_fonts, "Arial"), 2, std::nullopt});
    EXPECT_FALSE(app.layout_running);
    EXPECT_FALSE(app.document);
    EXPECT_EQ(app.fonts, other_fonts);
    EXPECT_EQ(last.install_fonts, other_fonts);
    EXPECT_TRUE(last.repaint);
    EXPECT_EQ(app.fonts_requested_family, "Arial");
}

TEST_F(ResultsTest, ACurrentLayoutBecomesTheDocument) {
    app.layout_running = true;
    app.show_end_after_layout = true;
    app.preview.page_lists[0] = std::make_shared<DrawList>();
    auto d = doc_with(app.fonts, app.saved.settings.font);
    apply(LayoutDone{d, app.log_generation, std::nullopt});
    EXPECT_EQ(app.document, d);
    EXPECT_FALSE(last.install_fonts);  // the same fonts: nothing to rebuild
    EXPECT_TRUE(app.preview.scroll_to_end);
    EXPECT_FALSE(app.show_end_after_layout);
    EXPECT_TRUE(app.preview.page_lists.empty());
}

TEST_F(ResultsTest, AFailedLayoutJobReportsAndFreesTheNextLayout) {
    app.layout_running = true;
    apply(LayoutDone{nullptr, 0, std::string("Errore interno del programma: x")});
    EXPECT_FALSE(app.layout_running);
    EXPECT_TRUE(app.status->is_error);
}

TEST_F(ResultsTest, SavedFileShowsItsBareNameForFifteenSeconds) {
    app.progress = JobProgress{"Preparo il PDF\xE2\x80\xA6"};
    apply(SaveDone{fs::path("/home/me/Log IK1ABC.pdf")});
    EXPECT_FALSE(app.progress);
    EXPECT_EQ(app.status->text, "Salvato \xC2\xABLog IK1ABC.pdf\xC2\xBB.");
    EXPECT_EQ(app.status->saved_path, fs::path("/home/me/Log IK1ABC.pdf"));
    EXPECT_EQ(app.status->expires_at, h.clock.now() + std::chrono::seconds(15));
    apply(SaveDone{fs::path("/x/a\xFF.pdf")});
    EXPECT_EQ(app.status->text, "Salvato \xC2\xAB" "a\xEF\xBF\xBD.pdf\xC2\xBB.");
    app.status.reset();
    app.progress = JobProgress{"x"};
    apply(SaveDone{Cancelled{}});
    EXPECT_FALSE(app.status);
    EXPECT_FALSE(app.progress);
    apply(SaveDone{Failed{"Non riesco a salvare il file: x"}});
    EXPECT_TRUE(app.status->is_error);
    EXPECT_FALSE(app.status->saved_path);
}

TEST_F(ResultsTest, PrintOutcomesAndPrinterResults) {
    apply(PrintFinished{"HP", PrintDone{}});
    EXPECT_EQ(app.status->text, "Inviato a \xC2\xABHP\xC2\xBB.");
    EXPECT_FALSE(app.status->is_error);
    apply(PrintFinished{"HP", PrintError{"Stampante spenta."}});
    EXPECT_EQ(app.status->text, "Stampante spenta.");
    EXPECT_TRUE(app.status->is_error);
    apply(PrintFinished{"HP", PrintCancelled{}});
    EXPECT_EQ(app.status->text, "Stampa annullata.");
    EXPECT_FALSE(app.status->is_error);

    app.saved.printer = "Vecchia";
    apply(PrinterList{{"A", "B"}, "B", {}});  // no dialog: the saved name still changes
    EXPECT_EQ(app.saved.printer, "B");
    app.print_dialog = PrintDialogState{};
    app.print_dialog->driver_dialog_open = true;
    apply(PrinterList{{"A", "B"}, "", {}});
    EXPECT_EQ(app.print_dialog->printers, (std::vector<std::string>{"A", "B"}));
    apply(PrinterOptions{Cancelled{}});
    EXPECT_FALSE(app.print_dialog->driver_dialog_open);
    EXPECT_FALSE(app.print_dialog->driver_options);
}

TEST_F(ResultsTest, AListThePrintServiceDidNotGiveKeepsTheChosenPrinter) {
    app.saved.printer = "Ufficio";
    app.print_dialog = PrintDialogState{};
    apply(PrinterList{{}, "", {}, false});
    EXPECT_EQ(app.saved.printer, "Ufficio");
    ASSERT_TRUE(app.print_dialog->printers);
    EXPECT_TRUE(app.print_dialog->printers->empty());
    EXPECT_TRUE(app.print_dialog->service_down);
    apply(PrinterList{{"Casa"}, "Casa", {1}});  // the service answers again
    EXPECT_EQ(app.saved.printer, "Casa");
    EXPECT_FALSE(app.print_dialog->service_down);
}

TEST_F(ResultsTest, AStoredSignatureGoesIntoTheSettingsSilently) {
    apply(SignatureStored{fs::path("/cfg/firme/0123456789abcdef.png")});
    EXPECT_EQ(app.saved.settings.seal, SealKind::Image);
    EXPECT_EQ(app.saved.settings.seal_image, "/cfg/firme/0123456789abcdef.png");
    EXPECT_TRUE(app.show_end_after_layout);
    EXPECT_FALSE(app.status);
    apply(SignatureStored{Failed{"Non riesco a leggere quell'immagine: usa un file PNG o JPG."}});
    EXPECT_TRUE(app.status->is_error);
}

TEST_F(ResultsTest, ResultsOfOneFrameAreAppliedInArrivalOrder) {
    app.results->send(PrintFinished{"A", PrintDone{}});
    app.results->send(PrintFinished{"B", PrintCancelled{}});
    (void)app.drain_results();
    EXPECT_EQ(app.status->text, "Stampa annullata.");
    EXPECT_FALSE(app.results->try_receive());
}

// ---- Starters -----------------------------------------------------------------------

TEST_F(ResultsTest, ExportAndPrintNeedADocumentAndNoProgress) {
    app.start_export(ExportKind::Pdf);
    app.start_print();
    EXPECT_TRUE(h.queue.jobs.empty());
    auto d = doc_with(app.fonts, "x");
    d->pages.resize(3);
    app.document = d;
    app.progress = JobProgress{"Leggo il log\xE2\x80\xA6"};
    app.start_export(ExportKind::Pdf);
    app.start_print();
    EXPECT_TRUE(h.queue.jobs.empty());
    EXPECT_FALSE(app.print_dialog);
    app.progress.reset();
    app.start_export(ExportKind::Pdf);
    EXPECT_EQ(app.progress->text, "Preparo il PDF\xE2\x80\xA6");
    EXPECT_EQ(app.progress->total, 3u);
    apply(SaveDone{Cancelled{}});  // the dialog is cancelled
    app.start_export(ExportKind::Table);
    EXPECT_EQ(app.progress->text, "Preparo la tabella\xE2\x80\xA6");
    EXPECT_EQ(app.progress->total, 0u);
    EXPECT_EQ(h.queue.jobs.size(), 2u);
}

TEST_F(ResultsTest, ThePrintDialogsJobsStartOnlyWithADocument) {
    PrintDialogState dialog;
    dialog.copies = 2;
    dialog.driver_options = JobSettings{};
    app.start_printer_options(dialog);
    app.start_print_job(dialog, {0, 2});
    EXPECT_TRUE(h.queue.jobs.empty());
    EXPECT_FALSE(dialog.driver_dialog_open);
    EXPECT_FALSE(app.progress);

    auto d = doc_with(app.fonts, "x");
    d->pages.resize(3);
    app.document = d;
    app.saved.printer = "HP";
    app.start_printer_options(dialog);
    EXPECT_TRUE(dialog.driver_dialog_open);  // waits for the driver's answer
    EXPECT_TRUE(dialog.driver_options);      // kept until the answer replaces it
    EXPECT_EQ(h.queue.jobs.size(), 1u);

    // Printing replaces any progress shown; a printer of unknown copies
    // counts every sheet of every copy.
    app.progress = JobProgress{"Leggo il log\xE2\x80\xA6"};
    app.start_print_job(dialog, {0, 2});
    ASSERT_TRUE(app.progress);
    EXPECT_EQ(app.progress->text, "Stampo il foglio");
    EXPECT_EQ(app.progress->total, 4u);
    EXPECT_EQ(app.progress->done->load(), 0u);
    EXPECT_FALSE(dialog.driver_options);  // moved into the request
    EXPECT_EQ(h.queue.jobs.size(), 2u);

    dialog.printer_copies["HP"] = 2;  // the printer makes the copies itself
    app.start_print_job(dialog, {1});
    EXPECT_EQ(app.progress->total, 1u);
}

TEST_F(ResultsTest, OpeningWhileASaveRunsReplacesTheProgress) {
    app.document = doc_with(app.fonts, "x");
    app.start_export(ExportKind::Pdf);
    app.open_log_files({"/a.adi"}, false);
    EXPECT_EQ(app.progress->text, "Leggo il log\xE2\x80\xA6");
    apply(SaveDone{Cancelled{}});
    EXPECT_FALSE(app.progress);  // the save's end clears it although the read runs
}

// Neither zenity nor kdialog on PATH: every button that asks for a file
// says that the program is missing, and what it started is over (no
// progress left, the outputs usable again).
TEST(FileDialogs, WithoutADialogProgramEveryFileButtonSaysSo) {
    TempDir dir;
    const fs::path log = dir.path() / "uno.adi";
    write_file(log, small_adif("IK0A", 3));
    AppHarness h;
    App& app = *h.app;
    app.open_log_files({log}, false);
    h.settle();
    ASSERT_TRUE(app.relayout_step());
    h.settle();
    ASSERT_TRUE(app.document);
    const std::string message =
        "Non riesco a mostrare la finestra per scegliere il file: serve il programma zenity (o kdialog), "
        "che non \xC3\xA8 installato o non parte.";
    struct Case {
        const char* button;
        std::function<void()> press;
    } cases[] = {
        {"Apri ADIF", [&] { app.ask_log_files(false); }},
        {"Aggiungi", [&] { app.ask_log_files(true); }},
        {"Salva PDF", [&] { app.start_export(ExportKind::Pdf); }},
        {"Excel", [&] { app.start_export(ExportKind::Table); }},
        {"the signature's picture", [&] { app.start_signature_import(std::nullopt); }},
    };
    test::FakeZenity missing(false);
    for (const Case& c : cases) {
        app.status.reset();
        c.press();
        ASSERT_EQ(h.queue.jobs.size(), 1u) << c.button;
        h.settle();
        ASSERT_TRUE(app.status) << c.button;
        EXPECT_EQ(app.status->text, message) << c.button;
        EXPECT_TRUE(app.status->is_error) << c.button;
        EXPECT_FALSE(app.progress) << c.button;
        EXPECT_FALSE(app.outputs_busy()) << c.button;
    }
    EXPECT_EQ(app.log_files.size(), 1u);
}

// ---- Saves never over the open log ------------------------------------------------------

// A save chosen onto one of the files the open log was read from, by its
// own name, another spelling or a link, is refused after the dialog and
// before anything is written: the log stays byte for byte.
TEST(SaveOverTheLog, ThePdfAndTheTableAreRefusedOntoAnyOfTheLogsFiles) {
    TempDir dir;
    const fs::path uno = dir.path() / "uno.adi", due = dir.path() / "due.adi";
    const std::string uno_text = small_adif("IK0A", 3), due_text = small_adif("IK0B", 2);
    write_file(uno, uno_text);
    write_file(due, due_text);
    fs::create_symlink(uno, dir.path() / "collegamento.pdf");
    fs::create_symlink(due, dir.path() / "collegamento.csv");

    AppHarness h;
    App& app = *h.app;
    app.open_log_files({uno}, false);
    h.settle();
    app.open_log_files({due}, true);  // merged into it
    h.settle();
    ASSERT_FALSE(app.showing_sample);
    ASSERT_TRUE(app.relayout_step());
    h.settle();
    ASSERT_TRUE(app.document);

    const std::string pdf_uno =
        "Non scrivo il PDF sopra il log \xC2\xABuno.adi\xC2\xBB: scegli un altro nome per il PDF.";
    const std::string pdf_due =
        "Non scrivo il PDF sopra il log \xC2\xAB" "due.adi\xC2\xBB: scegli un altro nome per il PDF.";
    const std::string table_uno = "Non scrivo la tabella sopra il log \xC2\xABuno.adi\xC2\xBB: "
                                  "scegli un altro nome per la tabella.";
    const std::string table_due = "Non scrivo la tabella sopra il log \xC2\xAB" "due.adi\xC2\xBB: "
                                  "scegli un altro nome per la tabella.";
    struct Case {
        fs::path chosen;
        ExportKind kind;
        const std::string& text;
    } cases[] = {
        {uno, ExportKind::Pdf, pdf_uno},
        {uno, ExportKind::Table, table_uno},
        {dir.path() / "collegamento.pdf", ExportKind::Pdf, pdf_uno},
        {dir.path() / "collegamento.csv", ExportKind::Table, table_due},
        {dir.path() / "." / "due.adi", ExportKind::Pdf, pdf_due},
        {due, ExportKind::Table, table_due},
    };
    test::FakeZenity zenity;
    for (const Case& c : cases) {
        zenity.answer(c.chosen.string() + "\n");
        app.start_export(c.kind);
        ASSERT_EQ(h.queue.jobs.size(), 1u) << c.chosen;
        h.settle();
        EXPECT_FALSE(app.progress) << c.chosen;
        ASSERT_TRUE(app.status) << c.chosen;
        EXPECT_TRUE(app.status->is_error) << c.chosen;
        EXPECT_EQ(app.status->text, c.text) << c.chosen;
    }
    EXPECT_TRUE(read_file(uno) == uno_text);
    EXPECT_TRUE(read_file(due) == due_text);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "collegamento.pdf"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "collegamento.csv"));

    // Any other file is written as before.
    zenity.answer((dir.path() / "registro").string() + "\n");
    app.start_export(ExportKind::Table);
    h.settle();
    ASSERT_TRUE(app.status);
    EXPECT_FALSE(app.status->is_error) << app.status->text;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "registro.csv"));
}

// a.adi (3 QSO), b.txt (74) and a third log (2) in a folder, a.adi open
// and laid out: where the saves that race with other logs start. The other
// two have names that say nothing of a log, so that only their being in
// use refuses a save onto them.
struct ThreeLogs {
    TempDir dir;
    const std::string a_text = small_adif("IK0A", 3), b_text = small_adif("IK0B", 74),
                      third_text = small_adif("IK0T", 2);
    AppHarness h;
    App& app = *h.app;
    explicit ThreeLogs(const char* third) {
        write_file(dir.path() / "a.adi", a_text);
        write_file(dir.path() / "b.txt", b_text);
        write_file(dir.path() / third, third_text);
        app.open_log_files({dir.path() / "a.adi"}, false);
        h.settle();
        if (app.relayout_step()) h.settle();
    }
};

// The toast after a save answered with `answer`: the refusal naming
// `refused`, or, when that is null, the saved file, written as a PDF or a
// table.
void expect_save_outcome(const App& app, const fs::path& dir, ExportKind kind, const char* answer,
                         const char* refused, const std::string& what) {
    ASSERT_TRUE(app.status) << what;
    if (refused) {
        const std::string thing = kind == ExportKind::Pdf ? "il PDF" : "la tabella";
        EXPECT_TRUE(app.status->is_error) << what;
        EXPECT_EQ(app.status->text, "Non scrivo " + thing + " sopra il log \xC2\xAB" + refused +
                                        "\xC2\xBB: scegli un altro nome per " + thing + ".")
            << what;
    } else {
        EXPECT_FALSE(app.status->is_error) << what << ": " << app.status->text;
        EXPECT_EQ(app.status->text, std::string("Salvato \xC2\xAB") + answer + "\xC2\xBB.") << what;
        const std::string written = read_file(dir / answer);
        EXPECT_EQ(written.rfind(kind == ExportKind::Pdf ? "%PDF-" : "\xEF\xBB\xBF", 0), 0u) << what;
    }
}

// A log the window was not given is known by its name: a save chosen onto
// an existing file whose name ends in .adi or .adif in any case, as chosen
// or where its links lead, is refused once the dialog answers (its
// overwrite question confirmed), with the words of the open log's refusal,
// and the file stays byte for byte. A new file may have any name.
TEST(SaveOverTheLog, AnExistingLogThatIsNotOpenIsRefusedByItsName) {
    ThreeLogs logs("ALTRO.ADIF");
    const fs::path& dir = logs.dir.path();
    const std::string old_text = small_adif("IK0D", 1), named_text = small_adif("IK0N", 2);
    write_file(dir / "vecchio.Adif", old_text);
    write_file(dir / "nominato.adi", named_text);
    fs::create_symlink("nominato.adi", dir / "collegamento.pdf");
    fs::create_symlink("collegamento.pdf", dir / "catena.csv");
    ASSERT_TRUE(logs.app.document);
    const struct {
        const char* answer;
        const char* refused;  // the log the refusal names; null: the save is written
    } cases[] = {
        {"nominato.adi", "nominato.adi"},
        {"ALTRO.ADIF", "ALTRO.ADIF"},
        {"vecchio.Adif", "vecchio.Adif"},
        {"collegamento.pdf", "nominato.adi"},
        {"catena.csv", "nominato.adi"},
        {"nuovo.adi", nullptr},
    };
    test::FakeZenity zenity;
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.answer) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
            fs::remove(dir / "nuovo.adi");
            zenity.answer((dir / c.answer).string() + "\n");
            logs.app.start_export(kind);
            ASSERT_EQ(logs.h.queue.jobs.size(), 1u) << what;
            logs.h.settle();
            EXPECT_FALSE(logs.app.progress) << what;
            expect_save_outcome(logs.app, dir, kind, c.answer, c.refused, what);
        }
    }
    EXPECT_TRUE(read_file(dir / "nominato.adi") == named_text);
    EXPECT_TRUE(read_file(dir / "ALTRO.ADIF") == logs.third_text);
    EXPECT_TRUE(read_file(dir / "vecchio.Adif") == old_text);
    EXPECT_TRUE(read_file(dir / "a.adi") == logs.a_text);
    EXPECT_TRUE(fs::is_symlink(dir / "collegamento.pdf"));
    EXPECT_TRUE(fs::is_symlink(dir / "catena.csv"));
}

// The save dialog stays open while the window lives on: a log opened, read
// or merged meanwhile is checked when the dialog answers, not when it opened.
// The stand-in dialog answers when its job is run; the other jobs run
// before it, or stay under way, as each case says.
TEST(SaveOverTheLog, ALogOpenedWhileTheDialogIsOpenIsNeverWrittenOver) {
    enum class Meanwhile { OpenB, BUnderWay, MergeMUnderWay, MergeMWaitingForB };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        const char* answer;   // the file the dialog answers with
        const char* refused;  // the log the refusal names; null: the save is written
    } cases[] = {
        {"b opened and shown", Meanwhile::OpenB, "b.txt", "b.txt"},
        {"the document's own log", Meanwhile::OpenB, "a.adi", "a.adi"},
        {"b still being read", Meanwhile::BUnderWay, "b.txt", "b.txt"},
        {"m being merged into a", Meanwhile::MergeMUnderWay, "m.txt", "m.txt"},
        {"m waiting to be merged into b", Meanwhile::MergeMWaitingForB, "m.txt", "m.txt"},
        {"a new file", Meanwhile::OpenB, "registro.pdf", nullptr},
    };
    test::FakeZenity zenity;
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
            ThreeLogs logs("m.txt");
            const TempDir& dir = logs.dir;
            AppHarness& h = logs.h;
            App& app = logs.app;
            ASSERT_TRUE(app.document) << what;

            app.start_export(kind);  // Ctrl+S: the dialog is open
            ASSERT_EQ(h.queue.jobs.size(), 1u) << what;
            switch (c.meanwhile) {
                case Meanwhile::OpenB:  // from "Recenti"
                    app.open_log_files({dir.path() / "b.txt"}, false);
                    h.run_job_at(1);
                    ASSERT_EQ(app.log->sources, std::vector<std::string>{"b.txt"}) << what;
                    ASSERT_EQ(app.log->qsos.size(), 74u) << what;
                    break;
                case Meanwhile::BUnderWay:
                    app.open_log_files({dir.path() / "b.txt"}, false);
                    break;
                case Meanwhile::MergeMUnderWay:
                    app.open_log_files({dir.path() / "m.txt"}, true);
                    break;
                case Meanwhile::MergeMWaitingForB:
                    app.open_log_files({dir.path() / "b.txt"}, false);
                    app.open_log_files({dir.path() / "m.txt"}, true);
                    break;
            }
            zenity.answer((dir.path() / c.answer).string() + "\n");
            const size_t under_way = h.queue.jobs.size() - 1;
            h.run_job_at(0);  // the dialog answers
            while (h.queue.jobs.size() > under_way) h.run_job_at(under_way);  // what the answer started

            EXPECT_FALSE(app.progress) << what;
            expect_save_outcome(app, dir.path(), kind, c.answer, c.refused, what);
            EXPECT_TRUE(read_file(dir.path() / "a.adi") == logs.a_text) << what;
            EXPECT_TRUE(read_file(dir.path() / "b.txt") == logs.b_text) << what;
            EXPECT_TRUE(read_file(dir.path() / "m.txt") == logs.third_text) << what;

            // The reads under way at the answer still give their logs.
            h.settle();
            const std::vector<std::string> sources =
                c.meanwhile == Meanwhile::MergeMUnderWay      ? std::vector<std::string>{"a.adi", "m.txt"}
                : c.meanwhile == Meanwhile::MergeMWaitingForB ? std::vector<std::string>{"b.txt", "m.txt"}
                                                              : std::vector<std::string>{"b.txt"};
            EXPECT_EQ(app.log->sources, sources) << what;
        }
    }
}

// Making the bytes of a large log's PDF takes seconds after the dialog's
// answer, and the window opens and drops logs meanwhile: the write asks for
// the files in use again, so a log opened after the answer, or dropped and
// waiting for "Cosa faccio con questo file?", is never written over. The
// answer starts the write job, which waits in the queue while the steps
// after the answer are taken, then runs.
TEST(SaveOverTheLog, ALogOpenedOrDroppedAfterTheAnswerIsNeverWrittenOver) {
    enum class Step {
        OpenB,           // from "Recenti" or Ctrl+O: its read starts
        ReadsEnd,        // every job but the write runs
        DropB,           // b.txt dropped on the open log: the question waits
        DropC,           // c.txt dropped in its place
        AnswerReplace,   // "Apri al suo posto"
        CloseQuestion,   // Escape: the dropped files are forgotten
    };
    struct Case {
        const char* name;
        std::vector<Step> before;  // between Ctrl+S and the dialog's answer
        std::vector<Step> after;   // between the answer and the write
        const char* answer;
        const char* refused;  // the log the refusal names; null: the save is written
    } cases[] = {
        {"b opened, its read under way", {}, {Step::OpenB}, "b.txt", "b.txt"},
        {"b opened and shown", {}, {Step::OpenB, Step::ReadsEnd}, "b.txt", "b.txt"},
        {"b opened before the answer, shown after it", {Step::OpenB}, {Step::ReadsEnd}, "b.txt", "b.txt"},
        {"b dropped before the answer", {Step::DropB}, {}, "b.txt", "b.txt"},
        {"b dropped after the answer", {}, {Step::DropB}, "b.txt", "b.txt"},
        {"b dropped, then opened from the question", {Step::DropB}, {Step::AnswerReplace}, "b.txt", "b.txt"},
        {"b dropped, opened from the question and shown",
         {Step::DropB}, {Step::AnswerReplace, Step::ReadsEnd}, "b.txt", "b.txt"},
        {"b dropped, then the question closed", {Step::DropB}, {Step::CloseQuestion}, "b.txt", nullptr},
        {"b dropped, then c dropped in its place", {Step::DropB}, {Step::DropC}, "b.txt", nullptr},
        {"c dropped in place of b", {Step::DropB}, {Step::DropC}, "c.txt", "c.txt"},
        {"a new file while b is opened", {}, {Step::OpenB, Step::ReadsEnd}, "registro.pdf", nullptr},
    };
    test::FakeZenity zenity;
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
            ThreeLogs logs("c.txt");
            const TempDir& dir = logs.dir;
            AppHarness& h = logs.h;
            App& app = logs.app;
            ASSERT_TRUE(app.document) << what;

            // The frame's drop step and question change the waiting files so.
            auto drop = [&](std::optional<std::vector<fs::path>> paths) { app.set_dropped_logs(std::move(paths)); };
            size_t write = SIZE_MAX;  // where the write job waits in the queue
            auto take = [&](Step step) {
                switch (step) {
                    case Step::OpenB: app.open_log_files({dir.path() / "b.txt"}, false); break;
                    case Step::ReadsEnd:
                        for (size_t i = 0; i < h.queue.jobs.size();) {
                            if (i == write) {
                                ++i;
                                continue;
                            }
                            h.run_job_at(i);
                            if (i < write && write != SIZE_MAX) --write;
                        }
                        break;
                    case Step::DropB: drop(std::vector<fs::path>{dir.path() / "b.txt"}); break;
                    case Step::DropC: drop(std::vector<fs::path>{dir.path() / "c.txt"}); break;
                    case Step::AnswerReplace:  // the read starts, then the question goes
                        app.open_log_files(*app.dropped_logs, false);
                        drop(std::nullopt);
                        break;
                    case Step::CloseQuestion: drop(std::nullopt); break;
                }
            };

            app.start_export(kind);  // Ctrl+S: the dialog is open
            ASSERT_EQ(h.queue.jobs.size(), 1u) << what;
            for (Step s : c.before) take(s);
            zenity.answer((dir.path() / c.answer).string() + "\n");
            h.run_job_at(0);  // the dialog answers; the write job is queued last
            write = h.queue.jobs.size() - 1;
            for (Step s : c.after) take(s);
            ASSERT_LT(write, h.queue.jobs.size()) << what;
            h.run_job_at(write);  // the write
            write = SIZE_MAX;

            expect_save_outcome(app, dir.path(), kind, c.answer, c.refused, what);
            h.settle();
            EXPECT_FALSE(app.progress) << what;
            EXPECT_TRUE(read_file(dir.path() / "a.adi") == logs.a_text) << what;
            if (std::string(c.answer) != "b.txt" || c.refused) {
                EXPECT_TRUE(read_file(dir.path() / "b.txt") == logs.b_text) << what;
            }
            if (std::string(c.answer) != "c.txt" || c.refused) {
                EXPECT_TRUE(read_file(dir.path() / "c.txt") == logs.third_text) << what;
            }
        }
    }
}

// A log renamed after it was named (in a file manager, while the window
// shows it) is still that log: a save answered with its new name is refused,
// naming the log as it was read, and the file stays byte for byte. Its old
// name, taken by a new file, stays refused as before. The files of reads
// and merges under way, and the dropped logs the question waits on, are
// known by their file the same way. The dialog is open while the rest
// happens.
TEST(SaveOverTheLog, ARenamedLogIsNeverWrittenOver) {
    enum class Meanwhile { Nothing, BUnderWay, MergeCUnderWay, MergeCWaitingForB, DropB };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        const char* renamed;  // the log given a new name, "rinominato.adi"
        bool name_taken;      // a new file takes the old name
        const char* answer;   // the file the dialog answers with
        const char* refused;  // the log the refusal names; null: the save is written
    } cases[] = {
        {"the open log", Meanwhile::Nothing, "a.adi", false, "rinominato.adi", "a.adi"},
        {"the open log, its old name taken", Meanwhile::Nothing, "a.adi", true, "rinominato.adi", "a.adi"},
        {"the open log, saved under its old name", Meanwhile::Nothing, "a.adi", true, "a.adi", "a.adi"},
        {"b while it is read", Meanwhile::BUnderWay, "b.txt", false, "rinominato.adi", "b.txt"},
        {"c while it is merged into a", Meanwhile::MergeCUnderWay, "c.txt", false, "rinominato.adi", "c.txt"},
        {"c while it waits to be merged into b", Meanwhile::MergeCWaitingForB, "c.txt", false,
         "rinominato.adi", "c.txt"},
        {"b dropped, the question waiting", Meanwhile::DropB, "b.txt", false, "rinominato.adi", "b.txt"},
        {"a new file beside the renamed log", Meanwhile::Nothing, "a.adi", false, "registro.pdf", nullptr},
    };
    test::FakeZenity zenity;
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
            ThreeLogs logs("c.txt");
            const fs::path& dir = logs.dir.path();
            AppHarness& h = logs.h;
            App& app = logs.app;
            ASSERT_TRUE(app.document) << what;
            const std::string renamed_text = read_file(dir / c.renamed);

            app.start_export(kind);  // Ctrl+S: the dialog is open
            ASSERT_EQ(h.queue.jobs.size(), 1u) << what;
            switch (c.meanwhile) {
                case Meanwhile::Nothing: break;
                case Meanwhile::BUnderWay: app.open_log_files({dir / "b.txt"}, false); break;
                case Meanwhile::MergeCUnderWay: app.open_log_files({dir / "c.txt"}, true); break;
                case Meanwhile::MergeCWaitingForB:
                    app.open_log_files({dir / "b.txt"}, false);
                    app.open_log_files({dir / "c.txt"}, true);
                    break;
                case Meanwhile::DropB: app.set_dropped_logs(std::vector<fs::path>{dir / "b.txt"}); break;
            }
            fs::rename(dir / c.renamed, dir / "rinominato.adi");
            const std::string taken_text = "un file nuovo, non un log";
            if (c.name_taken) write_file(dir / c.renamed, taken_text);

            zenity.answer((dir / c.answer).string() + "\n");
            const size_t under_way = h.queue.jobs.size() - 1;
            h.run_job_at(0);  // the dialog answers
            while (h.queue.jobs.size() > under_way) h.run_job_at(under_way);  // the write

            expect_save_outcome(app, dir, kind, c.answer, c.refused, what);
            EXPECT_TRUE(read_file(dir / "rinominato.adi") == renamed_text) << what;
            if (c.name_taken) {
                EXPECT_EQ(read_file(dir / c.renamed), taken_text) << what;
            }
        }
    }
}

// A log is known by the file it was read from: another file moved onto its
// name just before the read opened it (whose QSOs the window then shows),
// moved on to a new name after the read, is refused as that log.
TEST(SaveOverTheLog, TheLogIsTheFileItWasReadFrom) {
    TempDir dir;
    const fs::path a = dir.path() / "a.adi", other = dir.path() / "altro.adi";
    const std::string other_text = small_adif("IK0B", 5);
    write_file(a, small_adif("IK0A", 3));
    write_file(other, other_text);
    AppHarness h;
    App& app = *h.app;
    {
        LogReadHook hook([&](LogReadMoment moment, const fs::path& path) {
            if (moment == LogReadMoment::before_open && path == a) fs::rename(other, a);
        });
        app.open_log_files({a}, false);
        h.settle();
    }
    ASSERT_EQ(app.log->qsos.size(), 5u);
    ASSERT_TRUE(app.relayout_step());
    h.settle();
    ASSERT_TRUE(app.document);
    fs::rename(a, dir.path() / "spostato.pdf");

    test::FakeZenity zenity;
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        zenity.answer((dir.path() / "spostato.pdf").string() + "\n");
        app.start_export(kind);
        h.settle();
        expect_save_outcome(app, dir.path(), kind, "spostato.pdf", "a.adi",
                            kind == ExportKind::Pdf ? "PDF" : "tabella");
    }
    EXPECT_TRUE(read_file(dir.path() / "spostato.pdf") == other_text);
}

// ---- A screenshot run's picture -------------------------------------------------------------

// The picture of a screenshot run is never written over a log named on its
// command line that was moved to the picture's name, or swapped with the
// file there, while the window ran: neither once the log is read, nor while
// its read is under way, nor when its read failed. The files are known as
// they were named and read.
TEST(ScreenshotRun, ThePictureIsNeverWrittenOverALogMovedToItsName) {
    struct Case {
        const char* what;
        std::vector<const char*> logs;  // on the command line
        bool read;                      // the reads end before the picture
        const char* moved;              // moved onto the picture's name (null: nothing)
        bool exchanged;                 // swapped with the earlier picture instead
        const char* refused;            // the log the refusal names; null: written
    } cases[] = {
        {"the log read, moved", {"registro.txt"}, true, "registro.txt", false, "registro.txt"},
        {"the log read, swapped", {"registro.txt"}, true, "registro.txt", true, "registro.txt"},
        {"the log being read, moved", {"registro.txt"}, false, "registro.txt", false, "registro.txt"},
        {"a log whose read failed, moved", {"registro.txt", "appunti.txt"}, true, "appunti.txt", false,
         "appunti.txt"},
        {"nothing moved", {"registro.txt"}, true, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.path() / "registro.txt", small_adif("IK0R", 3));
        write_file(dir.path() / "appunti.txt", "appunti, non un log");
        const fs::path shot = dir.path() / "s.png";
        write_file(shot, "una PNG di prima");
        StartOptions options;
        options.screenshot_path = shot;
        for (const char* log : c.logs) options.files.push_back(dir.path() / log);
        AppHarness h(options);
        App& app = *h.app;
        if (c.read) h.settle();
        ASSERT_EQ(app.showing_sample, !c.read || c.logs.size() > 1) << c.what;
        if (c.moved) {
            if (c.exchanged) {
                ASSERT_TRUE(test::exchange_names(dir.path() / c.moved, shot)) << c.what;
            } else {
                fs::rename(dir.path() / c.moved, shot);
            }
        }
        std::optional<std::string> refusal =
            output_over_log_refusal(shot, CommandLineOutput::Screenshot, app.screenshot_guarded_files());
        if (c.refused) {
            EXPECT_EQ(refusal, screenshot_over_log_message(c.refused)) << c.what;
        } else {
            EXPECT_FALSE(refusal) << c.what << ": " << *refusal;
        }
        h.settle();
    }
}

// ---- The order of log reads -----------------------------------------------------------------

// Two reads whose results may arrive in either order: the one asked for last
// is shown. The earlier one's result, whenever it arrives, changes nothing:
// no log, no toast, no recent file, and the later read's progress stays.
TEST(LogReads, TheReadAskedForLastIsShownWhateverOrderTheyEndIn) {
    struct Case {
        const char* earlier;
        const char* later;
    } cases[] = {
        {"grande.adi", "piccolo.adi"},
        {"rotto.adi", "piccolo.adi"},  // the earlier read fails
        {"piccolo.adi", "rotto.adi"},  // the later read fails: the earlier one still does not show
    };
    TempDir dir;
    write_file(dir.path() / "grande.adi", small_adif("IK0G", 40));
    write_file(dir.path() / "piccolo.adi", small_adif("IK0P", 2));
    write_file(dir.path() / "rotto.adi", "nessun QSO qui");
    const std::string rotto_message =
        read_log_files({dir.path() / "rotto.adi"}, nullptr).message;
    ASSERT_FALSE(rotto_message.empty());

    for (const Case& c : cases) {
        for (bool earlier_ends_first : {true, false}) {
            const std::string what = std::string(c.earlier) + " then " + c.later +
                                     (earlier_ends_first ? ", the earlier ends first" : ", the later ends first");
            AppHarness h;
            App& app = *h.app;
            app.saved.recent = {"/vecchio.adi"};
            app.open_log_files({dir.path() / c.earlier}, false);
            app.open_log_files({dir.path() / c.later}, false);
            ASSERT_EQ(h.queue.jobs.size(), 2u);

            struct Shown {
                std::shared_ptr<const Log> log;
                uint64_t generation;
                std::optional<std::string> status;
                bool progress;
                std::vector<std::string> recent;
                std::vector<fs::path> log_files;
                bool operator==(const Shown&) const = default;
            };
            auto shown = [&app] {
                return Shown{app.log, app.log_generation,
                             app.status ? std::optional(app.status->text) : std::nullopt,
                             app.progress.has_value(), app.saved.recent, paths_of(app.log_files)};
            };
            if (earlier_ends_first) {
                const Shown before = shown();
                h.run_job_at(0);
                EXPECT_TRUE(shown() == before) << what;
                EXPECT_TRUE(app.progress) << what;  // the later read still runs
                h.run_job_at(0);
            } else {
                h.run_job_at(1);
                const Shown after_later = shown();
                h.run_job_at(0);
                EXPECT_TRUE(shown() == after_later) << what;
            }
            EXPECT_TRUE(h.queue.jobs.empty()) << what;
            EXPECT_FALSE(app.progress) << what;
            ASSERT_TRUE(app.status) << what;
            if (std::string(c.later) == "rotto.adi") {
                EXPECT_TRUE(app.status->is_error) << what;
                EXPECT_EQ(app.status->text, rotto_message) << what;
                EXPECT_TRUE(app.showing_sample) << what;
                EXPECT_EQ(app.log_generation, 0u) << what;
                EXPECT_TRUE(app.log_files.empty()) << what;
                EXPECT_EQ(app.saved.recent, std::vector<std::string>{"/vecchio.adi"}) << what;
            } else {
                EXPECT_FALSE(app.status->is_error) << what;
                EXPECT_EQ(app.status->text, "Letti 2 QSO.") << what;
                EXPECT_EQ(app.log->sources, std::vector<std::string>{c.later}) << what;
                EXPECT_EQ(app.log_generation, 1u) << what;
                EXPECT_EQ(paths_of(app.log_files), std::vector<fs::path>{dir.path() / c.later}) << what;
                EXPECT_EQ(app.saved.recent,
                          (std::vector<std::string>{(dir.path() / c.later).string(), "/vecchio.adi"}))
                    << what;
            }
        }
    }
}

// A merge asked while a log is being opened (the merge dialog answered late,
// or logs dropped and merged) goes into that log once it shows; an opening
// asked after the merge replaces both; a failed opening takes the merge
// with it, and the log shown before stays.
TEST(LogReads, AMergeAskedWhileALogIsReadGoesIntoThatLog) {
    TempDir dir;
    write_file(dir.path() / "prima.adi", small_adif("IK0L", 2));
    write_file(dir.path() / "a.adi", small_adif("IK0A", 3));
    write_file(dir.path() / "b.adi", small_adif("IK0B", 4));
    write_file(dir.path() / "lotw.adi", small_adif("IK0M", 2));
    write_file(dir.path() / "rotto.adi", "nessun QSO qui");
    struct Case {
        const char* opened;                 // opened before the merge is asked
        std::optional<const char*> then;    // opened after it
        std::vector<std::string> sources;   // the log shown at the end
        std::vector<const char*> log_files;
        const char* status;  // null: the failure of rotto.adi
    } cases[] = {
        {"a.adi", std::nullopt, {"a.adi", "lotw.adi"}, {"a.adi", "lotw.adi"}, "2 QSO aggiunti."},
        {"a.adi", "b.adi", {"b.adi"}, {"b.adi"}, "Letti 4 QSO."},
        {"rotto.adi", std::nullopt, {"prima.adi"}, {"prima.adi"}, nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.opened) + (c.then ? std::string(" then ") + *c.then : "");
        AppHarness h;
        App& app = *h.app;
        app.open_log_files({dir.path() / "prima.adi"}, false);
        h.settle();
        ASSERT_EQ(app.log->sources, std::vector<std::string>{"prima.adi"});

        app.open_log_files({dir.path() / c.opened}, false);
        app.progress.reset();  // as a save that ended meanwhile leaves it
        App::Drained drained;
        app.apply_result(FilesChosen{{dir.path() / "lotw.adi"}, true}, drained);  // the merge dialog answers
        EXPECT_EQ(h.queue.jobs.size(), 1u) << what;  // the merge waits for the opening
        ASSERT_TRUE(app.progress) << what;
        EXPECT_EQ(app.progress->text, "Leggo il log\xE2\x80\xA6") << what;
        if (c.then) app.open_log_files({dir.path() / *c.then}, false);
        h.settle();

        EXPECT_EQ(app.log->sources, c.sources) << what;
        std::vector<fs::path> files;
        for (const char* f : c.log_files) files.push_back(dir.path() / f);
        EXPECT_EQ(paths_of(app.log_files), files) << what;
        EXPECT_FALSE(app.progress) << what;
        ASSERT_TRUE(app.status) << what;
        if (c.status) EXPECT_EQ(app.status->text, c.status) << what;
        else EXPECT_TRUE(app.status->is_error) << what;
        // The merged file never goes into the recent list.
        for (const std::string& r : app.saved.recent)
            EXPECT_EQ(r.find("lotw"), std::string::npos) << what;
        EXPECT_TRUE(app.log_reads.running.empty()) << what;
        EXPECT_TRUE(app.log_reads.waiting_merge.empty()) << what;
    }
}

// ---- Logs above the size bound ------------------------------------------------------------

// A hole just above the bound (which would read, and parse as a file
// without QSOs) and one of 8 GiB are refused before they are read, with
// the bound's own message; the open log stays.
TEST(OpenLogs, ALogAboveTheSizeBoundIsRefusedUnread) {
    TempDir dir;
    const fs::path big = dir.path() / "enorme.adi";
    AppHarness h;
    App& app = *h.app;
    auto before = app.log;
    for (uint64_t size : {kMaxLogFileBytes + 1, uint64_t(8) << 30}) {
        write_file(big, "");
        fs::resize_file(big, size);
        app.open_log_files({big}, false);
        h.settle();
        ASSERT_TRUE(app.status) << size;
        EXPECT_TRUE(app.status->is_error) << size;
        EXPECT_EQ(app.status->text, "Non posso usare \xC2\xAB" "enorme.adi\xC2\xBB. Leggo i log fino a 1 GiB: "
                                    "questo file \xC3\xA8 pi\xC3\xB9 grande.")
            << size;
        EXPECT_EQ(app.log, before) << size;
        EXPECT_TRUE(app.showing_sample) << size;
        EXPECT_TRUE(app.log_files.empty()) << size;
    }
}

// ---- Relayout ----------------------------------------------------------------------------

TEST(Relayout, ManyEditsDuringALayoutGiveExactlyOneMoreWithTheLastValues) {
    AppHarness h;
    App& app = *h.app;
    EXPECT_TRUE(app.relayout_step());  // the first frame starts the first layout
    EXPECT_FALSE(app.relayout_step());
    for (int i = 0; i < 10; ++i) {
        app.saved.settings.size = 9.0f + float(i) * 0.5f;
        EXPECT_FALSE(app.relayout_step());
    }
    ASSERT_EQ(h.queue.jobs.size(), 1u);
    h.settle();  // the first layout arrives
    EXPECT_TRUE(app.document);
    EXPECT_FALSE(app.layout_running);
    EXPECT_TRUE(app.relayout_step());
    EXPECT_FLOAT_EQ(app.layout_inputs->settings.size, 13.5f);
    h.settle();
    EXPECT_FLOAT_EQ(app.document->settings.size, 13.5f);
    EXPECT_FALSE(app.relayout_step());
    EXPECT_TRUE(h.queue.jobs.empty());
}

TEST(Relayout, AnEditUndoneBeforeTheLayoutEndsStartsNothing) {
    AppHarness h;
    App& app = *h.app;
    app.relayout_step();
    app.filter.search = "dl";
    app.relayout_step();
    app.filter.search.clear();
    h.settle();
    EXPECT_FALSE(app.relayout_step());
    // A new log generation lays out again.
    app.log_generation += 1;
    EXPECT_TRUE(app.relayout_step());
}

TEST(Relayout, ALayoutKeepsTheLoadedFontsWhenTheFamilyDidNotChange) {
    AppHarness h;
    App& app = *h.app;
    app.relayout_step();
    h.settle();
    ASSERT_TRUE(app.document);
    EXPECT_EQ(app.document->font_set, app.fonts);
    app.saved.settings.size = 11;
    app.relayout_step();
    h.settle();
    EXPECT_EQ(app.document->font_set, app.fonts);  // same set, not loaded again
}

// ---- An unticked "Auto" and the layout it waits for --------------------------------------

// The width in whole mm of the column at index i in a layout of these
// settings, made here from the App's log, period and fonts.
float laid_out_mm(const App& app, const Settings& settings, size_t i) {
    auto doc = layout_document(app.log, settings, app.filter, app.fonts);
    return width_when_auto_unticked(doc->column_widths.at(i) / kPointsPerMm);
}

// The App after its first layout, with «Nome» moved one place down (the
// layout of the move started, not run) and «Auto» unticked on it.
struct MovedAndUnticked {
    AppHarness h;
    App& app = *h.app;
    std::vector<Column>& columns = app.saved.settings.columns;
    float stale_mm = 0;  // what the old layout has at «Nome»'s new place
    MovedAndUnticked() {
        app.relayout_step();
        h.settle();
        EXPECT_TRUE(app.document);
        EXPECT_EQ(columns.at(4).id, "NAME");
        stale_mm = width_when_auto_unticked(app.document->column_widths.at(5) / kPointsPerMm);
        std::swap(columns[4], columns[5]);
        EXPECT_TRUE(app.relayout_step());
        toggle_auto(columns, app.columns_tab.waiting_widths, 5, false);
        app.settle_waiting_widths_step();
    }
};

TEST(UntickedWidth, AfterAMoveItIsTheColumnsOwnInTheLayoutOfTheMove) {
    MovedAndUnticked m;
    App& app = m.app;
    const float want = laid_out_mm(app, app.saved.settings, 5);
    ASSERT_NE(want, m.stale_mm) << "the fixture shows no stale width";
    EXPECT_EQ(m.columns[5].width, std::nullopt);  // waits, shown unticked
    EXPECT_FALSE(auto_ticked(m.columns, app.columns_tab.waiting_widths, 5));
    m.h.settle();  // the layout of the move lands
    app.settle_waiting_widths_step();
    EXPECT_EQ(m.columns[5].width, want);
    EXPECT_TRUE(app.columns_tab.waiting_widths.empty());
}

TEST(UntickedWidth, TickedAgainBeforeTheLayoutLandsItStaysAutomatic) {
    MovedAndUnticked m;
    toggle_auto(m.columns, m.app.columns_tab.waiting_widths, 5, true);
    m.h.settle();
    m.app.settle_waiting_widths_step();
    EXPECT_EQ(m.columns[5].width, std::nullopt);
    EXPECT_TRUE(m.app.columns_tab.waiting_widths.empty());
}

// A change made after the untick, before the layout of the move lands
// («Orizzontale»): the width is the column's own in the first layout of the
// settings as they are when it lands, the landscape one.
TEST(UntickedWidth, AChangeAfterTheUntickGivesTheWidthOfTheLaterSettings) {
    MovedAndUnticked m;
    App& app = m.app;
    Settings portrait = app.saved.settings;
    app.saved.settings.landscape = true;
    const float want = laid_out_mm(app, app.saved.settings, 5);
    ASSERT_NE(want, laid_out_mm(app, portrait, 5)) << "the fixture shows no other width";
    m.h.settle();  // the layout of the move lands, of the portrait page
    app.settle_waiting_widths_step();
    EXPECT_EQ(m.columns[5].width, std::nullopt);  // waits for the landscape one
    ASSERT_TRUE(app.relayout_step());
    m.h.settle();
    app.settle_waiting_widths_step();
    EXPECT_EQ(m.columns[5].width, want);
}

// «Salva il mio» while the untick waits: once the layout lands, the model
// has the width the settings get, and the settings are shown as that model.
TEST(UntickedWidth, AModelSavedMeanwhileGetsTheWidthToo) {
    MovedAndUnticked m;
    App& app = m.app;
    std::optional<std::string> name = "Mio";
    ASSERT_TRUE(finish_naming_model(name, app.saved.models, app.saved.settings, true, false));
    note_model_saved(app.columns_tab.waiting_models, app.columns_tab.waiting_widths, "Mio");
    m.h.settle();
    app.settle_waiting_widths_step();
    ASSERT_TRUE(m.columns[5].width);
    ASSERT_EQ(app.saved.models.size(), 1u);
    EXPECT_EQ(app.saved.models[0].settings.columns.at(5).width, m.columns[5].width);
    EXPECT_EQ(model_label(app.saved.settings, app.saved.models).label, "Mio");
    EXPECT_TRUE(app.columns_tab.waiting_models.empty());
}

// The layout of the move fails: no other is to come, and the column takes
// its own width in the last layout there is.
TEST(UntickedWidth, AFailedLayoutLeavesTheLastOnesWidthOfTheColumn) {
    MovedAndUnticked m;
    App& app = m.app;
    const float before_move = width_when_auto_unticked(app.document->column_widths.at(4) / kPointsPerMm);
    App::Drained drained;
    app.apply_result(LayoutDone{nullptr, app.log_generation, std::string("Errore interno del programma: x")},
                     drained);
    app.settle_waiting_widths_step();
    EXPECT_EQ(m.columns[5].width, before_move);
}

// A log read in the meantime: the layout shown is of the old log, and the
// width waits for the new log's.
TEST(UntickedWidth, ANewLogWaitsForItsOwnLayout) {
    AppHarness h;
    App& app = *h.app;
    app.relayout_step();
    h.settle();
    ASSERT_TRUE(app.document);
    std::string adif = "<EOH>\n";
    for (int i = 0; i < 3; ++i)
        adif += "<CALL:5>IK1AA<QSO_DATE:8>20240101<TIME_ON:4>1000<NAME:30>Bartolomeo Giovanni Maria Rossi<EOR>\n";
    app.log = parse_log(adif);
    ++app.log_generation;
    std::vector<Column>& columns = app.saved.settings.columns;
    toggle_auto(columns, app.columns_tab.waiting_widths, 4, false);
    app.settle_waiting_widths_step();
    EXPECT_EQ(columns[4].width, std::nullopt);
    const float want = laid_out_mm(app, app.saved.settings, 4);
    ASSERT_NE(want, width_when_auto_unticked(app.document->column_widths.at(4) / kPointsPerMm));
    ASSERT_TRUE(app.relayout_step());
    h.settle();
    app.settle_waiting_widths_step();
    EXPECT_EQ(columns[4].width, want);
}

TEST(TimeBase, TogglingLocalTimeRebuildsTheIndex) {
    AppHarness h;
    App& app = *h.app;
    app.month_counts.clear();
    app.sync_time_base();
    EXPECT_TRUE(app.month_counts.empty());  // nothing changed, nothing rebuilt
    app.saved.settings.local_time = true;
    app.sync_time_base();
    EXPECT_TRUE(app.index_local_time);
    EXPECT_FALSE(app.month_counts.empty());
}

// ---- Job edges ------------------------------------------------------------------------------

TEST(JobEdge, AnExceptionBecomesAFailureResultAndARepaint) {
    struct CountingRepaint : RepaintSink {
        int n = 0;
        void request_repaint() override { ++n; }
    };
    auto channel = std::make_shared<ResultChannel>();
    auto repaint = std::make_shared<CountingRepaint>();
    run_job(channel, repaint, []() -> WorkerResult { throw std::bad_alloc(); },
            [](std::string m) { return WorkerResult{LayoutDone{nullptr, 7, std::move(m)}}; });
    run_job(channel, repaint, []() -> WorkerResult { throw std::runtime_error("rotto"); },
            [](std::string m) { return WorkerResult{SaveDone{Failed{std::move(m)}}}; });
    EXPECT_EQ(repaint->n, 2);
    auto first = channel->try_receive();
    ASSERT_TRUE(first);
    const auto& layout = std::get<LayoutDone>(*first);
    EXPECT_EQ(layout.generation, 7u);
    EXPECT_NE(layout.error->find("memoria"), std::string::npos);
    auto second = channel->try_receive();
    EXPECT_EQ(std::get<Failed>(std::get<SaveDone>(*second).outcome).message,
              "Errore interno del programma: rotto");
}

TEST(JobEdge, SendsAfterTheAppIsGoneAreDropped) {
    std::shared_ptr<ResultChannel> channel;
    {
        AppHarness h;
        channel = h.app->results;
        h.app->ask_log_files(false);
        h.app.reset();
        // The job outlives the App.
        channel->send(FilesChosen{});
    }
    EXPECT_FALSE(channel->try_receive());
}

}  // namespace
}  // namespace vel
