#include "log/filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include "log/qso_fixture.h"
#include "support/scoped_zone.h"

namespace vel {
namespace {

Qso dated(const char* date, const char* time = "1200") {
    return test::make_qso({{fid::CALL, "I1ABC"}, {fid::QSO_DATE, date}, {fid::TIME_ON, time}});
}

TEST(QsoFilterPeriod, UndatedPassesOnlyWholeLog) {
    Qso q = test::make_qso({{fid::CALL, "I1ABC"}});
    QsoFilter f;
    EXPECT_TRUE(qso_matches_filter(f, q, false));
    f.period = PeriodKind::Year;
    f.year = 2024;
    EXPECT_FALSE(qso_matches_filter(f, q, false));
    f.period = PeriodKind::Months;
    f.months = 0xFFFF;
    EXPECT_FALSE(qso_matches_filter(f, q, false));
    f.period = PeriodKind::Range;
    f.from_text = "abc";
    f.to_text = "";
    EXPECT_FALSE(qso_matches_filter(f, q, false));
    EXPECT_TRUE(qso_matches_filter(f, dated("20240101"), false));  // both ends open
}

TEST(QsoFilterPeriod, YearInLocalTime) {
    test::ScopedZone tz("<+02>-2");
    Qso q = dated("20231231", "2330");
    QsoFilter f;
    f.period = PeriodKind::Year;
    f.year = 2024;
    EXPECT_TRUE(qso_matches_filter(f, q, true));
    EXPECT_FALSE(qso_matches_filter(f, q, false));
    f.year = 2023;
    EXPECT_FALSE(qso_matches_filter(f, q, true));
    EXPECT_TRUE(qso_matches_filter(f, q, false));
    // Without TIME_ON the date is not moved.
    Qso no_time = test::make_qso({{fid::QSO_DATE, "20231231"}});
    EXPECT_TRUE(qso_matches_filter(f, no_time, true));
}

TEST(QsoFilterPeriod, Months) {
    QsoFilter f;
    f.period = PeriodKind::Months;
    f.year = 2024;
    f.months = (1u << 2) | (1u << 11);  // March, December
    EXPECT_TRUE(qso_matches_filter(f, dated("20240315"), false));
    EXPECT_TRUE(qso_matches_filter(f, dated("20241231"), false));
    EXPECT_FALSE(qso_matches_filter(f, dated("20240415"), false));
    EXPECT_FALSE(qso_matches_filter(f, dated("20230315"), false));
    f.months = 0xF000;  // bits that stand for no month
    EXPECT_FALSE(qso_matches_filter(f, dated("20240101"), false));
}

TEST(QsoFilterPeriod, Range) {
    QsoFilter f;
    f.period = PeriodKind::Range;
    f.from_text = "01/03/2024";
    f.to_text = "31/03/2024";
    struct Case {
        const char* date;
        bool pass;
    } cases[] = {{"20240301", true}, {"20240331", true}, {"20240229", false}, {"20240401", false}};
    for (const auto& c : cases) EXPECT_EQ(qso_matches_filter(f, dated(c.date), false), c.pass) << c.date;
    f.to_text = "";
    EXPECT_TRUE(qso_matches_filter(f, dated("20991231"), false));
    EXPECT_FALSE(qso_matches_filter(f, dated("20240229"), false));
}

TEST(QsoFilterTests, DuplicatesAndStation) {
    Qso q = test::make_qso({{fid::CALL, "I1ABC"}, {fid::STATION_CALLSIGN, "IK2XYZ"}});
    QsoFilter f;
    f.skip_duplicates = true;
    EXPECT_TRUE(qso_matches_filter(f, q, false));
    q.duplicate = true;
    EXPECT_FALSE(qso_matches_filter(f, q, false));
    q.duplicate = false;
    f.station_call = "ik2xyz";
    EXPECT_TRUE(qso_matches_filter(f, q, false));
    f.station_call = "IK2XYZ ";
    EXPECT_FALSE(qso_matches_filter(f, q, false));  // no trimming
    f.station_call = "IK2XY";
    EXPECT_FALSE(qso_matches_filter(f, q, false));
    Qso none = test::make_qso({{fid::CALL, "I1ABC"}});
    f.station_call = "IK2XYZ";
    EXPECT_FALSE(qso_matches_filter(f, none, false));
    // ASCII case only: a non-ASCII letter must match exactly.
    Qso accent = test::make_qso({{fid::STATION_CALLSIGN, "\xC3\xA9X"}});
    f.station_call = "\xC3\x89X";
    EXPECT_FALSE(qso_matches_filter(f, accent, false));
    f.station_call = "\xC3\xA9x";
    EXPECT_TRUE(qso_matches_filter(f, accent, false));
}

TEST(QsoFilterTests, Confirmation) {
    Qso lotw = test::make_qso({{fid::LOTW_QSL_RCVD, "Y"}});
    Qso eqsl = test::make_qso({{fid::EQSL_QSL_RCVD, "v"}});
    Qso paper = test::make_qso({{fid::QSL_RCVD, "y"}});
    Qso yes = test::make_qso({{fid::LOTW_QSL_RCVD, "YES"}});
    Qso none = test::make_qso({{fid::CALL, "X"}});
    struct Case {
        ConfirmFilter c;
        bool lotw, eqsl, paper, yes, none;
    } cases[] = {
        {ConfirmFilter::All, true, true, true, true, true},
        {ConfirmFilter::Confirmed, true, true, true, false, false},
        {ConfirmFilter::Lotw, true, false, false, false, false},
        {ConfirmFilter::Eqsl, false, true, false, false, false},
        {ConfirmFilter::Paper, false, false, true, false, false},
        {ConfirmFilter::Unconfirmed, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        QsoFilter f;
        f.confirm = c.c;
        EXPECT_EQ(qso_matches_filter(f, lotw, false), c.lotw) << int(c.c);
        EXPECT_EQ(qso_matches_filter(f, eqsl, false), c.eqsl) << int(c.c);
        EXPECT_EQ(qso_matches_filter(f, paper, false), c.paper) << int(c.c);
        EXPECT_EQ(qso_matches_filter(f, yes, false), c.yes) << int(c.c);
        EXPECT_EQ(qso_matches_filter(f, none, false), c.none) << int(c.c);
    }
}

TEST(QsoFilterTests, BandsAndModes) {
    QsoFilter f;
    f.bands = {"40m"};
    EXPECT_TRUE(qso_matches_filter(f, test::make_qso({{fid::BAND, "40M"}}), false));
    EXPECT_TRUE(qso_matches_filter(f, test::make_qso({{fid::FREQ, "7.074"}}), false));
    EXPECT_FALSE(qso_matches_filter(f, test::make_qso({{fid::CALL, "X"}}), false));
    EXPECT_FALSE(qso_matches_filter(f, test::make_qso({{fid::BAND, "20m"}}), false));
    f.bands.clear();
    f.modes = {"FT8", "SSB"};
    EXPECT_TRUE(qso_matches_filter(f, test::make_qso({{fid::MODE, "ft8"}}), false));
    EXPECT_TRUE(qso_matches_filter(f, test::make_qso({{fid::MODE, "USB"}}), false));
    EXPECT_FALSE(qso_matches_filter(f, test::make_qso({{fid::MODE, "CW"}}), false));
    EXPECT_FALSE(qso_matches_filter(f, test::make_qso({{fid::CALL, "X"}}), false));
}

TEST(QsoFilterTests, Search) {
    Qso dl = test::make_qso({{fid::CALL, "dl1abc"}});
    Qso name = test::make_qso({{fid::CALL, "I1ABC"}, {fid::NAME, "Adler"}});
    Qso country = test::make_qso({{fid::CALL, "I1ABC"}, {fid::COUNTRY, "Idlandia"}});
    Qso intl = test::make_qso({{fid::CALL, "I1ABC"}, {fid::NAME_INTL, "Adler"}});
    Qso odl = test::make_qso({{fid::CALL, "ODL1X"}});
    Qso portable = test::make_qso({{fid::CALL, "DL1ABC/P"}});
    Qso empty = test::make_qso({{fid::NAME, "x"}});
    Qso strasse = test::make_qso({{fid::CALL, "I1ABC"}, {fid::NAME, "Stra\xC3\x9F" "e"}});
    struct Case {
        const char* search;
        bool dl, name, country, intl, odl, portable, empty;
    } cases[] = {
        {"  dl  ", true, true, true, false, true, true, false},
        {"DL*", true, false, false, false, false, true, false},
        {"*/P", false, false, false, false, false, true, false},
        {"D*1*", true, false, false, false, false, true, false},
        {"*", true, true, true, true, true, true, true},
        {"", true, true, true, true, true, true, true},
        {"   ", true, true, true, true, true, true, true},
        {"dl1abc", true, false, false, false, false, true, false},
        {"dl*c", true, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        QsoFilter f;
        f.search = c.search;
        EXPECT_EQ(qso_matches_filter(f, dl, false), c.dl) << c.search;
        EXPECT_EQ(qso_matches_filter(f, name, false), c.name) << c.search;
        EXPECT_EQ(qso_matches_filter(f, country, false), c.country) << c.search;
        EXPECT_EQ(qso_matches_filter(f, intl, false), c.intl) << c.search;
        EXPECT_EQ(qso_matches_filter(f, odl, false), c.odl) << c.search;
        EXPECT_EQ(qso_matches_filter(f, portable, false), c.portable) << c.search;
        EXPECT_EQ(qso_matches_filter(f, empty, false), c.empty) << c.search;
    }
    QsoFilter f;
    f.search = "strasse";  // full Unicode upper case: ß is SS
    EXPECT_TRUE(qso_matches_filter(f, strasse, false));
}

TEST(QsoFilterTests, FirstFailingTestDecides) {
    // A QSO outside the period fails even when everything else would pass.
    QsoFilter f;
    f.period = PeriodKind::Year;
    f.year = 2020;
    f.search = "*";
    EXPECT_FALSE(qso_matches_filter(f, dated("20240101"), false));
}

TEST(WildcardMatch, Cases) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"", "", true},           {"", "A", false},          {"A", "A", true},        {"A", "AB", false},
        {"*", "", true},          {"*", "ANY", true},        {"**", "", true},        {"A*", "A", true},
        {"A*", "BA", false},      {"*A", "BA", true},        {"*A", "AB", false},     {"A*B*C", "AXBYC", true},
        {"A*B*C", "AXBYCX", false}, {"A*B*C", "ABC", true},  {"*AB", "AAB", true},    {"*ABAB", "ABABAB", true},
        {"D*1*", "DL1ABC", true}, {"D*1*", "DLABC", false},  {"DL*", "ODL1X", false}, {"*/P", "DL1ABC/P", true},
        {"*\xC3\x89*", "X\xC3\x89Y", true},                  {"X*Y", "X\xC3\x89Y", true},
        {"a*b", "A*B", false},    {"A*B", "A*B", true},
    };
    for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(WildcardMatch, ManyStarsStayFast) {
    // Patterns that take exponential time when every '*' is retried.
    std::string pattern;
    for (int i = 0; i < 40; ++i) pattern += "*A";
    pattern += "*B";
    std::string text(5000, 'A');
    EXPECT_FALSE(wildcard_match(pattern, text));
    text.back() = 'B';
    EXPECT_TRUE(wildcard_match(pattern, text));
}

TEST(DescribeFilter, Texts) {
    QsoFilter f;
    EXPECT_EQ(describe_filter(f), "");
    EXPECT_FALSE(filter_is_active(f));
    f.bands = {"20m", "40m", "2200m"};
    f.modes = {"SSB", "FT8"};
    f.confirm = ConfirmFilter::Lotw;
    f.search = " dl* ";
    EXPECT_EQ(describe_filter(f),
              "Solo 40m, 20m, 2200m \xC2\xB7 FT8, SSB \xC2\xB7 confermati LoTW \xC2\xB7 \xC2\xAB" "dl*\xC2\xBB");
    EXPECT_TRUE(filter_is_active(f));

    QsoFilter unknown;
    unknown.bands = {"zz", "20m", "aa", "160m"};
    EXPECT_EQ(describe_filter(unknown), "Solo 160m, 20m, aa, zz");

    struct Case {
        ConfirmFilter c;
        const char* text;
    } cases[] = {
        {ConfirmFilter::Confirmed, "Solo confermati"},
        {ConfirmFilter::Eqsl, "Solo confermati eQSL"},
        {ConfirmFilter::Paper, "Solo QSL cartacea ricevuta"},
        {ConfirmFilter::Unconfirmed, "Solo da confermare"},
    };
    for (const auto& c : cases) {
        QsoFilter g;
        g.confirm = c.c;
        EXPECT_EQ(describe_filter(g), c.text);
    }

    QsoFilter station;
    station.station_call = "I1ABC";
    EXPECT_EQ(describe_filter(station), "");
    EXPECT_TRUE(filter_is_active(station));
    QsoFilter dup;
    dup.skip_duplicates = true;
    EXPECT_EQ(describe_filter(dup), "");
    EXPECT_TRUE(filter_is_active(dup));
    QsoFilter blank_search;
    blank_search.search = "  ";
    EXPECT_FALSE(filter_is_active(blank_search));
    QsoFilter period;
    period.period = PeriodKind::Year;
    EXPECT_FALSE(filter_is_active(period));
}

TEST(DescribePeriod, Texts) {
    auto months = [](std::initializer_list<int> ms, uint16_t extra = 0) {
        QsoFilter f;
        f.period = PeriodKind::Months;
        f.year = 2024;
        f.months = extra;
        for (int m : ms) f.months |= uint16_t(1u << m);
        return describe_period(f);
    };
    EXPECT_EQ(months({2, 3, 4}), "Marzo \xE2\x80\x93 Maggio 2024");
    EXPECT_EQ(months({0, 2, 11}), "Gen, Mar, Dic 2024");
    EXPECT_EQ(months({2}), "Marzo 2024");
    EXPECT_EQ(months({}), "Nessun mese del 2024");
    EXPECT_EQ(months({}, 0xF000), "Nessun mese del 2024");
    EXPECT_EQ(months({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "Gennaio \xE2\x80\x93 Dicembre 2024");

    QsoFilter f;
    EXPECT_EQ(describe_period(f), "Log completo");
    f.period = PeriodKind::Year;
    f.year = 1999;
    EXPECT_EQ(describe_period(f), "Anno 1999");

    struct Case {
        const char* from;
        const char* to;
        const char* text;
    } cases[] = {
        {"5.3.24", "", "Dal 05/03/2024"},
        {"5.3.24", "2024-3-5", "05/03/2024"},
        {"", "31/12/2024", "Fino al 31/12/2024"},
        {"x", "y", "Log completo"},
        {"1/1/2024", "31/1/2024", "01/01/2024 \xE2\x80\x93 31/01/2024"},
        {"31/1/2024", "1/1/2024", "31/01/2024 \xE2\x80\x93 01/01/2024"},
    };
    for (const auto& c : cases) {
        QsoFilter r;
        r.period = PeriodKind::Range;
        r.from_text = c.from;
        r.to_text = c.to;
        EXPECT_EQ(describe_period(r), c.text) << c.from << " " << c.to;
    }
}

TEST(MonthBits, SetBitIndicesAndSelected) {
    QsoFilter f;
    f.months = (1u << 0) | (1u << 5) | (1u << 13);
    EXPECT_EQ(set_bit_indices(f, 0, 12), (std::vector<unsigned>{0, 5}));
    EXPECT_EQ(set_bit_indices(f, 0, 16), (std::vector<unsigned>{0, 5, 13}));
    EXPECT_EQ(set_bit_indices(f, 16, 22), (std::vector<unsigned>{16, 21}));
    EXPECT_TRUE(month_selected(f, 5));
    EXPECT_FALSE(month_selected(f, 4));
    EXPECT_TRUE(month_selected(f, 21));
}

TEST(ParseUserDate, Cases) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"05032024", Date{2024, 3, 5}},
        {" 05032024 ", Date{2024, 3, 5}},
        {"5/3/24", Date{2024, 3, 5}},
        {"5/3/45", Date{1945, 3, 5}},
        {"5/3/44", Date{2044, 3, 5}},
        {"5/3/99", Date{1999, 3, 5}},
        {"5/3/124", Date{124, 3, 5}},
        {"5/3/0", Date{2000, 3, 5}},
        {"2024-03-05", Date{2024, 3, 5}},
        {"2024-3-5", Date{2024, 3, 5}},
        {"5.3.24", Date{2024, 3, 5}},
        {"29/2/2024", Date{2024, 2, 29}},
        {"31/2/2024", std::nullopt},
        {"29/2/2023", std::nullopt},
        {"5 3", std::nullopt},
        {"5032024", std::nullopt},
        {"0999/1/1", std::nullopt},
        {"x05032024", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1/2/3/4", std::nullopt},
        {"0/3/2024", std::nullopt},
        {"5/13/2024", std::nullopt},
        {"1/1/262142", Date{262142, 1, 1}},
        {"1/1/262143", std::nullopt},
        {"262142-12-31", Date{262142, 12, 31}},
        {"4294967295-1-1", std::nullopt},
        {"1/1/4294967295", std::nullopt},
        {"1/1/4294967296", std::nullopt},        // the last run does not fit: two numbers
        {"99999999999/1/1/2024", std::nullopt},  // reading stops at the first run
        {"1/1/2024/99999999999", Date{2024, 1, 1}},
        {"2024-03-05T10:00", std::nullopt},      // five numbers
    };
    for (const auto& c : cases) EXPECT_EQ(parse_user_date(c.text), c.date) << c.text;
}

TEST(MonthCounts, CountQsosPerMonth) {
    test::ScopedZone tz("<+02>-2");
    Log log;
    log.dictionary = FieldDictionary::with_known_fields();
    log.qsos.push_back(dated("20230105"));
    log.qsos.push_back(dated("20230110"));
    log.qsos.push_back(dated("20230301"));
    log.qsos.push_back(dated("20241231", "2330"));
    log.qsos.push_back(test::make_qso({{fid::CALL, "X"}}));  // undated
    MonthCounts utc = count_qsos_per_month(log, false);
    ASSERT_EQ(utc.size(), 2u);
    std::array<uint64_t, 12> y2023{};
    y2023[0] = 2;
    y2023[2] = 1;
    std::array<uint64_t, 12> y2024{};
    y2024[11] = 1;
    EXPECT_EQ(utc.at(2023), y2023);
    EXPECT_EQ(utc.at(2024), y2024);

    MonthCounts local = count_qsos_per_month(log, true);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local.at(2023), y2023);
    std::array<uint64_t, 12> y2025{};
    y2025[0] = 1;
    EXPECT_EQ(local.at(2025), y2025);
    EXPECT_FALSE(local.contains(2024));

    Log empty;
    EXPECT_TRUE(count_qsos_per_month(empty, true).empty());
}

}  // namespace
}  // namespace vel
