// Files dropped on the window: which are images for the signature and which
// are logs, and what the drop does with the open log (replace the sample
// log at once, or ask whether to merge or replace a real one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {

// Image paths and log paths, both in the given order. An image is a file
// name with the extension png, jpg, jpeg, bmp, gif or webp in any case;
// everything else, a name without a usable extension included, is a log.
std::pair<std::vector<std::string>, std::vector<std::string>> partition_dropped_files(
    const std::vector<std::string>& paths);

// The file names of the paths as text; paths without one are skipped.
std::vector<std::string> dropped_file_names(const std::vector<std::string>& paths);

// The question's label: the names joined by ", ".
std::string dropped_names_label(const std::vector<std::string>& paths);

// What one frame's drop does.
struct DropDecision {
    std::optional<std::string> signature_image;  // import it and show the "Testi" tab
    std::vector<std::string> open_now;           // open in place of the sample log
    std::optional<std::vector<std::string>> ask;  // the paths the question is about
    friend bool operator==(const DropDecision&, const DropDecision&) = default;
};
DropDecision decide_drop(const std::vector<std::string>& paths, bool showing_sample);

// The question's answer of a frame.
enum class DropAnswer { None, Replace, Merge };

// What follows the question's frame: the logs to open (and whether merged),
// or nothing; `keep_asking` when the question stays for the next frame.
struct DropQuestionOutcome {
    bool keep_asking = true;
    std::optional<std::vector<std::string>> open;
    bool merge = false;
    friend bool operator==(const DropQuestionOutcome&, const DropQuestionOutcome&) = default;
};
DropQuestionOutcome drop_question_outcome(const std::vector<std::string>& waiting, DropAnswer answer,
                                          bool close_requested);

}  // namespace vel
