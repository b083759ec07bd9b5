// QSO records and the field dictionary.
//
// A log owns one FieldDictionary that gives every ADIF field name a 16-bit
// FieldId; a Qso keeps all its values end to end in one text with a list of
// (FieldId, end offset) items. The 42 fields the program knows by name have
// fixed ids (see namespace fid).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/date.h"

namespace vel {

using FieldId = uint16_t;

// The fixed field ids.
namespace fid {
constexpr FieldId CALL = 0;
constexpr FieldId QSO_DATE = 1;
constexpr FieldId TIME_ON = 2;
constexpr FieldId TIME_OFF = 3;
constexpr FieldId BAND = 4;
constexpr FieldId FREQ = 5;
constexpr FieldId MODE = 6;
constexpr FieldId SUBMODE = 7;
constexpr FieldId RST_RCVD = 8;
constexpr FieldId RST_SENT = 9;
constexpr FieldId NAME = 10;
constexpr FieldId NAME_INTL = 11;
constexpr FieldId QTH = 12;
constexpr FieldId QTH_INTL = 13;
constexpr FieldId GRIDSQUARE = 14;
constexpr FieldId COUNTRY = 15;
constexpr FieldId COUNTRY_INTL = 16;
constexpr FieldId DXCC = 17;
constexpr FieldId CONT = 18;
constexpr FieldId CQZ = 19;
constexpr FieldId ITUZ = 20;
constexpr FieldId LOTW_QSL_RCVD = 21;
constexpr FieldId LOTW_QSLRDATE = 22;
constexpr FieldId LOTW_QSL_SENT = 23;
constexpr FieldId LOTW_QSLSDATE = 24;
constexpr FieldId EQSL_QSL_RCVD = 25;
constexpr FieldId EQSL_QSLRDATE = 26;
constexpr FieldId EQSL_QSL_SENT = 27;
constexpr FieldId EQSL_QSLSDATE = 28;
constexpr FieldId QSL_RCVD = 29;
constexpr FieldId QSLRDATE = 30;
constexpr FieldId QSL_SENT = 31;
constexpr FieldId QSLSDATE = 32;
constexpr FieldId STATION_CALLSIGN = 33;
constexpr FieldId OPERATOR = 34;
constexpr FieldId MY_GRIDSQUARE = 35;
constexpr FieldId MY_NAME = 36;
constexpr FieldId MY_CITY = 37;
constexpr FieldId COMMENT = 38;
constexpr FieldId COMMENT_INTL = 39;
constexpr FieldId NOTES = 40;
constexpr FieldId NOTES_INTL = 41;
}  // namespace fid

// Number of fixed ids (0 to 41).
inline constexpr size_t kKnownFieldCount = 42;
// The highest id; every name registered from the 65,535th on shares it.
inline constexpr FieldId kLastFieldId = 0xFFFE;

// The ADIF names of the fixed ids, by id.
extern const std::array<std::string_view, kKnownFieldCount> kKnownFieldNames;

// Two-way map between ADIF field names and FieldIds. Names are compared byte
// for byte (the readers register them in upper case) and never removed.
class FieldDictionary {
public:
    // An empty dictionary (no names at all). Use with_known_fields() for a
    // log's dictionary.
    FieldDictionary() = default;

    // The 42 fixed names registered under their fixed ids.
    static FieldDictionary with_known_fields();

    // The id of the name, registering it when it is new.
    FieldId intern(std::string_view name);

    // The id of the name, or none; never registers anything.
    std::optional<FieldId> lookup(std::string_view name) const;

    // The name of an id; the id must be below name_count() (else the program
    // stops).
    const std::string& name(FieldId id) const;

    // The names in order of registration (position = id below 0xFFFE).
    const std::vector<std::string>& names() const { return names_; }
    size_t name_count() const { return names_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };
    std::vector<std::string> names_;
    std::unordered_map<std::string, FieldId, Hash, Equal> index_;
};

// One item of a record: the field and the end offset of its value in text.
struct QsoItem {
    FieldId id = 0;
    uint32_t end = 0;
    friend bool operator==(const QsoItem&, const QsoItem&) = default;
};

// One log record.
struct Qso {
    std::string text;              // every value, end to end
    std::vector<QsoItem> items;    // in the order the values were set
    std::optional<Date> date;      // from QSO_DATE; none = undated
    uint32_t time_on = 0;          // TIME_ON in seconds since midnight
    bool has_time = false;         // whether a valid TIME_ON was read
    bool duplicate = false;        // set by the log analysis

    // The value of item i; i must be below items.size() (else the program
    // stops).
    std::string_view value_at(size_t i) const;

    // The value of the first item with that id, or the empty text.
    std::string_view value(FieldId id) const;

    // Whether the record holds the field (with a non-empty value).
    bool has(FieldId id) const;

    // Sets one field: drops every item with that id, then appends the value
    // (unless it is empty) at the end. Setting the empty text removes the
    // field. The record's text must stay below 4 GiB (else the program stops).
    void set_value(FieldId id, std::string_view value);

};

// LOTW_QSL_RCVD, EQSL_QSL_RCVD, QSL_RCVD respectively is Y, y, V or v.
bool is_lotw_confirmed(const Qso& qso);
bool is_eqsl_confirmed(const Qso& qso);
bool is_paper_qsl_received(const Qso& qso);
// The confirmation test on one value: exactly one byte, Y or V in any case.
bool is_confirmed_value(std::string_view value);

// (name, value) pairs of items first to end-1, in item order, both copied.
std::vector<std::pair<std::string, std::string>> record_field_pairs(const FieldDictionary& dictionary,
                                                                    const Qso& qso, size_t first,
                                                                    size_t end);

// The QSO's date and time of day (00:00:00 without TIME_ON), or none when it
// is undated. With local, a QSO with a TIME_ON is moved from UTC to the local
// time zone; a QSO without TIME_ON keeps its date at 00:00:00. A caller that
// converts many QSOs may pass a cache of zone offsets.
std::optional<DateTime> qso_datetime(const Qso& qso, bool local);
std::optional<DateTime> qso_datetime(const Qso& qso, bool local, LocalOffsetCache& cache);

}  // namespace vel
