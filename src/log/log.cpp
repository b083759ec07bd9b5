#include "log/log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "log/adif.h"
#include "log/bands.h"
#include "util/unicode.h"

namespace vel {

std::string digits_only(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out.push_back(c);
    return out;
}

namespace {

// The first up to `want` ASCII digits of a text, as values 0 to 9; returns
// how many digits the text has in all (capped at want + 1).
size_t leading_digits(std::string_view text, unsigned char* out, size_t want) {
    size_t count = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (count < want) out[count] = static_cast<unsigned char>(c - '0');
            if (++count > want) break;
        }
    }
    return count;
}

}  // namespace

std::optional<Date> parse_qso_date(std::string_view text) {
    unsigned char d[8];
    if (leading_digits(text, d, 8) < 8) return std::nullopt;
    int64_t year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
    unsigned month = d[4] * 10u + d[5];
    unsigned day = d[6] * 10u + d[7];
    return make_date(year, month, day);
}

std::optional<uint32_t> parse_qso_time(std::string_view text) {
    unsigned char buf[7];
    size_t count = leading_digits(text, buf + 1, 6);
    // count is capped at 7; only 3 and 5 (exactly) get a leading zero.
    unsigned char* d = buf + 1;
    if (count == 3 || count == 5) {
        buf[0] = 0;
        d = buf;
        ++count;
    }
    if (count < 4) return std::nullopt;
    uint32_t h = d[0] * 10u + d[1];
    uint32_t m = d[2] * 10u + d[3];
    uint32_t s = count >= 6 ? d[4] * 10u + d[5] : 0;
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

namespace {

// A quick hash for the analysis' own tables (nothing of it reaches output).
uint64_t quick_hash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 29;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
    return h;
}

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return size_t(quick_hash(s)); }
};

// The last date and time seen per duplicate key: entries in the order they
// were first seen, keys end to end in one text, and a small open-addressing
// index of (hash bits, entry number) that stays in cache.
class LastSeenTable {
public:
    explicit LastSeenTable(size_t expected) {
        size_t cap = 16;
        while (cap < expected * 2) cap *= 2;
        index_.assign(cap, Slot{});
        mask_ = cap - 1;
        entries_.reserve(expected);
    }

    // The time last seen for key (or none), and key now last seen at when.
    std::optional<int64_t> exchange(std::string_view key, int64_t when) {
        if (entries_.size() * 2 >= index_.size()) grow();
        const uint64_t h = quick_hash(key);
        const uint32_t tag = uint32_t(h >> 32);
        for (size_t i = size_t(h) & mask_;; i = (i + 1) & mask_) {
            Slot& s = index_[i];
            if (s.entry == 0) {
                entries_.push_back({h, keys_.size(), key.size(), when});
                keys_.append(key);
                s = {tag, uint32_t(entries_.size())};
                return std::nullopt;
            }
            if (s.tag != tag) continue;
            Entry& e = entries_[s.entry - 1];
            if (std::string_view(keys_).substr(e.offset, e.length) == key) {
                int64_t before = e.when;
                e.when = when;
                return before;
            }
        }
    }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t entry = 0;  // entry number + 1; 0 = empty
    };
    struct Entry {
        uint64_t hash;
        size_t offset;
        size_t length;
        int64_t when;
    };
    void grow() {
        index_.assign(index_.size() * 2, Slot{});
        mask_ = index_.size() - 1;
        for (size_t n = 0; n < entries_.size(); ++n) {
            size_t i = size_t(entries_[n].hash) & mask_;
            while (index_[i].entry != 0) i = (i + 1) & mask_;
            index_[i] = {uint32_t(entries_[n].hash >> 32), uint32_t(n + 1)};
        }
    }
    std::vector<Slot> index_;
    std::vector<Entry> entries_;
    std::string keys_;
    size_t mask_ = 0;
};

struct StringEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
using CountMap = std::unordered_map<std::string, uint64_t, StringHash, StringEqual>;

