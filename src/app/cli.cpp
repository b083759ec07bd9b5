#include "app/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/file_utils.h"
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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An argument that is not valid UTF-8 is never an option.
        bool text = is_valid_utf8(arg);
        bool has_value = i + 1 < args.size();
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

std::optional<std::string> export_pdf_windowless(const fs::path& pdf_path,
                                                 const std::vector<fs::path>& files) {
    std::string text;
    if (!files.empty()) {
        int err = 0;
        std::optional<std::string> bytes = read_file_bytes(files.front(), err);
        if (!bytes) return std::string(std::strerror(err));
        text = std::move(*bytes);
    } else {
        text = make_sample_log();
    }
    Expected<Log> log = load_adif_log("log", text);
    if (!log.ok()) return log.message();
    text.clear();
    text.shrink_to_fit();
    Settings settings = settings_default();
    std::shared_ptr<const FontSet> fonts = load_font_set(settings.font);
    auto shared_log = std::make_shared<const Log>(std::move(log.value()));
    std::shared_ptr<const Document> document =
        layout_document(shared_log, settings, QsoFilter{}, fonts);
    PageCounter counter{0};
    return write_export_file(*document, pdf_path, ExportKind::Pdf, counter);
}

int run_program(int argc, char** argv, const WindowRoad& window) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    CommandLine cl = read_command_line(args);

    if (cl.logo) return export_logo_artwork(cl.logo_dir).ok ? 0 : 1;

    if (cl.pdf_path) {
        std::optional<std::string> failure = export_pdf_windowless(*cl.pdf_path, cl.start.files);
        if (failure) {
            std::fprintf(stderr, "%s\n", failure->c_str());
            return 1;
        }
        return 0;
    }

    // The window road. A screenshot run neither reads nor writes the
    // settings file.
    if (!cl.start.screenshot_path) cl.start.settings_dir = settings_folder();
    else cl.start.settings_dir.reset();
    if (!window) {
        std::fputs("Error: no window in this build\n", stderr);
        return 1;
    }
    return window(std::move(cl.start));
}

}  // namespace vel
