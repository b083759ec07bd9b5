// The UI font atlas holds the fixed ranges and the characters of what the
// window shows: a log's names in any script reach the fields and the sheet
// faces between two frames, the sample log's atlas stays small, and every
// character a real log prints has its glyph.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "app/app.h"
#include "app/app_fixture.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/draw_item.h"
#include "layout/painter.h"
#include "log/filter.h"
#include "log/log.h"
#include "platform/desktop_fonts.h"
#include "settings/settings.h"
#include "ui/frame.h"
#include "ui/glyph_needs.h"
#include "ui/theme.h"
#include "util/unicode.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing_app::JobQueue;

constexpr UiFamily kSheetFamilies[] = {UiFamily::Sheet, UiFamily::SheetBold};
constexpr UiFamily kPanelFamilies[] = {UiFamily::Proportional, UiFamily::Semibold};

// A toolkit context with an atlas of its own, as the window has: the
// characters asked of it go with it.
struct OwnContext {
    ImGuiContext* ctx = ImGui::CreateContext();
    OwnContext() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1360, 860);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
    }
    ~OwnContext() { ImGui::DestroyContext(ctx); }
};

struct AtlasGlyphs : ::testing::Test {
    OwnContext own;
    ManualClock clock;
    JobQueue queue;
    UiContext ui{clock.fn()};
    std::unique_ptr<App> app;

    void SetUp() override {
        AppServices s;
        s.repaint = ui.repaint_handle();
        s.run_job = queue.runner();
        s.now = clock.fn();
        app = std::make_unique<App>(StartOptions{}, std::move(s));
        want_shown_glyphs(*app, ui);  // as the window's start does
        install_fonts(ui, app->fonts);
        apply_style();
        atlas_work();
    }
    bool atlas_work() {
        std::function<void()> work = ui.take_atlas_work();
        if (!work) return false;
        work();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        return true;
    }
    void frame() {
        ui.begin_frame();
        ImGui::NewFrame();
        app_update(*app, ui);
        ImGui::Render();
    }
    size_t glyph_count() const {
        size_t n = 0;
        for (ImFont* f : ImGui::GetIO().Fonts->Fonts) n += size_t(f->Glyphs.Size);
        return n;
    }
    size_t rgba_bytes() const {
        const ImFontAtlas& a = *ImGui::GetIO().Fonts;
        return size_t(a.TexWidth) * size_t(a.TexHeight) * 4;
    }
    // Whether the sheet family draws c at every size (from that size or
    // the next larger one that holds it).
    static bool sheet_has(UiFamily f, char32_t c) {
        for (float px : ui_font_sizes(f))
            if (!sheet_font_for_glyph(f, px, c)) return false;
        return true;
    }
    static bool panel_has(UiFamily f, char32_t c) {
        for (float px : ui_font_sizes(f))
            if (!ui_font(f, px)->FindGlyphNoFallback(ImWchar(c))) return false;
        return true;
    }
};

TEST_F(AtlasGlyphs, TheSampleLogsAtlasIsSmall) {
    frame();  // the first frame asks for nothing new
    EXPECT_FALSE(ui.atlas_work_pending());
    const size_t bytes = rgba_bytes();
    std::printf("sample log atlas: %d x %d px, %zu fonts, %zu glyphs, %zu bytes RGBA\n",
                ImGui::GetIO().Fonts->TexWidth, ImGui::GetIO().Fonts->TexHeight,
                size_t(ImGui::GetIO().Fonts->Fonts.Size), glyph_count(), bytes);
    EXPECT_LT(bytes, size_t(8) << 20);
    // Still a whole UI: every family, every size, with the program's own
    // punctuation.
    for (UiFamily f : kSheetFamilies)
        for (char32_t c : {U'\u00E8', U'\u2013', U'\u2026', U'\u00AB', U'\u00B7'}) EXPECT_TRUE(sheet_has(f, c)) << uint32_t(c);
}

