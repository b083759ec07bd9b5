// The page preview under a headless toolkit: title clicks, border drags over
// several frames, the wheel zoom and the texture cache's late deletion.
#include "ui/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/demo.h"
#include "log/filter.h"
#include "log/log.h"
#include "seal/seal.h"
#include "settings/settings.h"
#include "support/imgui_driver.h"
#include "ui/theme.h"

namespace vel {
namespace {

using test::ImGuiDriver;

constexpr float kW = 1000, kH = 800;

// The sample log laid out with these settings.
std::shared_ptr<const Document> sample_layout(const Settings& settings) {
    auto log = load_adif_log("esempio.adi", make_sample_log());
    EXPECT_TRUE(log.ok());
    return layout_document(std::make_shared<const Log>(std::move(log).value()), settings, QsoFilter{},
                           builtin_font_set());
}

std::shared_ptr<const Document> sample_document() {
    static std::shared_ptr<const Document> doc = sample_layout(settings_default());
    return doc;
}

struct Preview {
    std::shared_ptr<const Document> doc = sample_document();
    Settings settings = doc->settings;
    std::optional<EditedColumn> edited;
    int title_clicks = 0;
    PreviewState state;
    SheetTextures textures{TextureMaker{}};

    std::function<void()> ui() {
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kW, kH));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            if (auto key = preview_panel_ui(state, textures, PreviewContext{doc, settings})) {
                edited = key;
                ++title_clicks;
            }
            ImGui::End();
        };
    }
    // Screen x of the left edge of column i's title on sheet 0, and the
    // title row's middle.
    ImVec2 title_point(size_t column, float into) const {
        PreviewState s = state;
        PreviewGeometry g = preview_geometry(s, kW, kH, doc->page_width, doc->page_height, doc->pages.size(), 1, false);
        auto [sx, sy] = sheet_origin(0, g, kW);
        const Page& p = doc->pages[0];
        float x = sx + p.left_x * g.scale;
        for (size_t i = 0; i < column; ++i) x += doc->column_widths[i] * g.scale;
        return ImVec2(x + into, sy + (p.title_y + doc->title_row_height / 2) * g.scale);
    }
    // The sheet's scale (px per point) at the fitted width.
    float fit_scale() const {
        PreviewState s;
        return preview_geometry(s, kW, kH, doc->page_width, doc->page_height, doc->pages.size(), 1, false).scale;
    }
};

// The border between the second and the third column as the drag finds it:
// where it is, the sheet's scale, and the two widths (mm) it divides.
struct SecondBorder {
    explicit SecondBorder(const Preview& p)
        : at(p.title_point(2, 0)),
          c(p.fit_scale()),
          left_mm(p.doc->column_widths[1] / kPointsPerMm),
          right_mm(p.doc->column_widths[2] / kPointsPerMm) {}

    // The pointer pressed on the border, in one frame.
    void press(ImGuiDriver& d) const {
        d.hover(at.x, at.y);
        d.io().MouseDown[0] = true;
        d.frame();
    }
    // Both columns have their widths moved by px of pointer travel.
    void expect_moved(const Settings& s, float px) const {
        ASSERT_TRUE(s.columns[1].width && s.columns[2].width);
        EXPECT_NEAR(*s.columns[1].width, left_mm + px / c / kPointsPerMm, 1e-3);
        EXPECT_NEAR(*s.columns[2].width, right_mm - px / c / kPointsPerMm, 1e-3);
    }

    ImVec2 at;
    float c;
    float left_mm, right_mm;
};

TEST(PreviewUi, TitleClickOpensThatColumnsEditor) {
    ImGuiDriver d;
    Preview p;
    ASSERT_TRUE(p.doc->pages[0].has_title_row);
    ASSERT_GE(p.doc->column_widths.size(), 3u);
    d.frame(p.ui());
    d.frame();
    const ImVec2 at = p.title_point(1, 10);
    d.click_at(at.x, at.y);
    EXPECT_EQ(p.title_clicks, 1);
    ASSERT_TRUE(p.edited);
    EXPECT_EQ(*p.edited, (EditedColumn{p.settings.columns[1].id, 0}));
}

