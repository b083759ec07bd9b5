/*
 * Checks how a contact's band and mode are worked out from its raw field text. The band tests
 * build a Qso with make and pass it to qso_band, which prefers the BAND field and otherwise looks
 * FREQ up in kBandTable. parse_frequency_mhz is also tested alone, because it accepts infinities
 * and NaN that must later end in no band. The mode tests cover qso_mode, whose upper-case result
 * suits the exact comparison in mode_group.
 */
#include "log/bands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vel {
namespace {

Qso make(std::initializer_list<std::pair<FieldId, const char*>> fields) {
    Qso q;
    for (auto [id, v] : fields) q.set_value(id, v);
    return q;
}

TEST(Bands, TableOrderAndIndex) {
    EXPECT_EQ(kBandTable.size(), 33u);
    EXPECT_EQ(kBandTable[0].name, "2190m");
    EXPECT_EQ(kBandTable[32].name, "1mm");
    for (size_t i = 0; i < kBandCount; ++i) {
        EXPECT_EQ(band_index(kBandTable[i].name), i);
        EXPECT_LE(kBandTable[i].low_mhz, kBandTable[i].high_mhz);
        // Strict order leaves a gap between neighbours, so a frequency matches at most one band
        // even with both edges included.
        if (i > 0) {
            EXPECT_LT(kBandTable[i - 1].high_mhz, kBandTable[i].low_mhz);
        }
    }
    EXPECT_EQ(band_index("20m"), 8u);
    // The lookup is case-sensitive, and 33, one past the last index, stands for not found.
    EXPECT_EQ(band_index("20M"), 33u);
    EXPECT_EQ(band_index("1.25m"), 19u);
    EXPECT_EQ(band_index("1.25cm"), 27u);
    EXPECT_EQ(band_index("2190M"), 33u);
    EXPECT_EQ(band_index(""), 33u);
}

TEST(Bands, BandFieldWinsAndIsLowered) {
    // 14.074 MHz alone would give 20m, so the result shows BAND winning. An odd name such as "20
    // m" is kept, and lowering touches ASCII letters only.
    EXPECT_EQ(qso_band(make({{fid::BAND, "40M"}, {fid::FREQ, "14.074"}})), "40m");
    EXPECT_EQ(qso_band(make({{fid::BAND, "20 m"}})), "20 m");
    EXPECT_EQ(qso_band(make({{fid::BAND, "2200M"}})), "2200m");
    EXPECT_EQ(qso_band(make({{fid::BAND, "ÄB"}})), "Äb");
    EXPECT_EQ(qso_band(make({})), "");
}

TEST(Bands, FrequencyCases) {
    struct Case {
        const char* freq;
        const char* band;
    } cases[] = {
        {"7,074", "40m"},      {"7.074", "40m"},         {"7.074.1", ""},       {"7,074,1", ""},
        {" 7.074", ""},        {"7.074 MHz", ""},        {"7.074 ", ""},        {"0.0007074e4", "40m"},
        {"1.8", "160m"},       {"2.0", "160m"},          {"2.0000001", ""},     {"54", "6m"},
        {"54.0000005", ""},    {"54.000001", "5m"},      {"7074", ""},          {"-7.074", ""},
        {"inf", ""},           {"NaN", ""},              {"+14.074", "20m"},    {"14.", "20m"},
        {".1360", "2190m"},    {"1.4e1", "20m"},         {"1.4E+1", "20m"},     {"14e", ""},
        {"14e+", ""},          {"+", ""},                {".", ""},             {"", ""},
        {"nan(abc)", ""},      {"0x1.cp3", ""},          {"1e400", ""},         {"1e-400", ""},
        {"144", "2m"},         {"250000", "1mm"},        {"0.1357", "2190m"},   {"14.350", "20m"},
        {"14,350", "20m"},     {"--7", ""},              {"7..0", ""},          {"١٤", ""},
    };
    // One comma counts as a decimal point, and both band edges are inside. So 2.0 is 160m but
    // 2.0000001 is nothing, and 54.0000005 falls in the gap before 5m at 54.000001.
    for (const Case& c : cases) {
        EXPECT_EQ(qso_band(make({{fid::FREQ, c.freq}})), c.band) << "FREQ '" << c.freq << "'";
    }
}

TEST(Bands, FrequencyGrammar) {
    EXPECT_EQ(parse_frequency_mhz("7."), 7.0);
    EXPECT_EQ(parse_frequency_mhz(".5"), 0.5);
    EXPECT_EQ(parse_frequency_mhz("-1.5e2"), -150.0);
    EXPECT_TRUE(std::isinf(*parse_frequency_mhz("-Infinity")));
    EXPECT_LT(*parse_frequency_mhz("-Infinity"), 0);
    EXPECT_TRUE(std::isnan(*parse_frequency_mhz("+nan")));
    EXPECT_TRUE(std::isinf(*parse_frequency_mhz("1e400")));
    EXPECT_EQ(*parse_frequency_mhz("1e-400"), 0.0);
    // The range is judged on the whole number, not the exponent: 0.0001e400 is 1e396 and still
    // overflows, while 100000e-400 is 1e-395 and becomes zero.
    EXPECT_TRUE(std::isinf(*parse_frequency_mhz("0.0001e400")));
    EXPECT_EQ(*parse_frequency_mhz("100000e-400"), 0.0);
    EXPECT_FALSE(parse_frequency_mhz("infinit"));
    EXPECT_FALSE(parse_frequency_mhz("nana"));
    EXPECT_FALSE(parse_frequency_mhz("7,074"));  // the caller replaces ','
    EXPECT_FALSE(parse_frequency_mhz("e5"));
    EXPECT_FALSE(parse_frequency_mhz("+-1"));
}

TEST(Modes, Normalisation) {
    struct Case {
        const char* mode;
        const char* submode;
        const char* expected;
    } cases[] = {
        {"usb", nullptr, "SSB"},  {"USB", "FT8", "FT8"},  {"SSB", "USB", "SSB"},   {"MFSK", "ft4", "FT4"},
        {"CW", "PCW", "CW"},      {"RTTY", "ASCI", "RTTY"}, {nullptr, "FT4", "FT4"}, {nullptr, nullptr, ""},
        {"Dstar", nullptr, "DSTAR"}, {"lsb", nullptr, "SSB"}, {"am", "X", "AM"},     {"fm", "Y", "FM"},
        {"ft8", nullptr, "FT8"},  {"PSK", "psk31", "PSK31"}, {"LSB", "USB", "USB"},
    };
    // A submode replaces MFSK, PSK, USB or LSB but not SSB, CW, RTTY, AM or FM. LSB alone becomes
    // SSB, yet LSB with submode USB gives USB, as the submode is not folded again.
    for (const Case& c : cases) {
        Qso q;
        if (c.mode) q.set_value(fid::MODE, c.mode);
        if (c.submode) q.set_value(fid::SUBMODE, c.submode);
        EXPECT_EQ(qso_mode(q), c.expected) << (c.mode ? c.mode : "-") << "/" << (c.submode ? c.submode : "-");
    }
}

TEST(Modes, Groups) {
    EXPECT_EQ(mode_group("CW"), ModeGroup::Cw);
    for (const char* v : {"AM", "FM", "SSB", "USB", "LSB", "DMR", "C4FM", "PHONE", "DSTAR", "DIGITALVOICE"})
        EXPECT_EQ(mode_group(v), ModeGroup::Voice) << v;
    // Matching is byte for byte, so lower case or a trailing space lands in Other.
    for (const char* v : {"", "FT8", "dstar", "cw", "SSB ", "RTTY"}) EXPECT_EQ(mode_group(v), ModeGroup::Other) << v;
}

}  // namespace
}  // namespace vel
