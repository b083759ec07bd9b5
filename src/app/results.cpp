// Applying the jobs' results to the App, and the status texts they give.
#include "app/app.h"

#include <utility>

#include "app/autosave.h"
#include "app/file_utils.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/log.h"
#include "util/unicode.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string log_read_message(const ReadLogsResult& outcome, bool merged_into_real) {
    std::vector<std::string> parts;
    auto add = [&parts](uint64_t n, std::string_view one, std::string_view many) {
        if (n != 0) parts.push_back(count_with_noun(n, one, many));
    };
    if (outcome.kind == ReadLogsResult::Kind::Merged) {
        add(outcome.added, "QSO aggiunto", "QSO aggiunti");
        add(outcome.completed, "QSO completato con dati o conferme nuove",
            "QSO completati con dati o conferme nuove");
        add(outcome.already_present, "gi\xC3\xA0 presente", "gi\xC3\xA0 presenti");
        add(outcome.not_found, "conferma non trovata nel log", "conferme non trovate nel log");
    } else {
        parts.push_back("Letti " + count_with_noun(outcome.log ? outcome.log->qsos.size() : 0,
                                                   "QSO", "QSO"));
    }
    if (!merged_into_real && outcome.log)
        add(outcome.log->repaired_values, "valore corretto nel file", "valori corretti nel file");
    std::string joined;
    for (const std::string& p : parts) {
        if (!joined.empty()) joined += " \xC2\xB7 ";
        joined += p;
    }
    return joined + ".";
}

std::string chosen_printer(const std::string& saved, const std::vector<std::string>& names,
                           const std::string& default_name) {
    for (const std::string& n : names)
        if (n == saved) return saved;
    for (const std::string& n : names)
        if (n == default_name) return default_name;
    return names.empty() ? std::string() : names.front();
}

App::Drained App::drain_results() {
    Drained out;
    while (std::optional<WorkerResult> r = results->try_receive()) apply_result(std::move(*r), out);
    return out;
}

void App::apply_result(WorkerResult result, Drained& out) {
    std::visit(
        Overload{
            [&](FilesChosen& r) {
                if (r.failure) set_status(*r.failure, true);
                else if (!r.paths.empty()) open_log_files(std::move(r.paths), r.merge);
            },
            [&](LogRead& r) { apply_log_read(r); },
            [&](LayoutDone& r) {
                layout_running = false;
                if (!r.document) {
                    set_status(r.error.value_or("Errore interno del programma."), true);
                    out.repaint = true;
                    return;
                }
                if (r.document->font_set && r.document->font_set != fonts) {
                    fonts = r.document->font_set;
                    out.install_fonts = fonts;
                }
                fonts_requested_family = r.document->settings.font;
                out.repaint = true;
                if (r.generation == log_generation) {
                    document = std::move(r.document);
                    if (show_end_after_layout) {
                        show_end_after_layout = false;
                        preview.scroll_to_end = true;
                    }
                    preview.page_lists.clear();
                }
            },
            [&](ExportFileChosen& r) {
                // The files in use when the job asks, from the answer on: a
                // log opened while the dialog was open, or while the bytes
                // are made, is one of them. Those of the log the document
                // was made from stay too.
                auto in_use = [shared = shared_files_in_use, own = std::move(r.log_files)] {
                    std::vector<LogFile> files = own;
                    std::shared_ptr<const std::vector<LogFile>> now = shared->now();
                    files.insert(files.end(), now->begin(), now->end());
                    return files;
                };
                start_job(
                    [doc = std::move(r.document), kind = r.kind, path = std::move(r.path),
                     counter = std::move(r.counter), in_use = std::move(in_use)] {
                        return job_save_export(doc, kind, path, counter, in_use);
                    },
                    [](std::string message) { return WorkerResult{SaveDone{Failed{std::move(message)}}}; });
            },
            [&](SaveDone& r) {
                progress.reset();
                output_running = false;
                if (auto* f = std::get_if<Failed>(&r.outcome)) {
                    set_status(f->message, true);
                } else if (auto* p = std::get_if<fs::path>(&r.outcome)) {
                    set_status("Salvato \xC2\xAB" + to_valid_utf8(p->filename().native()) + "\xC2\xBB.",
                               false);
                    status->saved_path = *p;
                    status->expires_at += std::chrono::seconds(8);
                }
            },
            [&](SignatureStored& r) {
                if (auto* f = std::get_if<Failed>(&r.outcome)) {
                    set_status(f->message, true);
                } else if (auto* p = std::get_if<fs::path>(&r.outcome)) {
                    saved.settings.seal_image = p->native();
                    saved.settings.seal = SealKind::Image;
                    show_end_after_layout = true;
                }
            },
            [&](PrinterList& r) {
                // A print service that does not answer says nothing of the
                // printers: the chosen one stays chosen.
                if (r.service_answered) saved.printer = chosen_printer(saved.printer, r.names, r.default_name);
                if (print_dialog) {
                    print_dialog->service_down = !r.service_answered;
                    for (size_t i = 0; i < r.names.size() && i < r.device_copies.size(); ++i)
                        print_dialog->printer_copies[r.names[i]] = r.device_copies[i];
                    print_dialog->printers = std::move(r.names);
                }
            },
            [&](PrinterOptions& r) {
                if (print_dialog) print_dialog->driver_dialog_open = false;
                if (auto* s = std::get_if<JobSettings>(&r.outcome)) {
                    if (print_dialog) print_dialog->driver_options = std::move(*s);
                } else if (auto* f = std::get_if<Failed>(&r.outcome)) {
                    set_status(f->message, true);
                }
            },
            [&](PrintFinished& r) {
                progress.reset();
                output_running = false;
                if (std::holds_alternative<PrintDone>(r.outcome))
                    set_status("Inviato a \xC2\xAB" + r.printer + "\xC2\xBB.", false);
                else if (std::holds_alternative<PrintCancelled>(r.outcome))
                    set_status("Stampa annullata.", false);
                else
                    set_status(std::get<PrintError>(r.outcome).message, true);
            },
            [&](SettingsSaved& r) { apply_settings_saved(*this, r); },
        },
        result);
}