TEST(PreviewUi, TitleClickOnASheetWithOtherColumnsDoesNothing) {
    ImGuiDriver d;
    Preview p;
    p.settings.columns.push_back(column_new("NOTES"));
    d.frame(p.ui());
    d.frame();
    const ImVec2 at = p.title_point(1, 10);
    d.click_at(at.x, at.y);
    EXPECT_FALSE(p.edited);
}

TEST(PreviewUi, BorderDragMovesWidthOverSeveralFrames) {
    ImGuiDriver d;
    Preview p;
    d.frame(p.ui());
    d.frame();
    const SecondBorder border(p);
    d.drag_from(border.at.x, border.at.y, 12, 0, 4);
    border.expect_moved(p.settings, 12);
    // Every column got its width on the sheet as a fixed width.
    for (size_t i = 0; i < p.doc->column_widths.size(); ++i) EXPECT_TRUE(p.settings.columns[i].width) << i;
    EXPECT_FALSE(p.edited);  // a drag is no title click
}


// A touch-screen tap, or a quick move and click: the pointer comes from far
// away and presses the border in the same frame. The press fixes the widths
// and moves nothing.
TEST(PreviewUi, ABorderPressedAsThePointerArrivesMovesNothing) {
    for (float from : {-150.0f, 230.0f}) {
        ImGuiDriver d;
        Preview p;
        d.frame(p.ui());
        d.frame();
        const ImVec2 border = p.title_point(2, 0);
        d.hover(border.x + from, border.y);
        d.io().MousePos = border;
        d.io().MouseDown[0] = true;
        d.frame();
        d.io().MouseDown[0] = false;
        d.frame();
        for (size_t i = 0; i < p.doc->column_widths.size(); ++i) {
            ASSERT_TRUE(p.settings.columns[i].width) << from << " " << i;
            EXPECT_NEAR(*p.settings.columns[i].width, p.doc->column_widths[i] / kPointsPerMm, 1e-3) << from << " " << i;
        }
    }
}

// A quick flick: the pointer's last move and the release come in one frame.
// The border goes the whole way to where the pointer was let go.
TEST(PreviewUi, ABorderReleasedWithItsLastMoveGoesTheWholeWay) {
    ImGuiDriver d;
    Preview p;
    d.frame(p.ui());
    d.frame();
    const SecondBorder border(p);
    border.press(d);
    d.hover(border.at.x + 5, border.at.y);
    d.io().MouseDown[0] = false;
    d.hover(border.at.x + 12, border.at.y);
    border.expect_moved(p.settings, 12);
    // Moves after the release change nothing.
    d.hover(border.at.x + 40, border.at.y);
    border.expect_moved(p.settings, 12);
}

// "Sposta giù" on the second column: the settings have the new order, the
// sheet still the old one until its layout lands. Its titles and borders
// wait for it.
TEST(PreviewUi, ALayoutBehindTheSettingsTakesNoClickNorDrag) {
    ImGuiDriver d;
    Preview p;
    std::swap(p.settings.columns[1], p.settings.columns[2]);
    const Settings before = p.settings;
    d.frame(p.ui());
    d.frame();
    const ImVec2 title = p.title_point(1, 10);
    d.click_at(title.x, title.y);
    EXPECT_FALSE(p.edited);
    const ImVec2 border = p.title_point(2, 0);
    d.drag_from(border.x, border.y, 12, 0, 4);
    EXPECT_TRUE(settings_equal(p.settings, before));

    // Once the layout of the new order is there, they act on it.
    p.doc = sample_layout(p.settings);
    d.frame();
    d.click_at(title.x, title.y);
    ASSERT_TRUE(p.edited);
    EXPECT_EQ(*p.edited, (EditedColumn{before.columns[1].id, 0}));
}

