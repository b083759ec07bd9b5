/*
 * Exercises the two halves of a log record: a dictionary that maps field names to small integer
 * ids, and a record that packs its values back to back in one string, with a list of items giving
 * each value's id and end offset. The tests write through set_value and then check both the text
 * and the items, since the two must stay in step. The rest covers what is computed from a record:
 * confirmations, name/value pairs, and date and time in UTC or local time.
 */
#include "log/qso.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include "support/scoped_zone.h"

namespace vel {
namespace {

std::vector<FieldId> ids_of(const Qso& q) {
    std::vector<FieldId> out;
    for (const QsoItem& it : q.items) out.push_back(it.id);
    return out;
}

TEST(FieldDictionary, KnownFieldsHaveFixedIds) {
    FieldDictionary d = FieldDictionary::with_known_fields();
    ASSERT_EQ(d.name_count(), 42u);
    EXPECT_EQ(d.intern("CALL"), fid::CALL);
    EXPECT_EQ(fid::CALL, 0);
    EXPECT_EQ(d.intern("TIME_ON"), 2);
    EXPECT_EQ(d.intern("STATION_CALLSIGN"), 33);
    EXPECT_EQ(d.intern("NOTES_INTL"), 41);
    EXPECT_EQ(d.name(fid::QSLSDATE), "QSLSDATE");
    // An id is the name's position in kKnownFieldNames, so reordering that table changes the
    // constants in fid.
    for (size_t i = 0; i < kKnownFieldCount; ++i) {
        EXPECT_EQ(d.names()[i], kKnownFieldNames[i]);
        EXPECT_EQ(d.lookup(kKnownFieldNames[i]), FieldId(i));
    }
    // Still 42: interning or looking up a known name finds its entry and adds none.
    EXPECT_EQ(d.name_count(), 42u);
}

TEST(FieldDictionary, NewNamesGetNextIdsOnce) {
    FieldDictionary d = FieldDictionary::with_known_fields();
    // Known fields take ids 0 to 41, so the first new name gets 42.
    EXPECT_EQ(d.intern("APP_X"), 42);
    EXPECT_EQ(d.intern("APP_X"), 42);
    EXPECT_EQ(d.intern("APP_Y"), 43);
    EXPECT_EQ(d.name_count(), 44u);
    EXPECT_EQ(d.name(43), "APP_Y");
}

TEST(FieldDictionary, LookupNeverRegistersAndIsCaseSensitive) {
    FieldDictionary d = FieldDictionary::with_known_fields();
    EXPECT_FALSE(d.lookup("call").has_value());
    EXPECT_FALSE(d.lookup("NEVER").has_value());
    EXPECT_EQ(d.name_count(), 42u);
}

TEST(FieldDictionary, IdsSaturateAtFFFE) {
    // Starts empty, without the known fields, so that F0 gets id 0 and the 65,534 names of the
    // loop fill ids 0 to 0xFFFD.
    FieldDictionary d;
    for (int i = 0; i < 0xFFFE; ++i) EXPECT_EQ(d.intern("F" + std::to_string(i)), FieldId(i)) << i;
    // The 65,535th name and every later one share 0xFFFE.
    EXPECT_EQ(d.intern("FIRST_SHARED"), kLastFieldId);
    EXPECT_EQ(d.intern("SECOND_SHARED"), kLastFieldId);
    EXPECT_EQ(d.intern("FIRST_SHARED"), kLastFieldId);
    // Names go on being counted after ids run out: 65,534 distinct ones plus the two sharing the
    // last id. Interning FIRST_SHARED again added nothing.
    EXPECT_EQ(d.name_count(), 0xFFFEu + 2);
    // A shared id gives back the first name that took it, so id to name is not reversible there.
    EXPECT_EQ(d.name(kLastFieldId), "FIRST_SHARED");
    EXPECT_EQ(d.lookup("SECOND_SHARED"), kLastFieldId);
}

TEST(FieldDictionaryDeathTest, NameOutOfRangeStops) {
    FieldDictionary d = FieldDictionary::with_known_fields();
    EXPECT_DEATH((void)d.name(42), "out of range");
}

TEST(Qso, SettingMovesFieldToTheEnd) {
    Qso q;
    q.set_value(fid::CALL, "IK2ABC");
    q.set_value(fid::NAME, "Mario");
    q.set_value(fid::BAND, "20m");
    // Setting a field again cuts out its old bytes and appends the new value, so NAME stays last
    // and BAND's value moves up against CALL's.
    q.set_value(fid::NAME, "Luigi");
    EXPECT_EQ(ids_of(q), (std::vector<FieldId>{fid::CALL, fid::BAND, fid::NAME}));
    EXPECT_EQ(q.text, "IK2ABC20mLuigi");
    EXPECT_EQ(q.value(fid::NAME), "Luigi");
    EXPECT_EQ(q.value_at(0), "IK2ABC");
    EXPECT_EQ(q.value_at(1), "20m");
    EXPECT_EQ(q.value_at(2), "Luigi");
}

TEST(Qso, EmptyValueRemovesAndAbsentStaysAbsent) {
    Qso q;
    q.set_value(fid::CALL, "K1ABC");
    q.set_value(fid::MODE, "CW");
    q.set_value(fid::CALL, "");
    EXPECT_EQ(ids_of(q), (std::vector<FieldId>{fid::MODE}));
    EXPECT_EQ(q.text, "CW");
    // Removing the 5 bytes of K1ABC must also shift the later offsets: MODE's end goes from 7 to
    // 2.
    EXPECT_EQ(q.items[0].end, 2u);
    q.set_value(fid::NAME, "");
    EXPECT_EQ(ids_of(q), (std::vector<FieldId>{fid::MODE}));
    EXPECT_EQ(q.value(fid::CALL), "");
    EXPECT_FALSE(q.has(fid::CALL));
}

TEST(Qso, NewRecordAndSingleItem) {
    Qso q;
    EXPECT_TRUE(q.text.empty());
    EXPECT_TRUE(q.items.empty());
    EXPECT_FALSE(q.date.has_value());
    EXPECT_EQ(q.time_on, 0u);
    EXPECT_FALSE(q.has_time);
    EXPECT_FALSE(q.duplicate);
    q.set_value(fid::COMMENT, "hello world");
    EXPECT_EQ(q.value_at(0), q.text);
}

TEST(QsoDeathTest, ValueAtOutOfRangeStops) {
    Qso q;
    q.set_value(fid::CALL, "K1ABC");
    EXPECT_DEATH((void)q.value_at(1), "out of range");
}

TEST(Qso, ConfirmationTests) {
    struct Case {
        const char* value;
        bool confirmed;
    } cases[] = {{"Y", true}, {"y", true}, {"V", true}, {"v", true}, {"N", false},
                 {"YES", false}, {"R", false}, {"", false}};
    for (const Case& c : cases) {
        Qso q;
        q.set_value(fid::LOTW_QSL_RCVD, c.value);
        q.set_value(fid::EQSL_QSL_RCVD, c.value);
        q.set_value(fid::QSL_RCVD, c.value);
        EXPECT_EQ(is_lotw_confirmed(q), c.confirmed) << c.value;
        EXPECT_EQ(is_eqsl_confirmed(q), c.confirmed) << c.value;
        EXPECT_EQ(is_paper_qsl_received(q), c.confirmed) << c.value;
    }
    // Each test must read its own field: one confirmation does not imply the others.
    Qso only_lotw;
    only_lotw.set_value(fid::LOTW_QSL_RCVD, "Y");
    EXPECT_TRUE(is_lotw_confirmed(only_lotw));
    EXPECT_FALSE(is_eqsl_confirmed(only_lotw));
    EXPECT_FALSE(is_paper_qsl_received(only_lotw));
}

TEST(Qso, RecordFieldPairs) {
    FieldDictionary d = FieldDictionary::with_known_fields();
    FieldId x = d.intern("APP_X");
    Qso q;
    q.set_value(fid::CALL, "K1ABC");
    q.set_value(x, "ü");
    q.set_value(fid::BAND, "20m");
    auto all = record_field_pairs(d, q, 0, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1], (std::pair<std::string, std::string>{"APP_X", "ü"}));
    // The range is half open: 1 to 3 gives items 1 and 2, so tail[1] is BAND.
    auto tail = record_field_pairs(d, q, 1, 3);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1].first, "BAND");
    EXPECT_TRUE(record_field_pairs(d, q, 2, 2).empty());
}

