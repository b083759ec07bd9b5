/*
 * Checks the text that a log cell shows for a contact, from the plain date and time formatters up
 * to whole columns. Most tests follow one path: catalogue_column resolves a column key,
 * settings_with picks the styles, cell_text combines both with a Qso and a row number, and text_of
 * unwraps the result. A cell holds either text or a tick mark, and the two must not be confused.
 * Tests of local time hold a ScopedZone while they call cell_text, since the expected values
 * depend on the zone.
 */
#include "log/cells.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "log/bands.h"
#include "log/log.h"
#include "log/qso_fixture.h"
#include "support/scoped_zone.h"

namespace vel {
namespace {

// Resolves a key against one log that is built on the first call and shared by later ones. TX_PWR
// is interned there because the known fields do not include it. A key that is in no table still
// resolves, as an extra column without a field.
ResolvedColumn catalogue_column(const char* key, ConfirmStyle style = ConfirmStyle::Tick) {
    static Log log = [] {
        Log l;
        l.dictionary = FieldDictionary::with_known_fields();
        l.dictionary.intern("TX_PWR");
        return l;
    }();
    Column c = column_new(key);
    c.confirm = style;
    return resolve_column(log, c);
}

std::string text_of(const CellValue& v) {
    // A tick is reported as a failure here, so it cannot pass for an empty cell. The expectation
    // does not stop the test, and the text is returned in either case.
    EXPECT_FALSE(v.is_tick());
    return v.text;
}

Settings settings_with(DateStyle d = DateStyle::Italian, TimeStyle t = TimeStyle::Minutes, bool local = false) {
    // Starting from the defaults keeps these tests independent of settings they do not name.
    Settings s = settings_default();
    s.date_style = d;
    s.time_style = t;
    s.local_time = local;
    return s;
}

TEST(FormatDate, Styles) {
    struct Case {
        Date date;
        DateStyle style;
        const char* text;
    } cases[] = {
        {{2024, 3, 5}, DateStyle::Italian, "05/03/2024"},
        {{2024, 3, 5}, DateStyle::Short, "05/03/24"},
        {{2024, 3, 5}, DateStyle::Iso, "2024-03-05"},
        {{2024, 3, 5}, DateStyle::Words, "5 Mar 2024"},
        {{1999, 12, 31}, DateStyle::Words, "31 Dic 1999"},
        {{2005, 1, 7}, DateStyle::Short, "07/01/05"},
        {{124, 3, 5}, DateStyle::Italian, "05/03/0124"},
        {{124, 3, 5}, DateStyle::Iso, "0124-03-05"},
        {{124, 3, 5}, DateStyle::Words, "5 Mar 124"},
        {{2000, 8, 15}, DateStyle::Words, "15 Ago 2000"},
        {{262142, 6, 1}, DateStyle::Italian, "01/06/262142"},
    };
    // Italian and Iso pad the year to four digits and Words does not: year 124 gives 0124 in the
    // first two and 124 in the last. Longer years are not cut, and Short keeps the last two
    // digits, so 2005 becomes 05.
    for (const auto& c : cases) EXPECT_EQ(format_date(c.date, c.style), c.text) << c.text;
}

TEST(FormatDate, MonthNames) {
    EXPECT_EQ(kMonthNames[0], "Gennaio");
    EXPECT_EQ(kMonthNames[8], "Settembre");
    EXPECT_EQ(kMonthNames[11], "Dicembre");
    // Months are counted from zero here, while Date counts them from one. The result follows the
    // order of the input, so 11 before 5 gives Dic before Giu.
    std::vector<unsigned> months = {0, 2, 11, 5};
    EXPECT_EQ(month_abbreviations(months), (std::vector<std::string>{"Gen", "Mar", "Dic", "Giu"}));
    // Taking three bytes equals taking three letters because the Italian month names are plain
    // ASCII.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(kMonthAbbreviations[i], kMonthNames[i].substr(0, 3));
}

TEST(FormatTime, Styles) {
    // Times are seconds since midnight in UTC or local time, here 32400 + 300 + 7 = 32707. The
    // last valid value is 86399, which is 23:59:59.
    const uint32_t t = 9 * 3600 + 5 * 60 + 7;
    EXPECT_EQ(format_time(t, TimeStyle::Minutes), "09:05");
    EXPECT_EQ(format_time(t, TimeStyle::Seconds), "09:05:07");
    EXPECT_EQ(format_time(t, TimeStyle::Plain), "0905");
    EXPECT_EQ(format_time(0, TimeStyle::Seconds), "00:00:00");
    EXPECT_EQ(format_time(86399, TimeStyle::Seconds), "23:59:59");
}

TEST(CellText, NumberBlankAndExtraWithoutField) {
    Qso q = test::make_qso({{fid::CALL, "I1ABC"}});
    Settings s = settings_with();
    EXPECT_EQ(text_of(cell_text(catalogue_column("NUM"), q, 1, s)), "1");
    // The largest 64-bit unsigned value must print in full, so the row number may not pass through
    // a signed or narrower type.
    EXPECT_EQ(text_of(cell_text(catalogue_column("NUM"), q, 18446744073709551615ull, s)), "18446744073709551615");
    EXPECT_EQ(text_of(cell_text(catalogue_column("BLANK"), q, 3, s)), "");
    EXPECT_EQ(text_of(cell_text(catalogue_column("NOT_A_FIELD"), q, 3, s)), "");
}

TEST(CellText, LocalTimeShiftsDateTimeAndTimeOff) {
    // In a POSIX zone string the sign is reversed: "<+02>-2" is two hours ahead of UTC. 23:30 on
    // 31 March therefore becomes 01:30 on 1 April, and the date cell has to move with the time.
    test::ScopedZone tz("<+02>-2");
    Qso q = test::make_qso({{fid::CALL, "I1ABC"}, {fid::QSO_DATE, "20240331"}, {fid::TIME_ON, "233000"},
                      {fid::TIME_OFF, "2345"}});
    Settings utc = settings_with();
    Settings local = settings_with(DateStyle::Italian, TimeStyle::Minutes, true);
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), q, 1, local)), "01/04/2024");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, local)), "01:30");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME_OFF"), q, 1, local)), "01:45");
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), q, 1, utc)), "31/03/2024");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, utc)), "23:30");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME_OFF"), q, 1, utc)), "23:45");

    // Without a valid TIME_ON nothing is shifted.
    Qso no_time = test::make_qso({{fid::QSO_DATE, "20240331"}, {fid::TIME_OFF, "2345"}});
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), no_time, 1, local)), "31/03/2024");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME_OFF"), no_time, 1, local)), "23:45");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), no_time, 1, local)), "");
}