TEST_F(AtlasGlyphs, CjkNamesOfAnOpenedLogReachTheFieldsAndTheSheet) {
    const char32_t cjk[] = {U'\u6771', U'\u4EAC', U'\uB300', U'\uD55C'};  // 東京 대한
    const FontFace* other = app->fonts->fallback.get();
    if (!other || other->entry(cjk[0]).glyph_id == 0 || other->entry(cjk[2]).glyph_id == 0)
        GTEST_SKIP() << "no CJK fallback face installed (fonts-wqy-microhei or Noto CJK)";
    for (char32_t c : cjk) EXPECT_FALSE(panel_has(UiFamily::Proportional, c));  // not there before

    const std::string name = "\xE6\x9D\xB1\xE4\xBA\xAC";       // 東京
    const std::string qth = "\xEB\x8C\x80\xED\x95\x9C";        // 대한
    std::string adif = "<CALL:5>JA1AA<QSO_DATE:8>20240301<TIME_ON:4>1200<BAND:3>20m<MODE:3>SSB<NAME:" +
                       std::to_string(name.size()) + ">" + name + "<QTH:" + std::to_string(qth.size()) +
                       ">" + qth + "<EOR>\n";
    ReadLogsResult r;
    r.kind = ReadLogsResult::Kind::Opened;
    r.log = testing_app::parse_log(adif);
    app->results->send(LogRead{{"/a.adi"}, false, r});
    frame();  // applies the log: the atlas is asked for its characters
    ASSERT_TRUE(ui.atlas_work_pending());
    EXPECT_TRUE(ui.repaint_deadline().has_value());
    ASSERT_TRUE(atlas_work());
    for (char32_t c : cjk) {
        for (UiFamily f : kPanelFamilies) EXPECT_TRUE(panel_has(f, c)) << int(f) << " U+" << std::hex << uint32_t(c);
        for (UiFamily f : kSheetFamilies) EXPECT_TRUE(sheet_has(f, c)) << int(f) << " U+" << std::hex << uint32_t(c);
    }
    // The Document laid out from it asks for nothing more; fonts installed
    // with it keep the characters.
    frame();
    queue.run_all();
    frame();
    ASSERT_TRUE(app->document);
    atlas_work();
    frame();
    EXPECT_FALSE(ui.atlas_work_pending());
    for (char32_t c : cjk) EXPECT_TRUE(sheet_has(UiFamily::Sheet, c)) << std::hex << uint32_t(c);
    // A character typed in a field is added as well.
    ImGui::GetIO().AddInputCharacter(0x5927);  // 大
    frame();
    ASSERT_TRUE(atlas_work());
    EXPECT_TRUE(panel_has(UiFamily::Proportional, U'\u5927'));
    // So is a message naming a file.
    app->set_status("Salvato \xC2\xAB\xE9\x98\xAA.pdf\xC2\xBB.", false);  // «阪.pdf»
    frame();
    ASSERT_TRUE(atlas_work());
    EXPECT_TRUE(panel_has(UiFamily::Proportional, U'\u962A'));
}

TEST_F(AtlasGlyphs, AGlyphNoFaceHasShowsAsTheDocumentPrintsIt) {
    // U+20E3 (the keycap of "1\uFE0F\u20E3") is in none of the faces: the
    // fields show '?' as the PDF does, not the replacement mark.
    const char32_t none = U'\u20E3';
    std::vector<char32_t> ask{none};
    want_glyphs(ui, ask);
    atlas_work();
    if (app->fonts->regular->entry(none).glyph_id != 0) GTEST_SKIP() << "the document face has U+20E3";
    ImFont* body = ui_font(UiFamily::Proportional, theme::kBodySize);
    if (body->FindGlyphNoFallback(ImWchar(none))) GTEST_SKIP() << "the UI face has U+20E3";
    ASSERT_NE(body->FindGlyph(ImWchar(none)), nullptr);
    EXPECT_EQ(body->FindGlyph(ImWchar(none))->Codepoint, unsigned(U'?'));
    EXPECT_NE(body->FindGlyphNoFallback(ImWchar(0xFFFD)), nullptr);  // an invalid byte still shows as U+FFFD
}

TEST(AtlasFallbackFace, ReadOnlyForCharactersTheDocumentFacesLack) {
    // The fallback face is a large file: building the atlas does not read
    // it, a character the document faces have does not either; one they
    // lack does, and the atlas then draws on it.
    OwnContext own;
    UiContext ui;
    auto reads = std::make_shared<int>(0);
    auto set = std::make_shared<FontSet>(*builtin_font_set());
    set->fallback = FallbackFace::lazy([reads] {
        ++*reads;
        return builtin_font_face();
    });
    install_fonts(ui, set);
    ui.take_atlas_work()();
    EXPECT_EQ(*reads, 0);
    const std::vector<char32_t> have{U'\u00E8', U'\u0416'}, lack{U'\u6771'};
    ASSERT_NE(set->regular->entry(have[1]).glyph_id, 0);
    ASSERT_EQ(set->regular->entry(lack[0]).glyph_id, 0);
    ASSERT_TRUE(want_glyphs(ui, have));
    ui.take_atlas_work()();
    EXPECT_EQ(*reads, 0);
    EXPECT_FALSE(want_glyphs(ui, have));  // nothing new: no rebuild
    ASSERT_TRUE(want_glyphs(ui, lack));
    ui.take_atlas_work()();
    EXPECT_EQ(*reads, 1);
}

