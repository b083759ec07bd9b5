#include "log/adif.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/unicode.h"

namespace vel {
namespace {

std::string utf16_bytes(std::string_view utf8, bool little_endian, bool with_bom = true) {
    std::string out;
    if (with_bom) out += little_endian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : utf8_to_utf16(utf8)) {
        char lo = char(u & 0xFF), hi = char(u >> 8);
        if (little_endian) {
            out.push_back(lo);
            out.push_back(hi);
        } else {
            out.push_back(hi);
            out.push_back(lo);
        }
    }
    return out;
}

struct Read {
    FieldDictionary dict = FieldDictionary::with_known_fields();
    AdifContent content;
    explicit Read(std::string_view text) { content = tokenize_adif(text, dict); }
    const Qso& rec(size_t i) const { return content.records.at(i); }
    std::string_view value(size_t i, std::string_view name) const {
        auto id = dict.lookup(name);
        return id ? rec(i).value(*id) : std::string_view();
    }
};

// ------------------------------------------------------------ decoding

TEST(AdifDecode, Utf8AndBom) {
    EXPECT_EQ(decode_adif_text("<CALL:3>abc"), "<CALL:3>abc");
    EXPECT_EQ(decode_adif_text("\xEF\xBB\xBF<CALL:2>\xC3\xA8"), "<CALL:2>\xC3\xA8");
    EXPECT_EQ(decode_adif_text(""), "");
    EXPECT_EQ(decode_adif_text("\xEF\xBB\xBF"), "");
    EXPECT_EQ(decode_adif_text("\xFF"), "\xC3\xBF");  // one byte: Windows-1252
}

TEST(AdifDecode, Utf16LittleAndBigEndian) {
    const std::string text = "<CALL:5>IK2ÄB <NAME:4>Jürg <COMMENT:2>😀 <EOR>\r\n";
    std::string le = utf16_bytes(text, true);
    std::string be = utf16_bytes(text, false);
    EXPECT_EQ(decode_adif_text(le), text);
    EXPECT_EQ(decode_adif_text(be), text);
    // An odd last byte is dropped.
    EXPECT_EQ(decode_adif_text(le + "A"), text);
    EXPECT_EQ(decode_adif_text(be + "\x00"), text);
    // A UTF-8 byte order mark in front of FF FE: still UTF-16.
    EXPECT_EQ(decode_adif_text("\xEF\xBB\xBF" + le), text);
    // Only the mark: empty text.
    EXPECT_EQ(decode_adif_text("\xFF\xFE"), "");
    EXPECT_EQ(decode_adif_text("\xFE\xFF\x00"), "");
}

TEST(AdifDecode, Utf16UnpairedSurrogates) {
    // High surrogate followed by 'A', a lone low surrogate, a high surrogate at the end.
    std::string le = std::string("\xFF\xFE", 2) + std::string("\x3D\xD8" "A\x00" "\x00\xDE" "B\x00" "\x3D\xD8", 10);
    EXPECT_EQ(decode_adif_text(le), "\xEF\xBF\xBD" "A" "\xEF\xBF\xBD" "B" "\xEF\xBF\xBD");
}

TEST(AdifDecode, Windows1252) {
    EXPECT_EQ(decode_adif_text("Citt\xE8"), "Citt\xC3\xA8");
    EXPECT_EQ(decode_adif_text("\x80\x81"), "\xE2\x82\xAC ");
    std::string all_unassigned = "\x81\x8D\x8F\x90\x9D";
    EXPECT_EQ(decode_adif_text(all_unassigned), "     ");
    EXPECT_EQ(decode_adif_text("\x9F\xA0\xFF\x8A"), "\xC5\xB8\xC2\xA0\xC3\xBF\xC5\xA0");
    EXPECT_EQ(decode_adif_text("\x85\x96\x99"), "\xE2\x80\xA6\xE2\x80\x93\xE2\x84\xA2");
    // Long runs of bytes that each take three bytes of text (the euro sign),
    // in a Windows-1252 value and after a UTF-8 sequence.
    std::string euros;
    for (int i = 0; i < 1001; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(decode_adif_text(std::string(1001, '\x80')), euros);
    EXPECT_EQ(decode_adif_text("\xE2\x82\xAC" + std::string(1000, '\x80')), euros);
    // Overlong forms and surrogates are not UTF-8: each of their bytes is
    // one Windows-1252 character.
    EXPECT_EQ(decode_adif_text("\xC0\xAF"), "\xC3\x80\xC2\xAF");
    EXPECT_EQ(decode_adif_text("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");
}

TEST(AdifDecode, MixedFileKeepsItsUtf8AndReadsOnlyStrayBytesAsWindows1252) {
    // Each case in one value with five UTF-8 letters, so the value is UTF-8
    // with stray bytes.
    const std::string utf8 = "Citt\xC3\xA0 Cant\xC3\xB9 Forl\xC3\xAC Per\xC3\xB2 caff\xC3\xA8 ";
    struct Case {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        // UTF-8 names around one Latin-1 value.
        {"Ju\xC3\xA1n \xE8 Mu\xC3\xB1oz", "Ju\xC3\xA1n \xC3\xA8 Mu\xC3\xB1oz"},
        // A stray byte right before and right after a sequence.
        {"\xE8\xC3\xA8\xE8", "\xC3\xA8\xC3\xA8\xC3\xA8"},
        // Three- and four-byte sequences kept; 0x80 and 0x81 as Windows-1252.
        {"\xE2\x82\xAC\x80\xF0\x9F\x98\x80\x81", "\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80 "},
        // A sequence cut short: its lead byte and its continuation bytes are
        // each a Windows-1252 character.
        {"\xE2\x82 ok", "\xC3\xA2\xE2\x80\x9A ok"},
        // Overlong and surrogate forms are never taken as UTF-8.
        {"\xC0\xAF\xC3\xA8", "\xC3\x80\xC2\xAF\xC3\xA8"},
        {"\xED\xA0\x80\xC3\xA8", "\xC3\xAD\xC2\xA0\xE2\x82\xAC\xC3\xA8"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_adif_text(utf8 + c.bytes), utf8 + c.text) << c.bytes;

    // A Latin-1 file reads exactly as a Windows-1252 file: byte by byte.
    std::string latin;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F) latin += char(b);
    std::string want;
    for (unsigned char b : latin) want += decode_adif_text(std::string(1, char(b)));
    EXPECT_EQ(decode_adif_text(latin), want);

    // The reader's value ends follow the decoded text: the Latin-1 value
    // declared with its byte count ends after its characters, unrepaired.
    Read r(decode_adif_text("<NAME:5>Citt\xE8 <QTH:5>Cit\xC3\xA0<COMMENT:6>\xC3\xA0\xC3\xA8\xC3\xAC<CALL:1>K<EOR>"));
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.value(0, "NAME"), "Citt\xC3\xA8");
    EXPECT_EQ(r.value(0, "QTH"), "Cit\xC3\xA0");
    EXPECT_EQ(r.value(0, "COMMENT"), "\xC3\xA0\xC3\xA8\xC3\xAC");
    EXPECT_EQ(r.content.repaired, 0u);
}

// A field as a log writes it: its length counted in its bytes.
std::string field(std::string_view name, std::string_view bytes) {
    return "<" + std::string(name) + ":" + std::to_string(bytes.size()) + ">" + std::string(bytes);
}

std::string testdata_bytes(const std::filesystem::path& relative) {
    std::ifstream f(std::filesystem::path(VEL_TESTDATA_DIR) / "adif" / relative, std::ios::binary);
    EXPECT_TRUE(f) << "cannot open " << relative;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(AdifDecode, FilesNotAllUtf8AreDecidedValueByValue) {
    struct Expected {
        std::string name;
        std::string qth;  // empty: the record has none
    };
    struct Case {
        std::string what;
        std::string bytes;                 // the log, or empty to join the files
        std::vector<std::string> files;    // in the shared test data, joined as they are
        std::vector<Expected> records;
        uint64_t repaired = 0;
    };
    std::vector<Case> cases;

    // Windows-1252 texts where an accented capital before a punctuation byte
    // forms a UTF-8 pair by chance, each beside a plain à, no blank between
    // fields: the pair alone is no evidence, the value is Windows-1252.
    const std::pair<const char*, const char*> chance_pairs[] = {
        {"\x93" "CAF\xC9\x94", "“CAFÉ”"},
        {"PER\xD2\x85 VA BENE", "PERÒ… VA BENE"},
        {"\xABPER\xD2\xBB", "«PERÒ»"},
        {"JOS\xC9\xA0MAR\xCD" "A", "JOSÉ\u00A0MARÍA"},
        {"FORL\xCC\xA0(FC)", "FORLÌ\u00A0(FC)"},
        {"PI\xD9\x96MENO", "PIÙ–MENO"},
        {"Gr\xFC\xDF\x92", "Grüß’"},
        {"\xC2\x80", "Â€"},
        // Words in capitals that end in an accented letter, most of them
        // before a mark.
        {"PERCH\xC9\x94", "PERCHÉ”"},
        {"CITT\xC0", "CITTÀ"},
        {"FORL\xCC\x96" "CESENA", "FORLÌ–CESENA"},
        {"CANT\xD9\x94", "CANTÙ”"},
        {"GIOSU\xC8\x92", "GIOSUÈ’"},
        {"NICOL\xD2\x85", "NICOLÒ…"},
        {"STRA\xDF" "E\x92", "STRAßE’"},
        {"CAF\xC9\xBB", "CAFÉ»"},
        {"SE\xD1OR\x96", "SEÑOR–"},
        {"PR\xCA\xBB", "PRÊ»"},
        {"\xC7" "A\x94", "ÇA”"},
        // UTF-8 letters whose pair is such a capital and mark: alone, they
        // read as Windows-1252 too.
        {"Hawai\xCA\xBBi", "HawaiÊ»i"},
        {"\xC6\xA0n", "Æ\u00A0n"},
    };
    // UTF-8 values of two-byte characters, most of them alone among ASCII
    // bytes, none a capital before a mark: each value reads as UTF-8.
    const char* utf8_values[] = {
        "45°N", "«Mario»", "±", "\u00B5", "N\u00BA 5", "¡Hola", "Brașov", "Ștefan", "Țară", "Gəncə", "λ/4",
        "\u03A9", "Ж", "Д", "ה", "città", "Łódź", "ő", "ą",
    };
    // Windows-1252 texts with Ã, Ä or Å before a mark read as UTF-8: the
    // pairs of à, ą, ő and Š have those lead bytes.
    const std::pair<const char*, const char*> read_as_utf8[] = {
        {"IRM\xC3\x94", "IRMÔ"},
        {"G\xC4\x93", "Gē"},
        {"\xC5\x94", "Ŕ"},
    };
    std::vector<std::pair<std::string, std::string>> values(std::begin(chance_pairs), std::end(chance_pairs));
    for (const char* text : utf8_values) values.emplace_back(text, text);
    values.insert(values.end(), std::begin(read_as_utf8), std::end(read_as_utf8));
    for (const auto& [bytes, text] : values)
        cases.push_back({text, field("CALL", "IK2AB") + field("NAME", bytes) + field("QTH", "Citt\xE0") + "<EOR>",
                         {}, {{text, "Città"}}});

    // A club's log in Windows-1252: "Ì–" (CC 96) in 98 records of 100 and
    // a stray Ù in two.
    {
        Case c;
        c.what = "club log in Windows-1252";
        for (int i = 0; i < 100; ++i) {
            const bool club = i % 50 != 7;
            c.bytes += field("CALL", "IQ4FC") + "\r\n" +
                       field("NAME", club ? "ARI FORL\xCC\x96" "CESENA" : "MARIO CANT\xD9") + "\r\n<EOR>\r\n";
            c.records.push_back({club ? "ARI FORLÌ–CESENA" : "MARIO CANTÙ", ""});
        }
        cases.push_back(c);
    }

    // The exports of two programs appended, one in Latin-1, one in UTF-8.
    cases.push_back({"test-1 and test-2 joined",
                     {},
                     {"encoding/test-1-8859.adi", "encoding/test-2-UTF-bytes.adi"},
                     {{"Juán Muñoz", "El Cañón"}, {"Juán Muñoz", "El Cañón"}}});

    // A UTF-8 log in Cyrillic with one value typed in Windows-1252.
    {
        Case c;
        c.what = "Cyrillic log with one Windows-1252 value";
        for (int i = 0; i < 51; ++i) {
            const bool latin = i == 20;
            c.bytes += field("CALL", "UA3AA") + " " + field("NAME", latin ? "Jos\xE9" : "Иван Петров") + " <EOR>\n";
            c.records.push_back({latin ? "José" : "Иван Петров", ""});
        }
        cases.push_back(c);
    }

    // Letters of other scripts are pairs too, each beside the next.
    cases.push_back({"Greek and Hebrew beside Windows-1252",
                     field("CALL", "SV1AA") + field("NAME", "Ελληνικά") + field("QTH", "Per\xF9") + "<EOR>" +
                         field("CALL", "4X1AA") + field("NAME", "שלום") + field("QTH", "Per\xF9") + "<EOR>",
                     {},
                     {{"Ελληνικά", "Perù"}, {"שלום", "Perù"}}});

    // Records in Latin-1, in UTF-8 and in both at once (one field each way).
    for (const char* file : {"encoding/test-11-mixed-chars.adi", "encoding/test-12-mixed-chars-2.adi"})
        cases.push_back({file, {}, {file}, std::vector<Expected>(4, {"Juán Muñoz", "El Cañón"})});

    // Declared lengths that end inside a UTF-8 letter: the value reads as
    // UTF-8 all the same, and the value-end rules count it as before. Three
    // bytes of "Juán" end inside á and the letter after it is no blank: one
    // repair. Three bytes of "Juá " end inside á, but three characters end
    // before the blank: no repair.
    cases.push_back({"lengths that end inside a UTF-8 letter",
                     "<CALL:5>EA1AA<NAME:3>Ju\xC3\xA1n<QTH:5>Citt\xE0<EOR>"
                     "<CALL:5>EA1AB<NAME:3>Ju\xC3\xA1 <QTH:5>Citt\xE0<EOR>",
                     {},
                     {{"Juán", "Città"}, {"Juá", "Città"}},
                     1});

    size_t not_run = 0;
    for (Case& c : cases) {
        if (!c.files.empty()) {
            if (!std::filesystem::is_directory(std::filesystem::path(VEL_TESTDATA_DIR) / "adif")) {
                ++not_run;
                continue;
            }
            for (const std::string& file : c.files) c.bytes += testdata_bytes(file);
        }
        ASSERT_FALSE(is_valid_utf8(c.bytes)) << c.what;
        Read r(decode_adif_text(c.bytes));
        ASSERT_EQ(r.content.records.size(), c.records.size()) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(r.value(i, "NAME"), c.records[i].name) << c.what << ", record " << i;
            EXPECT_EQ(r.value(i, "QTH"), c.records[i].qth) << c.what << ", record " << i;
        }
        EXPECT_EQ(r.content.repaired, c.repaired) << c.what;
    }
    if (not_run > 0)
        GTEST_SKIP() << not_run << " cases not run: the test data folder " << VEL_TESTDATA_DIR << "/adif is absent";
}

TEST(AdifDecode, ViewAvoidsCopyForUtf8) {
    std::string storage;
    std::string bytes = "\xEF\xBB\xBF<CALL:1>a";
    std::string_view v = decode_adif_text_view(bytes, storage);
    EXPECT_EQ(v, "<CALL:1>a");
    EXPECT_TRUE(storage.empty());
    EXPECT_EQ(v.data(), bytes.data() + 3);
    v = decode_adif_text_view("\xE8", storage);
    EXPECT_EQ(v, "\xC3\xA8");
    EXPECT_EQ(v.data(), storage.data());
}

// ------------------------------------------------------------ tags

TEST(AdifTag, Fields) {
    struct Case {
        const char* text;
        AdifTagKind kind;
        const char* name;
        uint64_t length;
    } cases[] = {
        {"<CALL:5>", AdifTagKind::Field, "CALL", 5},
        {"< call : 5 >", AdifTagKind::Field, "call", 5},
        {"<QSO_DATE:8:D>", AdifTagKind::Field, "QSO_DATE", 8},
        {"<A-B.C/D_E:+5>", AdifTagKind::Field, "A-B.C/D_E", 5},
        {"<X:18446744073709551615>", AdifTagKind::Field, "X", UINT64_MAX},
        {"<X:0:weird:stuff>", AdifTagKind::Field, "X", 0},
        {"<X:18446744073709551616>", AdifTagKind::NotTag, "", 0},
        {"<X:-5>", AdifTagKind::NotTag, "", 0},
        {"<X:+>", AdifTagKind::NotTag, "", 0},
        {"<X:>", AdifTagKind::NotTag, "", 0},
        {"<X: >", AdifTagKind::NotTag, "", 0},
        {"<X:5a>", AdifTagKind::NotTag, "", 0},
        {"<X:1 2>", AdifTagKind::NotTag, "", 0},
        {"<MY CALL:5>", AdifTagKind::NotTag, "", 0},
        {"<:5>", AdifTagKind::NotTag, "", 0},
        {"<CÄLL:5>", AdifTagKind::NotTag, "", 0},
        {"<EOR>", AdifTagKind::EndOfRecord, "", 0},
        {"<eor>", AdifTagKind::EndOfRecord, "", 0},
        {"< EoH >", AdifTagKind::EndOfHeader, "", 0},
        {"<EOR:0>", AdifTagKind::Field, "EOR", 0},
        {"<EOF>", AdifTagKind::NotTag, "", 0},
        {"<mycall>", AdifTagKind::NotTag, "", 0},
        {"<>", AdifTagKind::NotTag, "", 0},
        {"<CALL:5", AdifTagKind::NotTag, "", 0},
        {"<CALL\n:5>", AdifTagKind::NotTag, "", 0},
        {"<CA<LL:5>", AdifTagKind::NotTag, "", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        AdifTag tag = parse_adif_tag(text, 0);
        EXPECT_EQ(tag.kind, c.kind) << c.text;
        if (tag.kind == AdifTagKind::Field) {
            EXPECT_EQ(tag.name, c.name) << c.text;
            EXPECT_EQ(tag.length, c.length) << c.text;
        }
        if (tag.kind != AdifTagKind::NotTag) {
            EXPECT_EQ(tag.end, text.size()) << c.text;
        }
    }
}

TEST(AdifTag, AtMostHundredBytes) {
    // '>' at p+99: a tag of 100 bytes. At p+100: not a tag.
    std::string name99(96, 'A');  // "<" + 96 + ":1" + ">" = 100 bytes
    std::string ok = "<" + name99 + ":1>";
    ASSERT_EQ(ok.size(), 100u);
    EXPECT_EQ(parse_adif_tag(ok, 0).kind, AdifTagKind::Field);
    std::string too_long = "<" + name99 + "A:1>";
    EXPECT_EQ(parse_adif_tag(too_long, 0).kind, AdifTagKind::NotTag);
    // Unicode white space around the name is trimmed.
    EXPECT_EQ(parse_adif_tag("<\xC2\xA0" "CALL\xE3\x80\x80:3>", 0).name, "CALL");
    // A position that does not hold '<'.
    EXPECT_EQ(parse_adif_tag("x<CALL:1>", 0).kind, AdifTagKind::NotTag);
    EXPECT_EQ(parse_adif_tag("x<CALL:1>", 1).kind, AdifTagKind::Field);
}

// ------------------------------------------------------------ records

TEST(AdifRecords, PreambleAndHeader) {
    Read r("  Exported by me\r\n<ADIF_VER:5>3.1.4 <PROGRAMID:4>test <EOH>\n"
           "<CALL:5>K1ABC <EOR>\n<CALL:5>K2ABC <EOR>\n");
    EXPECT_EQ(r.content.header.preamble, "Exported by me");
    ASSERT_EQ(r.content.header.fields.size(), 2u);
    EXPECT_EQ(r.content.header.fields[0], (std::pair<std::string, std::string>{"ADIF_VER", "3.1.4"}));
    EXPECT_EQ(r.content.header.fields[1].first, "PROGRAMID");
    ASSERT_EQ(r.content.records.size(), 2u);
    EXPECT_EQ(r.rec(0).value(fid::CALL), "K1ABC");
    EXPECT_EQ(r.rec(0).items.size(), 1u);
    EXPECT_EQ(r.content.repaired, 0u);

    Read no_eoh("<ADIF_VER:5>3.1.4 <CALL:5>K1ABC <EOR>\n<CALL:5>K2ABC <EOR>\n");
    EXPECT_TRUE(no_eoh.content.header.fields.empty());
    EXPECT_EQ(no_eoh.content.header.preamble, "");
    ASSERT_EQ(no_eoh.content.records.size(), 2u);
    EXPECT_EQ(no_eoh.value(0, "ADIF_VER"), "3.1.4");
    EXPECT_EQ(no_eoh.rec(0).value(fid::CALL), "K1ABC");
}

TEST(AdifRecords, HeaderFieldGivenTwiceKeepsLast) {
    Read r("<A:1>1 <B:1>2 <a:1>3 <EOH><CALL:1>K<EOR>");
    ASSERT_EQ(r.content.header.fields.size(), 2u);
    EXPECT_EQ(r.content.header.fields[0], (std::pair<std::string, std::string>{"B", "2"}));
    EXPECT_EQ(r.content.header.fields[1], (std::pair<std::string, std::string>{"A", "3"}));
}

TEST(AdifRecords, SecondEohDoesNotEndTheRecord) {
    Read r("<EOH><CALL:3>K1A <EOH><NAME:3>Bob <EOR>");
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::CALL), "K1A");
    EXPECT_EQ(r.rec(0).value(fid::NAME), "Bob");
}

TEST(AdifRecords, EndOfTextRules) {
    Read with_call("<CALL:3>K1A <EOR><CALL:3>K2B <NAME:3>Bob");
    ASSERT_EQ(with_call.content.records.size(), 2u);
    EXPECT_EQ(with_call.rec(1).value(fid::NAME), "Bob");
    Read without_call("<CALL:3>K1A <EOR><NAME:3>Bob");
    EXPECT_EQ(without_call.content.records.size(), 1u);
    Read no_call_with_eor("<NAME:3>Bob<EOR>");
    EXPECT_EQ(no_call_with_eor.content.records.size(), 1u);
    Read empty_eors("<EOR><EOR> <EOR>");
    EXPECT_TRUE(empty_eors.content.records.empty());
}

TEST(AdifRecords, NamesUpperCasedAndEmptyValuesIgnored) {
    Read r("<call:3>K1A <Call:3>K2A <CALL:3>K3A <rst_rcvd:0> <qth:3>   <APP_x:1>\t<EOR:0><EOR>");
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::CALL), "K3A");
    EXPECT_EQ(r.rec(0).items.size(), 1u);
    EXPECT_EQ(r.dict.name_count(), 42u);  // APP_X and EOR never registered
    EXPECT_FALSE(r.dict.lookup("APP_X"));
    EXPECT_FALSE(r.dict.lookup("EOR"));
}

