#include "platform/cups.h"

#include <cups/cups.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <mutex>

namespace vel::cups {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerWait{30000};
// The close cancels the jobs under way within this (or answer_wait, when shorter).
constexpr std::chrono::milliseconds kCloseWait{5000};
// How often a wait looks at its deadline.
constexpr std::chrono::milliseconds kTick{250};

thread_local bool unanswered_call = false;
// The wait that set_answer_wait gave, in milliseconds; 0 for none.
std::atomic<int64_t> answer_wait_set{0};

// A connection of our own to the print server. Every wait for the server
// (its answer, or room for the next piece of a document) ends once the
// exchange under way has lasted its wait: libcups asks keep_waiting each
// tick, and the request then fails. One call of the library may make
// several requests; each new one (the connection's activity moves on)
// starts the wait again, so each answer has the whole wait. The close's
// wait, a fixed one, is for all its requests together. The library's
// default connection has no such bound and waits for good.
class Connection {
public:
    // With a wait given, every exchange has that one; else answer_wait's,
    // as it is while the exchange lasts.
    explicit Connection(std::chrono::milliseconds fixed_wait = std::chrono::milliseconds(0))
        : fixed_wait_(fixed_wait) {
        const int connect_ms = int(std::max<int64_t>(wait().count(), 1));
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connect_ms, nullptr);
        if (!http_) {
            gave_up_ = true;
            unanswered_call = true;
            return;
        }
        httpSetTimeout(http_, double(kTick.count()) / 1000.0, &Connection::keep_waiting, this);
        begin();
    }
    ~Connection() {
        if (http_) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return http_; }
    // Starts one exchange: its answer is due within the wait from now.
    void begin() {
        begun_ = Clock::now();
        activity_ = httpGetActivity(http_);
    }
    // Whether an exchange outlasted its wait (or there is no connection).
    bool gave_up() const { return gave_up_; }

private:
    std::chrono::milliseconds wait() const {
        return fixed_wait_.count() > 0 ? fixed_wait_ : answer_wait();
    }

    static int keep_waiting(http_t* http, void* data) {
        auto* self = static_cast<Connection*>(data);
        const Clock::time_point now = Clock::now();
        const time_t activity = httpGetActivity(http);
        if (self->fixed_wait_.count() == 0 && activity != self->activity_) {
            self->activity_ = activity;
            self->begun_ = now;
        }
        if (!self->gave_up_ && now < self->begun_ + self->wait()) return 1;
        // A call of the library may go on with further requests: each of
        // them gives up at once.
        if (!self->gave_up_) httpSetTimeout(http, 0.001, &Connection::keep_waiting, self);
        self->gave_up_ = true;
        unanswered_call = true;
        return 0;
    }

    std::chrono::milliseconds fixed_wait_;
    Clock::time_point begun_{};
    time_t activity_ = 0;  // the connection's last activity, in seconds, as last seen
    http_t* http_ = nullptr;
    bool gave_up_ = false;
};

// A call of this module: the thread's last call starts unanswered-free.
struct Call {
    Call() { unanswered_call = false; }
};

// A copy of a destination of the list, freed with it.
struct OwnDest {
    cups_dest_t* dest = nullptr;
    explicit OwnDest(const cups_dest_t* of) {
        if (of) cupsCopyDest(const_cast<cups_dest_t*>(of), 0, &dest);
    }
    ~OwnDest() {
        if (dest) cupsFreeDests(1, dest);
    }
    OwnDest(const OwnDest&) = delete;
    OwnDest& operator=(const OwnDest&) = delete;
};

Options destination_options(const cups_dest_t& dest) {
    Options out;
    for (int i = 0; i < dest.num_options; ++i) {
        const cups_option_t& o = dest.options[i];
        if (o.name && o.value) out.emplace_back(o.name, o.value);
    }
    return out;
}

