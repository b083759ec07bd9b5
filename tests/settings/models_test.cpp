/*
 * Checks the built-in print models, the functions that apply them to settings and recognise them
 * again, and the column and palette tables. apply_print_model writes a model's choices into a
 * Settings, and print_model_matches asks whether those choices are still in place. The tests
 * address models and palette entries by position, so reordering a table breaks them even if its
 * contents stay the same.
 */
#include "settings/models.h"

#include <gtest/gtest.h>

namespace vel {
namespace {

TEST(PrintModels, Table) {
    auto models = builtin_print_models();
    // Fatal, because the loop and the checks after it index the result directly.
    ASSERT_EQ(models.size(), 6u);
    struct Row {
        const char* name;
        const char* description;
        // Only the number of columns is compared for each model; a few identifiers are checked by
        // position after the loop.
        size_t columns;
        float size;
        ConfirmStyle confirm;
        Density density;
        bool landscape;
    } rows[] = {
        {"Essenziale", "Data, ora, modo, call, nome, RST, LoTW ed eQSL", 9, 9.0f, ConfirmStyle::Tick,
         Density::Normal, false},
        {"Completo", "Anche banda, frequenza, QTH, locator e paese, in orizzontale", 16, 8.5f,
         ConfirmStyle::Tick, Density::Normal, true},
        {"DX e paesi", "Paese, continente, zone e conferme", 12, 8.5f, ConfirmStyle::Tick,
         Density::Normal, false},
        {"Controllo conferme", "Inviate e ricevute, con la data di arrivo", 11, 9.0f, ConfirmStyle::Date,
         Density::Normal, true},
        {"Contest", "Progressivi e rapporti scambiati", 12, 8.5f, ConfirmStyle::Tick, Density::Normal,
         false},
        {"Compatto", "Pi\xC3\xB9 righe possibile su ogni foglio", 10, 7.0f, ConfirmStyle::Tick,
         Density::Tight, false},
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(models[i].name, rows[i].name);
        EXPECT_EQ(models[i].description, rows[i].description);
        EXPECT_EQ(models[i].column_ids.size(), rows[i].columns) << rows[i].name;
        EXPECT_EQ(models[i].size, rows[i].size);
        EXPECT_EQ(models[i].confirm, rows[i].confirm);
        EXPECT_EQ(models[i].density, rows[i].density);
        EXPECT_EQ(models[i].landscape, rows[i].landscape);
    }
    // Indexes count from zero, so 11 is the last of the twelve columns in this model.
    EXPECT_EQ(models[4].column_ids[8], "STX_STRING");
    EXPECT_EQ(models[4].column_ids[11], "SRX_STRING");
    EXPECT_EQ(models[1].column_ids[11], "GRID");
}

TEST(PrintModels, ApplyControlloConferme) {
    Settings s = settings_default();
    // Paper, margins and title are set beforehand to show that applying a model keeps them. The
    // column title, by contrast, must be lost with the old columns.
    s.paper = Paper::A3;
    s.margins = {5, 6, 7, 8};
    s.title = "Mio log";
    s.columns[0].title = "Quando";
    apply_print_model(builtin_print_models()[3], s);
    ASSERT_EQ(s.columns.size(), 11u);
    for (const Column& c : s.columns) {
        // The model has one confirmation style, and each new column receives it, whatever its
        // identifier.
        EXPECT_EQ(c.confirm, ConfirmStyle::Date);
        EXPECT_FALSE(c.title.has_value());
        EXPECT_FALSE(c.width.has_value());
        EXPECT_EQ(c.align, Align::Auto);
    }
    EXPECT_EQ(s.columns[5].id, "LOTW_TX");
    EXPECT_TRUE(s.landscape);
    EXPECT_EQ(s.size, 9.0f);
    EXPECT_EQ(s.density, Density::Normal);
    EXPECT_EQ(s.paper, Paper::A3);
    EXPECT_EQ(s.margins[3], 8.0f);
    EXPECT_EQ(s.title, "Mio log");
}

TEST(PrintModels, MatchAfterApplyAndBreakers) {
    for (const PrintModel& m : builtin_print_models()) {
        Settings s = settings_default();
        // Set before the model is applied, so the match below has to hold with these values in
        // place.
        s.font = "Arial";
        s.sort = SortOrder::Band;
        apply_print_model(m, s);
        EXPECT_TRUE(print_model_matches(m, s)) << m.name;
        // Each model is tested against the five others, so no two models may be similar enough to
        // match the same settings.
        for (const PrintModel& other : builtin_print_models()) {
            if (other.name != m.name) {
                EXPECT_FALSE(print_model_matches(other, s)) << m.name << other.name;
            }
        }

        // Each change starts from a fresh clone, so only one difference at a time can be what
        // breaks the match.
        Settings t = settings_clone(s);
        t.columns[1].title = std::string(t.columns[1].id == "TIME" ? "Ora" : "x");
        EXPECT_FALSE(print_model_matches(m, t));
        t = settings_clone(s);
        t.columns[0].width = 20.0f;
        EXPECT_FALSE(print_model_matches(m, t));
        t = settings_clone(s);
        t.columns[0].align = Align::Center;
        EXPECT_FALSE(print_model_matches(m, t));
        t = settings_clone(s);
        // Flipped rather than set, because the models do not share one orientation.
        t.landscape = !t.landscape;
        EXPECT_FALSE(print_model_matches(m, t));
        t = settings_clone(s);
        // No built-in model uses Wide, so this is a real change for each of them.
        t.density = Density::Wide;
        EXPECT_FALSE(print_model_matches(m, t));
    }
}

TEST(PrintModels, DefaultMatchesEssenzialeOnly) {
    Settings s = settings_default();
    auto models = builtin_print_models();
    // Fresh settings count as the first model without it ever being applied, so a change to either
    // the defaults or that model must be made in both.
    EXPECT_TRUE(print_model_matches(models[0], s));
    for (size_t i = 1; i < models.size(); ++i) EXPECT_FALSE(print_model_matches(models[i], s));
}

TEST(PrintModels, SizeMustBeExact) {
    Settings s = settings_default();
    apply_print_model(builtin_print_models()[1], s);
    // Floats between 8 and 16 are about 0.00000095 apart, so this literal rounds to the very next
    // float above 8.5. The match must notice even that single step.
    s.size = 8.5000005f;
    EXPECT_FALSE(print_model_matches(builtin_print_models()[1], s));
    s.size = 8.5f;
    EXPECT_TRUE(print_model_matches(builtin_print_models()[1], s));
}

TEST(Columns, FromIdsAndNew) {
    auto ids = builtin_print_models()[5].column_ids;
    auto cols = columns_from_ids(ids);
    ASSERT_EQ(cols.size(), 10u);
    for (size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(cols[i].id, ids[i]);
        EXPECT_FALSE(cols[i].title);
        EXPECT_FALSE(cols[i].width);
    }
    // An empty list stays empty; no default columns are filled in.
    EXPECT_TRUE(columns_from_ids(std::span<const std::string_view>{}).empty());
    Column c = column_new("TX_PWR");
    EXPECT_EQ(c.id, "TX_PWR");
    EXPECT_EQ(c.align, Align::Auto);
    EXPECT_EQ(c.confirm, ConfirmStyle::Tick);
}

TEST(Palettes, Tables) {
    // The sizes are checked fatally first, since the lines below index up to the last entry.
    ASSERT_EQ(text_palette().size(), 4u);
    ASSERT_EQ(heading_palette().size(), 6u);
    ASSERT_EQ(ink_palette().size(), 5u);
    ASSERT_EQ(shade_palette().size(), 5u);
    EXPECT_EQ(text_palette()[3].label, "Testo marrone");
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(text_palette()[3].rgb, (Rgb{84, 50, 28}));
    EXPECT_EQ(heading_palette()[2].label, "Bordeaux");
    EXPECT_EQ(heading_palette()[5].rgb, (Rgb{34, 34, 34}));
    EXPECT_EQ(ink_palette()[1].label, "Inchiostro rosso");
    EXPECT_EQ(ink_palette()[4].rgb, (Rgb{40, 42, 46}));
    EXPECT_EQ(shade_palette()[0].label, "Righe grigie");
    EXPECT_EQ(shade_palette()[4].rgb, (Rgb{218, 80, 135}));
}

}  // namespace
}  // namespace vel
