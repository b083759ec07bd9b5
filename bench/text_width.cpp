// Measuring and cutting short cell texts, as the layout does for every cell.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "fonts/font_face.h"
#include "fonts/text_measure.h"
#include "util/unicode.h"

namespace {

// Built on the first call and kept until the program ends, so the reference stays valid and later
// benchmarks pay nothing for it.
const vel::FontSet& builtin_set() {
    static const auto set = [] {
        auto s = std::make_shared<vel::FontSet>();
        const std::string_view b = vel::builtin_font_bytes();
        s->family = "Ubuntu";
        s->regular = vel::build_font_face(std::vector<uint8_t>(b.begin(), b.end()));
        // The same bytes as the regular face, so bold here is not a separate design with widths of
        // its own.
        s->bold = vel::build_font_face(std::vector<uint8_t>(b.begin(), b.end()));
        return std::shared_ptr<const vel::FontSet>(s);
    }();
    return *set;
}

// 1,000,000 cell-like texts of about 12 characters: call signs, dates,
// frequencies, names with accents.
struct Corpus {
    std::vector<std::string> texts;
    // Counted in characters, not bytes: "città" adds 5, though it takes 6 bytes in UTF-8.
    int64_t characters = 0;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        std::mt19937 rng(7);
        const char* pieces[] = {"IK2ABC", "2024-03-15", "Giovanni", "14.074", "FT8", "città",
                                "JA1XYZ/P", "20m", "Perù", "59", "Ærø", "—"};
        // Both bounds are inclusive and must match the twelve entries of pieces.
        std::uniform_int_distribution<int> pick(0, 11);
        Corpus out;
        out.texts.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) {
            std::string t;
            // Stops at the first length of 10 or more: "2024-03-15" is enough alone, while "FT8
            // città" has 9 and takes another piece, so texts run from 10 to 20 characters.
            while (vel::utf8_length(t) < 10) {
                if (!t.empty()) t += ' ';
                t += pieces[pick(rng)];
            }
            // Must come before the move below, which leaves t unspecified.
            out.characters += static_cast<int64_t>(vel::utf8_length(t));
            out.texts.push_back(std::move(t));
        }
        return out;
    }();
    return c;
}

// One iteration measures the whole corpus, so 1 ms reported means 1 ns per text. Fonts and corpus
// are fetched before the loop to keep their building out of the timing.
void BM_TextWidth(benchmark::State& state) {
    const vel::FontSet& set = builtin_set();
    const Corpus& c = corpus();
    for (auto _ : state) {
        float total = 0;
        for (const std::string& t : c.texts) total += vel::text_width(set, t, 9.0f, false);
        benchmark::DoNotOptimize(total);
    }
    // The library multiplies this by the iteration count and divides by the time, so it holds one
    // pass's characters.
    state.counters["chars/s"] =
        benchmark::Counter(double(c.characters), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["texts"] = double(c.texts.size());
    state.counters["chars/text"] = double(c.characters) / double(c.texts.size());
}
BENCHMARK(BM_TextWidth)->Unit(benchmark::kMillisecond);

// Cut to a width that about half of the texts exceed.
void BM_EllipsizeText(benchmark::State& state) {
    const vel::FontSet& set = builtin_set();
    const Corpus& c = corpus();
    const float width = static_cast<float>(state.range(0));
    for (auto _ : state) {
        size_t cut = 0;
        for (const std::string& t : c.texts) {
            auto r = vel::ellipsize_text(set, t, 9.0f, false, width);
            cut += r.has_value();
            benchmark::DoNotOptimize(r);
        }
        benchmark::DoNotOptimize(cut);
    }
    state.counters["chars/s"] =
        benchmark::Counter(double(c.characters), benchmark::Counter::kIsIterationInvariantRate);
}
// The argument is the width: for a text of 20 characters, 1000 leaves 50 per character and 60 only
// 3.
BENCHMARK(BM_EllipsizeText)->Arg(1000)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
