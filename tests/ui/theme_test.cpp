#include "ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "fonts/font_face.h"
#include "platform/clock.h"
#include "platform/window/ui_context.h"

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
