#include "app/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/file_utils.h"
#include "app/version.h"
#include "platform/whole_file.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/demo.h"
#include "log/filter.h"
#include "log/log.h"
#include "seal/logo.h"
#include "settings/saved.h"
#include "settings/settings.h"
#include "util/unicode.h"

namespace vel {

namespace fs = std::filesystem;

CommandLine read_command_line(std::span<const std::string> args) {
    CommandLine cl;
    bool only_logs = false;  // after "--"
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An argument that is not valid UTF-8 is never an option.
        bool text = !only_logs && is_valid_utf8(arg);
        bool has_value = i + 1 < args.size();
        if (text && arg == "--") {
            only_logs = true;
            continue;
        }
        if (text && (arg == "--help" || arg == "-h" || arg == "--version")) {
            cl.info = arg == "--version" ? InfoAsked::version : InfoAsked::usage;
            return cl;  // nothing after it is read
        }
        if (text && arg == "--logo") {
            cl.logo = true;
            cl.logo_dir = has_value ? fs::path(args[i + 1]) : fs::path();
            return cl;  // nothing after the folder is read
        }
        if (text && arg == "--pdf") {
            if (has_value) cl.pdf_path = fs::path(args[++i]);
            else cl.pdf_path.reset();
            continue;
        }
        if (text && arg == "--screenshot") {
            if (has_value) cl.start.screenshot_path = fs::path(args[++i]);
            else cl.start.screenshot_path.reset();
            continue;
        }
        if (text && arg == "--tab") {
            if (has_value && is_valid_utf8(args[i + 1])) cl.start.start_tab = args[i + 1];
            else cl.start.start_tab.reset();
            if (has_value) ++i;
            continue;
        }
        cl.start.files.emplace_back(arg);
    }
    return cl;
}

std::string usage_text() {
    // The lines of the README's "Starting the program", each with its note.
    return "Uso:\n"
           "  velmorandist [log.adi ...] [--tab colonne|foglio|testi]\n"
           "      la finestra, con i log indicati\n"
           "  velmorandist --screenshot finestra.png [log.adi]\n"
           "      un'immagine della finestra, poi esce\n"
           "  velmorandist --pdf registro.pdf [log.adi]\n"
           "      il log (o il log di esempio) in PDF\n"
           "  velmorandist --logo CARTELLA\n"
           "      logo.ico, logo.png, logo.bmp e lato.bmp nella cartella\n"
           "  velmorandist --help | -h\n"
           "      queste righe\n"
           "  velmorandist --version\n"
           "      la versione del programma\n"
           "\n"
           "Dopo \"--\" ogni argomento \u00E8 un log: \"velmorandist -- --help\" apre il log\n"
           "\u00AB--help\u00BB, come \"velmorandist ./--help\".\n";
}

std::string standard_output_error_message(int error_number) {
    return "Non riesco a scrivere sull'uscita standard: " + std::string(std::strerror(error_number));
}

std::optional<std::string> output_over_log_refusal(const fs::path& path, CommandLineOutput output,
                                                   std::span<const LogFile> logs) {
    std::optional<fs::path> log = log_under_output(path, logs);
    if (!log) return std::nullopt;
    // The log is named as the window names it: by its file name.
    return output == CommandLineOutput::Pdf ? save_over_log_message(ExportKind::Pdf, display_name(*log))
                                            : screenshot_over_log_message(display_name(*log));
}

std::optional<std::string> artwork_over_log_refusal(const fs::path& file) {
    std::optional<fs::path> log = log_under_output(file, {});
    if (!log) return std::nullopt;
    return artwork_over_log_message(display_name(file), display_name(*log));
}

std::optional<std::string> artwork_over_log_name_refusal(const fs::path& file, std::string_view name) {
    const fs::path reached{std::string(name)};
    if (!is_log_name(reached)) return std::nullopt;
    return artwork_over_log_message(display_name(file), display_name(reached));
}