// Every file of the shared ADIF samples (skipped without them).
std::vector<fs::path> real_logs() {
    std::vector<fs::path> out;
    const fs::path dir = fs::path(VEL_TESTDATA_DIR) / "adif";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".adi") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(AtlasGlyphs, EveryCharacterARealLogShowsHasItsGlyph) {
    const std::vector<fs::path> files = real_logs();
    if (files.empty()) GTEST_SKIP() << "no ADIF samples under " << VEL_TESTDATA_DIR << "/adif";
    const std::shared_ptr<const FontSet> fonts = app->fonts;
    std::shared_ptr<const FontFace> ui_face;
    if (std::optional<FontFileRef> r = desktop_sans_regular()) {
        std::ifstream in(r->path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ui_face = build_font_face(std::vector<uint8_t>(bytes.begin(), bytes.end()), r->face_index);
    }
    size_t logs = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Expected<Log> loaded = load_adif_log(file.filename().string(), ss.str());
        if (!loaded) continue;  // no QSO in it
        ++logs;
        auto log = std::make_shared<const Log>(std::move(loaded.value()));
        std::shared_ptr<const Document> doc = layout_document(log, settings_default(), QsoFilter{}, fonts);
        app->log = log;
        app->document = doc;
        frame();
        atlas_work();
        // The sheet: what the painter writes, page by page.
        std::set<std::pair<char32_t, bool>> printed;
        for (size_t p = 0; p < doc->pages.size(); ++p)
            for (const DrawItem& item : paint_page(*doc, p))
                if (const auto* t = std::get_if<DrawText>(&item))
                    for (size_t i = 0; i < t->text.size();) printed.insert({next_utf8(t->text, i), t->bold});
        for (auto [c, bold] : printed) {
            if (c < 0x20 || !font_set_has_glyph(*fonts, c, bold)) continue;  // printed as '?'
            EXPECT_TRUE(sheet_has(bold ? UiFamily::SheetBold : UiFamily::Sheet, c))
                << file.filename() << " U+" << std::hex << uint32_t(c);
        }
        // The fields: every character of the log that one of the panel's
        // faces has.
        for (char32_t c : log_code_points(*log)) {
            const bool some_face = (ui_face && ui_face->entry(c).glyph_id != 0) ||
                                   (fonts->fallback && fonts->fallback->entry(c).glyph_id != 0) ||
                                   builtin_font_face()->entry(c).glyph_id != 0;
            if (!some_face) continue;
            EXPECT_TRUE(panel_has(UiFamily::Proportional, c)) << file.filename() << " U+" << std::hex << uint32_t(c);
        }
    }
    EXPECT_GT(logs, 10u);
}

TEST(GlyphNeeds, CodePointsOfTextsLogsAndSettings) {
    EXPECT_EQ(text_code_points("abc"), CodePoints{});
    // Sorted, distinct, an invalid byte as U+FFFD, nothing above U+FFFF.
    EXPECT_EQ(text_code_points("\xC3\xA8x\xE6\x9D\xB1\xC3\xA8\xFF\xF0\x9F\x98\x80"),
              (CodePoints{0xE8, 0x6771, 0xFFFD}));
    Saved saved;
    saved.settings.station = "\xD0\x96";  // Ж
    saved.models.push_back({"\xCE\xA9", saved.settings});  // Ω
    saved.recent.push_back("/home/\xE6\x9D\xB1/log.adi");
    EXPECT_EQ(saved_code_points(saved), (CodePoints{0x3A9, 0x416, 0x6771}));
    auto log = testing_app::parse_log(testing_app::adif_record("JA1AA", "20240301"), "\xC3\xA0.adi");
    EXPECT_EQ(log_code_points(*log), (CodePoints{0xE0}));  // the file name
}

}  // namespace
}  // namespace vel
