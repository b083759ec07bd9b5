// The UI font atlas holds the fixed ranges and the characters of what the
// window shows, where it shows them: a log's names in any script reach the
// sheet at the size the preview draws them, what is typed, pasted or said
// reaches the panels, the sample log's atlas stays small, every character a
// real log prints has its glyph, and however many characters a log holds
// the atlas keeps within its bound, the least recently shown leaving first.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/draw_item.h"
#include "layout/painter.h"
#include "log/filter.h"
#include "log/log.h"
#include "platform/desktop_fonts.h"
#include "platform/window/atlas_worker.h"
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
    std::function<void()> extra;  // more UI in every frame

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
        if (!ui.build_atlas_now()) return false;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        return true;
    }
    void frame() {
        ui.begin_frame();
        ImGui::NewFrame();
        app_update(*app, ui);
        if (extra) extra();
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
    // Whether some size of the sheet family has its own glyph for c.
    static bool sheet_has_any(UiFamily f, char32_t c) {
        for (float px : ui_font_sizes(f))
            if (ui_font(f, px)->FindGlyphNoFallback(ImWchar(c))) return true;
        return false;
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

TEST_F(AtlasGlyphs, CjkNamesOfAnOpenedLogReachTheSheetAtTheSizeShown) {
    const char32_t cjk[] = {U'\u6771', U'\u4EAC', U'\uB300', U'\uD55C'};  // 東京 대한
    const FontFace* other = app->fonts->fallback.get();
    if (!other || other->entry(cjk[0]).glyph_id == 0 || other->entry(cjk[2]).glyph_id == 0)
        GTEST_SKIP() << "no CJK fallback face installed (fonts-wqy-microhei or Noto CJK)";
    for (char32_t c : cjk) EXPECT_FALSE(sheet_has(UiFamily::Sheet, c));  // not there before

    const std::string name = "\xE6\x9D\xB1\xE4\xBA\xAC";       // 東京
    const std::string qth = "\xEB\x8C\x80\xED\x95\x9C";        // 대한
    std::string adif = "<CALL:5>JA1AA<QSO_DATE:8>20240301<TIME_ON:4>1200<BAND:3>20m<MODE:3>SSB<NAME:" +
                       std::to_string(name.size()) + ">" + name + "<QTH:" + std::to_string(qth.size()) +
                       ">" + qth + "<EOR>\n";
    ReadLogsResult r;
    r.kind = ReadLogsResult::Kind::Opened;
    r.log = testing_app::parse_log(adif);
    app->results->send(LogRead{{"/a.adi"}, false, r});
    frame();  // applies the log: its names are not in the panels, nothing to bake yet
    EXPECT_FALSE(ui.atlas_work_pending());
    queue.run_all();
    frame();  // the Document: the preview draws its cells and notes their characters
    ASSERT_TRUE(app->document);
    ASSERT_TRUE(ui.atlas_work_pending());
    EXPECT_TRUE(ui.repaint_deadline().has_value());
    ASSERT_TRUE(atlas_work());
    frame();
    EXPECT_FALSE(ui.atlas_work_pending());  // everything shown is there
    // The names are in the sheet's cells, at the one size they are drawn
    // at, not at all seven; the QTH, which the model does not print, is
    // nowhere; neither is in the panels.
    for (int i = 0; i < 4; ++i) {
        const char32_t c = cjk[i];
        const bool printed = i < 2;
        EXPECT_EQ(sheet_has(UiFamily::Sheet, c), printed) << " U+" << std::hex << uint32_t(c);
        int sizes = 0;
        for (float px : ui_font_sizes(UiFamily::Sheet))
            sizes += ui_font(UiFamily::Sheet, px)->FindGlyphNoFallback(ImWchar(c)) ? 1 : 0;
        EXPECT_EQ(sizes, printed ? 1 : 0) << " U+" << std::hex << uint32_t(c);
        EXPECT_FALSE(panel_has(UiFamily::Proportional, c)) << " U+" << std::hex << uint32_t(c);
    }

    // A character typed in a field reaches every panel font, baked once at
    // the body size and drawn scaled by the others.
    ImGui::GetIO().AddInputCharacter(0x5927);  // 大
    frame();
    ASSERT_TRUE(atlas_work());
    for (UiFamily f : kPanelFamilies) EXPECT_TRUE(panel_has(f, U'\u5927')) << int(f);
    const ImFontGlyph* body = ui_font(UiFamily::Proportional, theme::kBodySize)->FindGlyphNoFallback(0x5927);
    const ImFontGlyph* large = ui_font(UiFamily::Proportional, 18.0f)->FindGlyphNoFallback(0x5927);
    ASSERT_TRUE(body && large);
    EXPECT_EQ(body->U0, large->U0);
    EXPECT_EQ(body->V1, large->V1);

    // Text pasted into a field: the field's whole text is read while it is
    // being edited.
    char field[64] = "";
    bool focus = true, active = false;
    extra = [&] {
        ImGui::Begin("campo");
        if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##campo", field, sizeof field);
        active = ImGui::IsItemActive();
        ImGui::End();
    };
    frame();
    frame();
    ASSERT_TRUE(active);
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_V] = 'V';
    io.GetClipboardTextFn = [](void*) -> const char* { return "\xE5\xB7\x9D\xE5\xB4\x8E"; };  // 川崎
    io.KeyCtrl = true;
    io.KeysDown['V'] = true;
    frame();
    io.KeysDown['V'] = false;
    io.KeyCtrl = false;
    ASSERT_STREQ(field, "\xE5\xB7\x9D\xE5\xB4\x8E");
    frame();
    ASSERT_TRUE(atlas_work());
    for (char32_t c : {U'\u5DDD', U'\u5D0E'}) EXPECT_TRUE(panel_has(UiFamily::Proportional, c)) << std::hex << uint32_t(c);
    extra = {};

    // Printer names, when they change, even to as many others.
    app->print_dialog.emplace();
    app->print_dialog->printers = std::vector<std::string>{"\xE6\x9D\xB1\xE8\x8A\x9D"};  // 東芝
    frame();
    ASSERT_TRUE(atlas_work());
    app->print_dialog->printers = std::vector<std::string>{"\xE5\xAF\x8C\xE5\xA3\xAB"};  // 富士
    frame();
    ASSERT_TRUE(atlas_work());
    for (char32_t c : {U'\u6771', U'\u5BCC', U'\u58EB'}) EXPECT_TRUE(panel_has(UiFamily::Proportional, c)) << std::hex << uint32_t(c);
    app->print_dialog.reset();
    frame();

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
    ui.build_atlas_now();
    EXPECT_EQ(*reads, 0);
    const std::vector<char32_t> have{U'\u00E8', U'\u0416'}, lack{U'\u6771'};
    ASSERT_NE(set->regular->entry(have[1]).glyph_id, 0);
    ASSERT_EQ(set->regular->entry(lack[0]).glyph_id, 0);
    // Characters of the fixed ranges never ask for a rebuild, in the panels
    // or on the sheet.
    EXPECT_FALSE(want_glyphs(ui, have));
    sheet_glyph_shown(UiFamily::Sheet, 16.0f, have[0]);
    EXPECT_FALSE(ask_for_missing_glyphs(ui));
    EXPECT_FALSE(ui.atlas_work_pending());
    EXPECT_EQ(*reads, 0);
    ASSERT_TRUE(want_glyphs(ui, lack));
    ui.build_atlas_now();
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
        // The sheet: what the painter writes, page by page, shown as the
        // preview shows it, at one size.
        std::set<std::pair<char32_t, bool>> printed;
        for (size_t p = 0; p < doc->pages.size(); ++p)
            for (const DrawItem& item : paint_page(*doc, p))
                if (const auto* t = std::get_if<DrawText>(&item))
                    for (size_t i = 0; i < t->text.size();) printed.insert({next_utf8(t->text, i), t->bold});
        for (auto [c, bold] : printed) sheet_glyph_shown(bold ? UiFamily::SheetBold : UiFamily::Sheet, 16.0f, c);
        ask_for_missing_glyphs(ui);
        atlas_work();
        for (auto [c, bold] : printed) {
            if (c < 0x20 || !font_set_has_glyph(*fonts, c, bold)) continue;  // printed as '?'
            EXPECT_TRUE(sheet_has(bold ? UiFamily::SheetBold : UiFamily::Sheet, c))
                << file.filename() << " U+" << std::hex << uint32_t(c);
        }
        // The fields: every character of the log's names in the panels that
        // one of the panel's faces has.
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

// However many characters show, the atlas keeps within the GL's texture
// size, 64 MiB of RGBA and far from the toolkit's own limit (whose packer
// would abort), and the fixed ranges stay whole.
TEST_F(AtlasGlyphs, ManyIdeographsKeepTheAtlasWithinItsBound) {
    struct Case {
        size_t ideographs;
        int max_texture;
        float sheet_px;
    };
    for (Case c : {Case{8000, 16384, 16}, Case{21000, 16384, 16}, Case{21000, 16384, 64}, Case{21000, 4096, 45}}) {
        ui.set_max_texture_size(c.max_texture);
        std::vector<char32_t> cps;
        for (char32_t x = 0x4E00; cps.size() < c.ideographs; ++x) cps.push_back(x);
        want_glyphs(ui, std::span(cps).first(500));  // typed into a field
        for (char32_t x : cps) sheet_glyph_shown(UiFamily::Sheet, c.sheet_px, x);
        ask_for_missing_glyphs(ui);
        ASSERT_TRUE(atlas_work());
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const AtlasBound bound = atlas_bound(c.max_texture);
        std::printf("%zu ideographs at %.0f px, GL %d: %d x %d px, %zu glyphs, %.1f MiB RGBA\n", c.ideographs,
                    c.sheet_px, c.max_texture, atlas.TexWidth, atlas.TexHeight, glyph_count(),
                    double(rgba_bytes()) / (1 << 20));
        EXPECT_LE(atlas.TexWidth, bound.width);
        EXPECT_LE(atlas.TexHeight, bound.max_height);
        EXPECT_LE(atlas.TexHeight, c.max_texture);
        EXPECT_LE(rgba_bytes(), size_t(64) << 20);
        for (char32_t f : {U'\u00E8', U'\u0416', U'\u2013', U'\u2026', U'\uFFFD'})
            for (UiFamily p : kPanelFamilies) EXPECT_TRUE(panel_has(p, f)) << std::hex << uint32_t(f);
        for (char32_t f : {U'\u00E8', U'\u2013', U'\u2026'}) EXPECT_TRUE(sheet_has(UiFamily::Sheet, f));
        EXPECT_NE(ImGui::GetIO().Fonts->TexUvWhitePixel.x, 0.0f);
    }
}

// The LRU: the sheets shown last are in the atlas after the swap, those
// shown first leave first, and a sheet shown again comes back.
TEST_F(AtlasGlyphs, TheCharactersShownLeastRecentlyLeaveFirst) {
    const FontFace* other = app->fonts->fallback.get();
    if (!other || other->entry(0x4E00).glyph_id == 0) GTEST_SKIP() << "no CJK fallback face installed";
    ui.set_max_texture_size(2048);  // room for a few hundred ideographs at 64 px
    constexpr int kPerSheet = 200;
    auto show = [&](char32_t from) {
        for (int i = 0; i < kPerSheet; ++i) sheet_glyph_shown(UiFamily::Sheet, 64, from + char32_t(i));
        EXPECT_TRUE(ask_for_missing_glyphs(ui));
        ASSERT_TRUE(atlas_work());
        EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, 2048);
    };
    auto baked = [&](char32_t from) {
        int n = 0;
        for (int i = 0; i < kPerSheet; ++i) n += ui_font(UiFamily::Sheet, 64)->FindGlyphNoFallback(ImWchar(from + i)) ? 1 : 0;
        return n;
    };
    // Sheets of new characters, one after the other, until the first loses
    // some.
    std::vector<char32_t> sheets;
    for (int k = 0; k < 12; ++k) {
        sheets.push_back(0x4E00 + char32_t(k * kPerSheet));
        show(sheets.back());
        if (baked(sheets.front()) < kPerSheet) break;
    }
    ASSERT_LT(baked(sheets.front()), kPerSheet) << "the bound never filled";
    ASSERT_GE(sheets.size(), 3u);
    EXPECT_EQ(baked(sheets.back()), kPerSheet);
    for (size_t i = 0; i + 1 < sheets.size(); ++i) EXPECT_LE(baked(sheets[i]), baked(sheets[i + 1])) << i;
    // Shown again, the first comes back whole; the one shown least
    // recently since makes room.
    const int second = baked(sheets[1]);
    show(sheets.front());
    EXPECT_EQ(baked(sheets.front()), kPerSheet);
    EXPECT_EQ(baked(sheets.back()), kPerSheet);
    EXPECT_LT(baked(sheets[1]), std::max(second, 1));
}

// More characters shown at once than the bound takes: the atlas takes what
// fits once, and the frames that show the same again ask for nothing more.
TEST_F(AtlasGlyphs, MoreShownThanFitsIsBuiltOnce) {
    ui.set_max_texture_size(2048);
    for (int f = 0; f < 3; ++f) {
        for (char32_t x = 0x4E00; x < 0x4E00 + 1500; ++x) sheet_glyph_shown(UiFamily::Sheet, 64, x);
        EXPECT_EQ(ask_for_missing_glyphs(ui), f == 0) << f;
        atlas_work();
        EXPECT_LE(ImGui::GetIO().Fonts->TexHeight, 2048);
    }
}

// A build runs beside the frames, which draw with the atlas they have, and
// is swapped in between two of them: from then on the theme hands out the
// new fonts, of the context's own atlas.
TEST_F(AtlasGlyphs, ABuildRunsBesideTheFramesAndIsSwappedInBetweenThem) {
    const std::vector<char32_t> wanted{U'\u5927'};
    ASSERT_TRUE(want_glyphs(ui, wanted));
    std::shared_ptr<const AtlasRequest> request = ui.take_atlas_request();
    ASSERT_TRUE(request);
    const AtlasMaker& maker = *ui.atlas_maker();
    BuiltAtlas built;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        built = maker.build(*request);
        done = true;
    });
    int frames = 0;
    ImFont* during = nullptr;
    while (!done || frames == 0) {
        frame();
        during = ui_font(UiFamily::Proportional, theme::kBodySize);
        EXPECT_EQ(during->ContainerAtlas, ImGui::GetIO().Fonts);
        ++frames;
    }
    worker.join();
    std::printf("%d frames while the atlas was built\n", frames);
    EXPECT_FALSE(during->FindGlyphNoFallback(0x5927));  // not yet
    ASSERT_TRUE(built.atlas);
    ASSERT_NE(built.atlas->TexPixelsAlpha8, nullptr);
    const ImFontAtlas* made = built.atlas.get();
    ui.install_atlas(std::move(built));
    EXPECT_EQ(ImGui::GetIO().Fonts, made);
    ImFont* after = ui_font(UiFamily::Proportional, theme::kBodySize);
    EXPECT_EQ(after->ContainerAtlas, ImGui::GetIO().Fonts);
    EXPECT_EQ(ImGui::GetIO().FontDefault, after);
    const FontFace* other = app->fonts->fallback.get();
    if (other && other->entry(0x5927).glyph_id != 0) {
        EXPECT_TRUE(after->FindGlyphNoFallback(0x5927));
    }
    frame();
    EXPECT_FALSE(ui.atlas_work_pending());
}