// A request about one job.
ipp_t* job_request(ipp_op_t op, int id) {
    ipp_t* request = ippNewRequest(op);
    char uri[256];
    std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

void cancel_job(Connection& c, int id) {
    if (!c.http() || c.gave_up()) return;
    if (ipp_t* response = cupsDoRequest(c.http(), job_request(IPP_OP_CANCEL_JOB, id), "/jobs/")) ippDelete(response);
}

// The jobs whose documents are being sent, which the close cancels; once
// it has begun (ending), no job starts.
struct RunningJobs {
    std::mutex mutex;
    std::condition_variable idle;
    int starting = 0;  // jobs being created, whose ids are not known yet
    std::vector<int> ids;
    bool ending = false;
};

RunningJobs& running_jobs() {
    // Never destroyed: a job thread may still run while the process exits.
    static RunningJobs* jobs = new RunningJobs;
    return *jobs;
}

void forget_job(int id) {
    RunningJobs& r = running_jobs();
    std::lock_guard lock(r.mutex);
    r.ids.erase(std::remove(r.ids.begin(), r.ids.end(), id), r.ids.end());
}

std::chrono::milliseconds close_wait() { return std::min(kCloseWait, answer_wait()); }

// Whether the close has begun: no job starts any more.
bool closing() {
    RunningJobs& r = running_jobs();
    std::lock_guard lock(r.mutex);
    return r.ending;
}

// A request about one printer, by its name on the print server (as libcups
// names a destination it asks alone).
ipp_t* printer_request(ipp_op_t op, const std::string& name) {
    ipp_t* request = ippNewRequest(op);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The destination that the first Default line of an lpoptions file names
// ("name" or "name/instance"), as the print system reads the file; empty
// when there is none.
std::string lpoptions_default(const std::string& path) {
    std::ifstream in(path);
    constexpr const char* kBlank = " \t\r";
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        const size_t word = line.find_first_not_of(kBlank);
        if (word == std::string::npos) continue;
        const size_t word_end = std::min(line.find_first_of(kBlank, word), line.size());
        if (strncasecmp(line.c_str() + word, "default", 7) != 0 || word_end - word != 7) continue;
        const size_t value = line.find_first_not_of(kBlank, word_end);
        if (value == std::string::npos) continue;
        return line.substr(value, line.find_first_of(kBlank, value) - value);
    }
    return "";
}

// The user's default as `lp` without -d chooses it: "name" or
// "name/instance", nullopt when the print server's default stands.
std::optional<std::string> users_default_choice() {
    if (const char* lpdest = std::getenv("LPDEST")) return lpdest;
    if (const char* printer = std::getenv("PRINTER"); printer && std::strcmp(printer, "lp") != 0) return printer;
    std::string home;
    if (const char* h = std::getenv("HOME")) {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (!home.empty()) {
        if (std::string own = lpoptions_default(home + "/.cups/lpoptions"); !own.empty()) return own;
    }
    const char* root = std::getenv("CUPS_SERVERROOT");
    if (std::string system = lpoptions_default(std::string(root ? root : "/etc/cups") + "/lpoptions");
        !system.empty())
        return system;
    return std::nullopt;
}

// The print server's default in the list, known from the list itself (its
// printer-type says so), without another request; or null.
const cups_dest_t* server_default(int count, cups_dest_t* dests) {
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance) continue;
        const char* type = cupsGetOption("printer-type", dests[i].num_options, dests[i].options);
        if (type && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_DEFAULT)) return &dests[i];
    }
    return nullptr;
}

// The user's default destination in the list, or null. An instance that
// the list does not have leaves its queue, as `lp` prints on the queue
// then; a queue that the list does not have leaves the print server's
// default.
const cups_dest_t* users_default(int count, cups_dest_t* dests) {
    if (const std::optional<std::string> choice = users_default_choice()) {
        const size_t slash = choice->find('/');
        const std::string name = choice->substr(0, slash);
        if (slash != std::string::npos) {
            if (const cups_dest_t* d = cupsGetDest(name.c_str(), choice->c_str() + slash + 1, count, dests))
                return d;
        }
        if (const cups_dest_t* d = cupsGetDest(name.c_str(), nullptr, count, dests)) return d;
    }
    return server_default(count, dests);
}

}  // namespace