TEST(AdifRecords, NotTagsAreSkipped) {
    std::string long_tag = "<" + std::string(120, 'A') + ":1>x";
    Read r("<CALL:3>K1A " + long_tag + " <MY\nCALL:1>y <NAME:3>Bob <EOR>");
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::NAME), "Bob");
    EXPECT_EQ(r.rec(0).items.size(), 2u);
}

TEST(AdifRecords, WhiteSpaceInValues) {
    Read r("<CALL:3>K1A <COMMENT:18>one\r\ntwo\tthree  x <NAME:11>Ann  Marie <QTH:6> Roma  <EOR>");
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::COMMENT), "one two three x");
    EXPECT_EQ(r.rec(0).value(fid::NAME), "Ann  Marie");
    EXPECT_EQ(r.rec(0).value(fid::QTH), "Roma");
    // Unicode white space is trimmed too.
    Read u("<CALL:3>K1A<NAME:9>\xC2\xA0" "Ann\xE3\x80\x80 <EOR>");
    EXPECT_EQ(u.rec(0).value(fid::NAME), "Ann");
}

TEST(AdifRecords, ValueBytesAreNeverTags) {
    Read r("<CALL:3>K1A <COMMENT:10><EOR>xx<a> <EOR>");
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::COMMENT), "<EOR>xx<a>");
    EXPECT_EQ(r.content.repaired, 0u);
}