TEST(CellText, LocalTimeBackwardsAcrossYear) {
    // This zone is five hours behind UTC. 03:00 on 1 January becomes 22:00 on 31 December,
    // crossing day, month and year at once, and the 02:00 end time wraps back to 21:00.
    test::ScopedZone tz("<-05>5");
    Qso q = test::make_qso({{fid::QSO_DATE, "20240101"}, {fid::TIME_ON, "0300"}, {fid::TIME_OFF, "0200"}});
    Settings local = settings_with(DateStyle::Iso, TimeStyle::Seconds, true);
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), q, 1, local)), "2023-12-31");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, local)), "22:00:00");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME_OFF"), q, 1, local)), "21:00:00");
}

TEST(CellText, UndatedAndInvalidTimes) {
    test::ScopedZone tz("<+02>-2");
    Settings local = settings_with(DateStyle::Italian, TimeStyle::Minutes, true);
    // Month 13 leaves the contact without a date. DATE and TIME then show their raw text, while
    // TIME_OFF is still formatted but not shifted, hence 1230 beside 12:45.
    Qso undated = test::make_qso({{fid::QSO_DATE, "20241301"}, {fid::TIME_ON, "1230"}, {fid::TIME_OFF, "1245"}});
    ASSERT_FALSE(undated.date);
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), undated, 1, local)), "20241301");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), undated, 1, local)), "1230");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME_OFF"), undated, 1, local)), "12:45");

    Qso none = test::make_qso({{fid::CALL, "X"}});
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), none, 1, local)), "");

    Settings utc = settings_with();
    struct Case {
        const char* time_on;
        const char* time_off;
        const char* on_text;
        const char* off_text;
    } cases[] = {
        {"930", "093", "09:30", "093"},
        {"2460", "9", "2460", "9"},
        {"0905", "12:45", "09:05", "12:45"},  // digits only: 1245
        {"0905", "", "09:05", ""},
    };
    // Three digits are read as one hour digit and two minute digits, so 930 is 09:30. 093 would be
    // minute 93, so it is shown as written, as are 2460 and the single digit 9.
    for (const auto& c : cases) {
        Qso q = test::make_qso({{fid::QSO_DATE, "20240102"}, {fid::TIME_ON, c.time_on}, {fid::TIME_OFF, c.time_off}});
        EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, utc)), c.on_text) << c.time_on;
        EXPECT_EQ(text_of(cell_text(catalogue_column("TIME_OFF"), q, 1, utc)), c.off_text) << c.time_off;
    }
}

