// The window's costs on the UI thread: start-up up to the first frame (the
// App, the UI font atlas, the first frame), and one frame of App updating
// over a 100,000-QSO Document. The frame runs in a headless toolkit context
// (no GL), which is the UI thread's own CPU time.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/log.h"
#include "support/headless_ui.h"
#include "ui/frame.h"
#include "ui/theme.h"

namespace {

using namespace vel;

std::string generated_adif(int n) {
    std::string out = "Generated log<eoh>\n";
    auto field = [&out](const char* name, const std::string& v) {
        out += "<" + std::string(name) + ":" + std::to_string(v.size()) + ">" + v;
    };
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        char date[16], time[8];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 2010 + int(i / 8000), 1 + int(x % 12),
                      1 + int((x >> 8) % 28));
        std::snprintf(time, sizeof time, "%02d%02d", int((x >> 16) % 24), int((x >> 24) % 60));
        std::string call = std::string(1, char('A' + x % 26)) + char('A' + (x >> 5) % 26) +
                           char('0' + (x >> 10) % 10) + char('A' + (x >> 14) % 26) + char('A' + (x >> 19) % 26);
        field("CALL", call);
        field("QSO_DATE", date);
        field("TIME_ON", time);
        field("BAND", (x >> 30) % 2 ? "20m" : "40m");
        field("MODE", (x >> 31) % 2 ? "FT8" : "CW");
        field("NAME", "Mario");
        field("STATION_CALLSIGN", "IK1ABC");
        out += "<eor>\n";
    }
    return out;
}

using Headless = bench::HeadlessUi;

// App::new for the sample log, the UI atlas and the first frame: what the
// window waits for before it shows anything (GL set-up aside).
void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Headless h;
        UiContext ui;
        AppServices s;
        s.run_job = [](std::function<void()>) {};  // the first layout runs elsewhere
        auto app = std::make_unique<App>(StartOptions{}, s);
        install_fonts(ui, app->fonts);
        apply_style();
        h.atlas(ui);
        h.frame(*app, ui);
        benchmark::DoNotOptimize(app->layout_running);
    }
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// The parts of start-up on their own.
void BM_StartUpAppOnly(benchmark::State& state) {
    for (auto _ : state) {
        AppServices s;
        s.run_job = [](std::function<void()>) {};
        App app(StartOptions{}, s);
        benchmark::DoNotOptimize(app.log);
    }
}
BENCHMARK(BM_StartUpAppOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

// The atlas's size and glyphs, as counters.
void atlas_counters(benchmark::State& state) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    double glyphs = 0;
    for (const ImFont* f : atlas.Fonts) glyphs += f->Glyphs.Size;
    state.counters["rgba_MiB"] = double(atlas.TexWidth) * atlas.TexHeight * 4 / (1 << 20);
    state.counters["glyphs"] = glyphs;
}

void BM_StartUpFontAtlas(benchmark::State& state) {
    std::shared_ptr<const FontSet> fonts = load_font_set("Segoe UI");
    for (auto _ : state) {
        Headless h;
        build_ui_fonts(fonts);
        unsigned char* px = nullptr;
        int w = 0, h2 = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h2);
        atlas_counters(state);
    }
}
BENCHMARK(BM_StartUpFontAtlas)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rebuild between two frames when a log brings 300 CJK characters
// (the fallback face already read by the layout).
void BM_AtlasGrowsForCjkLog(benchmark::State& state) {
    std::shared_ptr<const FontSet> fonts = load_font_set("Segoe UI");
    if (!fonts->fallback) {
        state.SkipWithError("no CJK fallback face installed");
        return;
    }
    std::vector<char32_t> cjk;
    for (char32_t c = 0x4E00; cjk.size() < 300; c += 7) cjk.push_back(c);
    for (auto _ : state) {
        state.PauseTiming();
        Headless h;
        UiContext ui;
        install_fonts(ui, fonts);
        h.atlas(ui);
        want_glyphs(ui, cjk);
        state.ResumeTiming();
        h.atlas(ui);
        atlas_counters(state);
    }
}
BENCHMARK(BM_AtlasGrowsForCjkLog)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame over a laid-out 100,000-QSO log, nothing running.
void BM_FrameWith100kDocument(benchmark::State& state) {
    Headless h;
    UiContext ui;
    AppServices s;
    std::vector<std::function<void()>> jobs;
    s.run_job = [&jobs](std::function<void()> f) { jobs.push_back(std::move(f)); };
    App app(StartOptions{}, s);
    install_fonts(ui, app.fonts);
    apply_style();
    h.atlas(ui);
    Expected<Log> log = load_adif_log("big.adi", generated_adif(100000));
    app.log = std::make_shared<const Log>(std::move(log.value()));
    app.showing_sample = false;
    app.log_generation = 1;
    app.month_counts = count_qsos_per_month(*app.log, false);
    h.frame(app, ui);  // starts the layout
    for (auto& job : jobs) job();
    jobs.clear();
    h.frame(app, ui);  // installs it
    if (!app.document || app.document->rows.size() != 100000) state.SkipWithError("no document");
    for (auto _ : state) h.frame(app, ui);
    state.counters["sheets"] = double(app.document ? app.document->pages.size() : 0);
}
BENCHMARK(BM_FrameWith100kDocument)->Unit(benchmark::kMicrosecond);

// While a layout of that log runs, frames go on: the frame never waits.
void BM_FrameWhileLayoutRuns(benchmark::State& state) {
    Headless h;
    UiContext ui;
    AppServices s;  // real threads
    App app(StartOptions{}, s);
    install_fonts(ui, app.fonts);
    apply_style();
    h.atlas(ui);
    Expected<Log> log = load_adif_log("big.adi", generated_adif(100000));
    app.log = std::make_shared<const Log>(std::move(log.value()));
    app.showing_sample = false;
    app.log_generation = 1;
    h.frame(app, ui);  // the layout starts on its own thread
    int64_t frames_during_layout = 0;
    for (auto _ : state) {
        h.frame(app, ui);
        if (app.layout_running) ++frames_during_layout;
    }
    state.counters["frames_during_layout"] = double(frames_during_layout);
}
BENCHMARK(BM_FrameWhileLayoutRuns)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
