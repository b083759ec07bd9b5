#include "log/demo.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "util/hash.h"

namespace vel {
namespace {

// One "<NAME:len>value " field as written in the sample text.
struct Field {
    std::string name;
    std::string value;
};

using Record = std::vector<Field>;

// Reads the sample text by its own strict rules: every field is
// "<NAME:len>value " with len the UTF-8 byte length, every record ends with
// "<EOR>\n". Any deviation fails the test.
std::vector<Record> split_sample(std::string_view text, size_t start) {
    std::vector<Record> records;
    Record current;
    size_t p = start;
    while (p < text.size()) {
        if (text.substr(p, 6) == "<EOR>\n") {
            records.push_back(std::move(current));
            current.clear();
            p += 6;
            continue;
        }
        EXPECT_EQ(text[p], '<') << "at byte " << p;
        if (text[p] != '<') break;
        const size_t colon = text.find(':', p);
        const size_t close = text.find('>', p);
        EXPECT_LT(colon, close);
        if (colon >= close || close == std::string_view::npos) break;
        Field f;
        f.name = std::string(text.substr(p + 1, colon - p - 1));
        uint64_t len = 0;
        auto r = std::from_chars(text.data() + colon + 1, text.data() + close, len);
        EXPECT_EQ(r.ptr, text.data() + close) << f.name;
        EXPECT_LE(close + 1 + len, text.size());
        f.value = std::string(text.substr(close + 1, len));
        p = close + 1 + len;
        EXPECT_EQ(text[p], ' ') << "after " << f.name << " = " << f.value;
        ++p;
        EXPECT_FALSE(f.value.empty()) << f.name;
        current.push_back(std::move(f));
    }
    EXPECT_TRUE(current.empty()) << "text ends inside a record";
    return records;
}

std::string value_of(const Record& r, std::string_view name) {
    for (const Field& f : r)
        if (f.name == name) return f.value;
    return {};
}

bool has_field(const Record& r, std::string_view name) {
    for (const Field& f : r)
        if (f.name == name) return true;
    return false;
}

constexpr std::string_view kHead =
    "Log inventato per provare l'impaginazione\n"
    "<ADIF_VER:5>3.1.4 <PROGRAMID:12>Velmorandist <EOH>\n";

class SampleLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        text_ = new std::string(make_sample_log());
        records_ = new std::vector<Record>(split_sample(*text_, kHead.size()));
    }
    static void TearDownTestSuite() {
        delete text_;
        delete records_;
    }
    static std::string* text_;
    static std::vector<Record>* records_;
};
std::string* SampleLogTest::text_ = nullptr;
std::vector<Record>* SampleLogTest::records_ = nullptr;

TEST(SampleRandomTest, XorshiftSequenceFromTheFixedSeed) {
    // Values worked out apart from the program for x ^= x<<13, x ^= x>>7,
    // x ^= x<<17 from 0x5EED1234ABCD.
    SampleRandom rng;
    EXPECT_EQ(rng.next(), 9615158635566436826ULL);
    EXPECT_EQ(rng.next(), 11481606771454068857ULL);
    EXPECT_EQ(rng.next(), 6096978573921094825ULL);

    SampleRandom a, b;
    std::string letters = sample_random_letters(a, 5);
    ASSERT_EQ(letters.size(), 5u);
    for (char c : letters) {
        EXPECT_EQ(c, char('A' + b.next() % 26));
    }
    EXPECT_EQ(a.next(), b.next()) << "letters take exactly one draw each";
}

TEST_F(SampleLogTest, SameBytesOnEveryCall) {
    EXPECT_EQ(make_sample_log(), *text_);
    EXPECT_EQ(make_sample_log(), *text_);
}

TEST_F(SampleLogTest, PinnedContent) {
    // Any draw taken out of order, or a changed table, changes these. The
    // figures were checked against a separate implementation of the
    // generator.
    EXPECT_EQ(text_->size(), 535648u);
    EXPECT_EQ(records_->size(), 984u);
    EXPECT_EQ(siphash13(*text_), 0x9856b108d43795ebULL) << std::hex << siphash13(*text_);
    // The first record, whole.
    const std::string_view first =
        "<STATION_CALLSIGN:6>IQ0VEL <MY_NAME:18>Operatore di prova <MY_CITY:4>Roma "
        "<MY_GRIDSQUARE:6>JN61fw <QSO_DATE:8>20241005 <TIME_ON:6>192500 <TIME_OFF:6>192615 "
        "<CALL:6>IK0IVR <BAND:3>20m <FREQ:9>14.074000 <MODE:3>FT8 <RST_SENT:3>-06 "
        "<RST_RCVD:3>-15 <NAME:8>Giuseppe <QTH:4>Roma <GRIDSQUARE:6>JN61vk <COUNTRY:5>Italy "
        "<DXCC:3>248 <CONT:2>EU <CQZ:2>15 <ITUZ:2>28 <TX_PWR:2>50 <LOTW_QSL_SENT:1>Y "
        "<LOTW_QSLSDATE:8>20241005 <LOTW_QSL_RCVD:1>N <EQSL_QSL_SENT:1>Y "
        "<EQSL_QSLSDATE:8>20241005 <EQSL_QSL_RCVD:1>Y <EQSL_QSLRDATE:8>20241031 "
        "<QSL_RCVD:1>N <EOR>\n";
    EXPECT_EQ(std::string_view(*text_).substr(kHead.size(), first.size()), first);
}

