#include "app/jobs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "platform/whole_file.h"
#include "fonts/font_face.h"
#include "output/printer_options.h"
#include "layout/document.h"
#include "platform/file_dialog.h"
#include "seal/image_ops.h"
#include "seal/signature.h"
#include "util/hash.h"
#include "util/unicode.h"

namespace vel {

namespace fs = std::filesystem;

// ---- Channel ---------------------------------------------------------------

void ResultChannel::send(WorkerResult result) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    queue_.push_back(std::move(result));
}

std::optional<WorkerResult> ResultChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    WorkerResult r = std::move(queue_.front());
    queue_.pop_front();
    return r;
}

void ResultChannel::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    queue_.clear();
}

// ---- The files in use ----------------------------------------------------------

void FilesInUse::replace(std::vector<LogFile> files) {
    files_.store(std::make_shared<const std::vector<LogFile>>(std::move(files)));
}

std::shared_ptr<const std::vector<LogFile>> FilesInUse::now() const { return files_.load(); }

// ---- Running -----------------------------------------------------------------

void spawn_detached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
}

std::string job_failure_message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Non c'\xC3\xA8 abbastanza memoria per finire questo lavoro: chiudi altri "
               "programmi e riprova.";
    } catch (const std::exception& e) {
        return std::string("Errore interno del programma: ") + e.what();
    } catch (...) {
        return "Errore interno del programma.";
    }
}

void run_job(const std::shared_ptr<ResultChannel>& channel,
             const std::shared_ptr<RepaintSink>& repaint,
             const std::function<WorkerResult()>& body,
             const std::function<WorkerResult(std::string)>& on_failure) {
    std::optional<WorkerResult> result;
    try {
        result.emplace(body());
    } catch (...) {
        std::string message = job_failure_message(std::current_exception());
        try {
            result.emplace(on_failure(std::move(message)));
        } catch (...) {
            // Out of memory even for the failure: nothing can be reported.
        }
    }
    if (result) channel->send(std::move(*result));
    if (repaint) repaint->request_repaint();
}

// ---- Pure rules ----------------------------------------------------------------

std::string default_export_name(const Document& document) {
    // The nine characters no file name may hold made "-", and the words
    // between runs of Unicode white space joined by one space.
    auto clean = [](std::string text) {
        for (char& c : text) {
            switch (c) {
                case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>':
                case '|':
                    c = '-';
                    break;
                default:
                    break;
            }
        }
        std::string out;
        for (std::string_view word : split_words(text)) {
            if (!out.empty()) out += ' ';
            out += word;
        }
        return out;
    };
    std::string name = clean("Log " + document.heading_call + " " + document.period_text);
    // A file name holds at most 255 bytes, and the dialog adds ".pdf" or
    // ".csv". A call too long for that (STATION_CALLSIGN is whatever the
    // log says) is cut at the end of a character; the period stays whole.
    constexpr size_t kMaxBytes = 255 - 4;
    if (name.size() <= kMaxBytes) return name;
    auto cut = [](std::string_view text, size_t room) {
        size_t end = 0;
        for (size_t pos = 0; pos < text.size();) {
            next_utf8(text, pos);
            if (pos > room) break;
            end = pos;
        }
        return std::string(trim_white_end(text.substr(0, end)));
    };
    const std::string call = clean(document.heading_call);
    const std::string period = clean(document.period_text);
    const std::string tail = period.empty() ? std::string() : " " + period;
    const size_t fixed = std::string_view("Log ").size() + tail.size();
    const std::string shortened = fixed < kMaxBytes ? cut(call, kMaxBytes - fixed) : std::string();
    name = shortened.empty() ? "Log" + tail : "Log " + shortened + tail;
    // Only a period text of its own beyond the bound is cut as well.
    if (name.size() > kMaxBytes) name = cut(name, kMaxBytes);
    return name;
}

