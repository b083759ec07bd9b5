#include "log/merge.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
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

// The base QSO that matches x with the smallest time difference, the first
// in the base log's order on equal differences. `list` holds one call's
// dated base QSOs ordered by (time, position); the search starts at x's time
// and walks outwards on both sides, one difference at a time, until the
// window is passed.
std::optional<size_t> closest_match(const std::set<std::pair<int64_t, size_t>>& list,
                                    const std::vector<std::optional<MatchKey>>& keys,
                                    const MatchKey& x, int64_t window) {
    const int64_t t = *x.when;
    auto after = list.lower_bound({t, 0});   // first at or after t
    auto before = std::make_reverse_iterator(after);  // last before t
    std::optional<size_t> chosen;
    for (;;) {
        const bool has_after = after != list.end() && after->first - t <= window;
        const bool has_before = before != list.rend() && t - before->first <= window;
        if (!has_after && !has_before) break;
        const int64_t d_after = has_after ? after->first - t : INT64_MAX;
        const int64_t d_before = has_before ? t - before->first : INT64_MAX;
        const int64_t d = std::min(d_after, d_before);
        // Every QSO at this difference, on both sides: the first in the
        // base log's order among those that match wins.
        if (d_before == d) {
            const int64_t at = before->first;
            // Walk to the first of the QSOs at that time: positions ascend.
            auto first = before;
            while (first != list.rend() && first->first == at) ++first;
            for (auto it = first.base(); it != list.end() && it->first == at; ++it)
                if (keys_match(*keys[it->second], x, window) && (!chosen || it->second < *chosen))
                    chosen = it->second;
            before = first;
        }
        if (d_after == d) {
            const int64_t at = after->first;
            for (; after != list.end() && after->first == at; ++after)
                if (keys_match(*keys[after->second], x, window) && (!chosen || after->second < *chosen))
                    chosen = after->second;
        }
        if (chosen) break;
    }
    return chosen;
}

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

    // Built once: QSOs appended below are never candidates. Each call's
    // dated QSOs are kept in order of time (then of position), so that the
    // closest candidates are found by a search instead of a scan.
    using TimeSlot = std::pair<int64_t, size_t>;  // (seconds, base position)
    std::unordered_map<std::string, std::set<TimeSlot>, StringHash, std::equal_to<>> by_call;
    // Keys of the base QSOs, worked out once and again after a merge gave
    // the QSO new fields.
    std::vector<std::optional<MatchKey>> base_keys(base.qsos.size());
    // The time-ordered list each base QSO stands in (none when undated).
    std::vector<std::set<TimeSlot>*> slot_list(base.qsos.size(), nullptr);
    for (size_t i = 0; i < base.qsos.size(); ++i) {
        base_keys[i] = match_key(base.qsos[i]);
        if (!base_keys[i]->when) continue;
        std::set<TimeSlot>& list = by_call[ascii_upper(base.qsos[i].value(fid::CALL))];
        list.emplace(*base_keys[i]->when, i);
        slot_list[i] = &list;
    }

    MergeOutcome out;
    FieldTranslator translate(other.dictionary, base.dictionary);
    std::vector<Qso> appended;

    for (const Qso& x : other.qsos) {
        const MatchKey xk = match_key(x);
        std::optional<size_t> chosen;
        if (xk.when) {
            auto found = by_call.find(ascii_upper(x.value(fid::CALL)));
            if (found != by_call.end())
                chosen = closest_match(found->second, base_keys, xk, match_window);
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
            if (copied) {
                // A TIME_ON given to a QSO that had none is read as at
                // loading: the QSO prints, sorts and matches by it.
                if (!b.has_time) {
                    if (auto t = parse_qso_time(b.value(fid::TIME_ON))) {
                        b.time_on = *t;
                        b.has_time = true;
                    }
                }
                MatchKey renewed = match_key(b);
                if (slot_list[*chosen] && renewed.when != base_keys[*chosen]->when) {
                    slot_list[*chosen]->erase({*base_keys[*chosen]->when, *chosen});
                    slot_list[*chosen]->emplace(*renewed.when, *chosen);
                }
                base_keys[*chosen] = std::move(renewed);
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
