#include "log/log.h"

#include <gtest/gtest.h>

#include "log/bands.h"

namespace vel {
namespace {

Log load_ok(std::string_view text, std::string_view name = "test.adi") {
    Expected<Log> r = load_adif_log(name, text);
    EXPECT_TRUE(r.ok()) << r.message();
    if (!r.ok()) return Log{};
    return std::move(r).value();
}

std::vector<std::string> calls(const Log& log) {
    std::vector<std::string> out;
    for (const Qso& q : log.qsos) out.emplace_back(q.value(fid::CALL));
    return out;
}

TEST(ParseQsoDate, Cases) {
    EXPECT_EQ(parse_qso_date("20240105"), (Date{2024, 1, 5}));
    EXPECT_EQ(parse_qso_date("2024-01-05"), (Date{2024, 1, 5}));
    EXPECT_EQ(parse_qso_date("20240105 1200"), (Date{2024, 1, 5}));
    EXPECT_EQ(parse_qso_date("20240229"), (Date{2024, 2, 29}));
    EXPECT_EQ(parse_qso_date("00010101"), (Date{1, 1, 1}));
    EXPECT_FALSE(parse_qso_date("20230229"));
    EXPECT_FALSE(parse_qso_date("20240230"));
    EXPECT_FALSE(parse_qso_date("2024010"));
    EXPECT_FALSE(parse_qso_date("20241301"));
    EXPECT_FALSE(parse_qso_date("20240100"));
    EXPECT_FALSE(parse_qso_date(""));
}

TEST(ParseQsoTime, Cases) {
    EXPECT_EQ(parse_qso_time("2359"), 23u * 3600 + 59 * 60);
    EXPECT_EQ(parse_qso_time("235959"), 86399u);
    EXPECT_FALSE(parse_qso_time("2360"));
    EXPECT_FALSE(parse_qso_time("2400"));
    EXPECT_FALSE(parse_qso_time("120060"));
    EXPECT_EQ(parse_qso_time("245"), 2u * 3600 + 45 * 60);
    EXPECT_EQ(parse_qso_time("930"), 9u * 3600 + 30 * 60);
    EXPECT_EQ(parse_qso_time("93015"), 9u * 3600 + 30 * 60 + 15);
    EXPECT_FALSE(parse_qso_time("7"));
    EXPECT_FALSE(parse_qso_time("07"));
    EXPECT_EQ(parse_qso_time("123456789"), 12u * 3600 + 34 * 60 + 56);
    EXPECT_EQ(parse_qso_time("1234567"), 12u * 3600 + 34 * 60 + 56);
    EXPECT_EQ(parse_qso_time("12:34:56"), 12u * 3600 + 34 * 60 + 56);
    EXPECT_EQ(parse_qso_time("0000"), 0u);
    EXPECT_FALSE(parse_qso_time(""));
    EXPECT_EQ(digits_only("a1-2 b3é4"), "1234");
}

TEST(LoadAdifLog, NoQsoFails) {
    for (std::string_view text : {std::string_view(""), std::string_view("hello"),
                                  std::string_view("<ADIF_VER:5>3.1.4<EOH>"),
                                  std::string_view("<EOH><NAME:3>Bob<EOR>")}) {
        Expected<Log> r = load_adif_log("x", text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.message(), "Dentro non c'\xC3\xA8 nessun collegamento in formato ADIF.");
    }
}

TEST(LoadAdifLog, RecordsWithoutCallStay) {
    Log log = load_ok("<NAME:3>Bob<EOR><CALL:3>K1A<EOR>", "mio.adi");
    ASSERT_EQ(log.qsos.size(), 2u);
    EXPECT_EQ(log.sources, std::vector<std::string>{"mio.adi"});
    EXPECT_EQ(log.origin, LogOrigin::Ordinary);
    EXPECT_EQ(log.undated, 2u);
}

TEST(LoadAdifLog, LotwDownloadMovesConfirmations) {
    Log log = load_ok(
        "ARRL Logbook of the World\n<PROGRAMID:4>LoTW<EOH>\n"
        "<CALL:3>K1A<QSO_DATE:8>20240101<QSL_RCVD:1>Y<QSLRDATE:8>20240110<BAND:3>20M<EOR>\n"
        "<CALL:3>K2B<QSO_DATE:8>20240102<QSL_RCVD:1>Y<LOTW_QSL_RCVD:1>N<EOR>\n"
        "<CALL:3>K3C<QSO_DATE:8>20240103<QSL_RCVD:1>N<LOTW_QSLRDATE:8>20230101<EOR>\n"
        "<CALL:3>K4D<QSO_DATE:8>20240104<EOR>\n");
    EXPECT_EQ(log.origin, LogOrigin::Lotw);
    ASSERT_EQ(log.qsos.size(), 4u);
    const Qso& a = log.qsos[0];
    EXPECT_EQ(a.value(fid::LOTW_QSL_RCVD), "Y");
    EXPECT_EQ(a.value(fid::LOTW_QSLRDATE), "20240110");
    EXPECT_FALSE(a.has(fid::QSL_RCVD));
    EXPECT_FALSE(a.has(fid::QSLRDATE));
    ASSERT_EQ(a.items.size(), 5u);
    EXPECT_EQ(a.items[3].id, fid::LOTW_QSL_RCVD);
    EXPECT_EQ(a.items[4].id, fid::LOTW_QSLRDATE);
    EXPECT_TRUE(is_lotw_confirmed(a));
    const Qso& b = log.qsos[1];
    EXPECT_EQ(b.value(fid::QSL_RCVD), "Y");
    EXPECT_EQ(b.value(fid::LOTW_QSL_RCVD), "N");
    const Qso& c = log.qsos[2];
    EXPECT_EQ(c.value(fid::LOTW_QSL_RCVD), "N");
    EXPECT_FALSE(c.has(fid::LOTW_QSLRDATE));  // removed: no QSLRDATE
    EXPECT_FALSE(c.has(fid::QSL_RCVD));
    EXPECT_EQ(log.qsos[3].items.size(), 2u);
}

TEST(LoadAdifLog, OriginRecognition) {
    EXPECT_EQ(load_ok("<PROGRAMID:4>lOtW<EOH><CALL:1>K<EOR>").origin, LogOrigin::Lotw);
    EXPECT_EQ(load_ok("<PROGRAMID:11>LoTW Export<EOH><CALL:1>K<EOR>").origin, LogOrigin::Ordinary);
    EXPECT_EQ(load_ok("<EOH><CALL:1>K<APP_LoTW_RXQSL:19>2024-01-01 00:00:00<EOR>").origin, LogOrigin::Lotw);
    EXPECT_EQ(load_ok("<app_lotw_rxqsl:1>x<EOH><CALL:1>K<EOR>").origin, LogOrigin::Lotw);
    EXPECT_EQ(load_ok("<EOH><CALL:1>K<APP_LOTW_RXQSL:0><EOR>").origin, LogOrigin::Ordinary);
    // PROGRAMID in a record is not the header's.
    EXPECT_EQ(load_ok("<CALL:1>K<PROGRAMID:4>LoTW<EOR>").origin, LogOrigin::Ordinary);
    EXPECT_EQ(load_ok("ADIF 3 Export from eQSL.cc\nReceived eQSLs for G8JFT\n<EOH><CALL:1>K<EOR>").origin,
              LogOrigin::Eqsl);
    EXPECT_EQ(load_ok("RECEIVED EQSL<EOH><CALL:1>K<EOR>").origin, LogOrigin::Eqsl);
    EXPECT_EQ(load_ok("Received  eQSLs<EOH><CALL:1>K<EOR>").origin, LogOrigin::Ordinary);
    // LoTW wins over eQSL.
    EXPECT_EQ(load_ok("Received eQSLs\n<PROGRAMID:4>LOTW<EOH><CALL:1>K<EOR>").origin, LogOrigin::Lotw);
}

TEST(LoadAdifLog, EqslDownloadMarksConfirmations) {
    Log log = load_ok("Received eQSLs for X\n<EOH><CALL:1>A<EOR><CALL:1>B<EQSL_QSL_RCVD:1>N<EOR>");
    EXPECT_EQ(log.origin, LogOrigin::Eqsl);
    ASSERT_EQ(log.qsos.size(), 2u);
    EXPECT_EQ(log.qsos[0].value(fid::EQSL_QSL_RCVD), "Y");
    EXPECT_EQ(log.qsos[1].value(fid::EQSL_QSL_RCVD), "N");
}

TEST(LoadAdifLog, DatesAndTimes) {
    Log log = load_ok(
        "<CALL:1>A<QSO_DATE:8>20240230<TIME_ON:4>1000<EOR>"
        "<CALL:1>B<QSO_DATE:7>2024010<EOR>"
        "<CALL:1>C<QSO_DATE:10>2024-01-05<TIME_ON:4>2360<EOR>"
        "<CALL:1>D<QSO_DATE:8>20240105<TIME_ON:3>245<EOR>");
    ASSERT_EQ(log.qsos.size(), 4u);
    EXPECT_EQ(calls(log), (std::vector<std::string>{"C", "D", "A", "B"}));
    EXPECT_EQ(log.undated, 2u);
    const Qso& c = log.qsos[0];
    EXPECT_EQ(c.date, (Date{2024, 1, 5}));
    EXPECT_FALSE(c.has_time);
    EXPECT_EQ(c.time_on, 0u);
    EXPECT_TRUE(log.qsos[1].has_time);
    EXPECT_EQ(log.qsos[1].time_on, 2u * 3600 + 45 * 60);
    EXPECT_FALSE(log.qsos[2].date);
}

TEST(LoadAdifLog, RepairedValuesCounted) {
    Log log = load_ok("<CALL:2>Rome<EOR><CALL:3>K1A<NAME:1>Bobby<EOR>");
    EXPECT_EQ(log.repaired_values, 2u);
}

TEST(LoadAdifLog, Utf16File) {
    std::string text = "<CALL:5>IK2ÄB <QSO_DATE:8>20240101 <EOR>\n";
    std::u16string units = u"\uFEFF";
    for (size_t i = 0; i < text.size();) {
        // ASCII plus Ä only.
        if (text[i] == '\xC3') {
            units.push_back(u'\u00C4');
            i += 2;
        } else {
            units.push_back(char16_t(text[i++]));
        }
    }
    std::string le, be;
    for (char16_t u : units) {
        le += char(u & 0xFF);
        le += char(u >> 8);
        be += char(u >> 8);
        be += char(u & 0xFF);
    }
    for (const std::string& bytes : {le, be}) {
        Log log = load_ok(bytes);
        ASSERT_EQ(log.qsos.size(), 1u);
        EXPECT_EQ(log.qsos[0].value(fid::CALL), "IK2ÄB");
        EXPECT_EQ(log.qsos[0].date, (Date{2024, 1, 1}));
    }
}

// ------------------------------------------------------------ analysis

std::string rec(const char* call, const char* date, const char* time, const char* band, const char* mode,
                const char* station = nullptr) {
    std::string s;
    auto add = [&](const char* name, const char* v) {
        if (!v) return;
        s += "<" + std::string(name) + ":" + std::to_string(std::string_view(v).size()) + ">" + v + " ";
    };
    add("CALL", call);
    add("QSO_DATE", date);
    add("TIME_ON", time);
    add("BAND", band);
    add("MODE", mode);
    add("STATION_CALLSIGN", station);
    return s + "<EOR>\n";
}

TEST(AnalyseLog, OrderIsStable) {
    Log log = load_ok(rec("U1", nullptr, nullptr, nullptr, nullptr) + rec("B", "20240101", "1000", nullptr, nullptr) +
                      rec("A", "20240101", "1000", nullptr, nullptr) + rec("C", "20240101", "000005", nullptr, nullptr) +
                      rec("D", "20240101", nullptr, nullptr, nullptr) + rec("U2", "bad", nullptr, nullptr, nullptr) +
                      rec("E", "20231231", "2359", nullptr, nullptr));
    EXPECT_EQ(calls(log), (std::vector<std::string>{"E", "D", "C", "B", "A", "U1", "U2"}));
}

TEST(AnalyseLog, Duplicates) {
    struct Case {
        std::string text;
        uint64_t duplicates;
    } cases[] = {
        {rec("K1A", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100200", "20m", "CW"), 1},
        {rec("K1A", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100201", "20m", "CW"), 0},
        {rec("K1A", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100100", "20m", "SSB"), 0},
        {rec("K1A", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100100", "40m", "CW"), 0},
        {rec("K1A", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100130", "20m", "CW") +
             rec("K1A", "20240101", "100320", "20m", "CW"),
         2},
        {rec("K1A", "20240101", "100000", "20m", "FT8") + rec("K1A", "20240101", "100100", "20m", "FT4"), 1},
        {rec("K1A", "20240101", "100000", "20m", "USB") + rec("K1A", "20240101", "100100", "20m", "SSB"), 1},
        {rec("k1a", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100100", "20m", "CW"), 1},
        {rec("K1A", "20240101", nullptr, "20m", "CW") + rec("K1A", "20240101", nullptr, "20m", "CW"), 0},
        {rec("K1A", nullptr, "1000", "20m", "CW") + rec("K1A", nullptr, "1000", "20m", "CW"), 0},
        // Across midnight.
        {rec("K1A", "20231231", "235930", "20m", "CW") + rec("K1A", "20240101", "000100", "20m", "CW"), 1},
        // Band told by FREQ on one and BAND on the other.
        {rec("K1A", "20240101", "100000", "20m", "CW") +
             "<CALL:3>K1A<QSO_DATE:8>20240101<TIME_ON:4>1001<FREQ:6>14.020<MODE:2>CW<EOR>",
         1},
    };
    for (const Case& c : cases) {
        Log log = load_ok(c.text);
        EXPECT_EQ(log.duplicates, c.duplicates) << c.text;
        uint64_t marked = 0;
        for (const Qso& q : log.qsos) marked += q.duplicate;
        EXPECT_EQ(marked, c.duplicates) << c.text;
        if (c.duplicates) {
            EXPECT_FALSE(log.qsos[0].duplicate);
        }
    }
}

TEST(AnalyseLog, ListsAndCounts) {
    std::string text;
    for (int i = 0; i < 5; ++i) text += rec("A", "20240101", nullptr, "20m", "FT8", "ik2abc");
    for (int i = 0; i < 5; ++i) text += rec("B", "20240102", nullptr, "40M", "CW", "IK2ABC");
    for (int i = 0; i < 9; ++i) text += rec("C", "20240103", nullptr, "2m", "SSB", "IZ1XYZ");
    text += rec("D", "20240104", nullptr, "99m", "usb", nullptr);
    text += rec("E", "20240104", nullptr, "20 m", nullptr, nullptr);
    text += rec("F", "20240104", nullptr, "\xC3\xA9m", nullptr, nullptr);
    text += rec("G", "20240104", nullptr, "100m", nullptr, nullptr);
    text += rec("H", "20240104", nullptr, nullptr, nullptr, nullptr);
    Log log = load_ok(text);
    ASSERT_EQ(log.qsos.size(), 24u);
    EXPECT_EQ(log.station_calls, (std::vector<TextCount>{{"IK2ABC", 10}, {"IZ1XYZ", 9}}));
    EXPECT_EQ(log.modes, (std::vector<TextCount>{{"SSB", 10}, {"CW", 5}, {"FT8", 5}}));
    EXPECT_EQ(log.bands, (std::vector<TextCount>{{"40m", 5}, {"20m", 5}, {"2m", 9}, {"100m", 1}, {"20 m", 1},
                                                 {"99m", 1}, {"\xC3\xA9m", 1}}));
    ASSERT_EQ(log.fill_counts.size(), log.dictionary.name_count());
    EXPECT_EQ(log.fill_counts[fid::CALL], 24u);
    EXPECT_EQ(log.fill_counts[fid::STATION_CALLSIGN], 19u);
    EXPECT_EQ(log.fill_counts[fid::MODE], 20u);
    EXPECT_EQ(log.fill_counts[fid::TIME_ON], 0u);
    EXPECT_EQ(log.undated, 0u);
}

TEST(AnalyseLog, RerunIsConsistent) {
    Log log = load_ok(rec("K1A", "20240101", "100000", "20m", "CW") + rec("K1A", "20240101", "100100", "20m", "CW"));
    EXPECT_EQ(log.duplicates, 1u);
    log.qsos[1].set_value(fid::BAND, "40m");
    analyse_log(log);
    EXPECT_EQ(log.duplicates, 0u);
    EXPECT_FALSE(log.qsos[1].duplicate);
    EXPECT_EQ(log.bands.size(), 2u);
}

}  // namespace
}  // namespace vel