// ------------------------------------------------------------ value ends

struct EndCase {
    const char* text;     // a CALL record with one NAME field under test
    const char* name;     // expected NAME value
    uint64_t repaired;
};

TEST(AdifValueEnd, Rules) {
    EndCase cases[] = {
        // Rule 1: bytes.
        {"<NAME:3>Bob\n<CALL:3>K1A<EOR>", "Bob", 0},
        {"<NAME:3>Bob<CALL:3>K1A<EOR>", "Bob", 0},
        {"<CALL:3>K1A<NAME:3>Bob", "Bob", 0},
        // Rule 2: characters.
        {"<NAME:1>\xC3\xA8<CALL:3>K1A<EOR>", "\xC3\xA8", 0},
        {"<NAME:4>J\xC3\xBCrg\r\n<CALL:3>K1A<EOR>", "J\xC3\xBCrg", 0},
        // Rule 3.
        {"<NAME:2>Rome<CALL:3>K1A<EOR>", "Rome", 1},
        {"<NAME:2>12.5<CALL:3>K1A<EOR>", "12", 0},
        {"<NAME:50>Bob <CALL:3>K1A<EOR>", "Bob", 1},
        {"<CALL:3>K1A<NAME:50>Bob  ", "Bob", 0},
        {"<NAME:18446744073709551615>Bob <CALL:3>K1A<EOR>", "Bob", 1},
        {"<CALL:3>K1A<NAME:18446744073709551615>Bob", "Bob", 0},
        // Declared too short, followed by junk then a tag.
        {"<NAME:3>Bobby<CALL:3>K1A<EOR>", "Bobby", 1},
        // Too short, the character at t is a space, but not white up to a tag.
        {"<NAME:3>Bob x<CALL:3>K1A<EOR>", "Bob", 0},
        // Length 0 with text after it.
        {"<NAME:0>Bob<CALL:3>K1A<EOR>", "Bob", 1},
        {"<NAME:2>\xC3\xA8xx<CALL:3>K1A<EOR>", "\xC3\xA8xx", 1},
        // t inside a multi-byte character.
        {"<NAME:1>\xC3\xA8x<CALL:3>K1A<EOR>", "\xC3\xA8x", 1},
        {"<NAME:2>a\xC3\xA8 <CALL:3>K1A<EOR>", "a\xC3\xA8", 0},
        // A '<' that is no tag does not end a value.
        {"<NAME:3>a<b <CALL:3>K1A<EOR>", "a<b", 0},
        {"<NAME:1>a<b <CALL:3>K1A<EOR>", "a", 0},
    };
    for (const EndCase& c : cases) {
        Read r(c.text);
        ASSERT_EQ(r.content.records.size(), 1u) << c.text;
        EXPECT_EQ(r.rec(0).value(fid::NAME), c.name) << c.text;
        EXPECT_EQ(r.rec(0).value(fid::CALL), "K1A") << c.text;
        EXPECT_EQ(r.content.repaired, c.repaired) << c.text;
    }
}

