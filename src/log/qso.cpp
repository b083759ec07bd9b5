/*
 * Stores log records compactly and answers questions about them. A dictionary turns field names
 * into small ids, and a record keeps its values end to end in one text, where each item holds only
 * the end of its value, so a value begins where the previous item ends. Readers therefore walk or
 * index the items in order, and set_value rebuilds text and offsets together to keep them in step.
 * The confirmation tests and the date conversion build on these lookups.
 */
#include "log/qso.h"

#include <limits>

#include "util/fatal.h"
#include "util/hash.h"

namespace vel {

// The order is binding: with_known_fields interns these names into an empty dictionary, so each
// position becomes the id. "BAND" stands at position 4 and must equal fid::BAND; a name inserted
// or repeated here would shift the ids after it.
const std::array<std::string_view, kKnownFieldCount> kKnownFieldNames = {
    "CALL",          "QSO_DATE",      "TIME_ON",       "TIME_OFF",      "BAND",
    "FREQ",          "MODE",          "SUBMODE",       "RST_RCVD",      "RST_SENT",
    "NAME",          "NAME_INTL",     "QTH",           "QTH_INTL",      "GRIDSQUARE",
    "COUNTRY",       "COUNTRY_INTL",  "DXCC",          "CONT",          "CQZ",
    "ITUZ",          "LOTW_QSL_RCVD", "LOTW_QSLRDATE", "LOTW_QSL_SENT", "LOTW_QSLSDATE",
    "EQSL_QSL_RCVD", "EQSL_QSLRDATE", "EQSL_QSL_SENT", "EQSL_QSLSDATE", "QSL_RCVD",
    "QSLRDATE",      "QSL_SENT",      "QSLSDATE",      "STATION_CALLSIGN", "OPERATOR",
    "MY_GRIDSQUARE", "MY_NAME",       "MY_CITY",       "COMMENT",       "COMMENT_INTL",
    "NOTES",         "NOTES_INTL",
};

namespace {

}  // namespace

size_t FieldDictionary::Hash::operator()(std::string_view s) const noexcept {
    // FNV-1a: field names are short, and this runs for every field read.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return size_t(h);
}

FieldDictionary FieldDictionary::with_known_fields() {
    FieldDictionary d;
    d.names_.reserve(64);
    for (std::string_view n : kKnownFieldNames) d.intern(n);
    return d;
}

FieldId FieldDictionary::intern(std::string_view name) {
    auto it = index_.find(name);
    if (it != index_.end()) return it->second;
    size_t pos = names_.size();
    // Past the limit names_ still grows, but the id stays at kLastFieldId, so position and id no
    // longer agree.
    FieldId id = pos < kLastFieldId ? FieldId(pos) : kLastFieldId;
    names_.emplace_back(name);
    index_.emplace(std::string(name), id);
    return id;
}

std::optional<FieldId> FieldDictionary::lookup(std::string_view name) const {
    auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

// The reference points into names_, so a later intern that registers a name can invalidate it.
const std::string& FieldDictionary::name(FieldId id) const {
    if (id >= names_.size()) fatal("FieldDictionary::name: id out of range");
    return names_[id];
}

std::string_view Qso::value_at(size_t i) const {
    if (i >= items.size()) fatal("Qso::value_at: index out of range");
    // With ends 3 and 8, item 1 starts at 3 and is 5 bytes long.
    uint32_t begin = i == 0 ? 0 : items[i - 1].end;
    return std::string_view(text).substr(begin, items[i].end - begin);
}

std::string_view Qso::value(FieldId id) const {
    uint32_t begin = 0;
    for (const QsoItem& it : items) {
        if (it.id == id) return std::string_view(text.data() + begin, it.end - begin);
        begin = it.end;
    }
    return {};
}

bool Qso::has(FieldId id) const {
    for (const QsoItem& it : items)
        if (it.id == id) return true;
    return false;
}

// v must not view this record's own text, which is replaced before v is appended. With CALL "K1A",
// BAND "20m" and MODE "CW", setting BAND to "40m" first leaves "K1ACW" with ends 3 and 5, then
// gives "K1ACW40m" with BAND last, ending at 8.
void Qso::set_value(FieldId id, std::string_view v) {
    if (has(id)) {
        std::string new_text;
        new_text.reserve(text.size());
        std::vector<QsoItem> new_items;
        new_items.reserve(items.size());
        uint32_t begin = 0;
        for (const QsoItem& it : items) {
            if (it.id != id) {
                new_text.append(text, begin, it.end - begin);
                new_items.push_back({it.id, uint32_t(new_text.size())});
            }
            // Advances past dropped items too, because the old ends count their bytes.
            begin = it.end;
        }
        text = std::move(new_text);
        items = std::move(new_items);
    }
    if (v.empty()) return;
    // Subtracting avoids an overflow in the sum and keeps every end within 32 bits.
    if (v.size() > std::numeric_limits<uint32_t>::max() - text.size())
        fatal("Qso::set_value: record text would reach 4 GiB");
    text.append(v);
    items.push_back({id, uint32_t(text.size())});
}

bool is_confirmed_value(std::string_view v) {
    // The size test comes first, so an empty value never reaches v[0].
    return v.size() == 1 && (v[0] == 'Y' || v[0] == 'y' || v[0] == 'V' || v[0] == 'v');
}

bool is_lotw_confirmed(const Qso& qso) { return is_confirmed_value(qso.value(fid::LOTW_QSL_RCVD)); }
bool is_eqsl_confirmed(const Qso& qso) { return is_confirmed_value(qso.value(fid::EQSL_QSL_RCVD)); }
bool is_paper_qsl_received(const Qso& qso) { return is_confirmed_value(qso.value(fid::QSL_RCVD)); }

std::vector<std::pair<std::string, std::string>> record_field_pairs(const FieldDictionary& dictionary,
                                                                    const Qso& qso, size_t first,
                                                                    size_t end) {
    std::vector<std::pair<std::string, std::string>> out;
    // Only end is checked; a first at or beyond end gives an empty list.
    if (end > qso.items.size()) fatal("record_field_pairs: end out of range");
    for (size_t i = first; i < end; ++i)
        out.emplace_back(dictionary.name(qso.items[i].id), std::string(qso.value_at(i)));
    return out;
}

std::optional<DateTime> qso_datetime(const Qso& qso, bool local) {
    if (!qso.date) return std::nullopt;
    DateTime dt{*qso.date, qso.has_time ? qso.time_on : 0};
    // Without a time, midnight is a mere placeholder, and shifting it could move the QSO to a
    // neighbouring day.
    if (local && qso.has_time) return utc_to_local(dt);
    return dt;
}

std::optional<DateTime> qso_datetime(const Qso& qso, bool local, LocalOffsetCache& cache) {
    if (!qso.date) return std::nullopt;
    DateTime dt{*qso.date, qso.has_time ? qso.time_on : 0};
    if (local && qso.has_time) return cache.to_local(dt);
    return dt;
}

}  // namespace vel
