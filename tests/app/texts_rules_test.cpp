/*
 * Checks the rules for the heading and the seal: the hints drawn from the log, the length limit of
 * the stamp text, when a change of the seal asks for a scroll, and how its height and messages are
 * treated. The heading tests build a Document by hand from a generated log and a list of row
 * indices, so print order can be changed without a layout. The seal tests start from
 * settings_default(), overwrite the fields under test and compare the result with a table.
 */
#include "app/texts_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

#include "layout/document.h"
#include "log/log.h"
#include "util/unicode.h"

namespace vel {
namespace {

// Writes one ADIF field as <name:length>value. The length is counted in bytes, so it must come
// from the value itself.
std::string field(std::string_view name, std::string_view value) {
    return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + std::string(value);
}

// 5000 QSOs in date order; the station call is i1aaa for the first 1600 and
// I2BBB after them, so I1AAA leads the first 3000 and I2BBB the whole log.
std::shared_ptr<const Log> station_log() {
    std::string adif = "<EOH>\n";
    // Each month holds 500 QSOs: 25 days of 20, one an hour from 00 to 19. Date and time therefore
    // rise strictly with i and never repeat; i = 1600 gives 20240406 at 0000.
    for (int i = 0; i < 5000; ++i) {
        char date[16];
        snprintf(date, sizeof date, "2024%02d%02d", 1 + i / 500, 1 + (i / 20) % 25);
        char time[8];
        snprintf(time, sizeof time, "%02d%02d", (i % 20), 0);
        adif += field("CALL", "DL1X") + field("QSO_DATE", date) + field("TIME_ON", time) +
                field("STATION_CALLSIGN", i < 1600 ? "i1aaa" : "I2BBB") +
                field("MY_CITY", i < 1600 ? "Roma" : "Milano") + field("MY_NAME", "Ada") + "<EOR>\n";
    }
    auto log = load_adif_log("s.adi", adif);
    EXPECT_TRUE(log.ok());
    return std::make_shared<const Log>(std::move(log).value());
}

TEST(HeadingHints, NoDocument) {
    HeaderDefaults h = heading_hints(nullptr);
    EXPECT_EQ(h.call, "");
    EXPECT_EQ(h.name, "");
    EXPECT_EQ(h.city, "");
    EXPECT_EQ(h.grid, "");
    EXPECT_EQ(stamp_call_hint(nullptr), "");
}

TEST(HeadingHints, FirstThreeThousandRowsInPrintOrder) {
    Document doc;
    doc.log = station_log();
    ASSERT_EQ(doc.log->qsos.size(), 5000u);
    doc.rows.resize(5000);
    // The rows are indices into the log's qsos; 0 to 4999 prints them in the order they were
    // written.
    std::iota(doc.rows.begin(), doc.rows.end(), 0u);

    // Among the first 3000 rows I1AAA has 1600 and I2BBB 1400; over all 5000 it is 1600 against
    // 3400. The two counts name different stations, so a hint that read the whole log would fail
    // here. The call comes out in capitals although the log has i1aaa.
    HeaderDefaults h = heading_hints(&doc);
    EXPECT_EQ(h.call, "I1AAA");
    EXPECT_EQ(h.city, "Roma");
    EXPECT_EQ(h.name, "Ada");
    // No grid field is written by station_log(), so this hint stays empty while the others are
    // filled.
    EXPECT_EQ(h.grid, "");
    // The whole log, as the layout counts it, names the other station.
    EXPECT_EQ(header_defaults_from_log(*doc.log, doc.rows).call, "I2BBB");

    std::reverse(doc.rows.begin(), doc.rows.end());  // newest first: the first rows are all I2BBB
    EXPECT_EQ(heading_hints(&doc).call, "I2BBB");

    doc.rows.resize(10);  // fewer rows than the limit
    EXPECT_EQ(heading_hints(&doc).city, "Milano");
    doc.heading_call = "I2BBB";
    EXPECT_EQ(stamp_call_hint(&doc), "I2BBB");
}

TEST(StampTextLimit, CountsCharacters) {
    struct Case {
        std::string text;
        std::string want;
    };
    // One letter of two bytes: 30 of them are 60 bytes, and a limit of 28 characters must keep 56.
    // Cutting at 28 bytes would leave only 14 letters.
    const std::string e_acute = "\xC3\xA9";
    std::string accented;
    for (int i = 0; i < 30; ++i) accented += e_acute;
    const Case cases[] = {
        {"123456789012345678901234567890", "1234567890123456789012345678"},  // typed 30
        {std::string(40, 'x'), std::string(28, 'x')},                         // pasted 40
        {accented, accented.substr(0, 56)},                                   // 28 letters, 56 bytes
        {"Verified by", "Verified by"},
        {"", ""},
        {std::string(27, 'a') + "\xF0\x9F\x93\xBB" + "b", std::string(27, 'a') + "\xF0\x9F\x93\xBB"},
        {std::string(27, 'a') + "\xFF\xFE", std::string(27, 'a') + "\xFF"},  // invalid bytes count one each
    };
    for (const Case& c : cases) {
        EXPECT_EQ(limit_chars(c.text, kStampTextMaxChars), c.want) << c.text;
        // The limit is written out as 28 here, so raising the constant fails the test for texts
        // long enough to reach it.
        EXPECT_LE(utf8_length(limit_chars(c.text, kStampTextMaxChars)), 28u);
    }
    // The result is a number of bytes, not characters; a text shorter than the limit gives its
    // whole length.
    EXPECT_EQ(utf8_prefix_bytes(accented, 28), 56u);
    EXPECT_EQ(utf8_prefix_bytes("abc", 28), 3u);
}

TEST(SealScrollRequest, Table) {
    struct Case {
        const char* what;
        // Plain function pointers are enough because the lambdas in the table capture nothing.
        void (*before)(Settings&);
        void (*after)(Settings&);
        bool want;
    };
    // A scroll is wanted when the kind, the shape or the place of the seal changes and a seal is
    // still chosen afterwards. Ink and text do not count, nor does a change that leaves the seal
    // at None.
    const Case cases[] = {
        {"Niente to Timbro", [](Settings& s) { s.seal = SealKind::None; },
         [](Settings& s) { s.seal = SealKind::Stamp; }, true},
        {"Timbro to Niente", [](Settings& s) { s.seal = SealKind::Stamp; },
         [](Settings& s) { s.seal = SealKind::None; }, false},
        {"Timbro to Immagine", [](Settings& s) { s.seal = SealKind::Stamp; },
         [](Settings& s) { s.seal = SealKind::Image; }, true},
        {"ink only", [](Settings& s) { s.seal = SealKind::Stamp; },
         [](Settings& s) { s.stamp_color = {182, 32, 42}; }, false},
        {"stamp text only", [](Settings& s) { s.seal = SealKind::Stamp; },
         [](Settings& s) { s.stamp_text = "Visto"; }, false},
        {"Rotondo to Rettangolare", [](Settings& s) { s.seal = SealKind::Stamp; },
         [](Settings& s) { s.stamp_shape = StampShape::Rect; }, true},
        {"Dove changed", [](Settings& s) { s.seal = SealKind::Image; },
         [](Settings& s) { s.seal_every = true; }, true},
        {"shape changed while Niente", [](Settings& s) { s.seal = SealKind::None; },
         [](Settings& s) { s.stamp_shape = StampShape::Rect; }, false},
        {"nothing changed", [](Settings& s) { s.seal = SealKind::Stamp; }, [](Settings&) {}, false},
    };
    for (const Case& c : cases) {
        // The rows for the shape and for "Dove changed" set only the new value, so they need
        // defaults that differ from it: a shape other than Rect and seal_every false.
        Settings s = settings_default();
        c.before(s);
        // The choice has to be taken before the change is applied, since the request comes from
        // comparing it with the later settings.
        SealChoice kept = seal_choice(s);
        c.after(s);
        EXPECT_EQ(seal_scroll_request(kept, s), c.want) << c.what;
    }
}

TEST(SealHeight, NormalizedOnlyWhileShown) {
    struct Case {
        SealKind seal;
        float stored, want;
    };
    // A shown seal is held between 10 and 60 in whole steps, so 30.4 becomes 30. With None the
    // stored number stays as it is, even out of range.
    const Case cases[] = {
        {SealKind::Stamp, 8.0f, 10.0f},  {SealKind::Image, 70.0f, 60.0f}, {SealKind::Stamp, 30.4f, 30.0f},
        {SealKind::None, 8.0f, 8.0f},    {SealKind::None, 70.0f, 70.0f},  {SealKind::Image, 45.0f, 45.0f},
    };
    for (const Case& c : cases) {
        Settings s = settings_default();
        s.seal = c.seal;
        s.seal_mm = c.stored;
        normalize_seal_mm(s);
        EXPECT_EQ(s.seal_mm, c.want) << int(c.seal) << " " << c.stored;
    }
}

TEST(TextsTab, ImageButtonFieldsAndError) {
    Settings s = settings_default();
    // The bytes E2 80 A6 are the UTF-8 ellipsis. Once an image path is set, the label changes and
    // the note disappears.
    EXPECT_EQ(seal_image_button_text(s), "Scegli immagine\xE2\x80\xA6");
    EXPECT_TRUE(seal_image_note_shown(s));
    s.seal_image = "/home/u/firma.png";
    EXPECT_EQ(seal_image_button_text(s), "Cambia immagine\xE2\x80\xA6");
    EXPECT_FALSE(seal_image_note_shown(s));

    EXPECT_FALSE(header_fields_enabled(Heading::None));
    EXPECT_TRUE(header_fields_enabled(Heading::First));
    EXPECT_TRUE(header_fields_enabled(Heading::Every));

    Document doc;
    // No document and a document without an error both give no text at all, which is not the same
    // as an empty string.
    EXPECT_EQ(seal_error_text(nullptr), std::nullopt);
    EXPECT_EQ(seal_error_text(&doc), std::nullopt);
    doc.seal_error = "Scrivi il nominativo da mettere nel timbro.";
    EXPECT_EQ(seal_error_text(&doc), "Scrivi il nominativo da mettere nel timbro.");
}

}  // namespace
}  // namespace vel