// The layout of the settings lands in the very frame of a press: the user
// aimed at the sheet of the frame before, whose titles and borders waited
// for it, and the new one may have another column under the pointer. The
// press does nothing in that frame; from the next frame on, the new sheet
// takes clicks and presses.
TEST(PreviewUi, ASheetLandingInTheFrameOfAPressTakesNoClickNorPress) {
    // «Sposta giù» on the second column, then a click on its old title.
    {
        ImGuiDriver d;
        Preview p;
        std::swap(p.settings.columns[1], p.settings.columns[2]);
        const Settings before = p.settings;
        d.frame(p.ui());
        d.frame();
        const ImVec2 title = p.title_point(1, 10);
        d.hover(title.x, title.y);
        p.doc = sample_layout(p.settings);
        d.io().MouseDown[0] = true;
        d.frame();
        d.io().MouseDown[0] = false;
        d.frame();
        EXPECT_FALSE(p.edited) << "a title click";
        EXPECT_TRUE(settings_equal(p.settings, before));
        d.click_at(title.x, title.y);
        ASSERT_TRUE(p.edited);
        EXPECT_EQ(*p.edited, (EditedColumn{before.columns[1].id, 0}));
    }
    // A wider left margin, then a press on a border of the sheet before.
    {
        ImGuiDriver d;
        Preview p;
        p.settings.margins[3] = 30;
        const Settings wider = p.settings;
        d.frame(p.ui());
        d.frame();
        const ImVec2 border = p.title_point(2, 0);
        d.hover(border.x, border.y);
        p.doc = sample_layout(p.settings);
        d.io().MouseDown[0] = true;
        d.frame();
        d.io().MouseDown[0] = false;
        d.frame();
        EXPECT_TRUE(settings_equal(p.settings, wider)) << "the press took widths";
        EXPECT_FALSE(p.edited);
        const SecondBorder now(p);
        now.press(d);
        d.io().MouseDown[0] = false;
        d.frame();
        for (size_t i = 0; i < p.doc->column_widths.size(); ++i) {
            ASSERT_TRUE(p.settings.columns[i].width) << i;
            EXPECT_NEAR(*p.settings.columns[i].width, p.doc->column_widths[i] / kPointsPerMm, 1e-3) << i;
        }
    }
}

// The drag's own widths start layouts, which land while it goes on, each a
// few frames behind: the border keeps following the pointer's travel since
// the press.
TEST(PreviewUi, ADragGoesOnThroughTheLayoutsBehindIt) {
    ImGuiDriver d;
    Preview p;
    d.frame(p.ui());
    d.frame();
    const SecondBorder border(p);
    border.press(d);
    d.hover(border.at.x + 3, border.at.y);
    const Settings at_three = p.settings;
    d.hover(border.at.x + 6, border.at.y);
    p.doc = sample_layout(at_three);  // behind the settings by 3 px
    d.hover(border.at.x + 9, border.at.y);
    d.hover(border.at.x + 12, border.at.y);
    p.doc = sample_layout(p.settings);
    d.hover(border.at.x + 14, border.at.y);
    d.io().MouseDown[0] = false;
    d.frame();
    border.expect_moved(p.settings, 14);
}

// Columns that move under a drag end it: it writes nothing more, also
// once they are back in their places.
TEST(PreviewUi, ColumnsMovedUnderADragEndIt) {
    ImGuiDriver d;
    Preview p;
    d.frame(p.ui());
    d.frame();
    const SecondBorder border(p);
    border.press(d);
    d.hover(border.at.x + 6, border.at.y);
    std::swap(p.settings.columns[3], p.settings.columns[4]);
    const Settings moved = p.settings;
    d.hover(border.at.x + 12, border.at.y);
    EXPECT_TRUE(settings_equal(p.settings, moved));
    std::swap(p.settings.columns[3], p.settings.columns[4]);
    const Settings back = p.settings;
    d.hover(border.at.x + 18, border.at.y);
    p.doc = sample_layout(p.settings);
    d.hover(border.at.x + 24, border.at.y);
    d.io().MouseDown[0] = false;
    d.frame();
    EXPECT_TRUE(settings_equal(p.settings, back));
    EXPECT_FALSE(p.state.border_drag);
}