fs::path with_default_extension(const fs::path& chosen, std::string_view extension) {
    const std::string name = chosen.filename().string();
    if (name.size() > 1 && name.find('.', 1) != std::string::npos) return chosen;
    fs::path out = chosen;
    out += ".";
    out += std::string(extension);
    return out;
}

std::pair<uint32_t, uint32_t> signature_fit_size(uint32_t width, uint32_t height) {
    return fit_within(width, height, kMaxSignatureSide);
}

std::string signature_file_name(std::span<const uint8_t> rgba) {
    SipHasher13 h;
    h.write_u64_le(uint64_t(rgba.size()));
    h.write(rgba.data(), rgba.size());
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h.finish()));
    return std::string(buf) + ".png";
}

// ---- Job bodies ------------------------------------------------------------------

WorkerResult job_pick_log_files(bool merge) {
    std::string title = merge ? "Aggiungi file ADIF al log" : "Apri un log ADIF";
    std::vector<FileFilter> filters{{"Log ADIF", {"adi", "adif", "ADI", "ADIF"}},
                                    {"Tutti i file", {"*"}}};
    ChosenFiles chosen = choose_open_files(title, filters, true);
    if (chosen.no_dialog) return FilesChosen{{}, merge, kNoFileDialogMessage};
    return FilesChosen{std::move(chosen.paths), merge};
}

WorkerResult job_read_logs(std::vector<fs::path> paths, std::shared_ptr<const Log> base,
                           bool merge, uint64_t number) {
    ReadLogsResult outcome = read_log_files(paths, base);
    return LogRead{std::move(paths), merge, std::move(outcome), number};
}

WorkerResult job_layout(std::shared_ptr<const Log> log, std::shared_ptr<const FontSet> fonts,
                        std::string requested_family, Settings settings, QsoFilter filter,
                        uint64_t generation) {
    if (!fonts || settings.font != requested_family) fonts = load_font_set(settings.font);
    LayoutDone done;
    done.document = layout_document(std::move(log), settings, filter, std::move(fonts));
    done.generation = generation;
    return done;
}

WorkerResult job_choose_export_file(std::shared_ptr<const Document> document, ExportKind kind,
                                    std::shared_ptr<PageCounter> counter,
                                    std::vector<LogFile> log_files) {
    const bool pdf = kind == ExportKind::Pdf;
    const std::string ext = pdf ? "pdf" : "csv";
    ChosenFiles chosen =
        choose_save_file(pdf ? "Salva il PDF" : "Salva la tabella per Excel",
                         default_export_name(*document) + "." + ext,
                         pdf ? FileFilter{"Documento PDF", {"pdf"}} : FileFilter{"Tabella CSV", {"csv"}});
    if (chosen.no_dialog) return SaveDone{Failed{kNoFileDialogMessage}};
    if (chosen.paths.empty()) return SaveDone{Cancelled{}};
    return ExportFileChosen{std::move(document), kind, with_default_extension(chosen.paths.front(), ext),
                            std::move(counter), std::move(log_files)};
}

WorkerResult job_save_export(std::shared_ptr<const Document> document, ExportKind kind,
                             fs::path path, std::shared_ptr<PageCounter> counter,
                             const std::function<std::vector<LogFile>()>& files_in_use) {
    // The dialog's overwrite question is no guard: one "yes" would lose
    // every QSO of the log on disk. A refusal now costs no composing.
    if (auto refusal = save_over_log_refusal(path, kind, files_in_use())) return SaveDone{Failed{*refusal}};
    Expected<std::string> bytes = export_file_bytes(*document, kind, *counter);
    if (!bytes.ok()) return SaveDone{Failed{bytes.message()}};
    // Making a PDF of a large log takes seconds, and the window opens and
    // drops logs meanwhile: asked again, the files in use are those of this
    // moment. The write lasts as long as the bytes take to reach the disk:
    // they are written and flushed (fsync) before the rename, 108 ms for a
    // 20 MiB PDF on the machine where it was measured, more on a slow or
    // network disk. The write is given the same files: it never replaces
    // nor writes into one of them, whatever the name leads to by then (a
    // log moved there or swapped with the file there, a link to one). A log
    // opened after this asking, while the write runs, is not among them.
    const std::vector<LogFile> in_use = files_in_use();
    if (auto refusal = save_over_log_refusal(path, kind, in_use)) return SaveDone{Failed{*refusal}};
    if (std::optional<std::string> failure = write_file_bytes(path, bytes.value(), kind, in_use))
        return SaveDone{Failed{*failure}};
    return SaveDone{std::move(path)};
}