TEST(AdifValueEnd, LongCharacterCounts) {
    // Lengths in characters above the short-walk limit use the index.
    std::string value;
    for (int i = 0; i < 300; ++i) value += "\xC3\xA8";
    for (int i = 0; i < 300; ++i) value += "\xE4\xB8\x80";
    std::string text = "<CALL:3>K1A <COMMENT:600>" + value + " <NAME:3>Bob <EOR>";
    Read r(text);
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::COMMENT), value);
    EXPECT_EQ(r.rec(0).value(fid::NAME), "Bob");
    EXPECT_EQ(r.content.repaired, 0u);
    // One character short: the value is repaired up to the next tag.
    Read s("<CALL:3>K1A <COMMENT:599>" + value + "X <NAME:3>Bob <EOR>");
    EXPECT_EQ(s.rec(0).value(fid::COMMENT), value + "X");
    EXPECT_EQ(s.content.repaired, 1u);
    // Exactly to the end of the text.
    Read e("<CALL:3>K1A <COMMENT:600>" + value);
    EXPECT_EQ(e.rec(0).value(fid::COMMENT), value);
    EXPECT_EQ(e.content.repaired, 0u);
}

TEST(AdifValueEnd, LongWhiteRuns) {
    std::string white(5000, ' ');
    Read r("<CALL:3>K1A" + white + "<NAME:3>Bob" + white + "\n<EOR>");
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::NAME), "Bob");
    Read s("<CALL:3>K1A <NAME:3>Bob" + white + "x<QTH:4>Roma<EOR>");
    EXPECT_EQ(s.rec(0).value(fid::NAME), "Bob");
    EXPECT_EQ(s.content.repaired, 0u);  // character at t is a space
}