TEST(PreviewUi, CtrlWheelZoomsFreely) {
    ImGuiDriver d;
    Preview p;
    d.frame(p.ui());
    d.hover(500, 300);
    d.io().KeyCtrl = true;
    d.wheel(2);
    d.io().KeyCtrl = false;
    EXPECT_EQ(p.state.zoom_mode, ZoomMode::Free);
    EXPECT_GT(p.state.zoom_factor, 1.0f);
    d.frame();
    EXPECT_NEAR(p.state.shown_zoom, p.state.zoom_factor, 1e-5);
}

TEST(PreviewUi, WithoutADocumentOnlyWaits) {
    ImGuiDriver d;
    Preview p;
    p.doc = nullptr;
    d.frame(p.ui());
    EXPECT_EQ(p.state.last_scale, 0.0f);
    EXPECT_TRUE(p.state.page_lists.empty());
}

TEST(SheetTextureCache, DroppedTexturesDieOnlyAfterTheirFrame) {
    std::vector<intptr_t> made, destroyed;
    SheetTextures cache{TextureMaker{[&](const RgbaImage& img) {
                                         made.push_back(intptr_t(img.width));
                                         return reinterpret_cast<ImTextureID>(intptr_t(made.size()));
                                     },
                                     [&](ImTextureID t) { destroyed.push_back(reinterpret_cast<intptr_t>(t)); }}};
    auto seal = std::make_shared<SealImage>();
    seal->width = 64;
    seal->height = 32;
    seal->pixels.assign(64 * 32 * 4, 255);
    seal->content_hash = 42;
    const DrawList list{DrawImage{seal, 0, 0, 16, 8}};

    ImGuiDriver d;
    d.frame([&] {
        ImGui::Begin("w");
        cache.begin_frame();
        const FontSet& fonts = *builtin_font_set();
        paint_preview_page(ImGui::GetWindowDrawList(), list, fonts, 1.0f, ImVec2(0, 0), cache);
        paint_preview_page(ImGui::GetWindowDrawList(), list, fonts, 1.0f, ImVec2(0, 0), cache);
        paint_preview_page(ImGui::GetWindowDrawList(), list, fonts, 0.5f, ImVec2(0, 0), cache);
        cache.clear();  // over its limit at the end of the frame
        ImGui::End();
    });
    EXPECT_EQ(made, (std::vector<intptr_t>{16, 8}));  // one upload per level: 64 >> 2, 64 >> 3
    EXPECT_TRUE(destroyed.empty());                   // still in this frame's draw data
    cache.begin_frame();
    EXPECT_EQ(destroyed.size(), 2u);
}

// A texture is never larger than the GPU takes: a tall seal at its size
// level, and pixels handed to the cache by any maker, are fitted into the
// largest side first.
TEST(SheetTextureCache, TexturesAreFittedIntoTheLargestSide) {
    std::vector<std::pair<uint32_t, uint32_t>> made;
    SheetTextures cache{TextureMaker{[&](const RgbaImage& img) {
                                         EXPECT_EQ(img.pixels.size(), size_t(img.width) * img.height * 4);
                                         made.emplace_back(img.width, img.height);
                                         return reinterpret_cast<ImTextureID>(intptr_t(made.size()));
                                     },
                                     [](ImTextureID) {}}};
    cache.set_max_side(256);
    auto seal = std::make_shared<SealImage>();
    seal->width = 2;
    seal->height = 4000;
    seal->pixels.assign(size_t(2) * 4000 * 4, 255);
    seal->content_hash = 7;
    // Shown 2 px wide: level 0, the whole height at first.
    const DrawList list{DrawImage{seal, 0, 0, 2, 4000}};

    ImGuiDriver d;
    d.frame([&] {
        ImGui::Begin("w");
        cache.begin_frame();
        paint_preview_page(ImGui::GetWindowDrawList(), list, *builtin_font_set(), 1.0f, ImVec2(0, 0), cache);
        ImGui::End();
    });
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::pair<uint32_t, uint32_t>{1, 256}));

    RgbaImage big{3000, 10, std::vector<uint8_t>(size_t(3000) * 10 * 4, 200)};
    cache.get(8, 0, [&] { return big; });
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1], (std::pair<uint32_t, uint32_t>{256, 1}));
}