WorkerResult job_list_printers(Spooler& spooler) {
    // A print service that leaves one question unanswered is asked no more:
    // each further one would wait as long again.
    const PrinterList no_answer{{}, {}, {}, false};
    // Each printer's copies are asked of the list fetched here, not of a new one.
    const std::unique_ptr<SpoolerHold> hold = spooler.hold_destinations();
    std::optional<std::vector<std::string>> names = list_printers(spooler);
    if (!names) return no_answer;
    std::string def = default_printer_name(spooler);
    if (spooler.last_call_unanswered()) return no_answer;
    std::vector<int32_t> copies;
    for (const std::string& n : *names) {
        copies.push_back(spooler.device_copies(n));
        if (spooler.last_call_unanswered()) return no_answer;
    }
    return PrinterList{std::move(*names), std::move(def), std::move(copies)};
}

WorkerResult job_list_printers() { return job_list_printers(system_spooler()); }

WorkerResult job_print(std::shared_ptr<const Document> document, PrintRequest request,
                       std::shared_ptr<PageCounter> counter) {
    PrintOutcome outcome = print_document(*document, request, *counter);
    return PrintFinished{request.printer, std::move(outcome)};
}

WorkerResult job_printer_options(std::shared_ptr<const Document> document, std::string printer,
                                 std::optional<JobSettings> current) {
    // The print system has no driver dialog: the options it reports are
    // asked in a form of our own.
    DevmodeResult r = choose_printer_options(system_spooler(), printer, current, document->settings);
    PrinterOptions out{Cancelled{}};
    if (auto* s = std::get_if<JobSettings>(&r)) out.outcome = std::move(*s);
    else if (auto* e = std::get_if<DevmodeError>(&r)) out.outcome = Failed{e->message};
    return out;
}

WorkerResult job_import_signature(std::optional<fs::path> path,
                                  std::optional<fs::path> settings_dir) {
    if (!path) {
        ChosenFiles chosen = choose_open_files(
            "Scegli l'immagine della firma",
            {{"Immagini", {"png", "jpg", "jpeg", "bmp", "webp", "gif"}}}, false);
        if (chosen.no_dialog) return SignatureStored{Failed{kNoFileDialogMessage}};
        if (chosen.paths.empty()) return SignatureStored{Cancelled{}};
        path = chosen.paths.front();
    }
    SignatureLoad loaded = load_signature_image(path->string());
    if (!loaded.image) return SignatureStored{Failed{loaded.message}};
    if (!settings_dir) return SignatureStored{*path};

    RgbaImage image = to_rgba(*loaded.image);
    loaded.image.reset();
    image = fit_signature(std::move(image));

    const std::string name = signature_file_name(image.pixels);
    const fs::path folder = *settings_dir / "firme";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return SignatureStored{Failed{"Non riesco a conservare la firma: " + ec.message()}};
    std::vector<uint8_t> png = encode_png_rgba(image);
    if (png.empty())
        return SignatureStored{Failed{"Non riesco a conservare la firma: PNG non codificabile"}};
    const fs::path target = folder / name;
    if (std::error_code failure = write_file_atomically(target, png))
        return SignatureStored{Failed{"Non riesco a conservare la firma: " + failure.message()}};
    return SignatureStored{target};
}

}  // namespace vel