TEST_F(SampleLogTest, PreambleAndHeaderAre93Bytes) {
    ASSERT_EQ(kHead.size(), 93u);
    EXPECT_EQ(std::string_view(*text_).substr(0, 93), kHead);
}

TEST_F(SampleLogTest, LengthsAreUtf8Bytes) {
    // split_sample already checks every length against the space that must
    // follow the value; these are the multi-byte places spelled out.
    for (std::string_view tag : {"<QTH:11>D\xC3\xBCsseldorf ", "<QTH:10>\xD0\x9B\xD1\x8C\xD0\xB2\xD1\x96\xD0\xB2 ",
                                 "<QTH:9>\xE6\xA8\xAA\xE6\xB5\x9C\xE5\xB8\x82 "}) {
        EXPECT_NE(text_->find(tag), std::string::npos) << tag;
    }
}

TEST_F(SampleLogTest, RecordsFollowTheFieldOrder) {
    const std::vector<std::string_view> order = {
        "STATION_CALLSIGN", "MY_NAME", "MY_CITY", "MY_GRIDSQUARE", "QSO_DATE", "TIME_ON",
        "TIME_OFF", "CALL", "BAND", "FREQ", "MODE", "SUBMODE", "RST_SENT", "RST_RCVD", "NAME",
        "QTH", "GRIDSQUARE", "COUNTRY", "DXCC", "CONT", "CQZ", "ITUZ", "TX_PWR",
        "LOTW_QSL_SENT", "LOTW_QSLSDATE", "LOTW_QSL_RCVD", "LOTW_QSLRDATE", "EQSL_QSL_SENT",
        "EQSL_QSLSDATE", "EQSL_QSL_RCVD", "EQSL_QSLRDATE", "QSL_RCVD"};
    const std::set<std::string_view> optional = {"SUBMODE", "NAME", "QTH", "LOTW_QSLRDATE",
                                                 "EQSL_QSLRDATE"};
    for (const Record& r : *records_) {
        size_t k = 0;
        for (const Field& f : r) {
            while (k < order.size() && order[k] != f.name) {
                EXPECT_TRUE(optional.count(order[k])) << order[k] << " missing before " << f.name;
                ++k;
            }
            ASSERT_LT(k, order.size()) << f.name << " out of order";
            ++k;
        }
        for (; k < order.size(); ++k) EXPECT_TRUE(optional.count(order[k])) << order[k];
        EXPECT_EQ(has_field(r, "NAME"), has_field(r, "QTH"));
        EXPECT_EQ(value_of(r, "STATION_CALLSIGN"), "IQ0VEL");
        EXPECT_EQ(value_of(r, "MY_GRIDSQUARE"), "JN61fw");
    }
}