std::optional<std::string> export_pdf_windowless(const fs::path& pdf_path,
                                                 const std::vector<fs::path>& files) {
    // Every log named is the user's, also those the run does not read.
    std::vector<LogFile> logs = log_files_now(files);
    if (auto refusal = output_over_log_refusal(pdf_path, CommandLineOutput::Pdf, logs)) return refusal;
    std::optional<Expected<Log>> log;
    if (!files.empty()) {
        FileBytes bytes;
        LogFile read;
        if (std::error_code ec = read_log_bytes(files.front(), bytes, read))
            return ec == FileReadError::too_large ? std::string(kLogTooLargeMessage) : ec.message();
        logs.push_back(std::move(read));
        log.emplace(load_adif_log("log", bytes.view()));
    } else {
        log.emplace(load_adif_log("log", make_sample_log()));
    }
    if (!log->ok()) return log->message();
    Settings settings = settings_default();
    std::shared_ptr<const FontSet> fonts = load_font_set(settings.font);
    auto shared_log = std::make_shared<const Log>(std::move(log->value()));
    log.reset();
    std::shared_ptr<const Document> document =
        layout_document(shared_log, settings, QsoFilter{}, fonts);
    PageCounter counter{0};
    Expected<std::string> bytes = export_file_bytes(*document, ExportKind::Pdf, counter);
    if (!bytes.ok()) return bytes.message();
    // Composing a large log takes seconds: a link or a hard link to a log
    // made at the PDF's name meanwhile is refused too, and so is a log moved
    // there (or swapped with the file there): the files are known as they
    // were named and read, not by the names they have now.
    if (auto refusal = output_over_log_refusal(pdf_path, CommandLineOutput::Pdf, logs)) return refusal;
    // The write itself never replaces nor writes into one of them, whatever
    // the name leads to by the time of the rename.
    return write_file_bytes(pdf_path, bytes.value(), ExportKind::Pdf, logs);
}

int run_program(int argc, char** argv, const WindowRoad& window) try {
    // The descriptors the user gave the program, before it opens any of its
    // own: only those may be named as /dev/fd/N (or /proc/self/fd/N).
    note_inherited_descriptors();
    // A reader that goes away (`--pdf /dev/stdout | head`) must not end the
    // program unannounced: the write fails with EPIPE and is reported. So
    // must a file size limit (`ulimit -f`): the write fails with EFBIG and
    // the old file stays.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // The program waits for its children (a dialog, for its answer): with
    // SIGCHLD ignored, as whoever started it may leave it (`trap '' CHLD`),
    // the system would reap them unasked, their exit status lost.
    std::signal(SIGCHLD, SIG_DFL);
    // A standard descriptor the shell closed (`>&-`) stays taken, open for
    // nothing but reading, so that no file opened later is written in its
    // place: `--pdf /dev/stdout` then fails with its message.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) ::close(null);
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CommandLine cl = read_command_line(args);

    if (cl.info != InfoAsked::none) {
        const std::string text =
            cl.info == InfoAsked::usage ? usage_text() : program_name_and_version() + "\n";
        // A standard output that takes nothing (closed, a full disk, a
        // reader gone) says so, as a save that fails does.
        int error = std::fputs(text.c_str(), stdout) >= 0 ? 0 : errno;
        if (std::fflush(stdout) != 0 && error == 0) error = errno;
        if (error == 0) return 0;
        std::fprintf(stderr, "%s\n", standard_output_error_message(error).c_str());
        return 1;
    }

    if (cl.logo) {
        ArtworkOutcome artwork =
            export_logo_artwork(cl.logo_dir, artwork_over_log_refusal, artwork_over_log_name_refusal);
        if (!artwork.message.empty()) std::fprintf(stderr, "%s\n", artwork.message.c_str());
        return artwork.ok ? 0 : 1;
    }

    if (cl.pdf_path) {
        std::optional<std::string> failure = export_pdf_windowless(*cl.pdf_path, cl.start.files);
        if (failure) {
            std::fprintf(stderr, "%s\n", failure->c_str());
            return 1;
        }
        return 0;
    }

    // The window road. A screenshot run neither reads nor writes the
    // settings file, and never writes its picture over a log: the
    // arguments in the wrong order (`--screenshot log.adi`) end here.
    if (cl.start.screenshot_path) {
        if (std::optional<std::string> refusal =
                output_over_log_refusal(*cl.start.screenshot_path, CommandLineOutput::Screenshot,
                                        log_files_now(cl.start.files))) {
            std::fprintf(stderr, "%s\n", refusal->c_str());
            return 1;
        }
        cl.start.settings_dir.reset();
    } else {
        cl.start.settings_dir = settings_folder();
    }
    if (!window) {
        std::fputs("Error: no window in this build\n", stderr);
        return 1;
    }
    return window(std::move(cl.start));
} catch (const std::bad_alloc&) {
    // A log or an image too large for the memory there is: whatever was
    // being written is left as it was.
    std::fprintf(stderr, "%s\n", kOutOfMemoryMessage);
    return 1;
}

}  // namespace vel