// The list as cupsGetDests2 gave it, with the user's default in it. The
// print server's list is asked whole, not with cupsGetNamedDest: that one
// goes on, when the server does not answer, to a search on the library's
// default connection, which has no bound.
struct DestinationList::Impl {
    int count = 0;
    cups_dest_t* dests = nullptr;
    const cups_dest_t* user_default = nullptr;  // in dests, or null
    ~Impl() {
        if (dests) cupsFreeDests(count, dests);
    }
};

DestinationList::DestinationList(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

std::optional<DestinationList> DestinationList::fetch() {
    Call call;
    Connection c;
    if (!c.http()) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    impl->count = cupsGetDests2(c.http(), &impl->dests);
    // A print server with no destination answers the list with not-found,
    // over a plain HTTP success; a web server that is not a print server
    // gives not-found too, as its HTTP status.
    const ipp_status_t status = cupsLastError();
    const bool none = status == IPP_STATUS_ERROR_NOT_FOUND && httpGetStatus(c.http()) == HTTP_STATUS_OK;
    if (c.gave_up() || (impl->count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && !none)) return std::nullopt;
    impl->user_default = users_default(impl->count, impl->dests);
    return DestinationList(std::move(impl));
}

std::vector<std::string> DestinationList::names() const {
    std::vector<std::string> names;
    for (int i = 0; i < impl_->count; ++i) {
        if (impl_->dests[i].instance) continue;
        names.emplace_back(impl_->dests[i].name ? impl_->dests[i].name : "");
    }
    return names;
}

bool DestinationList::has(const std::string& name) const { return find(name) != nullptr; }

const cups_dest_s* DestinationList::find(const std::string& name) const {
    const cups_dest_t* user_default = impl_->user_default;
    if (user_default && user_default->instance &&
        cupsGetDest(name.c_str(), user_default->instance, impl_->count, impl_->dests) == user_default)
        return user_default;
    return cupsGetDest(name.c_str(), nullptr, impl_->count, impl_->dests);
}

std::optional<std::string> DestinationList::default_name() const {
    if (!impl_->user_default || !impl_->user_default->name) return std::nullopt;
    return std::string(impl_->user_default->name);
}

std::chrono::milliseconds answer_wait() {
    const int64_t set = answer_wait_set.load();
    return set > 0 ? std::chrono::milliseconds(set) : kAnswerWait;
}

void set_answer_wait(std::optional<std::chrono::milliseconds> wait) {
    answer_wait_set.store(wait ? std::max<int64_t>(wait->count(), 1) : 0);
}

bool last_call_unanswered() { return unanswered_call; }

bool destination_exists(const std::string& name) {
    Call call;
    Connection c;
    if (!c.http()) return false;
    ipp_t* request = printer_request(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
    const char* wanted = "printer-name";
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &wanted);
    ipp_t* response = cupsDoRequest(c.http(), request, "/");
    const bool found = response && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND;
    if (response) ippDelete(response);
    return found && !c.gave_up();
}

std::optional<DestinationInfo> destination_info(const DestinationList& list, const std::string& name) {
    Call call;
    OwnDest d(list.find(name));
    if (!d.dest) return std::nullopt;
    Connection c;
    if (!c.http()) return std::nullopt;
    cups_dinfo_t* info = cupsCopyDestInfo(c.http(), d.dest);
    if (!info) return std::nullopt;
    DestinationInfo out;
    if (const char* mm = cupsGetOption("printer-make-and-model", d.dest->num_options, d.dest->options)) {
        out.make_and_model = mm;
    }
    if (ipp_attribute_t* copies = cupsFindDestSupported(c.http(), d.dest, info, CUPS_COPIES)) {
        int upper = 1;
        if (ippGetValueTag(copies) == IPP_TAG_RANGE) {
            ippGetRange(copies, 0, &upper);
        } else if (ippGetValueTag(copies) == IPP_TAG_INTEGER) {
            upper = ippGetInteger(copies, 0);
        }
        out.max_copies = upper;
    }
    if (ipp_attribute_t* media = cupsFindDestDefault(c.http(), d.dest, info, CUPS_MEDIA)) {
        if (const char* m = ippGetString(media, 0, nullptr)) out.default_media = m;
    }
    cupsFreeDestInfo(info);
    if (c.gave_up()) return std::nullopt;
    return out;
}

std::optional<MediaSize> media_size(const DestinationList& list, const std::string& name,
                                    const std::string& pwg_media) {
    Call call;
    OwnDest d(list.find(name));
    MediaSize out;
    bool found = false;
    if (d.dest) {
        Connection c;
        if (c.http()) {
            if (cups_dinfo_t* info = cupsCopyDestInfo(c.http(), d.dest)) {
                cups_size_t size{};
                if (cupsGetDestMediaByName(c.http(), d.dest, info, pwg_media.c_str(), CUPS_MEDIA_FLAGS_DEFAULT,
                                           &size)) {
                    out = {size.width, size.length, size.left, size.right, size.top, size.bottom};
                    found = true;
                }
                cupsFreeDestInfo(info);
            }
        }
    }
    if (!found) {
        pwg_media_t* pwg = pwgMediaForPWG(pwg_media.c_str());
        if (!pwg) return std::nullopt;
        out = {pwg->width, pwg->length, 0, 0, 0, 0};
    }
    return out;
}

std::optional<std::vector<ChoiceOption>> choice_options(const std::string& name,
                                                        const std::vector<std::string>& option_names) {
    std::optional<DestinationList> list = DestinationList::fetch();
    if (!list) return std::nullopt;
    Call call;
    OwnDest d(list->find(name));
    if (!d.dest) return std::nullopt;
    Connection c;
    if (!c.http()) return std::nullopt;
    cups_dinfo_t* info = cupsCopyDestInfo(c.http(), d.dest);
    if (!info) return std::nullopt;
    auto localized = [](const char* text, const std::string& keyword) {
        return text && keyword != text ? std::string(text) : std::string();
    };
    std::vector<ChoiceOption> out;
    for (const std::string& option : option_names) {
        ipp_attribute_t* supported = cupsFindDestSupported(c.http(), d.dest, info, option.c_str());
        if (!supported) continue;
        ChoiceOption o;
        o.name = option;
        o.label = localized(cupsLocalizeDestOption(c.http(), d.dest, info, option.c_str()), option);
        const ipp_tag_t tag = ippGetValueTag(supported);
        for (int i = 0; i < ippGetCount(supported); ++i) {
            std::string keyword;
            if (tag == IPP_TAG_ENUM || tag == IPP_TAG_INTEGER) {
                keyword = std::to_string(ippGetInteger(supported, i));
            } else if (tag == IPP_TAG_KEYWORD || tag == IPP_TAG_NAME || tag == IPP_TAG_TEXT) {
                if (const char* v = ippGetString(supported, i, nullptr)) keyword = v;
            }
            if (keyword.empty()) continue;
            OptionValue v;
            v.label = localized(
                cupsLocalizeDestValue(c.http(), d.dest, info, option.c_str(), keyword.c_str()), keyword);
            v.keyword = std::move(keyword);
            o.values.push_back(std::move(v));
        }
        out.push_back(std::move(o));
    }
    cupsFreeDestInfo(info);
    if (c.gave_up()) return std::nullopt;
    return out;
}

struct Job::Impl {
    // The document streams over a connection of its own, so that the
    // job's state can be asked on the other meanwhile.
    std::unique_ptr<Connection> document;
    std::unique_ptr<Connection> status;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    bool document_open = false;
    bool unanswered = false;
    bool registered = false;

    ~Impl() {
        if (info) cupsFreeDestInfo(info);
        if (dest) cupsFreeDests(1, dest);
    }
    // Notes a request of `c` that went unanswered: the job asks nothing more.
    bool answered(const Connection& c) {
        if (c.gave_up()) unanswered = true;
        return !unanswered;
    }
    // Drops the document (closing its connection) and cancels the job,
    // unless the server has stopped answering.
    void cancel(int id) {
        if (unanswered) unanswered_call = true;
        document_open = false;
        document.reset();
        if (id > 0 && !unanswered && status) {
            status->begin();
            cancel_job(*status, id);
            answered(*status);
        }
        if (registered) {
            forget_job(id);
            registered = false;
        }
    }
};

Job::~Job() {
    if (impl_ && impl_->registered) forget_job(id_);
}

JobStart Job::start(const std::string& destination, const std::string& title, const JobOptionsFor& options_for) {
    if (closing()) return {nullptr, JobStartFailure::Closing};
    std::optional<DestinationList> list = DestinationList::fetch();
    if (!list) return {nullptr, last_call_unanswered() ? JobStartFailure::NoAnswer : JobStartFailure::NoDestination};
    return start(*list, destination, title, options_for);
}

JobStart Job::start(const DestinationList& list, const std::string& destination, const std::string& title,
                    const JobOptionsFor& options_for) {
    Call call;
    RunningJobs& running = running_jobs();
    if (closing()) return {nullptr, JobStartFailure::Closing};
    std::unique_ptr<Job> job(new Job);
    job->impl_ = std::make_unique<Impl>();
    Impl& im = *job->impl_;
    bool creating = false;  // counted among the jobs the close waits for
    // Made known to the close once the server has given the job its id.
    auto made = [&](JobStartFailure failure) {
        bool ending = false;
        {
            std::lock_guard lock(running.mutex);
            if (creating) --running.starting;
            if (job->id_ > 0) {
                running.ids.push_back(job->id_);
                im.registered = true;
            }
            ending = running.ending;
        }
        running.idle.notify_all();
        if (failure == JobStartFailure::None && ending) {
            im.cancel(job->id_);
            failure = JobStartFailure::Closing;
        }
        if (failure != JobStartFailure::None) job.reset();
        return JobStart{std::move(job), failure};
    };
    // A step the server turned down: turned down because the queue has
    // gone meanwhile (deleting a queue in the middle of a print), or for a
    // reason of its own.
    auto refusal = [&destination](bool no_answer) {
        if (no_answer) return JobStartFailure::NoAnswer;
        if (destination_exists(destination)) return JobStartFailure::Refused;
        return last_call_unanswered() ? JobStartFailure::NoAnswer : JobStartFailure::NoDestination;
    };
    im.document = std::make_unique<Connection>();
    im.status = std::make_unique<Connection>();
    Connection& doc = *im.document;
    if (!doc.http() || !im.status->http()) return made(JobStartFailure::NoAnswer);
    {
        OwnDest d(list.find(destination));
        std::swap(im.dest, d.dest);
    }
    if (!im.dest) return made(JobStartFailure::NoDestination);
    im.info = cupsCopyDestInfo(doc.http(), im.dest);
    if (!im.info) return made(refusal(doc.gave_up()));
    const Options options = options_for(destination_options(*im.dest));
    int num_options = 0;
    cups_option_t* opts = nullptr;
    for (const auto& [k, v] : options) num_options = cupsAddOption(k.c_str(), v.c_str(), num_options, &opts);
    // The close waits for a job from its creation to its id, and only so
    // long: the questions before it may take longer, and a job created
    // once the close has given up would wait in the queue with no document.
    {
        std::lock_guard lock(running.mutex);
        if (!running.ending) {
            ++running.starting;
            creating = true;
        }
    }
    if (!creating) {
        cupsFreeOptions(num_options, opts);
        return made(JobStartFailure::Closing);
    }
    int id = 0;
    doc.begin();
    const ipp_status_t st = cupsCreateDestJob(doc.http(), im.dest, im.info, &id, title.c_str(), num_options, opts);
    if (st > IPP_STATUS_OK_EVENTS_COMPLETE || id <= 0) {
        cupsFreeOptions(num_options, opts);
        return made(refusal(doc.gave_up()));
    }
    job->id_ = id;
    doc.begin();
    const http_status_t hs = cupsStartDestDocument(doc.http(), im.dest, im.info, id, title.c_str(), CUPS_FORMAT_PDF,
                                                   num_options, opts, 1);
    cupsFreeOptions(num_options, opts);
    if (hs != HTTP_STATUS_CONTINUE) {
        const bool no_answer = !im.answered(doc);
        im.cancel(id);
        return made(refusal(no_answer));
    }
    im.document_open = true;
    return made(JobStartFailure::None);
}

bool Job::write(const unsigned char* data, size_t size) {
    Call call;
    Impl& im = *impl_;
    if (im.unanswered) unanswered_call = true;
    if (!im.document_open || im.unanswered) return false;
    im.document->begin();
    const http_status_t hs = cupsWriteRequestData(im.document->http(), reinterpret_cast<const char*>(data), size);
    return im.answered(*im.document) && hs == HTTP_STATUS_CONTINUE;
}

bool Job::finish() {
    Call call;
    Impl& im = *impl_;
    if (im.unanswered) unanswered_call = true;
    if (!im.document_open || im.unanswered) return false;
    im.document_open = false;
    im.document->begin();
    const ipp_status_t st = cupsFinishDestDocument(im.document->http(), im.dest, im.info);
    // Sent whole only once the server has answered the end: when the
    // connection breaks before the answer (a server that has gone), the
    // library gives no answer and returns the thread's previous status,
    // which may be a success.
    const bool ok = im.answered(*im.document) && httpGetStatus(im.document->http()) == HTTP_STATUS_OK &&
                    st <= IPP_STATUS_OK_EVENTS_COMPLETE;
    // Sent whole: the close leaves the job to print.
    if (ok && im.registered) {
        forget_job(id_);
        im.registered = false;
    }
    return ok;
}

void Job::cancel() {
    Call call;
    impl_->cancel(id_);
}

bool Job::unanswered() const { return impl_->unanswered; }

JobState Job::state() {
    Call call;
    Impl& im = *impl_;
    if (im.unanswered || !im.status) {
        unanswered_call = true;
        return JobState::NoAnswer;
    }
    ipp_t* request = job_request(IPP_OP_GET_JOB_ATTRIBUTES, id_);
    const char* wanted = "job-state";
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &wanted);
    im.status->begin();
    ipp_t* response = cupsDoRequest(im.status->http(), request, "/");
    if (!im.answered(*im.status)) {
        if (response) ippDelete(response);
        return JobState::NoAnswer;
    }
    JobState out = JobState::Unknown;
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) out = JobState::Gone;
    if (response) {
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
            switch (ippGetInteger(a, 0)) {
                case IPP_JSTATE_PENDING:
                case IPP_JSTATE_HELD: out = JobState::Pending; break;
                case IPP_JSTATE_PROCESSING:
                case IPP_JSTATE_STOPPED: out = JobState::Processing; break;
                case IPP_JSTATE_CANCELED: out = JobState::Cancelled; break;
                case IPP_JSTATE_ABORTED: out = JobState::Aborted; break;
                case IPP_JSTATE_COMPLETED: out = JobState::Completed; break;
                default: break;
            }
        }
        ippDelete(response);
    }
    return out;
}

void end_jobs() {
    RunningJobs& r = running_jobs();
    const auto deadline = Clock::now() + close_wait();
    std::vector<int> ids;
    {
        std::unique_lock lock(r.mutex);
        r.ending = true;
        r.idle.wait_until(lock, deadline, [&r] { return r.starting == 0; });
        ids = r.ids;
    }
    if (ids.empty()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    Connection c(std::max(left, std::chrono::milliseconds(1)));
    for (int id : ids) cancel_job(c, id);
}

}  // namespace vel::cups