// The letters each sheet of the Document prints that no sheet before it
// does.
std::vector<std::set<char32_t>> new_letters_by_sheet(const Document& doc) {
    std::vector<std::set<char32_t>> out;
    std::set<char32_t> before;
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        std::set<char32_t> fresh;
        for (const DrawItem& item : paint_page(doc, p))
            if (const auto* t = std::get_if<DrawText>(&item))
                for (size_t i = 0; i < t->text.size();) {
                    const char32_t c = next_utf8(t->text, i);
                    if (c >= 0x80 && !in_sheet_ranges(c) && !before.count(c)) fresh.insert(c);
                }
        before.insert(fresh.begin(), fresh.end());
        out.push_back(std::move(fresh));
    }
    return out;
}

// The sheet that Page Down brings is in the atlas before it shows: the
// preview asks for the characters of the sheets next to the ones it shows,
// and for no others.
TEST_F(AtlasGlyphs, TheSheetsNextToTheShownOnesAreAskedForWithThem) {
    // Names in Cyrillic and Greek letters, beyond the sheet's fixed ranges,
    // each on a few QSOs of days in a row, so that every sheet brings
    // letters of its own.
    std::vector<char32_t> letters;
    for (char32_t c = 0x0410; c <= 0x044F; ++c) letters.push_back(c);
    for (char32_t c = 0x03B1; c <= 0x03C9; ++c) letters.push_back(c);
    std::string adif = "<EOH>\n";
    for (size_t i = 0; i < letters.size() * 8; ++i) {
        std::string name;
        append_utf8(name, letters[i / 8]);
        char date[32];
        std::snprintf(date, sizeof date, "%04zu%02zu%02zu", 2000 + i / 336, 1 + i / 28 % 12, 1 + i % 28);
        adif += "<CALL:5>UA1AA<QSO_DATE:8>" + std::string(date) + "<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW<NAME:" +
                std::to_string(name.size()) + ">" + name + "<EOR>\n";
    }
    ReadLogsResult r;
    r.kind = ReadLogsResult::Kind::Opened;
    r.log = testing_app::parse_log(adif);
    app->results->send(LogRead{{"/a.adi"}, false, r});
    frame();
    queue.run_all();
    frame();  // the Document's first sheet shows
    ASSERT_TRUE(app->document);
    const std::vector<std::set<char32_t>> fresh = new_letters_by_sheet(*app->document);
    ASSERT_GE(fresh.size(), 4u);
    for (size_t p = 0; p < 4; ++p) ASSERT_FALSE(fresh[p].empty()) << "sheet " << p;
    atlas_work();
    frame();
    ASSERT_EQ(app->preview.current_page, 0u);
    const auto baked = [&](size_t sheet) {
        size_t n = 0;
        for (char32_t c : fresh[sheet]) n += sheet_has_any(UiFamily::Sheet, c) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(baked(1), fresh[1].size());  // the next sheet, not shown yet
    EXPECT_EQ(baked(3), 0u);               // one further on
    // Page Down: the sheet it shows had its letters already; the one after
    // it is asked for.
    app->preview.requested_page = 1;
    frame();
    ASSERT_EQ(app->preview.current_page, 1u);
    EXPECT_EQ(baked(1), fresh[1].size());
    ASSERT_TRUE(ui.atlas_work_pending());
    atlas_work();
    EXPECT_EQ(baked(2), fresh[2].size());
    EXPECT_EQ(baked(1), fresh[1].size());
}

// With more characters than the bound takes, those of the shown sheets go
// into the atlas first, and the sheets next to them get what room is left,
// whatever their code points.
TEST_F(AtlasGlyphs, TheShownSheetsComeBeforeTheSheetsNextToThem) {
    const FontFace* other = app->fonts->fallback.get();
    if (!other || other->entry(0x4E00).glyph_id == 0) GTEST_SKIP() << "no CJK fallback face installed";
    ui.set_max_texture_size(2048);  // room for a few hundred ideographs at 64 px
    const char32_t nearby_from = 0x4E00, shown_from = 0x8000;
    for (int f = 0; f < 2; ++f) {
        for (char32_t x = nearby_from; x < nearby_from + 1500; ++x) sheet_glyph_shown(UiFamily::Sheet, 64, x, true);
        for (char32_t x = shown_from; x < shown_from + 200; ++x) sheet_glyph_shown(UiFamily::Sheet, 64, x);
        ask_for_missing_glyphs(ui);
        atlas_work();
    }
    const auto baked = [font = ui_font(UiFamily::Sheet, 64)](char32_t from, char32_t n) {
        size_t k = 0;
        for (char32_t x = from; x < from + n; ++x) k += font->FindGlyphNoFallback(ImWchar(x)) ? 1 : 0;
        return k;
    };
    EXPECT_EQ(baked(shown_from, 200), 200u);
    const size_t nearby = baked(nearby_from, 1500);
    EXPECT_GT(nearby, 0u);
    EXPECT_LT(nearby, 1500u);
}

// A maker that hands its steps to the theme's, but whose builds first run
// out of memory (`fail` times), or wait for `release` before they fail.
struct TroubledMaker final : AtlasMaker {
    const AtlasMaker& theme;
    mutable std::atomic<int> fail{0};
    mutable std::promise<void> started;
    std::shared_future<void> release;
    explicit TroubledMaker(const AtlasMaker& t) : theme(t) {}
    std::shared_ptr<const AtlasRequest> choose(const UiContext& ui) const override { return theme.choose(ui); }
    BuiltAtlas build(const AtlasRequest& request) const override {
        if (release.valid()) {
            started.set_value();
            release.wait();
            throw std::bad_alloc();
        }
        if (fail.fetch_sub(1) > 0) throw std::bad_alloc();
        return theme.build(request);
    }
    void install(UiContext& ui, BuiltAtlas built) const override { theme.install(ui, std::move(built)); }
};

// The finished build of a worker, waited for with a generous bound.
std::optional<BuiltAtlas> wait_finished(AtlasWorker& worker) {
    for (int i = 0; i < 60000; ++i) {
        if (std::optional<BuiltAtlas> built = worker.take_finished()) return built;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// A build that runs out of memory leaves the atlas as it is, and what it
// was to hold is asked for again at once: it does not stay "under way".
TEST_F(AtlasGlyphs, WhatABuildThatRanOutOfMemoryWasToHoldIsAskedForAgain) {
    const char32_t c = U'\u0416';  // Ж: beyond the sheet's fixed ranges, in the document face
    ASSERT_NE(app->fonts->regular->entry(c).glyph_id, 0);
    sheet_glyph_shown(UiFamily::Sheet, 16.0f, c);
    ASSERT_TRUE(ask_for_missing_glyphs(ui));
    TroubledMaker maker(*ui.atlas_maker());
    maker.fail = 1;
    ui.ask_atlas_work(maker);
    AtlasWorker worker;
    worker.start(ui);
    std::optional<BuiltAtlas> failed = wait_finished(worker);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->atlas);
    const ImFontAtlas* before = ImGui::GetIO().Fonts;
    ui.install_atlas(std::move(*failed));
    EXPECT_EQ(ImGui::GetIO().Fonts, before);
    EXPECT_FALSE(sheet_has_any(UiFamily::Sheet, c));
    ASSERT_TRUE(ui.atlas_work_pending());
    worker.start(ui);
    std::optional<BuiltAtlas> built = wait_finished(worker);
    ASSERT_TRUE(built && built->atlas);
    ui.install_atlas(std::move(*built));
    EXPECT_TRUE(sheet_has_any(UiFamily::Sheet, c));
    frame();
    EXPECT_FALSE(ui.atlas_work_pending());
}

// A process about to end leaves a build under way to itself: neither
// leaving the worker nor dropping it waits for the build.
TEST_F(AtlasGlyphs, ALeftWorkerWaitsForNoBuild) {
    std::promise<void> release;
    std::promise<void> ended;
    TroubledMaker maker(*ui.atlas_maker());
    maker.release = release.get_future().share();
    std::future<void> started = maker.started.get_future();
    ui.ask_atlas_work(maker);
    auto worker = std::make_unique<AtlasWorker>();
    worker->start(ui, [&ended] { ended.set_value(); });
    ASSERT_EQ(started.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::future<void> left = std::async(std::launch::async, [&worker] {
        worker->leave();
        worker.reset();
    });
    const bool at_once = left.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.set_value();  // the build ends, unwaited
    EXPECT_TRUE(at_once) << "leaving waited for the build";
    left.wait();
    EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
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
