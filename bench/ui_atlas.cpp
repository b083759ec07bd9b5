// The UI font atlas against logs full of ideographs: a 100,000-QSO log whose
// NAME and QTH hold all 20,902 ideographs U+4E00..U+9FA5, measured against
// the same log with plain Latin names.
//
// BM_ListShows runs the window's start headless (a real toolkit context, no
// GL) with the log named on the command line and real job threads, and the
// loop's atlas handling: builds on a thread of their own, installed between
// two frames. It reports the first frame, the time until the list (the
// log's first sheet) shows and until its glyphs are drawn, the longest time
// a frame was held back by atlas work on the UI thread, the atlas's size,
// and the process's RSS (run each case in a process of its own, with
// --benchmark_filter, for RSS figures of that case alone).
//
// BM_AtlasAllIdeographsShown bakes every ideograph as if all were shown at
// once at a sheet size, far beyond what a screen holds: the bound at work.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/log.h"
#include "platform/window/atlas_worker.h"
#include "support/generated_log.h"
#include "support/headless_ui.h"
#include "ui/frame.h"
#include "ui/theme.h"

namespace {

using namespace vel;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// VmRSS and VmHWM of this process, in MiB.
std::pair<double, double> rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
    }
    return {rss, peak};
}

// The two logs, written once per run and removed at its end.
struct LogFiles {
    std::filesystem::path paths[2];
    ~LogFiles() {
        for (const auto& p : paths)
            if (!p.empty()) std::filesystem::remove(p);
    }
};

const std::filesystem::path& log_file(bool ideographs) {
    static LogFiles files;
    std::filesystem::path& p = files.paths[ideographs ? 1 : 0];
    if (p.empty()) {
        p = std::filesystem::temp_directory_path() /
            ("vel_bench_atlas_" + std::to_string(::getpid()) + (ideographs ? "_cjk.adi" : "_plain.adi"));
        std::ofstream(p, std::ios::binary) << bench::names_log_adif(100000, ideographs);
    }
    return p;
}

using Headless = bench::HeadlessUi;

// The loop's atlas handling: one build at a time on its own thread, the
// finished one installed between two frames.
struct AtlasThread {
    AtlasWorker worker;
    bool running() const { return worker.running(); }
    void start(UiContext& ui) { worker.start(ui); }
    bool finish(UiContext& ui) {
        std::optional<BuiltAtlas> built = worker.take_finished();
        if (!built) return false;
        ui.install_atlas(std::move(*built));
        return true;
    }
};

void BM_ListShows(benchmark::State& state) {
    const bool ideographs = state.range(0) != 0;
    const std::filesystem::path& path = log_file(ideographs);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        Headless h;
        UiContext ui;
        StartOptions options;
        options.files = {path};
        std::unique_ptr<App> app = create_app(ui, options);
        ui.build_atlas_now();  // the start atlas, as the window makes it
        AtlasThread atlas;
        double first_frame = 0, list = 0, drawn = 0, held = 0, longest_frame = 0;
        for (int frame = 0; ms_since(start) < 60000; ++frame) {
            const Clock::time_point between = Clock::now();
            atlas.finish(ui);
            atlas.start(ui);
            held = std::max(held, ms_since(between));
            const Clock::time_point f = Clock::now();
            ui.begin_frame();
            ImGui::NewFrame();
            app_update(*app, ui);
            ImGui::Render();
            longest_frame = std::max(longest_frame, ms_since(f));
            if (frame == 0) first_frame = ms_since(start);
            const bool shown = !app->showing_sample && app->document && app->document->rows.size() == 100000;
            if (shown && list == 0) list = ms_since(start);
            if (shown && !atlas.running() && !ui.atlas_work_pending()) {
                drawn = ms_since(start);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the window waits for its next event
        }
        if (drawn == 0) state.SkipWithError("the list never showed");
        const ImFontAtlas& a = *ImGui::GetIO().Fonts;
        state.counters["first_frame_ms"] = first_frame;
        state.counters["list_ms"] = list;
        state.counters["glyphs_drawn_ms"] = drawn;
        state.counters["atlas_hold_max_ms"] = held;
        state.counters["frame_max_ms"] = longest_frame;
        state.counters["atlas_rows"] = a.TexHeight;
        state.counters["atlas_MiB"] = double(a.TexWidth) * a.TexHeight * 4 / (1 << 20);
        auto [rss, peak] = rss_mib();
        state.counters["rss_MiB"] = rss;
        state.counters["rss_peak_MiB"] = peak;
    }
}
BENCHMARK(BM_ListShows)->Arg(0)->Arg(1)->ArgName("ideographs")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AtlasAllIdeographsShown(benchmark::State& state) {
    const float px = float(state.range(0));
    std::shared_ptr<const FontSet> fonts = load_font_set("Segoe UI");
    for (auto _ : state) {
        state.PauseTiming();
        Headless h;
        UiContext ui;
        ui.set_max_texture_size(16384);
        install_fonts(ui, fonts);
        ui.build_atlas_now();
        for (char32_t c = bench::kFirstIdeograph; c <= bench::kLastIdeograph; ++c)
            sheet_glyph_shown(UiFamily::Sheet, px, c);
        ask_for_missing_glyphs(ui);
        state.ResumeTiming();
        const Clock::time_point t = Clock::now();
        std::shared_ptr<const AtlasRequest> request = ui.take_atlas_request();
        BuiltAtlas built = ui.atlas_maker()->build(*request);
        const double build_ms = ms_since(t);
        const Clock::time_point i = Clock::now();
        ui.install_atlas(std::move(built));
        state.counters["build_ms"] = build_ms;
        state.counters["install_ms"] = ms_since(i);
        const ImFontAtlas& a = *ImGui::GetIO().Fonts;
        double glyphs = 0;
        for (const ImFont* f : a.Fonts) glyphs += f->Glyphs.Size;
        state.counters["glyphs"] = glyphs;
        state.counters["atlas_rows"] = a.TexHeight;
        state.counters["atlas_MiB"] = double(a.TexWidth) * a.TexHeight * 4 / (1 << 20);
    }
}
BENCHMARK(BM_AtlasAllIdeographsShown)->Arg(16)->Arg(64)->ArgName("px")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
