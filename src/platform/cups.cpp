#include "platform/cups.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstring>

namespace vel::cups {
namespace {

struct Dests {
    cups_dest_t* dests = nullptr;
    int count = -1;
    Dests() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests); }
    ~Dests() {
        if (dests) cupsFreeDests(count, dests);
    }
};

struct NamedDest {
    cups_dest_t* dest = nullptr;
    explicit NamedDest(const std::string& name) { dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr); }
    ~NamedDest() {
        if (dest) cupsFreeDests(1, dest);
    }
};

}  // namespace

std::optional<std::vector<std::string>> destination_names() {
    Dests d;
    if (d.count < 0) return std::nullopt;
    if (d.count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
    std::vector<std::string> names;
    for (int i = 0; i < d.count; ++i) {
        if (d.dests[i].instance) continue;
        names.emplace_back(d.dests[i].name ? d.dests[i].name : "");
    }
    return names;
}

std::optional<std::string> default_destination() {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) return std::nullopt;
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    if (name.empty()) return std::nullopt;
    return name;
}

bool destination_exists(const std::string& name) { return NamedDest(name).dest != nullptr; }

std::optional<DestinationInfo> destination_info(const std::string& name) {
    NamedDest d(name);
    if (!d.dest) return std::nullopt;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d.dest);
    if (!info) return std::nullopt;
    DestinationInfo out;
    if (const char* mm = cupsGetOption("printer-make-and-model", d.dest->num_options, d.dest->options)) {
        out.make_and_model = mm;
    }
    if (ipp_attribute_t* copies = cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.dest, info, CUPS_COPIES)) {
        int upper = 1;
        if (ippGetValueTag(copies) == IPP_TAG_RANGE) {
            ippGetRange(copies, 0, &upper);
        } else if (ippGetValueTag(copies) == IPP_TAG_INTEGER) {
            upper = ippGetInteger(copies, 0);
        }
        out.max_copies = upper;
    }
    if (ipp_attribute_t* media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, d.dest, info, CUPS_MEDIA)) {
        if (const char* m = ippGetString(media, 0, nullptr)) out.default_media = m;
    }
    cupsFreeDestInfo(info);
    return out;
}

std::optional<MediaSize> media_size(const std::string& name, const std::string& pwg_media) {
    NamedDest d(name);
    MediaSize out;
    bool found = false;
    if (d.dest) {
        if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d.dest)) {
            cups_size_t size{};
            if (cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, d.dest, info, pwg_media.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
                out = {size.width, size.length, size.left, size.right, size.top, size.bottom};
                found = true;
            }
            cupsFreeDestInfo(info);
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
    NamedDest d(name);
    if (!d.dest) return std::nullopt;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d.dest);
    if (!info) return std::nullopt;
    auto localized = [](const char* text, const std::string& keyword) {
        return text && keyword != text ? std::string(text) : std::string();
    };
    std::vector<ChoiceOption> out;
    for (const std::string& option : option_names) {
        ipp_attribute_t* supported = cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.dest, info, option.c_str());
        if (!supported) continue;
        ChoiceOption o;
        o.name = option;
        o.label = localized(cupsLocalizeDestOption(CUPS_HTTP_DEFAULT, d.dest, info, option.c_str()), option);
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
                cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, d.dest, info, option.c_str(), keyword.c_str()), keyword);
            v.keyword = std::move(keyword);
            o.values.push_back(std::move(v));
        }
        out.push_back(std::move(o));
    }
    cupsFreeDestInfo(info);
    return out;
}

struct Job::Impl {
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    http_t* http = nullptr;
    bool document_open = false;

    ~Impl() {
        if (info) cupsFreeDestInfo(info);
        if (http) httpClose(http);
        if (dest) cupsFreeDests(1, dest);
    }
};

Job::~Job() = default;

std::unique_ptr<Job> Job::start(const std::string& destination, const std::string& title,
                                const std::vector<std::pair<std::string, std::string>>& options) {
    std::unique_ptr<Job> job(new Job);
    job->impl_ = std::make_unique<Impl>();
    Impl& im = *job->impl_;
    im.dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, destination.c_str(), nullptr);
    if (!im.dest) return nullptr;
    // The document streams over a connection of its own, so that the job's
    // state can be asked on the default connection meanwhile.
    im.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!im.http) return nullptr;
    im.info = cupsCopyDestInfo(im.http, im.dest);
    if (!im.info) return nullptr;
    int num_options = 0;
    cups_option_t* opts = nullptr;
    for (const auto& [k, v] : options) num_options = cupsAddOption(k.c_str(), v.c_str(), num_options, &opts);
    int id = 0;
    ipp_status_t st = cupsCreateDestJob(im.http, im.dest, im.info, &id, title.c_str(), num_options, opts);
    if (st > IPP_STATUS_OK_EVENTS_COMPLETE || id <= 0) {
        cupsFreeOptions(num_options, opts);
        return nullptr;
    }
    job->id_ = id;
    http_status_t hs = cupsStartDestDocument(im.http, im.dest, im.info, id, title.c_str(), CUPS_FORMAT_PDF,
                                             num_options, opts, 1);
    cupsFreeOptions(num_options, opts);
    if (hs != HTTP_STATUS_CONTINUE) {
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, im.dest, id);
        return nullptr;
    }
    im.document_open = true;
    return job;
}

bool Job::write(const unsigned char* data, size_t size) {
    if (!impl_->document_open) return false;
    return cupsWriteRequestData(impl_->http, reinterpret_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE;
}

bool Job::finish() {
    if (!impl_->document_open) return false;
    impl_->document_open = false;
    return cupsFinishDestDocument(impl_->http, impl_->dest, impl_->info) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

void Job::cancel() {
    if (impl_->document_open) {
        impl_->document_open = false;
        // Closing the connection drops the document still being sent.
        httpClose(impl_->http);
        impl_->http = nullptr;
    }
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, impl_->dest, id_);
}

JobState Job::state() {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[256];
    std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%d", id_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    const char* wanted = "job-state";
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, &wanted);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    JobState out = JobState::Unknown;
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

}  // namespace vel::cups
