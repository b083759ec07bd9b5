/*
 * Checks the rules that turn clicks and typed values into heading and shade colours, swatch rings,
 * row counts and shade strength. Each test builds its own state, passes it through the rule
 * functions and compares the outcome with literal values, so the tests can run in any order. For
 * the shade colour, an empty optional means that it follows the heading.
 */
#include "app/colour_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vel {
namespace {

TEST(Palettes, RingsFollowClicksWithinTheRow) {
    // Current Verde; Bordeaux is clicked while the row is drawn.
    auto palette = heading_palette();
    PaletteRowState row{Rgb{30, 94, 70}};
    std::vector<bool> drawn;
    for (const PaletteEntry& e : palette) {
        drawn.push_back(row.selected(e));
        // The click must come after selected() in the same pass: the third entry is recorded as it
        // stood before the click.
        if (e.label == "Bordeaux") row.click(e);
    }
    // Verde was drawn ringed before the click; Bordeaux is ringed from the next frame.
    EXPECT_EQ(drawn, (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_EQ(row.current, (Rgb{128, 36, 50}));
    PaletteRowState next{row.current};
    std::vector<bool> next_drawn;
    for (const PaletteEntry& e : palette) next_drawn.push_back(next.selected(e));
    EXPECT_EQ(next_drawn, (std::vector<bool>{false, false, true, false, false, false}));

    // This colour equals no palette entry, so no swatch may claim it.
    PaletteRowState custom{Rgb{200, 10, 10}};
    for (const PaletteEntry& e : palette) EXPECT_FALSE(custom.selected(e)) << e.label;
}

TEST(Palettes, SwatchRing) {
    EXPECT_EQ(swatch_ring(true, false), SwatchRing::Selected);
    // Selection wins over hover when both hold.
    EXPECT_EQ(swatch_ring(true, true), SwatchRing::Selected);
    EXPECT_EQ(swatch_ring(false, true), SwatchRing::Hover);
    EXPECT_EQ(swatch_ring(false, false), SwatchRing::None);
}

TEST(ShadeColour, Result) {
    const Rgb verde{30, 94, 70};
    const Rgb gialle{236, 190, 40};
    const Rgb rosa{218, 80, 135};
    struct Case {
        const char* what;
        std::optional<Rgb> stored;
        // Braces fill the events in the order follow clicked, palette colour, picker colour; {}
        // leaves a colour empty, meaning no such event.
        ShadeRowEvents events;
        std::optional<Rgb> want;
    };
    const Case cases[] = {
        {"nothing touched, follows", std::nullopt, {}, std::nullopt},
        {"nothing touched, stored", gialle, {}, gialle},
        {"follow clicked removes", gialle, {true, {}, {}}, std::nullopt},
        {"follow clicked while following", std::nullopt, {true, {}, {}}, std::nullopt},
        {"palette stores", std::nullopt, {false, rosa, {}}, rosa},
        {"palette equal to heading still stores", std::nullopt, {false, verde, {}}, verde},
        {"picker stores", std::nullopt, {false, {}, Rgb{1, 2, 3}}, Rgb{1, 2, 3}},
        {"picker replaces stored", gialle, {false, {}, Rgb{1, 2, 3}}, Rgb{1, 2, 3}},
        {"picker after follow", gialle, {true, {}, Rgb{9, 9, 9}}, Rgb{9, 9, 9}},
    };
    // Events combine within one call: in the last case follow clears the stored colour, yet the
    // picker's 9, 9, 9 is the result.
    for (const Case& c : cases) EXPECT_EQ(shade_color_result(c.stored, verde, c.events), c.want) << c.what;
}

TEST(ShadeColour, Selection) {
    EXPECT_TRUE(follow_heading_selected(std::nullopt));
    EXPECT_FALSE(follow_heading_selected(Rgb{236, 190, 40}));
    EXPECT_TRUE(shade_entry_selected(Rgb{236, 190, 40}, shade_palette()[1].rgb));
    EXPECT_FALSE(shade_entry_selected(Rgb{236, 190, 40}, shade_palette()[0].rgb));
    // With nothing stored no palette swatch is ringed, even one equal to the heading colour.
    EXPECT_FALSE(shade_entry_selected(std::nullopt, shade_palette()[1].rgb));
}

TEST(RowCountStepper, Table) {
    EXPECT_FALSE(stepper_minus_enabled(1));
    EXPECT_TRUE(stepper_plus_enabled(1));
    EXPECT_TRUE(stepper_minus_enabled(2));
    EXPECT_TRUE(stepper_plus_enabled(49));
    EXPECT_FALSE(stepper_plus_enabled(50));
    EXPECT_EQ(row_count_unit(1), "riga");
    EXPECT_EQ(row_count_unit(2), "righe di fila");
    EXPECT_EQ(row_count_unit(50), "righe di fila");
    EXPECT_EQ(row_count_from_typed(0), 1u);
    EXPECT_EQ(row_count_from_typed(99), 50u);
    // Fractions give a whole count, 7.4 becoming 7, and out-of-range input lands on 1 or 50.
    // Limiting has to precede the conversion to an integer, because converting -1e30 or NaN to an
    // unsigned type is undefined in C++; NaN yields no count.
    EXPECT_EQ(row_count_from_typed(7.4), 7u);
    EXPECT_EQ(row_count_from_typed(-1e30), 1u);
    EXPECT_EQ(row_count_from_typed(std::nan("")), std::nullopt);
}

TEST(ShadeStrength, NormalizedWhenDrawn) {
    Settings s = settings_default();
    s.shade_strength = 12.4f;
    normalize_shade_strength(s);
    EXPECT_EQ(s.shade_strength, 12.0f);
    s.shade_strength = 70.0f;
    // The setting is changed in place: 12.4 became 12, and 70 is cut to the upper limit of 50.
    normalize_shade_strength(s);
    EXPECT_EQ(s.shade_strength, 50.0f);
}

TEST(PickerColour, RoundTrip) {
    for (int v = 0; v < 256; ++v) {
        Rgb c{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
        EXPECT_EQ(rgb_from_unit(rgb_to_unit(c)), c);
    }
    // Out-of-range channels are clamped to 0 and 255, while 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(rgb_from_unit({-0.5f, 1.5f, 0.5f}), (Rgb{0, 255, 128}));
}

}  // namespace
}  // namespace vel