void App::apply_log_read(LogRead& r) {
    log_reads.running.erase(r.number);
    // A read asked for later replaces this one: nothing of it shows, and
    // the progress stays with the later read (and so do the merges that
    // wait for it).
    const bool latest = r.number == log_reads.last_number;
    if (latest) {
        progress.reset();
        if (r.outcome.kind == ReadLogsResult::Kind::Failed) {
            set_status(r.outcome.message, true);
            // The log they were to go into is not there.
            log_reads.waiting_merge.clear();
        } else {
            const bool merge_into_real = r.merge && !showing_sample;
            if (!merge_into_real) {
                for (auto it = r.paths.rbegin(); it != r.paths.rend(); ++it) {
                    // A path the settings file cannot hold as text would make
                    // every later save fail: it stays out of the list. A path
                    // named on the command line is relative to where the
                    // program started: the list keeps it whole, so it opens
                    // from anywhere and is one entry with the same file
                    // chosen in the dialog.
                    std::error_code ec;
                    fs::path whole = fs::absolute(*it, ec).lexically_normal();
                    if (ec) whole = *it;
                    if (recent_path_allowed(whole)) push_recent_file(saved, whole.native());
                }
            }
            set_status(log_read_message(r.outcome, merge_into_real), false);
            log = r.outcome.log;
            if (!merge_into_real) log_files.clear();
            log_files.insert(log_files.end(), r.outcome.files.begin(), r.outcome.files.end());
            showing_sample = false;
            ++log_generation;
            index_local_time = saved.settings.local_time;
            month_counts = count_qsos_per_month(*log, index_local_time);
            if (!merge_into_real) {
                reset_period_view();
                preview.requested_page = 0;
            }
        }
    }
    // The files in use changed: this read's are no longer under way, and
    // the log it gave brought its own. The merges that waited for that log
    // start now, which puts the new list in place; else it is put here.
    if (latest && !log_reads.waiting_merge.empty())
        open_log_files(paths_of(std::exchange(log_reads.waiting_merge, {})), true);
    else
        publish_files_in_use();
}

}  // namespace vel
