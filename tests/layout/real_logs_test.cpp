// The layout of real ADIF files from other programs, with the defaults and
// with a wide model, summary, groups and wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "layout_fixture.h"
#include "settings/models.h"

namespace vel {
namespace {

using namespace vel::test;

// Lays out real ADIF logs and checks rules that hold whatever a log contains, not exact positions.
// The test loads each file into one shared Log, has lay build Documents from it with default and
// with wide settings, and passes them to check_document. That walks pages and blocks in order: row
// blocks must be numbered 0, 1, 2 and on without a gap across page breaks, and their count must
// end at d.rows.size(). Column widths must fill the printable width, give or take float rounding.
void check_document(const Document& d, const std::string& name) {
    ASSERT_FALSE(d.pages.empty()) << name;
    uint64_t next = 0;
    for (const auto& p : d.pages) {
        for (const auto& b : p.blocks) {
            EXPECT_GE(b.height, 0.0f) << name;
            EXPECT_FALSE(std::isnan(b.y)) << name;
            if (auto* r = std::get_if<QsoRowBlock>(&b.kind)) {
                EXPECT_EQ(r->row, next) << name;
                EXPECT_GE(r->lines, 1u);
                EXPECT_LE(r->lines, 3u);
                ++next;
            }
        }
    }
    EXPECT_EQ(next, d.rows.size()) << name;
    for (uint32_t r : d.rows) EXPECT_LT(r, d.log->qsos.size()) << name;
    float total = 0;
    for (float w : d.column_widths) {
        EXPECT_FALSE(std::isnan(w)) << name;
        total += w;
    }
    EXPECT_NEAR(total, d.printable_width, 0.05f) << name;
    for (const SummaryTable* t : {&d.band_mode_table, &d.period_table, &d.country_table})
        for (const auto& row : t->rows) EXPECT_EQ(row.size(), t->header.size()) << name;
}

TEST(RealLogs, EveryTestFileLaysOut) {
    const std::filesystem::path dir = std::filesystem::path(VEL_TESTDATA_DIR) / "adif";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no test data in " << dir;
    Settings wide = settings_default();
    for (const auto& m : builtin_print_models())
        if (m.name == "Completo") apply_print_model(m, wide);
    // Set after apply_print_model, so that nothing the model writes into the settings can replace
    // these four choices.
    wide.overflow = Overflow::Wrap;
    wide.group = Grouping::Month;
    wide.summary = true;
    wide.sort = SortOrder::Newest;
    size_t laid_out = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // The comparison is case-sensitive: a file ending in .ADI is passed over.
        if (entry.path().extension() != ".adi") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto log = load_adif_log(entry.path().filename().string(), bytes.str());
        if (!log.ok()) continue;  // files without QSOs
        auto shared = std::make_shared<const Log>(std::move(log).value());
        const std::string name = entry.path().filename().string();
        check_document(*lay(shared, settings_default(), {}, builtin_fonts()), name);
        auto a = lay(shared, wide, {}, builtin_fonts());
        check_document(*a, name + " (wide)");
        // The same log and settings a second time: pages and tables must come out equal, so a
        // layout may not depend on leftover state.
        auto b = lay(shared, wide, {}, builtin_fonts());
        EXPECT_EQ(a->pages, b->pages) << name;
        EXPECT_EQ(a->band_mode_table, b->band_mode_table) << name;
        EXPECT_EQ(a->country_table, b->country_table) << name;
        ++laid_out;
    }
    // Without this the test would pass even if no file loaded; at least 11 must get through.
    EXPECT_GT(laid_out, 10u);
}

}  // namespace
}  // namespace vel
