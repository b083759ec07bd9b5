/*
 * Pins down the behaviour of the settings model: its default values, the names and order of its
 * keys, the spelling of its enums, the limits applied by clamp_settings, the meaning of
 * settings_equal and the byte stream fed to the hash for a colour. The clamping and equality tests
 * start from a fresh settings_default(), change a few fields, then look at the result, so no state
 * passes from one test to the next. settings_equal also serves as a tool in the clamping tests, so
 * a fault there can surface in both groups.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/models.h"
#include "util/hash.h"

namespace vel {
namespace {

TEST(Settings, DefaultsOfTheTable) {
    Settings s = settings_default();
    // ASSERT rather than EXPECT, because the loop below indexes nine columns and a shorter vector
    // would be read past its end.
    ASSERT_EQ(s.columns.size(), 9u);
    const char* ids[] = {"DATE", "TIME", "MODE", "CALL", "NAME", "RST_RCVD", "RST_SENT", "LOTW_RX", "EQSL_RX"};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(s.columns[i].id, ids[i]);
        EXPECT_FALSE(s.columns[i].title.has_value());
        EXPECT_FALSE(s.columns[i].width.has_value());
        EXPECT_EQ(s.columns[i].align, Align::Auto);
        EXPECT_EQ(s.columns[i].confirm, ConfirmStyle::Tick);
    }
    EXPECT_EQ(s.sort, SortOrder::Oldest);
    EXPECT_EQ(s.date_style, DateStyle::Italian);
    EXPECT_EQ(s.time_style, TimeStyle::Minutes);
    EXPECT_FALSE(s.local_time);
    EXPECT_EQ(s.paper, Paper::A4);
    EXPECT_FALSE(s.landscape);
    for (float m : s.margins) EXPECT_EQ(m, 12.0f);
    EXPECT_EQ(s.binding, Binding::None);
    EXPECT_EQ(s.binding_mm, 8.0f);
    EXPECT_EQ(s.font, "Segoe UI");
    EXPECT_EQ(s.size, 9.0f);
    EXPECT_EQ(s.density, Density::Normal);
    EXPECT_EQ(s.overflow, Overflow::Cut);
    EXPECT_EQ(s.grid, Grid::Lines);
    EXPECT_TRUE(s.zebra);
    EXPECT_EQ(s.shaded_rows, 1u);
    EXPECT_EQ(s.plain_rows, 1u);
    EXPECT_FALSE(s.shade_color.has_value());
    EXPECT_EQ(s.shade_strength, 12.0f);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside Rgb{28, 32, 30} would otherwise split the macro argument.
    EXPECT_EQ(s.text_color, (Rgb{28, 32, 30}));
    EXPECT_TRUE(s.filled_head);
    EXPECT_EQ(s.color, (Rgb{30, 94, 70}));
    EXPECT_TRUE(s.bold_call);
    EXPECT_TRUE(s.slashed_zero);
    EXPECT_EQ(s.group, Grouping::None);
    EXPECT_FALSE(s.group_new_page);
    EXPECT_EQ(s.heading, Heading::First);
    EXPECT_EQ(s.title, "Log di stazione");
    EXPECT_EQ(s.station, "");
    EXPECT_EQ(s.operator_, "");
    EXPECT_EQ(s.place, "");
    EXPECT_EQ(s.locator, "");
    EXPECT_EQ(s.footer_note, "");
    EXPECT_TRUE(s.page_numbers);
    EXPECT_TRUE(s.print_date);
    EXPECT_TRUE(s.totals);
    EXPECT_FALSE(s.summary);
    EXPECT_FALSE(s.signature);
    EXPECT_EQ(s.seal, SealKind::None);
    EXPECT_FALSE(s.seal_every);
    EXPECT_EQ(s.seal_mm, 30.0f);
    EXPECT_FALSE(s.seal_image.has_value());
    EXPECT_TRUE(s.seal_clean);
    EXPECT_EQ(s.stamp_shape, StampShape::Round);
    EXPECT_EQ(s.stamp_text, "Verified by");
    EXPECT_EQ(s.stamp_call, "");
    EXPECT_EQ(s.stamp_note, "Amateur Radio");
    EXPECT_TRUE(s.stamp_date);
    EXPECT_TRUE(s.stamp_tilt);
    EXPECT_EQ(s.stamp_color, (Rgb{34, 60, 150}));
}

// Ties the defaults to the palettes, so reordering a palette or changing its first entry fails
// here unless the matching default changes too.
TEST(Settings, DefaultColoursAreFirstPaletteEntries) {
    Settings s = settings_default();
    EXPECT_EQ(s.text_color, text_palette()[0].rgb);
    EXPECT_EQ(s.color, heading_palette()[0].rgb);
    EXPECT_EQ(s.stamp_color, ink_palette()[0].rgb);
}

TEST(Settings, KeysInDeclarationOrder) {
    auto keys = settings_keys();
    // Stops the test on a wrong count, since keys[50] is the last valid index of 51. The samples
    // that follow are spread over the list, so a key inserted or moved between two of them shifts
    // the later ones.
    ASSERT_EQ(keys.size(), 51u);
    EXPECT_EQ(keys[0], "columns");
    EXPECT_EQ(keys[7], "margins");
    EXPECT_EQ(keys[18], "shade_color");
    // The key is "operator" although the field is operator_, since the bare word is reserved in
    // C++.
    EXPECT_EQ(keys[30], "operator");
    EXPECT_EQ(keys[42], "seal_image");
    EXPECT_EQ(keys[50], "stamp_color");
}

TEST(Settings, EnumNamesRoundTrip) {
    EXPECT_EQ(enum_name(Binding::Mirrored), "Mirrored");
    EXPECT_EQ(enum_name(ConfirmStyle::YesNo), "YesNo");
    EXPECT_EQ(enum_name(SortOrder::Country), "Country");
    EXPECT_EQ(enum_name(StampShape::Rect), "Rect");
    EXPECT_EQ(enum_from_name<DateStyle>("Words"), DateStyle::Words);
    EXPECT_EQ(enum_from_name<Paper>("Legal"), Paper::Legal);
    // Lookup is case-sensitive and reports an unknown name as an empty optional instead of falling
    // back to some default enumerator.
    EXPECT_FALSE(enum_from_name<Paper>("legal").has_value());
    EXPECT_FALSE(enum_from_name<Align>("").has_value());
    EXPECT_EQ(enum_names<Grouping>().size(), 4u);
    EXPECT_EQ(enum_names<TimeStyle>().size(), 3u);
    // The numeric value and the one-byte size are part of the contract, so reordering Align or
    // widening the underlying type of SealKind breaks this test.
    EXPECT_EQ(static_cast<int>(Align::Right), 3);
    EXPECT_EQ(sizeof(SealKind), 1u);
}

struct FloatClampCase {
    float in;
    float out;
};

TEST(ClampSettings, Margins) {
    Settings s = settings_default();
    // One value below, one above and one on each limit of the range 0 to 50: -5 becomes 0, 60
    // becomes 50, while 0 and 50 stay, so both ends are inclusive.
    s.margins = {-5.0f, 60.0f, 0.0f, 50.0f};
    clamp_settings(s);
    EXPECT_EQ(s.margins[0], 0.0f);
    EXPECT_EQ(s.margins[1], 50.0f);
    EXPECT_EQ(s.margins[2], 0.0f);
    EXPECT_EQ(s.margins[3], 50.0f);
}

TEST(ClampSettings, FloatRanges) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        // A pointer to member lets a single loop drive different fields; a new float setting with
        // a range needs only more rows here.
        float Settings::*field;
        float in, out;
    } cases[] = {
        {&Settings::size, 4.5f, 5.0f},          {&Settings::size, 20.0f, 16.0f},
        {&Settings::size, inf, 16.0f},          {&Settings::size, -inf, 5.0f},
        {&Settings::size, 8.5f, 8.5f},          {&Settings::binding_mm, -1.0f, 0.0f},
        {&Settings::binding_mm, 31.0f, 30.0f},  {&Settings::binding_mm, 30.0f, 30.0f},
        {&Settings::shade_strength, 1.0f, 3.0f}, {&Settings::shade_strength, 51.0f, 50.0f},
        {&Settings::seal_mm, 100.0f, 70.0f},    {&Settings::seal_mm, 7.0f, 8.0f},
        {&Settings::seal_mm, 8.0f, 8.0f},
    };
    for (const auto& c : cases) {
        Settings s = settings_default();
        s.*c.field = c.in;
        clamp_settings(s);
        EXPECT_EQ(s.*c.field, c.out) << c.in;
    }
}

// NaN passes through clamping unchanged, unlike the infinities, which land on the limits. The
// checks use std::isnan because NaN compares unequal even to itself, so EXPECT_EQ could not
// confirm it.
TEST(ClampSettings, NanLeftAlone) {
    Settings s = settings_default();
    s.size = std::numeric_limits<float>::quiet_NaN();
    s.margins[2] = std::numeric_limits<float>::quiet_NaN();
    clamp_settings(s);
    EXPECT_TRUE(std::isnan(s.size));
    EXPECT_TRUE(std::isnan(s.margins[2]));
}

TEST(ClampSettings, RowCounts) {
    struct Case {
        uint32_t in, out;
    } cases[] = {{0, 1}, {1, 1}, {49, 49}, {50, 50}, {51, 50}, {4294967295u, 50}};
    for (const auto& c : cases) {
        Settings s = settings_default();
        s.shaded_rows = c.in;
        s.plain_rows = c.in;
        clamp_settings(s);
        EXPECT_EQ(s.shaded_rows, c.out) << c.in;
        EXPECT_EQ(s.plain_rows, c.out) << c.in;
    }
}

TEST(ClampSettings, EmptyColumnsBecomeDefaultAndWidthsStay) {
    Settings s = settings_default();
    s.columns.clear();
    clamp_settings(s);
    // An empty column list is refilled with the complete default list, which makes the whole
    // object equal to the defaults again.
    EXPECT_TRUE(settings_equal(s, settings_default()));

    // Column widths have no range here: a huge, a zero and a negative width all survive, and a
    // list with a single column is not refilled.
    for (float w : {500.0f, 0.0f, -5.0f}) {
        Settings t = settings_default();
        t.columns = {column_new("CALL")};
        t.columns[0].width = w;
        clamp_settings(t);
        ASSERT_EQ(t.columns.size(), 1u);
        EXPECT_EQ(t.columns[0].width, w);
    }
}

TEST(ClampSettings, LeavesOtherValuesAlone) {
    Settings s = settings_default();
    s.title = "";
    s.color = {1, 2, 3};
    s.seal_image = "/tmp/x.png";
    s.paper = Paper::Legal;
    // The snapshot must be taken before clamping, as clamp_settings changes its argument in place.
    // An empty title is a legal value and is not replaced by the default one.
    Settings before = settings_clone(s);
    clamp_settings(s);
    EXPECT_TRUE(settings_equal(s, before));
}

TEST(SettingsEqual, DefaultsAndClones) {
    EXPECT_TRUE(settings_equal(settings_default(), settings_default()));
    Settings s = settings_default();
    s.seal_image = "/home/a/firma.png";
    s.columns[2].title = "X";
    Settings c = settings_clone(s);
    EXPECT_TRUE(settings_equal(s, c));
    c.columns[2].title->push_back('Y');
    EXPECT_EQ(*s.columns[2].title, "X");  // the copy shares nothing
}

TEST(SettingsEqual, FloatsNumerically) {
    Settings a = settings_default();
    Settings b = settings_default();
    a.margins[1] = 0.0f;
    // Zero and negative zero differ in their bits but compare equal as numbers, so a bytewise
    // comparison of the floats would fail here.
    b.margins[1] = -0.0f;
    EXPECT_TRUE(settings_equal(a, b));
    a.binding_mm = -0.0f;
    b.binding_mm = 0.0f;
    EXPECT_TRUE(settings_equal(a, b));

    Settings n = settings_default();
    n.size = std::numeric_limits<float>::quiet_NaN();
    // Passing the same object twice shows that equality is not reflexive once a NaN is present; a
    // shortcut that returns true for identical addresses would break this.
    EXPECT_FALSE(settings_equal(n, n));
    Settings m = settings_default();
    m.columns[0].width = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(settings_equal(m, m));
}

TEST(SettingsEqual, EachDifferenceCounts) {
    // Each lambda makes one small change that must be noticed, such as letter case, a trailing
    // space or blue going from 150 to 151. Having no captures, they convert to plain function
    // pointers. A field missing from this list can drop out of settings_equal without failing this
    // test, so add an entry along with a new field.
    std::vector<void (*)(Settings&)> changes = {
        [](Settings& s) { s.title = "Log di Stazione"; },
        [](Settings& s) { s.title += " "; },
        [](Settings& s) { s.operator_ = "x"; },
        [](Settings& s) { s.stamp_color.b = 151; },
        [](Settings& s) { s.shade_color = Rgb{30, 94, 70}; },
        [](Settings& s) { s.shaded_rows = 2; },
        [](Settings& s) { s.zebra = false; },
        [](Settings& s) { s.heading = Heading::Every; },
        [](Settings& s) { s.margins[3] = 12.5f; },
        [](Settings& s) { s.seal_image = "/a"; },
        [](Settings& s) { s.columns.pop_back(); },
        [](Settings& s) { s.columns[0].id = "date"; },
        [](Settings& s) { s.columns[0].title = ""; },
        [](Settings& s) { s.columns[0].width = 10.0f; },
        [](Settings& s) { s.columns[0].align = Align::Left; },
        [](Settings& s) { s.columns[0].confirm = ConfirmStyle::Letter; },
        [](Settings& s) { s.stamp_tilt = false; },
        [](Settings& s) { s.seal_mm = 31.0f; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        Settings s = settings_default();
        changes[i](s);
        // Both argument orders are checked to show that the comparison is symmetric, and the
        // streamed index tells which change went unnoticed.
        EXPECT_FALSE(settings_equal(s, settings_default())) << i;
        EXPECT_FALSE(settings_equal(settings_default(), s)) << i;
    }
}

// A column without a title and one whose title is the empty string are distinct states, so the
// optional must be compared along with its text.
TEST(SettingsEqual, ColumnTitleNoneVersusEmpty) {
    Settings a = settings_default();
    Settings b = settings_default();
    b.columns[4].title = std::string();
    EXPECT_FALSE(settings_equal(a, b));
    a.columns[4].title = std::string();
    EXPECT_TRUE(settings_equal(a, b));
}

TEST(SettingsEqual, SealImageByPathEquality) {
    Settings a = settings_default();
    Settings b = settings_default();
    // Paths are compared by their parts, not as text: the case of the drive letter, the kind of
    // slash and doubled slashes make no difference.
    a.seal_image = "C:\\Firme\\firma.png";
    b.seal_image = "c:/Firme//firma.png";
    EXPECT_TRUE(settings_equal(a, b));
    // Doubled slashes, a "." part and a trailing slash are ignored as well, but the case of a file
    // name counts, as the Firma.png check below shows.
    a.seal_image = "/home/op//firme/./firma.png/";
    b.seal_image = "/home/op/firme/firma.png";
    EXPECT_TRUE(settings_equal(a, b));
    b.seal_image = "/home/op/firme/Firma.png";
    EXPECT_FALSE(settings_equal(a, b));
    b.seal_image.reset();
    EXPECT_FALSE(settings_equal(a, b));
    a.seal_image.reset();
    EXPECT_TRUE(settings_equal(a, b));
}

TEST(Rgb, HashFeed) {
    SipHasher13 h1;
    hash_rgb(h1, Rgb{34, 60, 150});
    SipHasher13 h2;
    // The colour is hashed as its length, 3, in eight little-endian bytes, followed by red, green
    // and blue. Dropping or narrowing that prefix would change the resulting hashes.
    h2.write_u64_le(3);
    const uint8_t bytes[] = {34, 60, 150};
    h2.write(bytes, 3);
    EXPECT_EQ(h1.finish(), h2.finish());
    // The same eleven bytes written out and hashed in one call, which also shows that splitting
    // the input over several writes does not affect the result.
    const uint8_t all[] = {3, 0, 0, 0, 0, 0, 0, 0, 34, 60, 150};
    EXPECT_EQ(h1.finish(), siphash13(all, sizeof all));
}

}  // namespace
}  // namespace vel
