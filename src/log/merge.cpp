#include "log/merge.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log/bands.h"
#include "util/date.h"
#include "util/unicode.h"

namespace vel {

namespace {

// What a QSO is matched on, besides its call sign.
struct MatchKey {
    std::string band;
    ModeGroup group = ModeGroup::Other;
    std::string station;          // STATION_CALLSIGN as stored; empty when absent
    std::optional<int64_t> when;  // seconds since 1970 (00:00:00 without TIME_ON)
};

MatchKey match_key(const Qso& q) {
    MatchKey k;
    k.band = qso_band(q);
    k.group = mode_group(qso_mode(q));
    k.station = std::string(q.value(fid::STATION_CALLSIGN));
    if (q.date) k.when = days_from_civil(*q.date) * 86400 + int64_t(q.time_on);
    return k;
}

bool keys_match(const MatchKey& b, const MatchKey& x, int64_t window) {
    if (b.band != x.band || b.group != x.group) return false;
    if (!b.station.empty() && !x.station.empty() && !ascii_iequals(b.station, x.station))
        return false;
    if (!b.when || !x.when) return false;
    return std::llabs(*b.when - *x.when) <= window;
}

bool is_confirmation_field(std::string_view name) {
    return name.ends_with("QSL_RCVD") || name.ends_with("QSL_SENT");
}

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Translates the other log's field ids into the base dictionary by name,
// registering each name the first time it is needed.
class FieldTranslator {
public:
    FieldTranslator(const FieldDictionary& from, FieldDictionary& to)
        : from_(from), to_(to), ids_(from.name_count()) {}

    FieldId operator()(FieldId id) {
        std::optional<FieldId>& slot = ids_[id];
        if (!slot) slot = to_.intern(from_.name(id));
        return *slot;
    }

    const std::string& name(FieldId id) const { return from_.name(id); }

private:
    const FieldDictionary& from_;
    FieldDictionary& to_;
    std::vector<std::optional<FieldId>> ids_;
};

}  // namespace

MergeOutcome merge_log(Log base, Log other) {
    // An ordinary log is never merged into a download.
    if (base.origin != LogOrigin::Ordinary && other.origin == LogOrigin::Ordinary)
        std::swap(base, other);

    bool confirmations_only = false;
    int64_t match_window = 120;
    if (other.origin != LogOrigin::Ordinary) {
        confirmations_only = other.origin != base.origin;
        match_window = confirmations_only ? 1800 : 120;
    }

    // Built once: QSOs appended below are never candidates.
    std::unordered_map<std::string, std::vector<size_t>, StringHash, std::equal_to<>> by_call;
    for (size_t i = 0; i < base.qsos.size(); ++i)
        by_call[ascii_upper(base.qsos[i].value(fid::CALL))].push_back(i);
    // Keys of the base QSOs, worked out on first use and again after a merge
    // gave the QSO new fields.
    std::vector<std::optional<MatchKey>> base_keys(base.qsos.size());

    MergeOutcome out;
    FieldTranslator translate(other.dictionary, base.dictionary);
    std::vector<Qso> appended;

    for (const Qso& x : other.qsos) {
        const MatchKey xk = match_key(x);
        std::optional<size_t> chosen;
        int64_t best = 0;
        if (xk.when) {
            auto it = by_call.find(ascii_upper(x.value(fid::CALL)));
            if (it != by_call.end()) {
                for (size_t b : it->second) {
                    if (!base_keys[b]) base_keys[b] = match_key(base.qsos[b]);
                    const MatchKey& bk = *base_keys[b];
                    if (!keys_match(bk, xk, match_window)) continue;
                    const int64_t diff = std::llabs(*bk.when - *xk.when);
                    if (!chosen || diff < best) {
                        chosen = b;
                        best = diff;
                    }
                }
            }
        }

        if (chosen) {
            Qso& b = base.qsos[*chosen];
            bool copied = false;
            for (size_t i = 0; i < x.items.size(); ++i) {
                const FieldId id = translate(x.items[i].id);
                const std::string_view xv = x.value_at(i);
                const std::string_view bv = b.value(id);
                const bool take =
                    bv.empty() || (is_confirmation_field(translate.name(x.items[i].id)) &&
                                   is_confirmed_value(xv) && !is_confirmed_value(bv));
                if (take) {
                    b.set_value(id, xv);
                    copied = true;
                }
            }
            // date, time_on and has_time stay as they were read.
            if (copied) {
                base_keys[*chosen].reset();
                ++out.matched_completed;
            } else {
                ++out.matched_unchanged;
            }
        } else if (confirmations_only) {
            ++out.not_found;
        } else {
            Qso q;
            for (size_t i = 0; i < x.items.size(); ++i) q.set_value(translate(x.items[i].id), x.value_at(i));
            q.date = parse_qso_date(q.value(fid::QSO_DATE));
            if (auto t = parse_qso_time(q.value(fid::TIME_ON))) {
                q.time_on = *t;
                q.has_time = true;
            }
            appended.push_back(std::move(q));
            ++out.added;
        }
    }

    base.qsos.reserve(base.qsos.size() + appended.size());
    for (Qso& q : appended) base.qsos.push_back(std::move(q));
    base.repaired_values += other.repaired_values;
    for (std::string& s : other.sources) base.sources.push_back(std::move(s));
    analyse_log(base);
    out.log = std::move(base);
    return out;
}

}  // namespace vel
