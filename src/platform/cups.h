// The few CUPS services the printing layer uses: the destinations, what a
// destination can do, and one print job whose document is streamed to it.
// Names and titles are passed to CUPS as values; no shell is involved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel::cups {

// Destination names without instances, in CUPS's order; nullopt when the
// server cannot be asked.
std::optional<std::vector<std::string>> destination_names();
std::optional<std::string> default_destination();
bool destination_exists(const std::string& name);

// A sheet of paper and its margins, in hundredths of a millimetre.
struct MediaSize {
    int32_t width = 0, length = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

struct DestinationInfo {
    std::string make_and_model;
    int32_t max_copies = 1;  // upper bound of copies-supported; 1 when copies are not offered
    std::string default_media;  // the PWG name of the default media, may be empty
};

std::optional<DestinationInfo> destination_info(const std::string& name);

// The size of the named PWG media on the destination (margins from the
// destination when it knows the media, else 0).
std::optional<MediaSize> media_size(const std::string& name, const std::string& pwg_media);

// One value a destination offers for a job option, with its label as the
// print system localizes it (empty when it has none but the keyword).
struct OptionValue {
    std::string keyword;
    std::string label;
    friend bool operator==(const OptionValue&, const OptionValue&) = default;
};
struct ChoiceOption {
    std::string name;   // the IPP attribute, e.g. "print-color-mode"
    std::string label;  // localized, empty when the print system has none
    std::vector<OptionValue> values;  // as the destination lists them
};

// The supported values of each named option that the destination reports
// (options it does not report are left out); nullopt when it cannot be asked.
std::optional<std::vector<ChoiceOption>> choice_options(const std::string& name,
                                                        const std::vector<std::string>& option_names);

enum class JobState { Pending, Processing, Completed, Cancelled, Aborted, Unknown };

// One job on a destination, its single document written piece by piece.
class Job {
public:
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Creates the job and starts its PDF document. Null on failure.
    static std::unique_ptr<Job> start(const std::string& destination, const std::string& title,
                                      const std::vector<std::pair<std::string, std::string>>& options);
    bool write(const unsigned char* data, size_t size);
    // Ends the document; true when the server accepted it.
    bool finish();
    void cancel();
    JobState state();
    int id() const { return id_; }

private:
    Job() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int id_ = 0;
};

}  // namespace vel::cups
