// Colour tints, sheet geometry and column fitting.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "layout/colors.h"
#include "layout/geometry.h"

namespace vel {
namespace {

TEST(LightenRgb, ExamplesAndEnds) {
    const Rgb green{30, 94, 70};
    EXPECT_EQ(lighten_rgb(green, 0.84f), (Rgb{219, 229, 225}));
    EXPECT_EQ(lighten_rgb(green, 0.0f), green);
    EXPECT_EQ(lighten_rgb(green, 1.0f), (Rgb{255, 255, 255}));
    EXPECT_EQ(lighten_rgb(pack_rgb(green), 0.84f), pack_rgb(Rgb{219, 229, 225}));
    // Out-of-range fractions are clamped to the channel range.
    EXPECT_EQ(lighten_rgb(green, 2.0f), (Rgb{255, 255, 255}));
    EXPECT_EQ(lighten_rgb(Rgb{200, 100, 0}, -5.0f), (Rgb{0, 0, 0}));
    // Halves round away from zero: 0 + 255 x 0.5 = 127.5 -> 128.
    EXPECT_EQ(lighten_rgb(Rgb{0, 0, 0}, 0.5f), (Rgb{128, 128, 128}));
}

TEST(PackRgb, ChannelOrder) {
    EXPECT_EQ(pack_rgb(Rgb{1, 2, 3}), 0x030201u);
    EXPECT_EQ(unpack_rgb(0x030201u), (Rgb{1, 2, 3}));
}

TEST(SheetSize, PapersAndLandscape) {
    struct Case {
        Paper paper;
        float w, h;
    } cases[] = {
        {Paper::A4, 595.27563f, 841.88977f}, {Paper::A3, 841.88977f, 1190.55127f},
        {Paper::A5, 419.52756f, 595.27563f}, {Paper::Letter, 612.0f, 792.0f},
        {Paper::Legal, 612.0f, 1008.00006f},
    };
    for (const auto& c : cases) {
        auto p = sheet_size(c.paper, false);
        EXPECT_EQ(p.width, c.w);
        EXPECT_EQ(p.height, c.h);
        auto l = sheet_size(c.paper, true);
        EXPECT_EQ(l.width, c.h);
        EXPECT_EQ(l.height, c.w);
    }
    // The long side of Legal is the single-precision product, just above 1008.
    const float legal = 355.6f * 2.8346457f;
    EXPECT_EQ(sheet_size(Paper::Legal, false).height, legal);
    EXPECT_GT(legal, 1008.0f);
    EXPECT_EQ(sheet_size(Paper::A4, false).width, 210.0f * 2.8346457f);
}

TEST(PrintableWidth, MarginsBindingAndMinimum) {
    Settings s;
    EXPECT_FLOAT_EQ(printable_width(s, 595.27563f), 595.27563f - 24.0f * kPointsPerMm);
    s.binding = Binding::Left;
    EXPECT_FLOAT_EQ(printable_width(s, 595.27563f), 595.27563f - 32.0f * kPointsPerMm);
    s.binding = Binding::Mirrored;
    EXPECT_FLOAT_EQ(printable_width(s, 595.27563f), 595.27563f - 32.0f * kPointsPerMm);
    // A5 with 50 mm margins and 30 mm binding: about 51 pt, so 60.
    s.margins = {12, 50, 12, 50};
    s.binding_mm = 30;
    EXPECT_EQ(printable_width(s, sheet_size(Paper::A5, false).width), 60.0f);
    // Exactly 60 stays 60; never below.
    Settings t;
    t.margins = {0, 0, 0, 0};
    EXPECT_EQ(printable_width(t, 60.0f), 60.0f);
    EXPECT_EQ(printable_width(t, 10.0f), 60.0f);
}

TEST(CellInset, ByDensity) {
    EXPECT_FLOAT_EQ(cell_inset(Density::Tight, 10), 3.0f);
    EXPECT_FLOAT_EQ(cell_inset(Density::Normal, 10), 4.2f);
    EXPECT_FLOAT_EQ(cell_inset(Density::Wide, 10), 4.2f);
    EXPECT_EQ(row_height_factor(Density::Tight), 1.36f);
    EXPECT_EQ(row_height_factor(Density::Normal), 1.72f);
    EXPECT_EQ(row_height_factor(Density::Wide), 2.2f);
}

Settings with_columns(std::initializer_list<std::optional<float>> widths) {
    Settings s;
    s.columns.clear();
    int i = 0;
    for (auto w : widths) {
        Column c = column_new("C" + std::to_string(i++));
        c.width = w;
        s.columns.push_back(c);
    }
    return s;
}

float total(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0f); }

TEST(ColumnWidthsInPoints, FixedAndNatural) {
    Settings s = with_columns({std::nullopt, 30.0f});
    std::vector<float> natural{3.0f, 99.0f};
    auto w = column_widths_in_points(s.columns, natural, 10.0f, 8.4f, 0, 2);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_FLOAT_EQ(w[0], 38.4f);
    EXPECT_FLOAT_EQ(w[1], 30.0f * 2.8346457f);
    EXPECT_NEAR(w[1], 85.04f, 0.01f);
}

TEST(FitColumns, SpareRoomGoesToAutomaticColumns) {
    Settings s = with_columns({std::nullopt, 20.0f, std::nullopt});
    std::vector<float> natural{2.0f, 1.0f, 6.0f};
    std::vector<bool> longs{false, false, false};
    bool lt[3] = {false, false, false};
    (void)longs;
    auto fit = fit_columns(s, natural, lt, 500.0f);
    EXPECT_EQ(fit.font_size, 9.0f);
    EXPECT_FLOAT_EQ(fit.widths[1], 20.0f * kPointsPerMm);
    EXPECT_NEAR(total(fit.widths), 500.0f, 0.01f);
    // In proportion to the widths before growing.
    const float inset2 = 2 * cell_inset(Density::Normal, 9);
    const float a = 2 * 9 + inset2, c = 6 * 9 + inset2;
    EXPECT_NEAR(fit.widths[0] / fit.widths[2], a / c, 1e-5);
}

TEST(FitColumns, AllFixedGrowInProportion) {
    Settings s = with_columns({10.0f, 30.0f});
    std::vector<float> natural{1, 1};
    bool lt[2] = {false, false};
    auto fit = fit_columns(s, natural, lt, 400.0f);
    EXPECT_NEAR(total(fit.widths), 400.0f, 0.01f);
    EXPECT_NEAR(fit.widths[1] / fit.widths[0], 3.0f, 1e-5);
}

TEST(FitColumns, AllFixedZeroWidthsStayZeroNotNaN) {
    Settings s = with_columns({0.0f, 0.0f});
    std::vector<float> natural{1, 1};
    bool lt[2] = {false, false};
    auto fit = fit_columns(s, natural, lt, 400.0f);
    for (float w : fit.widths) {
        EXPECT_FALSE(std::isnan(w));
        EXPECT_EQ(w, 0.0f);
    }
}

TEST(FitColumns, CutTakesFromLongTextFirstDownToFloor) {
    // Two automatic columns, one long text: too wide by a little.
    Settings s = with_columns({std::nullopt, std::nullopt});
    s.overflow = Overflow::Cut;
    std::vector<float> natural{10.0f, 40.0f};
    bool lt[2] = {false, true};
    const float size = 9, inset2 = 2 * cell_inset(Density::Normal, size);
    const float w0 = 10 * size + inset2, w1 = 40 * size + inset2;
    const float printable = w0 + w1 - 50.0f;
    auto fit = fit_columns(s, natural, lt, printable);
    EXPECT_EQ(fit.font_size, 9.0f);
    EXPECT_FLOAT_EQ(fit.widths[0], w0);  // not long text: untouched
    EXPECT_NEAR(fit.widths[1], w1 - 50.0f, 0.01f);

    // Much too wide: the long column stops at the floor, then all scale.
    const float floor = 5 * size + inset2;
    auto tight = fit_columns(s, natural, lt, 100.0f);
    EXPECT_NEAR(total(tight.widths), 100.0f, 0.01f);
    const float ratio = 100.0f / (w0 + floor);
    EXPECT_NEAR(tight.widths[0], w0 * ratio, 0.01f);
    EXPECT_NEAR(tight.widths[1], floor * ratio, 0.01f);
}

TEST(FitColumns, FixedColumnsAreNeverCutButScaledAtTheEnd) {
    Settings s = with_columns({100.0f, std::nullopt});
    std::vector<float> natural{1.0f, 30.0f};
    bool lt[2] = {true, true};  // the fixed one counts no excess
    auto fit = fit_columns(s, natural, lt, 200.0f);
    const float fixed = 100 * kPointsPerMm;  // 283 pt, alone wider than the page
    EXPECT_NEAR(total(fit.widths), 200.0f, 0.01f);
    const float floor = 5 * 9 + 2 * cell_inset(Density::Normal, 9);
    EXPECT_NEAR(fit.widths[0] / fit.widths[1], fixed / floor, 1e-4);
}

TEST(FitColumns, ShrinkInQuarterStepsDownToFive) {
    Settings s = with_columns({std::nullopt, std::nullopt});
    s.overflow = Overflow::Shrink;
    s.size = 9;
    std::vector<float> natural{10.0f, 10.0f};
    bool lt[2] = {false, false};
    // At size s the total is 2 x (10 s + 0.84 s) = 21.68 s.
    // Room for 7.5 but not for 7.75: stops at 7.5.
    auto fit = fit_columns(s, natural, lt, 21.68f * 7.6f);
    EXPECT_EQ(fit.font_size, 7.5f);
    // Never room: stops at 5 exactly, then squeezes to the width.
    auto floor = fit_columns(s, natural, lt, 60.0f);
    EXPECT_EQ(floor.font_size, 5.0f);
    EXPECT_NEAR(total(floor.widths), 60.0f, 0.01f);
    // A size off the quarter grid may end just below 5.
    s.size = 6.1f;
    EXPECT_NEAR(fit_columns(s, natural, lt, 60.0f).font_size, 4.85f, 1e-5);
    // A size of 5 or less does not shrink.
    s.size = 5.0f;
    EXPECT_EQ(fit_columns(s, natural, lt, 60.0f).font_size, 5.0f);
    // Without Shrink the size stays whatever the width.
    s.size = 9;
    s.overflow = Overflow::Wrap;
    EXPECT_EQ(fit_columns(s, natural, lt, 60.0f).font_size, 9.0f);
}

TEST(FitColumns, ShrinkWithOnlyFixedColumnsOverflowing) {
    Settings s = with_columns({200.0f});
    s.overflow = Overflow::Shrink;
    std::vector<float> natural{1.0f};
    bool lt[1] = {false};
    auto fit = fit_columns(s, natural, lt, 300.0f);
    EXPECT_EQ(fit.font_size, 5.0f);
    EXPECT_NEAR(fit.widths[0], 300.0f, 0.01f);
}

}  // namespace
}  // namespace vel