// A counting map that remembers the last key counted: neighbouring QSOs
// usually share their station call, band and mode.
class Counter {
public:
    void count(std::string_view key) {
        if (key.empty()) return;
        if (last_ && last_->first == key) {
            ++last_->second;
            return;
        }
        auto it = map_.find(key);
        if (it == map_.end()) it = map_.emplace(std::string(key), 0).first;
        ++it->second;
        last_ = &*it;  // node addresses stay valid while the map grows
    }
    const CountMap& map() const { return map_; }

private:
    CountMap map_;
    std::pair<const std::string, uint64_t>* last_ = nullptr;
};

std::vector<TextCount> by_count_then_text(const CountMap& map) {
    std::vector<TextCount> out;
    out.reserve(map.size());
    for (const auto& [text, count] : map) out.push_back({text, count});
    std::sort(out.begin(), out.end(), [](const TextCount& a, const TextCount& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.text < b.text;  // std::string compares its bytes as unsigned
    });
    return out;
}

std::vector<TextCount> by_band_order(const CountMap& map) {
    std::vector<TextCount> out;
    out.reserve(map.size());
    for (const auto& [text, count] : map) out.push_back({text, count});
    std::sort(out.begin(), out.end(), [](const TextCount& a, const TextCount& b) {
        size_t ia = band_index(a.text), ib = band_index(b.text);
        if (ia != ib) return ia < ib;
        return a.text < b.text;  // unknown bands: by their bytes
    });
    return out;
}

// Puts the QSOs in chronological order, undated ones last, ties in their
// present order.
void order_qsos(std::vector<Qso>& qsos) {
    const size_t n = qsos.size();
    struct Key {
        int64_t when;  // days * 86400 + seconds; INT64_MAX for undated
        uint32_t index;
    };
    std::vector<Key> keys(n);
    bool sorted = true;
    for (size_t i = 0; i < n; ++i) {
        const Qso& q = qsos[i];
        int64_t when = q.date ? days_from_civil(*q.date) * 86400 + q.time_on : INT64_MAX;
        keys[i] = {when, uint32_t(i)};
        if (i > 0 && when < keys[i - 1].when) sorted = false;
    }
    if (sorted) return;
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.when < b.when; });
    // Apply the permutation in place, cycle by cycle: position i takes the
    // QSO that was at keys[i].index.
    std::vector<bool> placed(n, false);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start] || keys[start].index == start) {
            placed[start] = true;
            continue;
        }
        Qso held = std::move(qsos[start]);
        size_t i = start;
        while (true) {
            size_t from = keys[i].index;
            placed[i] = true;
            if (from == start) {
                qsos[i] = std::move(held);
                break;
            }
            qsos[i] = std::move(qsos[from]);
            i = from;
        }
    }
}

}  // namespace

void analyse_log(Log& log) {
    if (log.qsos.size() > std::numeric_limits<uint32_t>::max()) std::abort();
    order_qsos(log.qsos);

    log.undated = 0;
    log.fill_counts.assign(log.dictionary.name_count(), 0);
    log.duplicates = 0;

    Counter stations, bands, modes;
    LastSeenTable last_seen(std::min<size_t>(log.qsos.size(), 1 << 20));
    std::string key, call, station;

    for (Qso& q : log.qsos) {
        if (!q.date) ++log.undated;
        for (const QsoItem& it : q.items)
            if (it.id < log.fill_counts.size()) ++log.fill_counts[it.id];

        // One walk over the items for the first value of each field read here.
        std::string_view v_call, v_band, v_freq, v_mode, v_submode, v_station;
        {
            uint32_t begin = 0;
            for (const QsoItem& it : q.items) {
                std::string_view v(q.text.data() + begin, it.end - begin);
                begin = it.end;
                std::string_view* slot = nullptr;
                switch (it.id) {
                    case fid::CALL: slot = &v_call; break;
                    case fid::BAND: slot = &v_band; break;
                    case fid::FREQ: slot = &v_freq; break;
                    case fid::MODE: slot = &v_mode; break;
                    case fid::SUBMODE: slot = &v_submode; break;
                    case fid::STATION_CALLSIGN: slot = &v_station; break;
                    default: break;
                }
                if (slot && slot->empty()) *slot = v;
            }
        }
        std::string band = band_from_values(v_band, v_freq);
        std::string mode = mode_from_values(v_mode, v_submode);
        call.assign(v_call);
        for (char& c : call) c = ascii_upper(c);

        q.duplicate = false;
        if (q.date && q.has_time) {
            key.clear();
            key.append(call);
            key.push_back('\0');
            key.append(band);
            key.push_back('\0');
            key.push_back(char('0' + int(mode_group(mode))));
            int64_t when = days_from_civil(*q.date) * 86400 + q.time_on;
            if (std::optional<int64_t> before = last_seen.exchange(key, when)) {
                int64_t diff = when - *before;
                if (diff >= -120 && diff <= 120) {
                    q.duplicate = true;
                    ++log.duplicates;
                }
            }
        }

        station.assign(v_station);
        for (char& c : station) c = ascii_upper(c);
        stations.count(station);
        bands.count(band);
        modes.count(mode);
    }

    log.station_calls = by_count_then_text(stations.map());
    log.bands = by_band_order(bands.map());
    log.modes = by_count_then_text(modes.map());
}

