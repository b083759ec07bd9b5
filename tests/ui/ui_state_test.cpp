// The UI state lives and dies with its toolkit context: what one context
// left behind (an edit never confirmed, the stored state already read)
// never reaches the next, even when the next one is made at the same
// address.
#include "ui/ui_state.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/app_fixture.h"
#include "platform/window/ui_context.h"
#include "support/imgui_driver.h"
#include "ui/glyph_needs.h"
#include "ui/theme.h"
#include "ui/widget_registry.h"
#include "ui/widgets.h"

namespace vel {
namespace {

using test::ImGuiDriver;
using test::in_panel;
using testing_app::JobQueue;

// While alive, the toolkit's allocations reuse the block last freed of the
// same size, so a context made after another was destroyed gets its address.
// Blocks are plain malloc blocks: those still in use afterwards are freed
// by the default allocator as usual.
class ReusedBlocks {
public:
    ReusedBlocks() {
        ImGui::GetAllocatorFunctions(&old_alloc_, &old_free_, &old_data_);
        ImGui::SetAllocatorFunctions(alloc, release, this);
    }
    ~ReusedBlocks() {
        ImGui::SetAllocatorFunctions(old_alloc_, old_free_, old_data_);
        for (auto& [size, blocks] : spare_)
            for (void* p : blocks) std::free(p);
    }
    ReusedBlocks(const ReusedBlocks&) = delete;
    ReusedBlocks& operator=(const ReusedBlocks&) = delete;

private:
    static void* alloc(size_t size, void* self) {
        auto& r = *static_cast<ReusedBlocks*>(self);
        std::vector<void*>& spare = r.spare_[size];
        void* p = nullptr;
        if (!spare.empty()) {
            p = spare.back();
            spare.pop_back();
        } else {
            p = std::malloc(size);
        }
        r.size_of_[p] = size;
        return p;
    }
    static void release(void* p, void* self) {
        if (!p) return;
        auto& r = *static_cast<ReusedBlocks*>(self);
        auto it = r.size_of_.find(p);
        if (it == r.size_of_.end()) return std::free(p);  // made before
        r.spare_[it->second].push_back(p);
        r.size_of_.erase(it);
    }

    ImGuiMemAllocFunc old_alloc_ = nullptr;
    ImGuiMemFreeFunc old_free_ = nullptr;
    void* old_data_ = nullptr;
    std::map<void*, size_t> size_of_;
    std::map<size_t, std::vector<void*>> spare_;
};

TEST(UiState, AnUnconfirmedNumberNeverReachesTheNextContextAtTheSameAddress) {
    ReusedBlocks reuse;
    double value = 20;
    NumberFieldOptions options;
    options.max = 100;
    auto field = in_panel([&] { number_field("Destra", value, options); });

    ImGuiContext* first = nullptr;
    {
        ImGuiDriver d;
        first = d.context();
        d.frame(field);
        ASSERT_TRUE(d.click("Destra", WidgetKind::NumberField));
        d.frames(2);
        d.type("42", false);
        const WidgetInfo* typing = d.find("Destra", WidgetKind::NumberField);
        ASSERT_TRUE(typing && typing->selected);  // still typed into: nothing confirmed
    }
    EXPECT_EQ(value, 20);

    ImGuiDriver next;
    ASSERT_EQ(next.context(), first) << "the new context was not made at the old one's address";
    next.frame(field);
    next.frames(4);
    EXPECT_EQ(value, 20) << "the other context's typing landed here";
    const WidgetInfo* w = next.find("Destra", WidgetKind::NumberField);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->selected);
}

TEST(UiState, ANewContextReadsTheStoredStateOfAnAppAtTheSameAddress) {
    ReusedBlocks reuse;
    ManualClock clock;
    JobQueue queue;
    UiContext ui{clock.fn()};
    auto services = [&] {
        AppServices s;
        s.repaint = ui.repaint_handle();
        s.run_job = queue.runner();
        s.now = clock.fn();
        return s;
    };
    std::optional<App> app;
    const App* first = nullptr;
    ImGuiContext* first_context = nullptr;
    {
        ImGuiDriver d;
        first_context = d.context();
        app.emplace(StartOptions{}, services());
        first = &*app;
        want_shown_glyphs(*app, ui);
        app.reset();
    }

    ImGuiDriver next;
    app.emplace(StartOptions{}, services());
    ASSERT_EQ(&*app, first);
    ASSERT_EQ(next.context(), first_context);
    const std::string title = "\xE7\x84\xA1\xE7\xB7\x9A\xE5\xB1\x80";  // 無線局, beyond the fixed ranges
    app->saved.settings.title = title;
    want_shown_glyphs(*app, ui);
    // Asked already, while reading the stored state: nothing new.
    EXPECT_FALSE(want_glyphs(ui, text_code_points(title))) << "the stored state of this App was never read";
    app.reset();
}

struct Probe {
    int value = 0;
    int* destroyed = nullptr;
    ~Probe() {
        if (destroyed) ++*destroyed;
    }
};

TEST(UiState, EachContextHasItsOwnAndItGoesAwayWithTheContext) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    int destroyed = 0;
    ImGuiContext* a = ImGui::CreateContext();
    ImGuiContext* b = ImGui::CreateContext();

    ImGui::SetCurrentContext(a);
    Probe& in_a = ui_state().part<Probe>();
    in_a.value = 1;
    in_a.destroyed = &destroyed;
    ImGui::SetCurrentContext(b);
    EXPECT_EQ(ui_state().part<Probe>().value, 0);  // a context of its own
    ui_state().part<Probe>().value = 2;
    ui_state().part<Probe>().destroyed = &destroyed;
    ImGui::SetCurrentContext(a);
    EXPECT_EQ(ui_state().part<Probe>().value, 1);  // going back finds it kept
    EXPECT_EQ(&ui_state(), find_ui_state(a));

    // A shutdown hook added after the state was made still finds it.
    int seen = -1;
    ImGuiContextHook late;
    late.Type = ImGuiContextHookType_Shutdown;
    late.UserData = &seen;
    late.Callback = [](ImGuiContext* ctx, ImGuiContextHook* hook) {
        UiState* s = find_ui_state(ctx);
        *static_cast<int*>(hook->UserData) = s ? s->part<Probe>().value : 0;
    };
    ImGui::AddContextHook(a, &late);

    ImGui::DestroyContext(a);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(destroyed, 1);
    ImGui::SetCurrentContext(b);
    EXPECT_EQ(ui_state().part<Probe>().value, 2);
    ImGui::DestroyContext(b);
    EXPECT_EQ(destroyed, 2);
    ImGui::SetCurrentContext(previous);
}

}  // namespace
}  // namespace vel