TEST(CellText, TimeStyles) {
    Qso q = test::make_qso({{fid::QSO_DATE, "20240102"}, {fid::TIME_ON, "0905"}});
    // A time given without seconds counts as second zero, so the Seconds style adds :00.
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, settings_with(DateStyle::Italian, TimeStyle::Seconds))),
              "09:05:00");
    EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, settings_with(DateStyle::Italian, TimeStyle::Plain))),
              "0905");
    EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), q, 1, settings_with(DateStyle::Words))), "2 Gen 2024");
}

TEST(CellText, Freq) {
    struct Case {
        const char* value;
        const char* text;
    } cases[] = {
        {"14,074", "14.074"}, {"7", "7.000"},         {"10.1365", "10.136"},       {"14.0745", "14.075"},
        {"14.0625", "14.062"}, {"1296.2", "1296.200"}, {"14.074 MHz", "14.074 MHz"}, {"abc", "abc"},
        {"0.0005", "0.001"},  {"0.0015", "0.002"},    {"1e1", "10.000"},
    };
    Settings s = settings_with();
    // Three decimals are rounded from the binary value. 14.0625 is stored exactly, so the tie goes
    // to the even digit and gives 14.062; 14.0745 is stored slightly high and gives 14.075. Text
    // that does not parse completely, such as "14.074 MHz", is shown unchanged.
    for (const auto& c : cases) {
        Qso q = test::make_qso({{fid::FREQ, c.value}});
        EXPECT_EQ(text_of(cell_text(catalogue_column("FREQ"), q, 1, s)), c.text) << c.value;
    }
    Qso none = test::make_qso({{fid::CALL, "X"}});
    EXPECT_EQ(text_of(cell_text(catalogue_column("FREQ"), none, 1, s)), "");
}

TEST(CellText, CallUpperCaseFullUnicode) {
    Settings s = settings_with();
    Qso q = test::make_qso({{fid::CALL, "dl1abc/p"}});
    EXPECT_EQ(text_of(cell_text(catalogue_column("CALL"), q, 1, s)), "DL1ABC/P");
    // The literal is split because a hex escape takes every hex digit that follows, and the letter
    // e is one. Upper-casing can lengthen the text: the sharp s becomes SS, which a byte-by-byte
    // conversion could not do.
    Qso g = test::make_qso({{fid::CALL, "stra\xC3\x9F" "e\xC3\xA9"}});
    EXPECT_EQ(text_of(cell_text(catalogue_column("CALL"), g, 1, s)), "STRASSE\xC3\x89");
}