// Crafted files whose declared lengths all miss must still be read in one
// pass: each costs a bounded amount of work, not a walk to the end.
TEST(AdifValueEnd, CraftedLengthsStayLinear) {
    const size_t count = 20000;
    std::string text;
    // Every length points far ahead into other tags.
    for (size_t i = 0; i < count; ++i) text += "<CALL:" + std::to_string((count - i) * 100) + ">K" + std::to_string(i % 10) + "<EOR>";
    // Lengths that land inside one big white run followed by junk.
    std::string tail;
    for (size_t i = 0; i < count; ++i) tail += "<NAME:" + std::to_string(count * 10) + ">x";
    tail += std::string(400000, ' ') + "junk";
    // Many characters to count.
    std::string wide;
    for (size_t i = 0; i < count; ++i) wide += "<QTH:" + std::to_string(count * 3) + ">\xC3\xA8";
    auto start = std::chrono::steady_clock::now();
    Read a(text);
    Read b(tail);
    Read c(wide);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(a.content.records.size(), count);
    EXPECT_EQ(a.content.repaired, count);
    EXPECT_EQ(b.content.records.size(), 0u);
    EXPECT_EQ(b.content.repaired, count - 1);  // the last value ends at t, in the white run
    EXPECT_EQ(c.content.records.size(), 0u);
    EXPECT_EQ(c.content.repaired, count - 1);  // the last one runs to the end of the text
    // Generous: a quadratic read takes minutes here.
    EXPECT_LT(seconds, 20.0);
}