Expected<Log> load_adif_log(std::string_view name, std::string_view bytes) {
    Log log;
    log.dictionary = FieldDictionary::with_known_fields();
    std::string storage;
    std::string_view text = decode_adif_text_view(bytes, storage);
    AdifContent content = tokenize_adif(text, log.dictionary);
    std::string().swap(storage);

    bool any_call = false;
    for (const Qso& r : content.records)
        if (r.has(fid::CALL)) {
            any_call = true;
            break;
        }
    if (!any_call) return Failure{std::string(kNoQsoMessage)};

    LogOrigin origin = LogOrigin::Ordinary;
    bool lotw_program = false;
    for (const auto& [field, value] : content.header.fields)
        if (field == "PROGRAMID" && value.size() == 4 && ascii_iequals(value, "lotw")) lotw_program = true;
    if (lotw_program || log.dictionary.lookup("APP_LOTW_RXQSL")) {
        origin = LogOrigin::Lotw;
    } else if (ascii_lower(content.header.preamble).find("received eqsl") != std::string::npos) {
        origin = LogOrigin::Eqsl;
    }

    // The sender's fields of an eQSL inbox that have no fixed id; a name
    // that no record holds is not looked up again.
    std::vector<FieldId> eqsl_sender_fields;
    if (origin == LogOrigin::Eqsl)
        for (std::string_view name : {"QSL_SENT_VIA", "TX_PWR", "QSLMSG"})
            if (auto id = log.dictionary.lookup(name)) eqsl_sender_fields.push_back(*id);

    for (Qso& q : content.records) {
        if (origin == LogOrigin::Lotw) {
            if (q.has(fid::QSL_RCVD) && !q.has(fid::LOTW_QSL_RCVD)) {
                std::string rcvd(q.value(fid::QSL_RCVD));
                std::string rdate(q.value(fid::QSLRDATE));
                q.set_value(fid::LOTW_QSL_RCVD, rcvd);
                q.set_value(fid::LOTW_QSLRDATE, rdate);
                q.set_value(fid::QSL_RCVD, {});
                q.set_value(fid::QSLRDATE, {});
            }
        } else if (origin == LogOrigin::Eqsl) {
            // An inbox record describes the card the other station sent:
            // its paper-QSL state, its power and its message are the
            // sender's, and the report it gave is the one the user received.
            std::string received(q.value(fid::RST_SENT));
            q.set_value(fid::QSL_SENT, {});
            q.set_value(fid::RST_SENT, {});
            q.set_value(fid::RST_RCVD, received);
            for (FieldId id : eqsl_sender_fields) q.set_value(id, {});
            if (!q.has(fid::EQSL_QSL_RCVD)) q.set_value(fid::EQSL_QSL_RCVD, "Y");
        }
        q.date = parse_qso_date(q.value(fid::QSO_DATE));
        std::optional<uint32_t> t = parse_qso_time(q.value(fid::TIME_ON));
        q.time_on = t.value_or(0);
        q.has_time = t.has_value();
        q.duplicate = false;
    }

    log.qsos = std::move(content.records);
    log.sources.emplace_back(name);
    log.repaired_values = content.repaired;
    log.origin = origin;
    analyse_log(log);
    return log;
}

}  // namespace vel
