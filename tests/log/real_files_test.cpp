// Real ADIF files made by other programs and services, read from the shared
// test data folder (skipped when it is absent).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/adif.h"
#include "log/bands.h"
#include "log/log.h"
#include "util/unicode.h"

namespace vel {
namespace {

const std::filesystem::path kAdifDir = std::filesystem::path(VEL_TESTDATA_DIR) / "adif";

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would run on. For the same reason it comes
// first in each test, before a file is opened.
#define REQUIRE_TESTDATA()                                                                      \
    do {                                                                                        \
        if (!std::filesystem::is_directory(kAdifDir))                                           \
            GTEST_SKIP() << "test data folder " << kAdifDir << " is absent: real files not read"; \
    } while (0)

// Binary mode keeps CR LF pairs and every other byte as stored, which matters because ADIF values
// are cut by their declared length. A file that cannot be opened marks the test as failed and
// gives an empty string; ASSERT cannot be used in a function that returns a value.
std::string read_bytes(const std::string& relative) {
    std::ifstream f(kAdifDir / relative, std::ios::binary);
    EXPECT_TRUE(f) << "cannot open " << relative;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A failed load is reported here and gives an empty Log, so the caller goes on and its own counts
// fail too. The relative path also serves as the source name that ends up in log.sources.
Log load(const std::string& relative) {
    Expected<Log> r = load_adif_log(relative, read_bytes(relative));
    EXPECT_TRUE(r.ok()) << relative << ": " << r.message();
    if (!r.ok()) return Log{};
    return std::move(r).value();
}

// Runs only the decoding and tokenizing steps, with a dictionary of its own, to get at the header
// fields. The name must match exactly, the first match wins, and a missing field gives an empty
// string.
std::string header_value(const std::string& relative, std::string_view name) {
    std::string bytes = read_bytes(relative);
    FieldDictionary d = FieldDictionary::with_known_fields();
    AdifContent c = tokenize_adif(decode_adif_text(bytes), d);
    for (const auto& [n, v] : c.header.fields)
        if (n == name) return v;
    return {};
}

// ASSERT ends only this helper, so the calling test continues after a failure. No stored value may
// be empty, because setting an empty value removes the field.
void expect_no_line_breaks(const Log& log) {
    for (const Qso& q : log.qsos)
        for (size_t i = 0; i < q.items.size(); ++i) {
            std::string_view v = q.value_at(i);
            ASSERT_EQ(v.find_first_of("\r\n\t"), std::string_view::npos) << v;
            ASSERT_FALSE(v.empty());
        }
}

TEST(RealFiles, Adif316TestFile) {
    REQUIRE_TESTDATA();
    const std::string file = "standard/ADIF_316_test_QSOs_2025_08_27.adi";
    Log log = load(file);
    EXPECT_EQ(log.qsos.size(), 6191u);
    EXPECT_EQ(log.origin, LogOrigin::Ordinary);
    EXPECT_EQ(log.undated, 0u);
    EXPECT_EQ(log.sources, std::vector<std::string>{file});
    EXPECT_EQ(header_value(file, "ADIF_VER"), "3.1.6");
    EXPECT_EQ(header_value(file, "USERDEF2"), "MY_POWER_CATEGORY,{QRPP,QRP,QRO}");
    // Field names are upper case, whatever the file wrote.
    for (const std::string& name : log.dictionary.names())
        for (char c : name) ASSERT_FALSE(c >= 'a' && c <= 'z') << name;
    EXPECT_TRUE(log.dictionary.lookup("MY_POWER_CATEGORY"));
    // Multi-line values become one line of words.
    expect_no_line_breaks(log);
    FieldId address = *log.dictionary.lookup("ADDRESS");
    bool found = false;
    // Each line break in the address must have become a single space for this exact text to match.
    for (const Qso& q : log.qsos)
        if (q.value(address) == "123 My Street My Town My Post Code") found = true;
    EXPECT_TRUE(found);
    // Four multi-line values were written with CR LF counted but LF stored.
    EXPECT_EQ(log.repaired_values, 4u);
    // Every band of the table but 11m (not an ADIF band), in band order, and
    // submm (not in the table) after them.
    ASSERT_EQ(log.bands.size(), 33u);
    // The index i runs over the log's bands and row over the table. At 11m row moves one further,
    // and from there on it stays one ahead of i. The 32 table bands and submm make up the 33.
    for (size_t i = 0, row = 0; i < 32; ++i, ++row) {
        if (kBandTable[row].name == "11m") ++row;
        EXPECT_EQ(log.bands[i].text, kBandTable[row].name);
    }
    EXPECT_EQ(log.bands[32].text, "submm");
    // Chronological.
    for (size_t i = 1; i < log.qsos.size(); ++i)
        ASSERT_LE(qso_datetime(log.qsos[i - 1], false), qso_datetime(log.qsos[i], false));
}

TEST(RealFiles, LotwQslOnlyDownload) {
    REQUIRE_TESTDATA();
    const std::string file = "lotw/k9cts_qslonly_lotwreport.adi";
    Log log = load(file);
    // The header's own record count, to compare with the number of QSOs loaded: none lost and none
    // added.
    EXPECT_EQ(header_value(file, "APP_LOTW_NUMREC"), "438");
    EXPECT_EQ(log.qsos.size(), 438u);
    EXPECT_EQ(log.origin, LogOrigin::Lotw);
    EXPECT_EQ(log.repaired_values, 0u);
    for (const Qso& q : log.qsos) {
        EXPECT_TRUE(is_lotw_confirmed(q));
        // In a LoTW report the confirmation must end up in the LoTW fields only. If QSL_RCVD
        // stayed, is_paper_qsl_received would count it as a paper card.
        EXPECT_FALSE(q.has(fid::QSL_RCVD));
        EXPECT_FALSE(q.has(fid::QSLRDATE));
        EXPECT_TRUE(q.has(fid::LOTW_QSLRDATE));
        // set_value appends, so the receipt date being last shows that it was set after the other
        // fields.
        EXPECT_EQ(q.items.back().id, fid::LOTW_QSLRDATE);
        // "// comment" text after a value is not part of it.
        EXPECT_EQ(q.value(fid::MY_CITY).find("//"), std::string_view::npos);
    }
    // fill_counts is indexed by field id and holds the number of QSOs that have the field.
    EXPECT_EQ(log.fill_counts[fid::LOTW_QSL_RCVD], 438u);
    EXPECT_EQ(log.fill_counts[fid::QSL_RCVD], 0u);
    EXPECT_EQ(log.station_calls, (std::vector<TextCount>{{"K9CTS", 438}}));
    FieldId cnty = *log.dictionary.lookup("MY_CNTY");
    EXPECT_EQ(log.qsos[0].value(cnty), "WI,PIERCE");
}

TEST(RealFiles, LotwAllQsosDownload) {
    REQUIRE_TESTDATA();
    Log log = load("lotw/k5dru_all_qsos_lotwreport.adi");
    EXPECT_EQ(log.qsos.size(), 2899u);
    EXPECT_EQ(log.origin, LogOrigin::Lotw);
    EXPECT_EQ(log.repaired_values, 0u);
    size_t confirmed = 0, answered = 0;
    for (const Qso& q : log.qsos) {
        // Adding a bool counts the QSOs for which it is true.
        confirmed += is_lotw_confirmed(q);
        answered += q.has(fid::LOTW_QSL_RCVD);
        EXPECT_FALSE(q.has(fid::QSL_RCVD));
    }
    EXPECT_EQ(confirmed, 1714u);
    // Every QSO has the LoTW answer field, but only 1714 hold a confirming value. The other 1185
    // must keep theirs without counting as confirmed, so presence alone proves nothing.
    EXPECT_EQ(answered, 2899u);
    FieldId rxqso = *log.dictionary.lookup("APP_LOTW_RXQSO");
    EXPECT_EQ(log.qsos.back().value(rxqso).size(), 19u);
    // The end marker of a LoTW report must not become a field name in the dictionary.
    EXPECT_FALSE(log.dictionary.lookup("APP_LOTW_EOF"));
}

// A file without any QSO is an error and not an empty log, and all three variants must give the
// same message.
TEST(RealFiles, EmptyLotwAnswersFail) {
    REQUIRE_TESTDATA();
    for (const char* file : {"lotw/g8jft_empty_result_lotwreport.adi", "odd/lotw_empty.adi", "odd/lotw_empty_no_eof.adi"}) {
        Expected<Log> r = load_adif_log(file, read_bytes(file));
        ASSERT_FALSE(r.ok()) << file;
        // The message is compared byte for byte; the two escapes are the UTF-8 form of the
        // accented e.
        EXPECT_EQ(r.message(), "Dentro non c'\xC3\xA8 nessun collegamento in formato ADIF.");
    }
}

TEST(RealFiles, EqslInbox) {
    REQUIRE_TESTDATA();
    Log log = load("eqsl/g8jft_eqsl_inbox_2022.adi");
    EXPECT_EQ(log.qsos.size(), 373u);
    EXPECT_EQ(log.origin, LogOrigin::Eqsl);
    for (const Qso& q : log.qsos) {
        EXPECT_TRUE(is_eqsl_confirmed(q));
        EXPECT_TRUE(q.has_time);
        EXPECT_TRUE(q.date.has_value());
    }
    // The sender's RST_SENT is the report the user received; the sender's
    // card state, power and message are dropped.
    const std::string bytes = read_bytes("eqsl/g8jft_eqsl_inbox_2022.adi");
    // Counts the non-empty RST_SENT fields in the raw bytes, independently of the loader. The 12
    // is the length of the zero-length tag it leaves out, since an empty value is never stored.
    size_t reports = 0;
    for (size_t at = bytes.find("<RST_SENT:"); at != std::string::npos; at = bytes.find("<RST_SENT:", at + 1))
        reports += bytes.compare(at, 12, "<RST_SENT:0>") != 0;
    EXPECT_EQ(reports, 371u);
    // Each report counted in the file must have moved to RST_RCVD, and none may remain in
    // RST_SENT.
    EXPECT_EQ(log.fill_counts[fid::RST_RCVD], reports);
    EXPECT_EQ(log.fill_counts[fid::RST_SENT], 0u);
    EXPECT_EQ(log.fill_counts[fid::QSL_SENT], 0u);
    for (const char* dropped : {"QSL_SENT_VIA", "TX_PWR", "QSLMSG"}) {
        // The name must still be known, because the tokenizer met it in the file, while no QSO may
        // hold a value for it. Without the first check a field missing from the file would pass
        // unnoticed.
        auto id = log.dictionary.lookup(dropped);
        ASSERT_TRUE(id) << dropped << " is in the file";
        EXPECT_EQ(log.fill_counts[*id], 0u) << dropped;
    }
    EXPECT_EQ(log.qsos.front().value(fid::CALL), "3A2MW");
    EXPECT_EQ(log.qsos.front().value(fid::RST_RCVD), "-06");
    EXPECT_EQ(log.modes, (std::vector<TextCount>{{"FT8", 373}}));
}

TEST(RealFiles, OtherPrograms) {
    REQUIRE_TESTDATA();
    struct Case {
        const char* file;
        size_t qsos;
        LogOrigin origin;
    } cases[] = {
        {"odd/log4om2_export_utf8_bom.adi", 122, LogOrigin::Ordinary},
        {"odd/qrz_logbook_download_lowercase.adi", 931, LogOrigin::Ordinary},
        {"odd/wsjtx.adi", 74, LogOrigin::Ordinary},
        {"odd/xlog.adi", 425, LogOrigin::Ordinary},
        {"odd/lotw.adi", 250, LogOrigin::Lotw},
        {"odd/lotw_eof.adi", 1, LogOrigin::Lotw},
        {"odd/lotw_new.adi", 4, LogOrigin::Lotw},
    };
    for (const Case& c : cases) {
        Log log = load(c.file);
        EXPECT_EQ(log.qsos.size(), c.qsos) << c.file;
        EXPECT_EQ(log.origin, c.origin) << c.file;
        EXPECT_EQ(log.undated, 0u) << c.file;
        expect_no_line_breaks(log);
    }
    // The byte order mark is dropped; the first QSO of the file keeps its call.
    Log bom = load("odd/log4om2_export_utf8_bom.adi");
    EXPECT_TRUE(bom.dictionary.lookup("ADIF_VERS"));  // the misspelled header field
    bool ke8lva = false;
    // Searches the whole log, because QSOs are ordered by time and the first one in the file need
    // not be at index 0.
    for (const Qso& q : bom.qsos) ke8lva |= q.value(fid::CALL) == "KE8LVA";
    EXPECT_TRUE(ke8lva);
}

TEST(RealFiles, FilesWithoutCall) {
    REQUIRE_TESTDATA();
    // These hold MYCALL only (or a field without a length): no QSO.
    for (const char* file : {"odd/header_comment.adi", "odd/header_none.adi", "odd/header_version.adi",
                             "odd/readrecord.adi"}) {
        // A record counts as a QSO only if it has a CALL; when none has, the whole load fails.
        Expected<Log> r = load_adif_log(file, read_bytes(file));
        EXPECT_FALSE(r.ok()) << file;
    }
    // The records are still read.
    std::string bytes = read_bytes("odd/readrecord.adi");
    FieldDictionary d = FieldDictionary::with_known_fields();
    // The tokenizer does not ask for a CALL, so the same bytes that give the loader no QSO still
    // give two records here.
    AdifContent c = tokenize_adif(decode_adif_text(bytes), d);
    EXPECT_EQ(c.records.size(), 2u);  // the last one, without EOR and CALL, is dropped
}

// One file and the values its single QSO must have. The expected text is UTF-8, whatever encoding
// the file itself uses.
struct EncodingCase {
    const char* file;
    const char* call;
    const char* name;
    const char* qth;  // nullptr: none
};

TEST(RealFiles, EncodingFiles) {
    REQUIRE_TESTDATA();
    const char* jm = "Ju\xC3\xA1n Mu\xC3\xB1oz";
    const char* ec = "El Ca\xC3\xB1\xC3\xB3n";
    // The literal is split before each digit because a hex escape takes in every hex digit that
    // follows: \xA3 and 2 written together would read as one escape. Each keycap is 7 bytes but 3
    // characters, so the value is 35 bytes or 15 characters long, and a length taken in the wrong
    // unit would cut it short or run past its end.
    const char* emoji = "1\xEF\xB8\x8F\xE2\x83\xA3" "2\xEF\xB8\x8F\xE2\x83\xA3" "3\xEF\xB8\x8F\xE2\x83\xA3"
                        "4\xEF\xB8\x8F\xE2\x83\xA3" "5\xEF\xB8\x8F\xE2\x83\xA3";
    const char* korean = "Korean example: \xEC\x9D\xB4\xEA\xB1\xB4 \xEC\x98\x88\xEC\x8B\x9C\xEC\x98\x88\xEC\x9A\x94.";
    EncodingCase cases[] = {
        {"encoding/test-1-8859.adi", "K1ISO", jm, ec},
        {"encoding/test-2-UTF-bytes.adi", "K2UTF", jm, ec},
        {"encoding/test-3-UTF-chars.adi", "K3UTF", jm, ec},
        {"encoding/test-4-UTF-bytes-tight.adi", "K4UTF", jm, emoji},
        {"encoding/test-5-UTF-chars-tight.adi", "K5UTF", jm, emoji},
        {"encoding/test-6-UTF-extended-bytes.adi", "K6KOR", korean, nullptr},
        {"encoding/test-7-UTF-extended-chars.adi", "K7KOR", korean, nullptr},
        // HTML entities are not ADIF: they stay as written.
        {"encoding/test-8-8859-entities.adi", "K8ISO", "Ju\xC3\xA1n Mu&ntilde;oz", "El Ca\xC3\xB1&#243;n"},
        {"encoding/test-9-UTF-entities.adi", "K9UTF", "Ju\xC3\xA1n Mu&ntilde;oz", "El Ca\xC3\xB1&#243;n"},
        {"encoding/test-10-UTF-extended-entities.adi", "K0UTF",
         "Korean example: &#xC774;&#xAC83;&#xC740;&#x20;&#xC608;&#xC2DC;&#xC785;&#xB2C8;&#xB2E4;",
         "El Ca\xC3\xB1&#243;n"},
    };
    for (const EncodingCase& c : cases) {
        Log log = load(c.file);
        // Must stop this test on failure, since the next line indexes the first QSO.
        ASSERT_EQ(log.qsos.size(), 1u) << c.file;
        const Qso& q = log.qsos[0];
        EXPECT_EQ(q.value(fid::CALL), c.call) << c.file;
        EXPECT_EQ(q.value(fid::NAME), c.name) << c.file;
        // A null qth must not reach the comparison, which would read it as a C string.
        if (c.qth) {
            EXPECT_EQ(q.value(fid::QTH), c.qth) << c.file;
        }
        EXPECT_EQ(qso_band(q), "40m") << c.file;
        // Zero repairs shows that the declared lengths were understood as written, and that the
        // right text did not come from the fallback that mends wrong lengths.
        EXPECT_EQ(log.repaired_values, 0u) << c.file;
    }
}

TEST(RealFiles, MixedEncodingFiles) {
    REQUIRE_TESTDATA();
    // Each record written in Latin-1, in UTF-8 or in both at once (one field
    // each way): every one reads with the names the files were made with,
    // each value decided by its own bytes.
    const char* jm = "Ju\xC3\xA1n Mu\xC3\xB1oz";
    const char* ec = "El Ca\xC3\xB1\xC3\xB3n";
    for (const char* file : {"encoding/test-11-mixed-chars.adi", "encoding/test-12-mixed-chars-2.adi"}) {
        Log log = load(file);
        ASSERT_EQ(log.qsos.size(), 4u) << file;
        // Calls are gathered and sorted before comparing, so the check does not depend on the
        // order of the QSOs in the log.
        std::vector<std::string> calls;
        for (const Qso& q : log.qsos) {
            calls.emplace_back(q.value(fid::CALL));
            EXPECT_EQ(q.value(fid::NAME), jm) << file << " " << q.value(fid::CALL);
            EXPECT_EQ(q.value(fid::QTH), ec) << file << " " << q.value(fid::CALL);
            EXPECT_EQ(qso_band(q), "40m") << file;
            EXPECT_EQ(q.value(fid::NOTES), "Test 11") << file;
        }
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (std::vector<std::string>{"N1ISO", "N2UTF", "N3UTF", "N4MIX"})) << file;
        EXPECT_EQ(log.repaired_values, 0u) << file;
    }
}

TEST(RealFiles, SameLogInUtf16) {
    REQUIRE_TESTDATA();
    // The eQSL inbox turned into UTF-16 in both byte orders reads the same.
    std::string bytes = read_bytes("eqsl/g8jft_eqsl_inbox_2022.adi");
    // Goes through decoded UTF-8 text first, so that the UTF-16 copies hold the same characters as
    // the original.
    std::u16string units = utf8_to_utf16(decode_adif_text(bytes));
    // Each copy starts with its byte order mark: FF FE for little endian, FE FF for big endian.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t u : units) {
        // Splits each unit into two bytes, low byte first for le and high byte first for be: the
        // letter A, 0x0041, becomes 41 00 and 00 41. Zero bytes are appended one at a time and so
        // are kept.
        le += char(u & 0xFF);
        le += char(u >> 8);
        be += char(u >> 8);
        be += char(u & 0xFF);
    }
    Log plain = load("eqsl/g8jft_eqsl_inbox_2022.adi");
    for (const std::string& b : {le, be}) {
        Expected<Log> r = load_adif_log("u16", b);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->qsos.size(), plain.qsos.size());
        // The name given was only "u16", so the origin must have been recognized from the content.
        EXPECT_EQ(r->origin, LogOrigin::Eqsl);
        for (size_t i = 0; i < plain.qsos.size(); ++i) {
            // Equal text alone could hide a shifted border between two values, so the items are
            // compared as well. Their ids agree because both dictionaries met the same names in
            // the same order.
            EXPECT_EQ(r->qsos[i].text, plain.qsos[i].text);
            EXPECT_EQ(r->qsos[i].items, plain.qsos[i].items);
        }
    }
}

}  // namespace
}  // namespace vel