// The faces of Debian's fonts-dejavu-core as a document font set; null
// without them.
std::shared_ptr<const FontSet> dejavu_set() {
    auto face = [](const char* name) -> std::shared_ptr<const FontFace> {
        std::ifstream in(std::string("/usr/share/fonts/truetype/dejavu/") + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.empty() ? nullptr : build_font_face(std::move(bytes), 0);
    };
    auto set = std::make_shared<FontSet>();
    set->family = "DejaVu Sans";
    set->regular = face("DejaVuSans.ttf");
    set->bold = face("DejaVuSans-Bold.ttf");
    if (!set->regular || !set->bold) return nullptr;
    return set;
}

// The top and bottom of a glyph's outline, in em.
std::pair<float, float> outline_extent_em(const FontFace& face, char32_t c) {
    struct Extent final : GlyphOutlineSink {
        float lo = 1e9f, hi = -1e9f;
        void at(float y) { lo = std::min(lo, y), hi = std::max(hi, y); }
        void move_to(float, float y) override { at(y); }
        void line_to(float, float y) override { at(y); }
        void quad_to(float, float, float, float y) override { at(y); }
        void curve_to(float, float, float, float, float, float y) override { at(y); }
        void close_path() override {}
    } e;
    decompose_glyph_outline(face, face.entry(c).glyph_id, e);
    return {e.lo / face.units_per_em, e.hi / face.units_per_em};
}

// The toolkit sizes its atlas faces by ascender-to-descender height (for
// DejaVu Sans 1.16 em), the document by the em; and its advances are hinted
// to whole pixels of the baked size. Sheet text has to follow the document.
TEST(PreviewText, GlyphsSitAtTheDocumentsAdvancesAtTheDocumentsSize) {
    std::shared_ptr<const FontSet> set = dejavu_set();
    if (!set) GTEST_SKIP() << "DejaVu fonts are missing (fonts-dejavu-core)";
    ImGuiDriver d;
    build_ui_fonts(set);
    SheetTextures textures{TextureMaker{}};
    const std::string text = "HHHHHHHHHH";
    struct Case {
        float scale, size;  // px per point, points
        bool bold;
    };
    for (Case c : {Case{1.2f, 8, false}, Case{1.0f, 16, false}, Case{1.586f, 12.5f, true},
                   Case{1.586f, 28, false}, Case{3.0f, 30, true}, Case{0.85f, 9, false}}) {
        const float s = c.size * c.scale;
        const FontFace& face = set->chosen(c.bold);
        const DrawList list{DrawText{text, 10, 100, c.size, c.bold, Rgb{0, 0, 0}}};
        std::vector<ImDrawVert> verts;
        d.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kW, kH));
            ImGui::Begin("w");
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int before = dl->VtxBuffer.Size;
            paint_preview_page(dl, list, *set, c.scale, ImVec2(0, 0), textures);
            verts.assign(dl->VtxBuffer.Data + before, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
            ImGui::End();
        });
        ASSERT_EQ(verts.size(), 4 * text.size()) << s;
        auto quad = [&](size_t i) {  // x0, y0, x1, y1 of the i-th glyph
            const ImDrawVert* v = &verts[4 * i];
            return std::array<float, 4>{v[0].pos.x, v[0].pos.y, v[2].pos.x, v[2].pos.y};
        };
        const float advance = face.entry(U'H').advance * s;
        EXPECT_NEAR(quad(9)[0] - quad(0)[0], 9 * advance, 0.01f) << s;
        // The glyph's box holds its outline at an em of s px, resting on
        // the baseline; about a pixel of rasterizer padding either way.
        auto [bottom, top] = outline_extent_em(face, U'H');
        const float baseline = 100 * c.scale;
        EXPECT_NEAR(quad(0)[1], baseline - top * s, 1.0f + 0.01f * s) << s;
        EXPECT_NEAR(quad(0)[3], baseline - bottom * s, 1.0f + 0.01f * s) << s;
    }
}

}  // namespace
}  // namespace vel