TEST(CellText, FieldsIntlBandMode) {
    Settings s = settings_with();
    Qso q = test::make_qso({{fid::NAME, "Mario"}, {fid::NAME_INTL, "M\xC3\xA0rio"}, {fid::QTH, "Roma"},
                      {fid::RST_RCVD, "59"}, {fid::BAND, "40M"}, {fid::MODE, "FT8"}, {fid::GRIDSQUARE, "JN61"}});
    // NAME shows the international spelling when there is one. QTH has none in this contact and
    // falls back to the plain field.
    EXPECT_EQ(text_of(cell_text(catalogue_column("NAME"), q, 1, s)), "M\xC3\xA0rio");
    EXPECT_EQ(text_of(cell_text(catalogue_column("QTH"), q, 1, s)), "Roma");
    EXPECT_EQ(text_of(cell_text(catalogue_column("RST_RCVD"), q, 1, s)), "59");
    EXPECT_EQ(text_of(cell_text(catalogue_column("GRID"), q, 1, s)), "JN61");
    // Comparing with qso_band keeps the cell and the band logic in step; the next line fixes the
    // actual text, so both cannot drift together unnoticed.
    EXPECT_EQ(text_of(cell_text(catalogue_column("BAND"), q, 1, s)), qso_band(q));
    EXPECT_EQ(text_of(cell_text(catalogue_column("BAND"), q, 1, s)), "40m");
    EXPECT_EQ(text_of(cell_text(catalogue_column("MODE"), q, 1, s)), qso_mode(q));
    EXPECT_EQ(text_of(cell_text(catalogue_column("COUNTRY"), q, 1, s)), "");
}

TEST(CellText, ExtraNumbers) {
    struct Case {
        const char* value;
        const char* text;
    } cases[] = {
        {"100.0", "100"}, {"1.50", "1.5"},     {"0.0", "0"},         {"100", "100"},     {"07", "07"},
        {"1e2", "1e2"},   {"1.0e5", "1.0e5"},  {"1.0e10", "1.0e10"}, {"2.5E-10", "2.5E-10"}, {".0", ""},
        {"12,50", "12,50"}, {"5 W", "5 W"},    {"-2.50", "-2.5"},    {"10.", "10"},
    };
    Log log;
    log.dictionary = FieldDictionary::with_known_fields();
    // The name must be interned before the column is resolved. Otherwise the column has no field
    // id and its cells come out empty.
    FieldId tx = log.dictionary.intern("TX_PWR");
    ResolvedColumn col = resolve_column(log, column_new("TX_PWR"));
    ASSERT_EQ(col.kind, ColumnKind::Extra);
    Settings s = settings_with();
    // Trailing zeros go only from a plain decimal with a point, and then a bare point goes too:
    // 100.0 becomes 100, while 100 keeps its zeros. Exponent forms, a decimal comma and units stay
    // as written. The value .0 loses everything and leaves an empty cell.
    for (const auto& c : cases) {
        Qso q;
        q.set_value(tx, c.value);
        EXPECT_EQ(text_of(cell_text(col, q, 1, s)), c.text) << c.value;
    }
}

TEST(CellText, ConfirmationStyles) {
    Settings words = settings_with(DateStyle::Words);
    struct Case {
        const char* flag;  // nullptr = absent
        const char* date;
        ConfirmStyle style;
        std::optional<std::string> text;  // none = tick mark
    } cases[] = {
        {"Y", "20240305", ConfirmStyle::Tick, std::nullopt},
        {"v", "", ConfirmStyle::Tick, std::nullopt},
        {"N", "", ConfirmStyle::Tick, ""},
        {"YES", "", ConfirmStyle::Tick, ""},
        {nullptr, "", ConfirmStyle::Tick, ""},
        {"Y", "", ConfirmStyle::YesNo, "S\xC3\xAC"},
        {"N", "", ConfirmStyle::YesNo, "No"},
        {nullptr, "", ConfirmStyle::YesNo, "No"},
        {"YES", "", ConfirmStyle::YesNo, "No"},
        {"Y", "20240305", ConfirmStyle::Date, "5 Mar 2024"},
        {"Y", "20240305123000", ConfirmStyle::Date, "5 Mar 2024"},
        {"Y", "", ConfirmStyle::Date, std::nullopt},
        {"Y", "20241305", ConfirmStyle::Date, std::nullopt},
        {"N", "20240305", ConfirmStyle::Date, ""},
        {"YES", "20240305", ConfirmStyle::Date, ""},
        {"r", "", ConfirmStyle::Letter, "R"},
        {"YES", "", ConfirmStyle::Letter, "YES"},
        {nullptr, "", ConfirmStyle::Letter, ""},
        {"\xC3\x9F", "", ConfirmStyle::Letter, "SS"},
    };
    // Only a single-letter flag confirms: Y and v do, YES does not. Date falls back to a tick when
    // the date is empty or invalid, and reads just the first eight digits of 20240305123000.
    // Letter shows the whole flag in upper case, confirmed or not.
    for (const auto& c : cases) {
        Qso q = test::make_qso({{fid::CALL, "X"}, {fid::QSLRDATE, c.date}});
        // Leaving the field unset tests an absent flag, which differs from a flag that holds other
        // text.
        if (c.flag) q.set_value(fid::QSL_RCVD, c.flag);
        CellValue v = cell_text(catalogue_column("QSL_RX", c.style), q, 1, words);
        // A tick is checked through is_tick rather than as empty text, since an unconfirmed cell
        // is empty as well.
        if (c.text) {
            EXPECT_FALSE(v.is_tick()) << (c.flag ? c.flag : "-") << int(c.style);
            EXPECT_EQ(v.text, *c.text);
        } else {
            EXPECT_TRUE(v.is_tick()) << (c.flag ? c.flag : "-") << int(c.style);
        }
    }
}

