// The UI thread's work per frame while the preview of a 100,000-QSO
// Document scrolls, at fit width and at whole-sheet zoom: a real toolkit
// context without a window, the mouse wheel turning over the preview every
// frame. Display lists are painted once per newly visible sheet and then
// come from the preview's cache.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/preview_rules.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/filter.h"
#include "log/log.h"
#include "settings/settings.h"
#include "support/generated_log.h"
#include "ui/preview.h"
#include "ui/theme.h"

namespace {

using namespace vel;

std::string generated_adif(int qsos) {
    static const char* bands[] = {"80m", "40m", "20m", "15m", "10m"};
    static const char* modes[] = {"FT8", "CW", "SSB", "FT4"};
    static const char* names[] = {"Mario", "Hans Peter", "John", "Kazuo", "Ana"};
    bench::Rng rng;
    auto pick = [&](size_t n) { return rng.below(n); };
    const auto field = bench::adif_field;
    std::string out = "Generated log<eoh>\n";
    for (int i = 0; i < qsos; ++i) {
        char date[16], time[8];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 2015 + i / 12000, 1 + (i / 1000) % 12, 1 + (i / 40) % 28);
        std::snprintf(time, sizeof time, "%02d%02d", (i / 60) % 24, i % 60);
        std::string call;
        call += char('A' + pick(26));
        call += char('A' + pick(26));
        call += char('0' + pick(10));
        for (uint64_t n = 1 + pick(3); n > 0; --n) call += char('A' + pick(26));
        field(out, "CALL", call);
        field(out, "QSO_DATE", date);
        field(out, "TIME_ON", time);
        field(out, "BAND", bands[pick(5)]);
        field(out, "MODE", modes[pick(4)]);
        field(out, "RST_SENT", "599");
        field(out, "RST_RCVD", "579");
        field(out, "NAME", names[pick(5)]);
        if (pick(3) == 0) field(out, "LOTW_QSL_RCVD", "Y");
        out += "<eor>\n";
    }
    return out;
}

std::shared_ptr<const Document> big_document() {
    static std::shared_ptr<const Document> doc = [] {
        auto log = load_adif_log("grande.adi", generated_adif(100000));
        return layout_document(std::make_shared<const Log>(std::move(log).value()), settings_default(), QsoFilter{},
                               builtin_font_set());
    }();
    return doc;
}

// jump: every frame shows sheets never shown before (their display lists are
// painted in that frame), the worst case of a fast drag of the scroll bar.
void scroll_preview(benchmark::State& st, ZoomMode mode, bool jump = false) {
    auto doc = big_document();
    Settings settings = doc->settings;
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360, 860);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    build_ui_fonts(doc->font_set);  // the sheet's own faces, as the window has them
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.MousePos = ImVec2(800, 400);
    PreviewState state;
    state.zoom_mode = mode;
    SheetTextures textures{TextureMaker{}};
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(372, 60));
        ImGui::SetNextWindowSize(ImVec2(988, 758));
        ImGui::Begin("##central", nullptr, ImGuiWindowFlags_NoDecoration);
        preview_panel_ui(state, textures, PreviewContext{doc, settings});
        ImGui::End();
        ImGui::Render();
    };
    frame();
    frame();
    uint64_t frames = 0;
    for (auto _ : st) {
        if (jump) state.requested_page = size_t(frames * 7 % doc->pages.size());
        else io.MouseWheel = -1;  // one notch down per frame
        frame();
        ++frames;
        if (state.current_page + 3 >= doc->pages.size()) state.requested_page = 0;  // back to the top
    }
    st.counters["sheets"] = double(doc->pages.size());
    st.counters["sheet_reached"] = double(state.current_page);
    ImGui::DestroyContext(ctx);
}

void BM_PreviewScrollFitWidth(benchmark::State& st) { scroll_preview(st, ZoomMode::FitWidth); }
void BM_PreviewScrollWholeSheet(benchmark::State& st) { scroll_preview(st, ZoomMode::WholeSheet); }

void BM_PreviewJumpFitWidth(benchmark::State& st) { scroll_preview(st, ZoomMode::FitWidth, true); }
void BM_PreviewJumpWholeSheet(benchmark::State& st) { scroll_preview(st, ZoomMode::WholeSheet, true); }

BENCHMARK(BM_PreviewScrollFitWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewJumpFitWidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewJumpWholeSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewScrollWholeSheet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
