// merge_log on 20,000 QSOs of one call sign (a beacon or a contest station
// worked all day): the open log against the same QSOs as a second ordinary
// log (window 120 s) and as a LoTW download (window 1800 s), one QSO a
// minute, a few of them missing their time or on another band. Only the
// merge is timed; the two logs are copied outside the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "log/log.h"
#include "log/merge.h"

namespace {

std::string field(const char* name, const std::string& value) {
    return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + value + " ";
}

std::string two(int v) {
    char b[3] = {char('0' + v / 10 % 10), char('0' + v % 10), 0};
    return b;
}

// QSO i: one a minute from 1 March 2024 on, 20 m CW; every 50th on 40 m,
// every 97th written without TIME_ON; shifted by `shift` seconds.
std::string one_call_log(bool lotw, int shift, int count) {
    std::string s = lotw ? "<PROGRAMID:4>LoTW <EOH>\n" : "<ADIF_VER:5>3.1.4 <EOH>\n";
    for (int i = 0; i < count; ++i) {
        const int t = i * 60 + shift;
        const int day = 1 + t / 86400, sec = t % 86400;
        s += field("CALL", "DL0BCN");
        s += field("QSO_DATE", "202403" + two(day));
        if (i % 97 != 0 || lotw) s += field("TIME_ON", two(sec / 3600) + two(sec / 60 % 60) + two(sec % 60));
        s += field("BAND", i % 50 == 0 ? "40m" : "20m");
        s += field("MODE", "CW");
        if (lotw) s += field("QSL_RCVD", "Y");
        else s += field("RST_SENT", "599");
        s += "<EOR>\n";
    }
    return s;
}

vel::Log load(const std::string& text) {
    vel::Expected<vel::Log> log = vel::load_adif_log("bench", text);
    if (!log.ok()) {
        std::fprintf(stderr, "bench log did not load\n");
        std::abort();
    }
    return std::move(log).value();
}

void run(benchmark::State& state, bool lotw) {
    const int count = int(state.range(0));
    const vel::Log base = load(one_call_log(false, 0, count));
    const vel::Log other = load(one_call_log(lotw, lotw ? 600 : 30, count));
    uint64_t matched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vel::Log b = base, o = other;
        state.ResumeTiming();
        vel::MergeOutcome m = vel::merge_log(std::move(b), std::move(o));
        matched = m.matched_completed + m.matched_unchanged;
        benchmark::DoNotOptimize(m.log.qsos.data());
        state.PauseTiming();
        m = {};  // freed outside the timing
        state.ResumeTiming();
    }
    state.counters["matched"] = double(matched);
    state.counters["QSOs"] = double(count);
}

void BM_MergeOneCallOrdinary(benchmark::State& state) { run(state, false); }
void BM_MergeOneCallLotw(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_MergeOneCallOrdinary)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeOneCallLotw)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
