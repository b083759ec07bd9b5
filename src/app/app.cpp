/*
 * Holds the state of the window and starts the jobs that work on it. Each starter copies or shares
 * what its job needs, marks the work as under way and hands a body and a failure handler to
 * start_job; the outcome comes back as a WorkerResult through the results channel. Reads are
 * numbered so that a late one can be told from the latest. Layouts run one at a time, and
 * relayout_step compares the current inputs with those last started to decide on another. The
 * files in use are published again whenever this code changes the reads or the dropped logs, so
 * that save jobs see them.
 */
#include "app/app.h"

#include <cstdio>
#include <cstdlib>

#include "fonts/font_face.h"
#include "fonts/font_families.h"
#include "layout/document.h"
#include "log/demo.h"
#include "log/log.h"
#include "settings/settings_file.h"
#include "util/date.h"
#include "util/numbers.h"
#include "util/unicode.h"

namespace vel {

namespace fs = std::filesystem;

bool layout_inputs_equal(const LayoutInputs& a, const LayoutInputs& b) {
    // The generation comes first, so a changed log settles the answer without comparing the
    // settings.
    return a.generation == b.generation && a.filter == b.filter &&
           settings_equal(a.settings, b.settings);
}

PanelTab start_tab_of(const std::optional<std::string>& text) {
    if (!text) return PanelTab::Periodo;
    if (*text == "colonne") return PanelTab::Colonne;
    if (*text == "foglio") return PanelTab::Foglio;
    if (*text == "testi") return PanelTab::Testi;
    return PanelTab::Periodo;
}

std::vector<fs::path> start_up_logs(const StartOptions& options, const Saved& saved) {
    if (!options.files.empty()) return options.files;
    if (saved.recent.empty()) return {};
    std::error_code ec;
    fs::path first(saved.recent.front());
    // The error_code overload does not throw: a path that can't be examined counts as missing, and
    // the program starts without it. Only the newest recent entry is tried, not the ones after it.
    if (fs::exists(first, ec) && !ec) return {first};
    return {};
}

std::pair<int32_t, unsigned> latest_month(const MonthCounts& counts, int32_t today_year) {
    if (counts.empty()) return {today_year, 0};
    const auto& [year, months] = *counts.rbegin();
    // Months count from 0, so a last year with QSOs in March and November gives month 10. A year
    // whose counts are all zero falls through to January.
    for (int m = 11; m >= 0; --m)
        if (months[size_t(m)] != 0) return {year, unsigned(m)};
    return {year, 0};
}

bool recent_path_allowed(const fs::path& path) { return is_valid_utf8(path.native()); }

App::App(StartOptions options, AppServices s)
    : services(std::move(s)), results(std::make_shared<ResultChannel>()) {
    settings_dir = std::move(options.settings_dir);
    // Settings come before the fonts because the saved family decides which fonts to load. Without
    // a settings directory the defaults are used.
    SavedLoad loaded = settings_dir ? load_saved_file(*settings_dir) : SavedLoad{saved_default()};
    saved = std::move(loaded.saved);

    fonts = load_font_set(saved.settings.font);
    fonts_requested_family = saved.settings.font;

    Expected<Log> sample = load_adif_log("Log di esempio", make_sample_log());
    if (!sample.ok()) {
        std::fprintf(stderr, "log di esempio: %s\n", sample.message().c_str());
        std::fflush(stderr);
        // Later code dereferences log without a check, so the App can't go on without at least the
        // sample.
        std::abort();
    }
    log = std::make_shared<const Log>(std::move(sample.value()));
    showing_sample = true;

    // The index starts without local time, and index_local_time records that. When the saved
    // settings ask for local time, sync_time_base sees the difference and rebuilds the counts.
    month_counts = count_qsos_per_month(*log, false);
    index_local_time = false;

    saved_written = saved;
    note_settings_file(*this, loaded.file);

    installed_families = available_font_families();

    screenshot_path = std::move(options.screenshot_path);
    if (screenshot_path) screenshot_logs = log_files_now(options.files);
    panel_tab = start_tab_of(options.start_tab);

    reset_period_view();

    // Opening comes last because it uses the channel, the services and the read numbers set up
    // above. The sample stays in place until the read delivers its log.
    std::vector<fs::path> to_open = start_up_logs(options, saved);
    if (!to_open.empty()) open_log_files(std::move(to_open), false);
}

App::~App() {
    // Results of jobs still running are dropped from now on.
    if (results) results->close();
}

void App::reset_period_view() {
    auto [year, month] = latest_month(month_counts, today_local().year);
    QsoFilter f;
    f.period = PeriodKind::All;
    f.year = year;
    // One bit per month, with January as bit 0: November is month 10 and gives 1 << 10 = 1024.
    f.months = uint16_t(1u << month);
    filter = std::move(f);
}

std::string App::log_summary_text() const {
    static constexpr std::string_view joiner = "  \xC2\xB7  ";
    std::string out = format_thousands(log ? log->qsos.size() : 0) + " QSO";
    // A log without dated QSOs has no years to show, so this part and its separator are left out
    // together.
    if (!month_counts.empty()) {
        int32_t first = month_counts.begin()->first;
        int32_t last = month_counts.rbegin()->first;
        out += joiner;
        out += std::to_string(first);
        if (last != first) out += "\xE2\x80\x93" + std::to_string(last);
    }
    if (log && !log->station_calls.empty()) {
        out += joiner;
        if (log->station_calls.size() == 1) out += log->station_calls.front().text;
        else out += std::to_string(log->station_calls.size()) + " nominativi";
    }
    return out;
}

void App::set_status(std::string text, bool is_error) {
    // Starting from a new message drops the saved_path of the previous one, which would otherwise
    // stay attached to unrelated text.
    StatusMessage m;
    m.text = std::move(text);
    m.is_error = is_error;
    m.expires_at = now() + std::chrono::seconds(is_error ? 12 : 7);
    status = std::move(m);
}

void App::start_job(std::function<WorkerResult()> body,
                    std::function<WorkerResult(std::string)> on_failure) {
    // The job captures shared pointers and not the App itself, so it can outlive the window: the
    // destructor closes the channel while the job still holds it.
    std::shared_ptr<ResultChannel> channel = results;
    std::shared_ptr<RepaintSink> repaint = services.repaint;
    services.run_job([channel, repaint, body = std::move(body),
                      on_failure = std::move(on_failure)] {
        run_job(channel, repaint, body, on_failure);
    });
}

std::vector<LogFile> App::files_in_use() const {
    // A file can appear more than once, for example when the open log is being read again. That
    // does no harm in a list of files to keep from overwriting.
    std::vector<LogFile> out = log_files;
    for (const auto& [number, files] : log_reads.running) out.insert(out.end(), files.begin(), files.end());
    out.insert(out.end(), log_reads.waiting_merge.begin(), log_reads.waiting_merge.end());
    out.insert(out.end(), dropped_log_files.begin(), dropped_log_files.end());
    return out;
}

void App::publish_files_in_use() {
    std::vector<LogFile> files = files_in_use();
    if (*shared_files_in_use->now() != files) shared_files_in_use->replace(std::move(files));
}

std::vector<LogFile> App::screenshot_guarded_files() const {
    std::vector<LogFile> out = screenshot_logs;
    std::vector<LogFile> in_use = files_in_use();
    out.insert(out.end(), in_use.begin(), in_use.end());
    return out;
}

void App::set_dropped_logs(std::optional<std::vector<fs::path>> paths) {
    dropped_logs = std::move(paths);
    // The files are identified at the moment of the drop, so a later rename doesn't change which
    // ones are meant. Passing nothing empties both lists together.
    dropped_log_files = dropped_logs ? log_files_now(*dropped_logs) : std::vector<LogFile>{};
    publish_files_in_use();
}

void App::open_log_files(std::vector<fs::path> paths, bool merge) {
    // One progress slot serves every job, and that is the behaviour wanted:
    // a read replaces the progress of a running save or print, and when that
    // save or print ends its result clears the slot, though the read may
    // still run. Do not give jobs slots of their own.
    progress = JobProgress{"Leggo il log\xE2\x80\xA6", std::make_shared<PageCounter>(0), 0};
    // Say read 3 is running when a merge arrives: the merge is queued and takes no number. If it
    // became read 4, the result of read 3 would count as outdated and be dropped.
    if (merge && log_reads.running.contains(log_reads.last_number)) {
        // The log being read replaces the open one: the merge waits for it
        // and goes into it.
        std::vector<LogFile> files = log_files_now(paths);
        log_reads.waiting_merge.insert(log_reads.waiting_merge.end(), files.begin(), files.end());
        publish_files_in_use();
        return;
    }
    // The log these merges were waiting for is replaced before it shows.
    if (!merge) log_reads.waiting_merge.clear();
    // The sample is never a base, so merging while it shows gives a log of the chosen files alone.
    // The shared pointer keeps the base alive for the job even if the open log is replaced
    // meanwhile.
    std::shared_ptr<const Log> base = merge && !showing_sample ? log : nullptr;
    const uint64_t number = ++log_reads.last_number;
    // Registered and published before the job starts, so that a save already under way learns of
    // these files at once.
    log_reads.running[number] = log_files_now(paths);
    publish_files_in_use();
    start_job(
        [paths, base, merge, number] { return job_read_logs(paths, base, merge, number); },
        [paths, merge, number](std::string message) {
            ReadLogsResult failed;
            failed.kind = ReadLogsResult::Kind::Failed;
            failed.message = std::move(message);
            // A failure carries its number too, so it can be matched to its read just like a
            // success.
            return WorkerResult{LogRead{paths, merge, std::move(failed), number}};
        });
}

void App::ask_log_files(bool merge) {
    start_job([merge] { return job_pick_log_files(merge); },
              [merge](std::string) { return WorkerResult{FilesChosen{{}, merge}}; });
}

void App::start_export(ExportKind kind) {
    if (!document || outputs_busy()) return;
    // Set before the job starts, so a second request in the meantime is turned away by
    // outputs_busy.
    output_running = true;
    auto counter = std::make_shared<PageCounter>(0);
    if (kind == ExportKind::Pdf)
        progress = JobProgress{"Preparo il PDF\xE2\x80\xA6", counter, document->pages.size()};
    else
        progress = JobProgress{"Preparo la tabella\xE2\x80\xA6", counter, 0};
    // The job keeps this document even if a new layout replaces the shown one while the file is
    // being chosen or written.
    std::shared_ptr<const Document> doc = document;
    start_job([doc, kind, counter, files = log_files] {
                  return job_choose_export_file(doc, kind, counter, files);
              },
              [](std::string message) { return WorkerResult{SaveDone{Failed{std::move(message)}}}; });
}

void App::start_print() {
    if (!document || outputs_busy()) return;
    // The dialog opens at once and the printer names arrive later. output_running stays untouched,
    // since nothing prints until start_print_job.
    print_dialog = PrintDialogState{};
    start_job([] { return job_list_printers(); },
              [](std::string) { return WorkerResult{PrinterList{}}; });
}

void App::start_signature_import(std::optional<fs::path> path) {
    std::optional<fs::path> dir = settings_dir;
    start_job([path, dir] { return job_import_signature(path, dir); },
              [](std::string message) {
                  return WorkerResult{SignatureStored{Failed{std::move(message)}}};
              });
}

void App::start_printer_options(PrintDialogState& dialog) {
    if (!document) return;
    dialog.driver_dialog_open = true;
    std::shared_ptr<const Document> doc = document;
    std::string printer = saved.printer;
    std::optional<JobSettings> current = dialog.driver_options;
    start_job([doc, printer, current] { return job_printer_options(doc, printer, current); },
              [](std::string message) { return WorkerResult{PrinterOptions{Failed{std::move(message)}}}; });
}

void App::start_print_job(PrintDialogState& dialog, std::vector<uint64_t> sheets) {
    if (!document) return;
    std::shared_ptr<const Document> doc = document;
    const std::string printer = saved.printer;
    auto counter = std::make_shared<PageCounter>(0);
    // The total must be worked out before make_print_request, which takes the sheets and moves the
    // driver settings out of the dialog.
    progress = JobProgress{"Stampo il foglio", counter, print_progress_total(dialog, printer, sheets.size())};
    output_running = true;
    PrintRequest request = make_print_request(dialog, printer, std::move(sheets));
    start_job([doc, request, counter] { return job_print(doc, request, counter); },
              [printer](std::string message) {
                  return WorkerResult{PrintFinished{printer, PrintError{std::move(message)}}};
              });
}

void App::start_layout(LayoutInputs inputs) {
    layout_running = true;
    // Recorded at the start and not at the end. A change made while the layout runs therefore
    // shows as a difference once it has finished, and a failed layout isn't started again each
    // frame with the same inputs.
    layout_inputs = inputs;
    std::shared_ptr<const Log> l = log;
    std::shared_ptr<const FontSet> f = fonts;
    std::string family = fonts_requested_family;
    // std::function may copy its captures, and sharing the inputs keeps such copies cheap. The
    // generation is read out separately for the failure handler, which needs nothing else from
    // them.
    auto shared_inputs = std::make_shared<LayoutInputs>(std::move(inputs));
    uint64_t generation = shared_inputs->generation;
    start_job(
        [l, f, family, shared_inputs] {
            return job_layout(l, f, family, shared_inputs->settings, shared_inputs->filter,
                              shared_inputs->generation);
        },
        [generation](std::string message) {
            return WorkerResult{LayoutDone{nullptr, generation, std::move(message)}};
        });
}

LayoutInputs App::current_layout_inputs() const {
    return LayoutInputs{saved.settings, filter, log_generation};
}

bool App::relayout_step() {
    // Changes made during a layout don't queue up: after three edits, the next layout takes just
    // the state they left behind.
    if (layout_running) return false;
    LayoutInputs current = current_layout_inputs();
    if (layout_inputs && layout_inputs_equal(*layout_inputs, current)) return false;
    start_layout(std::move(current));
    return true;
}

LayoutsNow App::layouts_now() const {
    // The pointers are borrowed from the App, so the result is for immediate use: start_layout
    // overwrites the settings that last_started points to.
    LayoutsNow now;
    now.document = document.get();
    now.log = log.get();
    now.filter = &filter;
    // Settings from a layout of another log or filter say nothing about the current one, so
    // last_started is then left unset.
    if (layout_inputs && layout_inputs->generation == log_generation && layout_inputs->filter == filter)
        now.last_started = &layout_inputs->settings;
    now.running = layout_running;
    return now;
}

void App::settle_waiting_widths_step() {
    settle_waiting_widths(columns_tab, saved.settings, saved.models, layouts_now());
}

Saved App::saved_at_close(const Document* made) const {
    Saved out = saved;
    // Works on copies, so the App's own choices and waiting columns stay as they are.
    ColumnsTabState waits = columns_tab;
    LayoutsNow layouts = layouts_now();
    // Nothing lands any more: the layout made for the close, else the last
    // one, is all there is.
    if (made) layouts.document = made;
    layouts.running = false;
    // Pointing at the very settings being settled makes them count as the last laid out, even when
    // the newest edit never got a layout of its own.
    layouts.last_started = &out.settings;
    settle_waiting_widths(waits, out.settings, out.models, layouts);
    return out;
}

void App::sync_time_base() {
    // Only the time base is compared, not the log. Code that replaces the log has to rebuild
    // month_counts itself.
    if (saved.settings.local_time == index_local_time) return;
    index_local_time = saved.settings.local_time;
    month_counts = count_qsos_per_month(*log, index_local_time);
}

bool App::document_has_rows() const { return document && !document->rows.empty(); }

}  // namespace vel