TEST(AdifRecords, Utf16FilesReadLikeUtf8) {
    const std::string text = "Log\r\n<EOH>\r\n<CALL:5>IK2ÄB <NAME:4>Jürg <EOR>\r\n";
    for (bool le : {true, false}) {
        Read r(decode_adif_text(utf16_bytes(text, le)));
        ASSERT_EQ(r.content.records.size(), 1u);
        EXPECT_EQ(r.rec(0).value(fid::CALL), "IK2ÄB");
        EXPECT_EQ(r.rec(0).value(fid::NAME), "Jürg");
        EXPECT_EQ(r.content.header.preamble, "Log");
    }
}

TEST(AdifRecords, TextWithoutTagsIsOnlyAPreamble) {
    Read r("  just some text\n with < and > but no tag \n");
    EXPECT_EQ(r.content.header.preamble, "just some text\n with < and > but no tag");
    EXPECT_TRUE(r.content.records.empty());
    EXPECT_TRUE(r.content.header.fields.empty());
    Read empty("");
    EXPECT_EQ(empty.content.header.preamble, "");
    EXPECT_TRUE(empty.content.records.empty());
}

TEST(AdifRecords, EightBitFileLengthsCountCharacters) {
    // Lengths written for the 8-bit bytes: after decoding, è takes two bytes,
    // and the value ends by its characters.
    Read r(decode_adif_text("<NAME:5>Citt\xE8 <QTH:6>\x80 caro<CALL:1>K<EOR>"));
    ASSERT_EQ(r.content.records.size(), 1u);
    EXPECT_EQ(r.rec(0).value(fid::NAME), "Citt\xC3\xA8");
    EXPECT_EQ(r.rec(0).value(fid::QTH), "\xE2\x82\xAC caro");
    EXPECT_EQ(r.content.repaired, 0u);
}

TEST(AdifRecords, SplitWords) {
    EXPECT_TRUE(split_words("").empty());
    EXPECT_TRUE(split_words(" \t\n\xC2\xA0").empty());
    auto w = split_words("  a\xE2\x80\x83" "b\r\nc  ");
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "a");
    EXPECT_EQ(w[1], "b");
    EXPECT_EQ(w[2], "c");
}

}  // namespace
}  // namespace vel
