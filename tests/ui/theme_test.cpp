#include "ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "fonts/font_face.h"
#include "platform/clock.h"
#include "platform/window/ui_context.h"
#include "support/files.h"

namespace vel {
namespace {

void run_atlas_work(UiContext& ui) {
    ui.build_atlas_now();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
}

// A context that owns its atlas takes its fonts along when it ends; the next
// context must get its own default font, even when its atlas lands at the
// address of the old one.
TEST(UiFonts, AreForgottenWithTheContextThatOwnedThem) {
    ManualClock clock;
    UiContext ui{clock.fn()};

    ImGuiContext* first = ImGui::CreateContext();
    install_fonts(ui, builtin_font_set());
    run_atlas_work(ui);
    ImFont* semibold = ui_font(UiFamily::Semibold, 13.5f);
    ASSERT_NE(semibold, nullptr);
    EXPECT_EQ(semibold->ContainerAtlas, ImGui::GetIO().Fonts);
    ImGui::DestroyContext(first);

    for (int i = 0; i < 4; ++i) {
        ImGuiContext* next = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(100, 100);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        run_atlas_work(ui);
        ImGui::NewFrame();
        ImFont* f = ui_font(UiFamily::Semibold, 13.5f);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->ContainerAtlas, io.Fonts) << "a font of an atlas that is gone";
        ImGui::EndFrame();
        ImGui::DestroyContext(next);
    }
}

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) b = uint8_t(gen());
    return out;
}

// WINDIR set for the length of a test.
class ScopedWindir {
public:
    explicit ScopedWindir(const std::filesystem::path& dir) {
        if (const char* old = getenv("WINDIR")) old_ = old;
        setenv("WINDIR", dir.c_str(), 1);
    }
    ~ScopedWindir() {
        if (old_) setenv("WINDIR", old_->c_str(), 1);
        else unsetenv("WINDIR");
    }

private:
    std::optional<std::string> old_;
};

// A face whose bytes are not a font, with the built-in face's table, as a
// parser other than the rasterizer might have let through.
std::shared_ptr<const FontFace> face_of_random_bytes(unsigned seed) {
    auto face = std::make_shared<FontFace>(*builtin_font_face());
    face->font_bytes = std::make_shared<const std::vector<uint8_t>>(random_bytes(150000, seed));
    return face;
}

// Font files and document faces that are not fonts are left out of the UI
// atlas, which is built and draws with the faces that are left: the body
// font and the sheet's fonts are loaded and have their glyphs.
TEST(UiFonts, FacesThatAreNotFontsAreLeftOut) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Fonts");
    for (const char* name : {"segoeui.ttf", "seguisb.ttf"}) {
        std::vector<uint8_t> bytes = random_bytes(200000, unsigned(name[3]));
        test::write_file(dir.path() / "Fonts" / name, std::string(bytes.begin(), bytes.end()));
    }
    ScopedWindir windir(dir.path());
    auto broken_doc = std::make_shared<FontSet>(*builtin_font_set());
    broken_doc->regular = face_of_random_bytes(7);
    broken_doc->bold = face_of_random_bytes(8);
    const struct {
        const char* what;
        std::shared_ptr<const FontSet> fonts;
    } cases[] = {
        {"UI font files of random bytes", builtin_font_set()},
        {"document faces of random bytes too", broken_doc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        UiContext ui{clock.fn()};
        ImGuiContext* ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        install_fonts(ui, c.fonts);
        run_atlas_work(ui);
        ASSERT_TRUE(io.FontDefault && io.FontDefault->IsLoaded());
        EXPECT_GT(io.Fonts->TexWidth, 0);
        ImGui::NewFrame();
        for (UiFamily family : {UiFamily::Proportional, UiFamily::Semibold, UiFamily::Sheet, UiFamily::SheetBold}) {
            ImFont* f = ui_font(family, 13.5f);
            ASSERT_TRUE(f && f->IsLoaded());
            EXPECT_EQ(f->ContainerAtlas, io.Fonts);
            EXPECT_NE(f->FindGlyphNoFallback(ImWchar('A')), nullptr) << int(family);
        }
        ImGui::Text("Periodo");
        ImGui::EndFrame();
        ImGui::DestroyContext(ctx);
    }
}

// A UI font file larger than the rasterizer takes (a sparse file of
// 100 GiB: more than the memory there is) is left unread, and the window
// starts with the toolkit's own face instead of failing for want of memory.
TEST(UiFonts, AFontFileLargerThanTheRasterizerTakesIsLeftUnread) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Fonts");
    for (const char* name : {"segoeui.ttf", "seguisb.ttf"}) {
        const std::filesystem::path file = dir.path() / "Fonts" / name;
        test::write_file(file, "");
        ASSERT_EQ(::truncate(file.c_str(), off_t(100) << 30), 0) << "no sparse files here";
    }
    ScopedWindir windir(dir.path());
    ManualClock clock;
    UiContext ui{clock.fn()};
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    install_fonts(ui, builtin_font_set());
    run_atlas_work(ui);
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_TRUE(io.FontDefault && io.FontDefault->IsLoaded());
    EXPECT_NE(io.FontDefault->FindGlyphNoFallback(ImWchar('A')), nullptr);
    ImGui::DestroyContext(ctx);
}

// The atlas is as wide as the GL allows up to 2048 px, and no taller than
// the GL allows, than 64 MiB of RGBA, or than half the toolkit's limit.
TEST(AtlasBounds, FollowTheGlAndTheMemoryBudget) {
    const std::pair<int, AtlasBound> cases[] = {
        {32768, {2048, 8192}}, {16384, {2048, 8192}}, {8192, {2048, 8192}},
        {4096, {2048, 4096}},  {2000, {1024, 2000}},  {1024, {1024, 1024}},
    };
    for (const auto& [gl, bound] : cases) {
        EXPECT_EQ(atlas_bound(gl), bound) << gl;
        EXPECT_LE(size_t(bound.width) * size_t(bound.max_height) * 4, size_t(64) << 20);
    }
}

}  // namespace
}  // namespace vel