TEST_F(SampleLogTest, ModesReportsAndFrequencies) {
    std::map<std::string, int> modes;
    std::set<std::string> bands, countries, freqs_ft4;
    for (const Record& r : *records_) {
        const std::string mode = value_of(r, "MODE"), band = value_of(r, "BAND");
        const std::string sent = value_of(r, "RST_SENT"), rcvd = value_of(r, "RST_RCVD");
        const std::string freq = value_of(r, "FREQ");
        ++modes[mode];
        bands.insert(band);
        countries.insert(value_of(r, "COUNTRY"));
        // Exactly six decimals.
        const size_t dot = freq.find('.');
        ASSERT_NE(dot, std::string::npos) << freq;
        EXPECT_EQ(freq.size() - dot - 1, 6u) << freq;
        EXPECT_EQ(has_field(r, "SUBMODE"), mode == "MFSK");
        if (mode == "FT8") {
            EXPECT_EQ(sent.size(), 3u);
            EXPECT_EQ(sent[0], '-');
            EXPECT_GE(sent, "-01");
            EXPECT_LE(sent, "-20");
            EXPECT_EQ(rcvd[0], '-');
            EXPECT_LE(rcvd, "-22");
        } else if (mode == "MFSK") {
            EXPECT_EQ(value_of(r, "SUBMODE"), "FT4");
            EXPECT_EQ(sent[0], '+');
            EXPECT_GE(sent, "+01");
            EXPECT_LE(sent, "+09");
            EXPECT_LE(rcvd, "-15");
            freqs_ft4.insert(freq);
        } else if (mode == "CW") {
            EXPECT_EQ(sent, "599");
            EXPECT_TRUE(rcvd == "599" || rcvd == "579" || rcvd == "559") << rcvd;
            if (band == "30m") {
                EXPECT_EQ(freq, "10.112000");
            }
        } else {
            ASSERT_EQ(mode, "SSB");
            EXPECT_NE(band, "30m") << "SSB is never drawn on 30m";
            EXPECT_TRUE(sent == "59" || sent == "57") << sent;
            EXPECT_TRUE(rcvd == "59" || rcvd == "58" || rcvd == "55") << rcvd;
        }
    }
    EXPECT_EQ(modes.size(), 4u);
    EXPECT_EQ(bands.size(), 8u);  // nine rows, 20m twice
    EXPECT_EQ(countries.size(), 15u);  // sixteen rows, Italy twice
    // FT4 frequencies are the digital ones moved by 6 kHz.
    for (std::string_view f : {"3.579000", "21.080000", "50.319000", "10.142000"})
        EXPECT_TRUE(freqs_ft4.count(std::string(f))) << f;
}

TEST_F(SampleLogTest, TimesAndConfirmations) {
    int lotw = 0, eqsl = 0;
    for (const Record& r : *records_) {
        const std::string date = value_of(r, "QSO_DATE"), on = value_of(r, "TIME_ON");
        ASSERT_EQ(on.size(), 6u);
        EXPECT_GE(on, "060000");
        EXPECT_LT(on, "240000");
        EXPECT_GE(date, "20241005");
        EXPECT_LE(date, "20261231");
        // TIME_OFF: 7 minutes after an SSB start, 75 seconds after any other.
        auto secs = [](const std::string& t) {
            return std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(2, 2)) * 60 +
                   std::stoi(t.substr(4, 2));
        };
        const int duration = value_of(r, "MODE") == "SSB" ? 420 : 75;
        EXPECT_EQ(secs(value_of(r, "TIME_OFF")), (secs(on) + duration) % 86400);
        for (std::string_view svc : {"LOTW_", "EQSL_"}) {
            const std::string s(svc);
            EXPECT_EQ(value_of(r, s + "QSL_SENT"), "Y");
            EXPECT_EQ(value_of(r, s + "QSLSDATE"), date);
            const std::string rcvd = value_of(r, s + "QSL_RCVD");
            ASSERT_TRUE(rcvd == "Y" || rcvd == "N") << rcvd;
            EXPECT_EQ(has_field(r, s + "QSLRDATE"), rcvd == "Y");
            if (rcvd == "Y") {
                EXPECT_GT(value_of(r, s + "QSLRDATE"), date);
            }
        }
        lotw += value_of(r, "LOTW_QSL_RCVD") == "Y";
        eqsl += value_of(r, "EQSL_QSL_RCVD") == "Y";
    }
    // Thresholds 62 and 41 out of 100.
    const double n = double(records_->size());
    EXPECT_NEAR(lotw / n, 0.62, 0.06);
    EXPECT_NEAR(eqsl / n, 0.41, 0.06);
}

TEST_F(SampleLogTest, LoadsAsAnOrdinaryLogWithoutRepairs) {
    Expected<Log> loaded = load_adif_log("Log di esempio", *text_);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    const Log& log = *loaded;
    EXPECT_EQ(log.repaired_values, 0u);
    EXPECT_EQ(log.origin, LogOrigin::Ordinary);
    EXPECT_EQ(log.undated, 0u);
    ASSERT_EQ(log.qsos.size(), records_->size());
    for (const Qso& q : log.qsos) {
        EXPECT_TRUE(q.date.has_value());
        EXPECT_TRUE(q.has_time);
    }
    ASSERT_EQ(log.sources.size(), 1u);
    EXPECT_EQ(log.sources[0], "Log di esempio");
    // The values come back as written, multi-byte places included.
    std::multiset<std::string> written, read;
    for (const Record& r : *records_)
        if (has_field(r, "QTH")) written.insert(value_of(r, "QTH"));
    for (const Qso& q : log.qsos)
        if (q.has(fid::QTH)) read.insert(std::string(q.value(fid::QTH)));
    EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace vel