TEST(CellText, ConfirmationDateNeverShifted) {
    test::ScopedZone tz("<+02>-2");
    Settings local = settings_with(DateStyle::Italian, TimeStyle::Minutes, true);
    // In this zone the contact itself moves to 1 April. The confirmation date has no time of its
    // own, so it must stay on 31 March.
    Qso q = test::make_qso({{fid::QSO_DATE, "20240331"}, {fid::TIME_ON, "2330"}, {fid::LOTW_QSL_RCVD, "Y"},
                      {fid::LOTW_QSLRDATE, "20240331"}});
    EXPECT_EQ(text_of(cell_text(catalogue_column("LOTW_RX", ConfirmStyle::Date), q, 1, local)), "31/03/2024");
}

TEST(CellText, CachedAndUncachedAgree) {
    test::ScopedZone tz("<+02>-2");
    // One cache serves all three columns, so later calls may find it already filled. The contact
    // crosses into the next year, where a wrong offset would show in the date as well.
    LocalOffsetCache cache;
    Settings local = settings_with(DateStyle::Iso, TimeStyle::Minutes, true);
    for (const char* key : {"DATE", "TIME", "TIME_OFF"}) {
        Qso q = test::make_qso({{fid::QSO_DATE, "20231231"}, {fid::TIME_ON, "2300"}, {fid::TIME_OFF, "2310"}});
        EXPECT_EQ(cell_text(catalogue_column(key), q, 1, local), cell_text(catalogue_column(key), q, 1, local, cache));
    }
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// The Date and TimeOn cells follow the same local-time rule as qso_datetime.
TEST(CellText, AgreesWithQsoDatetime) {
    test::ScopedZone tz("<+05:30>-5:30");
    Settings local = settings_with(DateStyle::Iso, TimeStyle::Seconds, true);
    // With an offset of five and a half hours, 1829 is 23:59 on the same day and 1830 is 00:00 on
    // 1 January 2025, so these two values sit on either side of the date change.
    const char* times[] = {"0000", "0100", "1829", "1830", "2359", ""};
    for (const char* t : times) {
        Qso q = test::make_qso({{fid::QSO_DATE, "20241231"}, {fid::TIME_ON, t}});
        auto dt = qso_datetime(q, true);
        ASSERT_TRUE(dt);
        EXPECT_EQ(text_of(cell_text(catalogue_column("DATE"), q, 1, local)), format_date(dt->date, DateStyle::Iso)) << t;
        // The empty time still yields a date from qso_datetime but has no clock time to compare,
        // so only its DATE cell is checked.
        if (q.has_time) {
            EXPECT_EQ(text_of(cell_text(catalogue_column("TIME"), q, 1, local)),
                      format_time(dt->seconds, TimeStyle::Seconds))
                << t;
        }
    }
}

}  // namespace
}  // namespace vel
