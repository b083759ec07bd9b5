// The few CUPS services the printing layer uses: the destinations, what a
// destination can do, and one print job whose document is streamed to it.
// Names and titles are passed to CUPS as values; no shell is involved.
//
// Every request waits for the print server's answer for a bounded time
// (answer_wait): a server that stops answering (stopped, or lost on the
// network) makes the request fail instead of holding its thread for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct cups_dest_s;

namespace vel::cups {

using Options = std::vector<std::pair<std::string, std::string>>;

// How long a request waits for the print server to answer (or to take the
// next piece of a document): 30 s, or what set_answer_wait gave.
std::chrono::milliseconds answer_wait();

// Sets the wait of every exchange, those under way included (the tests
// shorten it so); nullopt puts back 30 s.
void set_answer_wait(std::optional<std::chrono::milliseconds> wait);

// Whether the last call of this thread failed because the print server did
// not answer within answer_wait (or could not be reached at all).
bool last_call_unanswered();

// The print server's destinations with their options (its defaults and
// the user's lpoptions), as one request for the whole list gives them, so
// that the questions about a printer need not ask for the list again.
// Copies share one list; there is no list but one that fetch gave. A
// destination is found by its name.
//
// The user's default destination is the one `lp` without -d takes: the one
// LPDEST names, else PRINTER (unless it says "lp"), else the first Default
// line of ~/.cups/lpoptions, else that of the print system's lpoptions,
// else the print server's own default. When it names an instance
// ("name/instance"), the instance, with its options, stands for its queue;
// other instances are not read.
class DestinationList {
public:
    // Asks the server for the list; nullopt when it cannot be asked. A
    // server that answers that it has no destination has none: the list is
    // empty.
    static std::optional<DestinationList> fetch();
    // The names without instances, in CUPS's order.
    std::vector<std::string> names() const;
    bool has(const std::string& name) const;
    // The named destination, or null; it lives as long as the list.
    const cups_dest_s* find(const std::string& name) const;
    // The name of the user's default destination (without its instance);
    // nullopt when there is none, or the one named is not in the list.
    std::optional<std::string> default_name() const;

    DestinationList(const DestinationList&) = default;
    DestinationList& operator=(const DestinationList&) = default;

private:
    struct Impl;
    explicit DestinationList(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;  // never null
};

// Whether the print server still has the named queue, asked of the queue
// itself (not of the whole list); false when it does not answer.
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

// What the named destination of the list can do.
std::optional<DestinationInfo> destination_info(const DestinationList& list, const std::string& name);

// The size of the named PWG media on the destination (margins from the
// destination when it knows the media, else 0).
std::optional<MediaSize> media_size(const DestinationList& list, const std::string& name,
                                    const std::string& pwg_media);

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

// Cancelled: cancelled or aborted in the queue. Gone: the server no longer
// knows the job. NoAnswer: the server did not answer (now or before).
enum class JobState { Pending, Processing, Completed, Cancelled, Aborted, Gone, NoAnswer, Unknown };

class Job;

// Why a job did not start: the server did not answer, it has no such
// destination, it refused the job, or the program is closing (end_jobs).
enum class JobStartFailure { None, NoAnswer, NoDestination, Refused, Closing };

struct JobStart {
    std::unique_ptr<Job> job;  // null on failure
    JobStartFailure failure = JobStartFailure::None;
};

// The options of a job, made from the destination's own options as the
// print system gives them: its defaults on the print server, the user's
// (lpoptions), and attributes that describe the printer.
using JobOptionsFor = std::function<Options(const Options& destination_options)>;

// One job on a destination, its single document written piece by piece.
// While it runs, the program's close cancels it (end_jobs).
class Job {
public:
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Creates the job on the destination of the list with the options made
    // for it and starts its PDF document; the form without a list asks for
    // the list first.
    static JobStart start(const DestinationList& list, const std::string& destination, const std::string& title,
                          const JobOptionsFor& options);
    static JobStart start(const std::string& destination, const std::string& title, const JobOptionsFor& options);
    bool write(const unsigned char* data, size_t size);
    // Ends the document; true when the server accepted it.
    bool finish();
    // Drops the document and cancels the job; asks nothing of a server
    // that has stopped answering.
    void cancel();
    JobState state();
    // Whether a request of this job went unanswered: the job then asks the
    // server nothing more.
    bool unanswered() const;
    int id() const { return id_; }

private:
    Job() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int id_ = 0;
};

// At the program's close: cancels the jobs whose documents are still being
// sent (a job left so would wait in the queue with no document until the
// server drops it), waiting at most a few seconds for a server that does
// not answer; no job starts afterwards.
void end_jobs();

}  // namespace vel::cups
