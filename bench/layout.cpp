// Lays out a generated log of 100,000 QSOs with the "Completo" model, Wrap,
// monthly groups, local time and the summary on. Also reports the heap the
// layout holds at its peak and in the finished Document, per QSO.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/log.h"
#include "settings/models.h"
#include "settings/settings.h"
#include "support/generated_log.h"

namespace {

// Generates an ADIF text, parses it once into shared inputs, then lays that log out again in each
// benchmark iteration while counting the heap. The counting sits in the replaced global operator
// new and delete, which keep a live total and a high-water mark in two atomics. Their constant
// initialisation lets allocations made before main use them. The benchmark resets the mark to the
// live total before a layout and reads both while the document still exists, so the log and the
// fonts, built earlier, stay out of the figures. Memory taken straight from malloc is not counted.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void note_alloc(void* p) {
    if (!p) return;
    // The count uses the block's usable size, which may exceed the request, because operator
    // delete can read that same number back. fetch_add returns the old total, hence the second
    // addition.
    const int64_t now = g_live.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

}  // namespace

// The replaced global operators use malloc and free underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
    // A zero-size new must return a real pointer, while malloc(0) may return null and would then
    // be reported as bad_alloc.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before free, after which the block may not be inspected.
    g_live.fetch_sub(int64_t(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using namespace vel;

constexpr int kQsos = 100000;

using bench::adif_field;
using bench::Rng;

std::string generated_adif() {
    static const char* bands[] = {"160m", "80m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m", "2m"};
    static const char* freqs[] = {"1.840", "3.573", "7.074", "10.136", "14.074", "18.100",
                                  "21.074", "24.915", "28.074", "50.313", "144.174"};
    static const char* modes[] = {"FT8", "CW", "SSB", "FT4", "RTTY", "PSK31", "FM", "AM", "JT65", "SSTV"};
    static const char* names[] = {"Mario", "Hans Peter", "John", "Giuseppe Maria", "Kazuo", "Pierre",
                                  "Ana", "Wolfgang", "Jean-Luc", "Bob"};
    static const char* qths[] = {"Roma", "Muenchen", "New York City", "San Giovanni in Persiceto",
                                 "Tokyo", "Lyon", "Madrid", "Wien", "Bruxelles", "Dallas"};
    static const char* countries[] = {"Italy", "Fed. Rep. of Germany", "United States of America",
                                      "Japan", "France", "Spain", "Austria", "Belgium", "England",
                                      "Republic of South Africa", "Brazil", "Argentina"};
    static const char* dxcc[] = {"248", "230", "291", "339", "227", "281", "206", "209", "223", "462",
                                 "108", "100"};
    Rng rng;
    std::string out = "Generated log<eoh>\n";
    out.reserve(size_t(kQsos) * 260);
    int64_t t = 1420070400;  // 2015-01-01
    for (int i = 0; i < kQsos; ++i) {
        t += 60 + int64_t(rng.below(2400));
        const int64_t days = t / 86400, secs = t % 86400;
        // civil date from days since 1970
        int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
        // Years here start in March, so a leap day falls at a year's end. For 2015-01-01, days is
        // 16436: z is 735904, era 5, doe 5419, yoe 14, doy 306 and mp 10, which gives day 1, month
        // 1 and year 2014 until the next step.
        int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
        int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
        // January and February belong to the March-based year before, so 2014 becomes 2015 in that
        // example.
        y += m <= 2;
        char date[16], time[8];
        std::snprintf(date, sizeof date, "%04d%02d%02d", int(y), int(m), int(d));
        std::snprintf(time, sizeof time, "%02d%02d%02d", int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
        // One index serves band and frequency, the other country and DXCC number, so these pairs
        // agree; the paired tables must keep equal lengths.
        const size_t b = rng.below(11), c = rng.below(12);
        std::string call;
        call += char('A' + rng.below(26));
        call += char('A' + rng.below(26));
        call += char('0' + rng.below(10));
        for (size_t n = 1 + rng.below(3); n > 0; --n) call += char('A' + rng.below(26));
        adif_field(out, "CALL", call);
        adif_field(out, "QSO_DATE", date);
        adif_field(out, "TIME_ON", time);
        adif_field(out, "BAND", bands[b]);
        adif_field(out, "FREQ", freqs[b]);
        adif_field(out, "MODE", modes[rng.below(10)]);
        adif_field(out, "RST_SENT", "599");
        adif_field(out, "RST_RCVD", "579");
        adif_field(out, "NAME", names[rng.below(10)]);
        adif_field(out, "QTH", qths[rng.below(10)]);
        adif_field(out, "GRIDSQUARE", "JN45");
        adif_field(out, "COUNTRY", countries[c]);
        adif_field(out, "DXCC", dxcc[c]);
        if (rng.below(3) == 0) adif_field(out, "LOTW_QSL_RCVD", "Y");
        if (rng.below(4) == 0) adif_field(out, "EQSL_QSL_RCVD", "Y");
        if (rng.below(10) == 0) adif_field(out, "QSL_RCVD", "Y");
        adif_field(out, "STATION_CALLSIGN", "IK1ABC");
        out += "<eor>\n";
    }
    return out;
}

struct Inputs {
    std::shared_ptr<const Log> log;
    std::shared_ptr<const FontSet> fonts;
    Settings settings;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        // The zone is fixed before any layout starts, so the result does not depend on the
        // machine's own zone: UTC+1, with summer time from the last Sunday of March to the last of
        // October.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        Inputs i;
        auto log = load_adif_log("bench", generated_adif());
        if (!log.ok()) std::abort();
        i.log = std::make_shared<const Log>(std::move(log).value());
        auto bytes = builtin_font_bytes();
        auto face = build_font_face(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        auto set = std::make_shared<FontSet>();
        set->family = std::string(kBuiltinFontFamily);
        set->regular = face;
        set->bold = face;
        i.fonts = set;
        i.settings = settings_default();
        for (const auto& m : builtin_print_models())
            if (m.name == "Completo") apply_print_model(m, i.settings);
        // These follow apply_print_model so that the model cannot overwrite them.
        i.settings.overflow = Overflow::Wrap;
        i.settings.group = Grouping::Month;
        i.settings.local_time = true;
        i.settings.summary = true;
        return i;
    }();
    return in;
}

void BM_LayoutCompleto100k(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t pages = 0;
    int64_t peak_extra = 0, kept = 0;
    for (auto _ : state) {
        const int64_t before = g_live.load();
        // Without this reset an earlier, higher peak would carry over into this iteration.
        g_peak.store(before);
        auto doc = layout_document(in.log, in.settings, QsoFilter{}, in.fonts, Date{2026, 12, 15});
        peak_extra = g_peak.load() - before;
        // doc is still alive here, so the difference is what the finished document holds; the
        // counters report the last iteration's values.
        kept = g_live.load() - before;
        pages = doc->pages.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["qsos"] = double(in.log->qsos.size());
    state.counters["pages"] = double(pages);
    state.counters["peak_B_per_qso"] = double(peak_extra) / double(in.log->qsos.size());
    state.counters["doc_B_per_qso"] = double(kept) / double(in.log->qsos.size());
}
BENCHMARK(BM_LayoutCompleto100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
