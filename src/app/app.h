// The App: the whole state of the windowed program (the open log, the
// user's saved choices, the print selection, the last laid-out document, the
// dialogs and toasts that show, the results channel of the jobs, the
// preview's view state) and the operations that change it outside the
// drawing. Owned and used by the UI thread only; nothing here knows the UI
// toolkit, so a test can build an App, feed it results and read what it
// would show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/autosave.h"  // SettingsSaves
#include "app/cli.h"
#include "app/columns_rules.h"  // LayoutsNow
#include "app/jobs.h"
#include "app/preview_rules.h"  // PreviewState
#include "app/print_dialog.h"   // PrintDialogState
#include "app/tab_state.h"      // ColumnsTabState
#include "log/filter.h"
#include "platform/clock.h"
#include "settings/saved.h"

namespace vel {

struct Document;
struct FontSet;
struct Log;

// The tab of the settings side panel.
enum class PanelTab : uint8_t { Periodo = 0, Colonne = 1, Foglio = 2, Testi = 3 };


// The status toast's message.
struct StatusMessage {
    std::string text;
    std::optional<std::filesystem::path> saved_path;  // a file just saved: "Apri" and co.
    Instant expires_at{};
    bool is_error = false;
};

// The inputs of the last started layout.
struct LayoutInputs {
    Settings settings;
    QsoFilter filter;
    uint64_t generation = 0;
};
bool layout_inputs_equal(const LayoutInputs& a, const LayoutInputs& b);

// What the App needs from the world around it. The window gives the real
// ones; tests give their own.
struct AppServices {
    std::shared_ptr<RepaintSink> repaint = std::make_shared<NoRepaint>();
    JobRunner run_job = spawn_detached;
    NowFn now = steady_now;
};

// The reads of logs. Each read gets the next number, and only the one asked
// for last changes the open log: the result of an earlier read is dropped.
struct LogReads {
    uint64_t last_number = 0;  // the read asked for last (0: none yet)
    // The files of every read under way, by its number, each with the file
    // it was when the read was asked for.
    std::map<uint64_t, std::vector<LogFile>> running;
    // Files to merge into the log that the read asked for last gives, once
    // it has given it (a merge is never made into a log about to be
    // replaced), each with the file it was when the merge was asked for.
    std::vector<LogFile> waiting_merge;
};

// A key of the preview's texture cache: an image's content hash and a level.
using TextureKey = std::pair<uint64_t, uint32_t>;

struct App {
    // Builds the App for the window: saved state, document fonts, the
    // sample log, the channel, the date index, the start tab, the period
    // view, and the read job for the logs to open. The UI fonts and style
    // are the caller's (they need the UI context).
    App(StartOptions options, AppServices services = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    AppServices services;

    std::shared_ptr<ResultChannel> results;  // the jobs' sending end and the UI's receiving end

    Saved saved;
    Saved saved_written;  // the state last written (or read at start)
    std::optional<std::filesystem::path> settings_dir;

    std::shared_ptr<const Log> log;
    // The files the open log was read from, merged ones included (none for
    // the sample log), each with the file it was when read: a save never
    // writes over one of them, whatever it is called now.
    std::vector<LogFile> log_files;
    LogReads log_reads;
    bool showing_sample = true;
    uint64_t log_generation = 0;
    MonthCounts month_counts;
    bool index_local_time = false;
    QsoFilter filter;

    std::shared_ptr<const FontSet> fonts;
    // The family the settings asked for when `fonts` was loaded: the fonts
    // are loaded again only when the settings ask for another one.
    std::string fonts_requested_family;
    std::vector<std::string> installed_families;

    std::shared_ptr<const Document> document;
    bool layout_running = false;
    std::optional<LayoutInputs> layout_inputs;

    std::optional<JobProgress> progress;
    // A save (from its dialog to its written file) or a print is under way.
    // `progress` alone cannot tell: a read started meanwhile takes the
    // progress over and clears it when it ends.
    bool output_running = false;
    std::optional<StatusMessage> status;
    std::optional<PrintDialogState> print_dialog;
    // The dropped logs the question "Cosa faccio con questo file?" is about;
    // changed through set_dropped_logs only.
    std::optional<std::vector<std::filesystem::path>> dropped_logs;
    // The same with the file each was when dropped.
    std::vector<LogFile> dropped_log_files;

    std::optional<Instant> autosave_since;
    SettingsSaves settings_saves;  // the autosave under way and the order of all saves
    std::optional<std::filesystem::path> screenshot_path;
    // The logs named on the command line of a screenshot run, read or not,
    // each with the file it was when the window started.
    std::vector<LogFile> screenshot_logs;
    uint32_t frame_count = 0;

    PanelTab panel_tab = PanelTab::Periodo;
    ColumnsTabState columns_tab;  // the open column editor, the model name being typed, the column search

    // The sheet in view, the zoom, the one-shot requests to show a sheet or
    // the end, and the display lists of the shown sheets.
    PreviewState preview;
    bool show_end_after_layout = false;

    // The sample banner's height in the previous frame (it is as high as
    // its content, which is known only once drawn).
    float banner_height = 0.0f;

    Instant now() const { return services.now(); }

    // Rewrites `filter` for a freshly opened log: the whole log, no filters,
    // year and month preset to the latest month with QSOs.
    void reset_period_view();

    // "1.234 QSO  ·  2019–2024  ·  IK1ABC": the top bar's line on the log.
    std::string log_summary_text() const;

    // Replaces the status toast's message: 7 s, or 12 s for an error.
    void set_status(std::string text, bool is_error);
    void set_status_text(std::string_view text, bool is_error) { set_status(std::string(text), is_error); }

    // The files a save must not write over: those of the open log, of every
    // read under way, of the merges waiting for one and of the dropped logs
    // waiting for the drop question.
    std::vector<LogFile> files_in_use() const;
    // files_in_use as the save jobs read it, put in place after every
    // change by publish_files_in_use.
    std::shared_ptr<FilesInUse> shared_files_in_use = std::make_shared<FilesInUse>();
    // Puts files_in_use in place of the shared list when they differ.
    void publish_files_in_use();
    // The files a screenshot run's picture is never written over:
    // screenshot_logs and files_in_use, so a log is known by the file it was
    // read from, also once it is moved to the picture's name.
    std::vector<LogFile> screenshot_guarded_files() const;
    // Replaces the dropped logs waiting for the question (none: no question).
    void set_dropped_logs(std::optional<std::vector<std::filesystem::path>> paths);

    // Whether a save or print would wait: progress shows, or a save or print
    // is under way.
    bool outputs_busy() const { return progress.has_value() || output_running; }

    // Starters of jobs.
    // Reads logs in place of the open one, or merges them into it; a merge
    // asked while the latest read is under way waits for that read's log.
    void open_log_files(std::vector<std::filesystem::path> paths, bool merge);
    void ask_log_files(bool merge);
    // A save or the print dialog; nothing while outputs_busy.
    void start_export(ExportKind kind);
    void start_print();
    void start_signature_import(std::optional<std::filesystem::path> path);
    // The print dialog's "Opzioni della stampante…": the driver's own
    // settings dialog for the saved printer, starting from the dialog's
    // current driver settings; the dialog waits for its answer.
    void start_printer_options(PrintDialogState& dialog);
    // The print dialog's "Stampa": prints the sheets on the saved printer
    // with the dialog's copies, sides and driver settings (moved out of
    // it), and shows its progress in place of any other.
    void start_print_job(PrintDialogState& dialog, std::vector<uint64_t> sheets);
    // Starts the layout of the current inputs (the frame's relayout step).
    void start_layout(LayoutInputs inputs);

    // Applies every result that has arrived, without waiting. What the UI
    // must do about them is returned.
    struct Drained {
        bool repaint = false;
        std::shared_ptr<const FontSet> install_fonts;  // set: the UI fonts change
    };
    Drained drain_results();
    // Applies one result (drain_results calls it for each).
    void apply_result(WorkerResult result, Drained& out);
    // The end of a read: the log it gave, or its failure, when it is the
    // read asked for last; then the merges that waited for that log.
    void apply_log_read(LogRead& read);

    // The current inputs of a layout.
    LayoutInputs current_layout_inputs() const;
    // The frame's relayout step: starts a layout when none runs and the
    // inputs differ from the last started ones. True when one started.
    bool relayout_step();

    // The layouts as the widths waiting for one see them (columns_rules.h).
    LayoutsNow layouts_now() const;
    // The frame's step for the columns whose unticked "Auto" waits for the
    // layout of the settings as they are now: they get their widths once it
    // has landed (settle_waiting_widths).
    void settle_waiting_widths_step();
    // The state the close saves: the choices, each column still waiting
    // (and each model saved while it waited) given its width from `made`, a
    // layout of the settings as they are now; without it, from the last
    // finished layout when that is of them, else from it by the column's key,
    // or 20 mm without one. So no untick is lost.
    Saved saved_at_close(const Document* made) const;

    // The time base: rebuilds month_counts when the settings' local_time
    // differs from the one the index was built with.
    void sync_time_base();

    // Whether the document exists and selected at least one QSO.
    bool document_has_rows() const;

    // The start of a job with the App's channel and repaint handle.
    void start_job(std::function<WorkerResult()> body,
                   std::function<WorkerResult(std::string)> on_failure);
};

// The tab a --tab text shows: exactly "colonne", "foglio" or "testi", else
// the first tab.
PanelTab start_tab_of(const std::optional<std::string>& text);

// The logs start-up opens: the command line's files, else the first recent
// path when it still exists, else none.
std::vector<std::filesystem::path> start_up_logs(const StartOptions& options, const Saved& saved);

// The filter's year and month for a date index: the latest month with QSOs,
// or (today's year, January) without dated QSOs.
std::pair<int32_t, unsigned> latest_month(const MonthCounts& counts, int32_t today_year);

// The status text of a LogRead that succeeded; `merged_into_real` says
// whether it counts as a merge into a real log (not an opening).
std::string log_read_message(const ReadLogsResult& outcome, bool merged_into_real);

// The printer name to keep after a printer list arrives.
std::string chosen_printer(const std::string& saved, const std::vector<std::string>& names,
                           const std::string& default_name);

// Whether a path can go into the recent list (which the settings file
// keeps as UTF-8 text).
bool recent_path_allowed(const std::filesystem::path& path);

}  // namespace vel