TEST(QsoDatetime, UtcLocalAndWithoutTime) {
    // POSIX zone strings count westward, so -2 means two hours ahead of UTC: 23:30 becomes 01:30
    // on the next day, here also the next month.
    test::ScopedZone tz("<+02>-2");
    Qso q;
    q.date = Date{2024, 3, 31};
    q.time_on = 23 * 3600 + 30 * 60;
    q.has_time = true;
    auto local = qso_datetime(q, true);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->date, (Date{2024, 4, 1}));
    EXPECT_EQ(local->seconds, 3600u + 1800u);
    auto utc = qso_datetime(q, false);
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->date, (Date{2024, 3, 31}));
    EXPECT_EQ(utc->seconds, 23u * 3600 + 1800);

    LocalOffsetCache cache;
    EXPECT_EQ(qso_datetime(q, true, cache), local);

    // Without a time the date must not be shifted: applying the offset to midnight would give 7200
    // seconds in local time.
    q.has_time = false;
    q.time_on = 0;
    for (bool l : {false, true}) {
        auto dt = qso_datetime(q, l);
        ASSERT_TRUE(dt);
        EXPECT_EQ(dt->date, (Date{2024, 3, 31}));
        EXPECT_EQ(dt->seconds, 0u);
    }
    q.date.reset();
    EXPECT_FALSE(qso_datetime(q, true));
    EXPECT_FALSE(qso_datetime(q, false));
}

TEST(QsoDatetime, LocalBehindUtcGoesBackADay) {
    // Five hours behind UTC: 02:00 on 1 January becomes 21:00 on 31 December of the year before.
    test::ScopedZone tz("<-05>5");
    Qso q;
    q.date = Date{2024, 1, 1};
    q.time_on = 2 * 3600;
    q.has_time = true;
    auto local = qso_datetime(q, true);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->date, (Date{2023, 12, 31}));
    EXPECT_EQ(local->seconds, 21u * 3600);
}

}  // namespace
}  // namespace vel
