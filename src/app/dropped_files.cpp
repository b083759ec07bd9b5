/*
 * Turns the paths of a drop into decisions and leaves acting on them to the caller. Paths are
 * sorted by the text of their names alone, without looking at the disk. decide_drop builds on that
 * split, and drop_question_outcome later settles the question raised for the logs. No state is
 * kept between calls, so the caller holds the waiting paths.
 */
#include "app/dropped_files.h"

#include <array>
#include <filesystem>

#include "util/unicode.h"

namespace vel {
namespace {

constexpr std::array<std::string_view, 6> kImageExtensions{"png", "jpg", "jpeg", "bmp", "gif", "webp"};

bool is_image_path(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "..") return false;
    const size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".png" counts as a log, while
    // "a.b.PNG" is cut at its last dot and matches as "png".
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = ascii_lower(to_valid_utf8(std::string_view(name).substr(dot + 1)));
    for (std::string_view e : kImageExtensions)
        if (ext == e) return true;
    return false;
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> partition_dropped_files(
    const std::vector<std::string>& paths) {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const std::string& p : paths) (is_image_path(p) ? out.first : out.second).push_back(p);
    return out;
}

std::vector<std::string> dropped_file_names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& p : paths) {
        const std::string name = std::filesystem::path(p).filename().string();
        if (!name.empty()) names.push_back(to_valid_utf8(name));
    }
    return names;
}

std::string dropped_names_label(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& n : dropped_file_names(paths)) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

DropDecision decide_drop(const std::vector<std::string>& paths, bool showing_sample) {
    DropDecision d;
    auto [images, logs] = partition_dropped_files(paths);
    // Only the first image is used; further images in the same drop are ignored.
    if (!images.empty()) d.signature_image = images.front();
    // Leaving here keeps `ask` unset, so when it is set it holds at least one path.
    if (logs.empty()) return d;
    if (showing_sample) d.open_now = std::move(logs);
    else d.ask = std::move(logs);
    return d;
}

// An answer wins over a close gesture made in the same frame, since `close_requested` is read only
// for None.
DropQuestionOutcome drop_question_outcome(const std::vector<std::string>& waiting, DropAnswer answer,
                                          bool close_requested) {
    DropQuestionOutcome o;
    if (answer == DropAnswer::None) {
        // A close gesture forgets the files without reading them.
        o.keep_asking = !close_requested;
        return o;
    }
    o.keep_asking = false;
    o.open = waiting;
    o.merge = answer == DropAnswer::Merge;
    return o;
}

}  // namespace vel
