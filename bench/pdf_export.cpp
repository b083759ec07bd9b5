// The page painter and the PDF writer on a generated log, per page.
//
//   bench_pdf_export                          run the benchmarks
//   bench_pdf_export --write-log N FILE.adi   write a generated log of N QSOs
//                                             (for timing the whole program)
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <charconv>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/painter.h"
#include "log/filter.h"
#include "log/log.h"
#include "output/pdf.h"
#include "output/pdf_syntax.h"
#include "settings/settings.h"

namespace {

using namespace vel;

// Generates a log from a fixed seed, loads and lays it out once, and uses that one document for
// timing page painting, the whole PDF and the compression of its page streams. The shared document
// and the extracted streams are function-local statics, obtained before the timed loops, so
// building them is not measured. The streams are recovered by searching a composed PDF for their
// dictionaries and inflating them, which ties that search to the exact text the PDF writer emits.
// With --write-log the program writes the generated text to a file and runs no benchmark.
std::string field(const char* name, const std::string& v) {
    return "<" + std::string(name) + ":" + std::to_string(v.size()) + ">" + v;
}

// A realistic log: mixed bands and modes, some accented names, countries,
// confirmations; fixed seed, so every run is the same.
std::string generated_log(size_t n) {
    static const char* bands[] = {"20m", "40m", "15m", "10m", "80m", "17m", "2m"};
    static const char* modes[] = {"FT8", "CW", "SSB", "FT4", "RTTY"};
    static const char* names[] = {"Mario", "Fran\xC3\xA7ois", "Jo\xC3\xA3o", "Hans",
                                  "P\xC3\xA4ivi", "Linda", "", "Giuseppe"};
    static const char* countries[] = {"Italy", "Germany", "France", "Japan", "Brazil",
                                      "United States", "Finland", ""};
    static const char* prefixes[] = {"IK", "DL", "F", "JA", "PY", "K", "OH", "G"};
    // The state must not be zero: shifts and exclusive-ors of zero give zero forever.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::string out = "Generated log\n<ADIF_VER:5>3.1.4<PROGRAMID:4>bench<EOH>\n";
    out.reserve(n * 200);
    int64_t day = 0;
    uint32_t secs = 0;
    for (size_t i = 0; i < n; ++i) {
        secs += uint32_t(next() % 900);
        // One subtraction is enough, since a step adds less than 900 seconds to a value below
        // 86,400.
        if (secs >= 86400) {
            secs -= 86400;
            ++day;
        }
        // A made-up calendar of 360-day years and 30-day months, with days kept to 28 so that the
        // dates exist. Day 35 gives 20150208; day 29 gives 20150102, so the dates do not rise
        // steadily.
        int y = 2015 + int(day / 360), m = 1 + int(day / 30 % 12), d = 1 + int(day % 28);
        char date[16], time[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
        std::snprintf(time, sizeof time, "%02u%02u%02u", secs / 3600, secs / 60 % 60, secs % 60);
        // One index picks prefix, name and country, so a country fits its prefix; an empty name or
        // country leaves that field out of the record.
        size_t k = next() % 8;
        std::string call = std::string(prefixes[k]) + std::to_string(next() % 10) +
                           char('A' + next() % 26) + char('A' + next() % 26) + char('A' + next() % 26);
        std::string rec = field("CALL", call) + field("QSO_DATE", date) + field("TIME_ON", time) +
                          field("BAND", bands[next() % 7]) + field("MODE", modes[next() % 5]) +
                          field("RST_SENT", "599") + field("RST_RCVD", "579");
        if (*names[k]) rec += field("NAME", names[k]);
        if (*countries[k]) rec += field("COUNTRY", countries[k]);
        if (next() % 3 == 0) rec += field("LOTW_QSL_RCVD", "Y");
        if (next() % 4 == 0) rec += field("EQSL_QSL_RCVD", "Y");
        out += rec + "<EOR>\n";
    }
    return out;
}

std::shared_ptr<const Document> document_of(size_t n) {
    Expected<Log> log = load_adif_log("log", generated_log(n));
    Settings settings = settings_default();
    return layout_document(std::make_shared<const Log>(std::move(log.value())), settings,
                           QsoFilter{}, load_font_set(settings.font));
}

const Document& doc10k() {
    static std::shared_ptr<const Document> d = document_of(10000);
    return *d;
}

void BM_PaintPage(benchmark::State& state) {
    const Document& d = doc10k();
    size_t page = 0;
    for (auto _ : state) {
        DrawList items = paint_page(d, page);
        benchmark::DoNotOptimize(items.data());
        page = (page + 1) % d.pages.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pages"] = double(d.pages.size());
}
BENCHMARK(BM_PaintPage)->Unit(benchmark::kMicrosecond);

// The whole PDF of the 10,000-QSO document; the per-page time is the
// iteration time divided by the page count (items = pages). Argument: the
// number of threads (0: the machine's cores, at most 8).
void BM_ComposePdf(benchmark::State& state) {
    const Document& d = doc10k();
    std::vector<uint32_t> pages(d.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = uint32_t(i);
    size_t bytes = 0;
    for (auto _ : state) {
        PageCounter counter{0};
        PdfResult r = compose_pdf(d, pages, counter, unsigned(state.range(0)));
        bytes = r.ok() ? r.value().size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(pages.size()));
    state.counters["pages"] = double(pages.size());
    state.counters["pdf_bytes"] = double(bytes);
    // The inverted rate is elapsed seconds per page, shown on the console with a unit prefix such
    // as u for micro.
    state.counters["us_per_page"] = benchmark::Counter(
        double(pages.size()), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}
// Wall-clock time is used because the main thread's CPU time would leave out work done by other
// threads.
BENCHMARK(BM_ComposePdf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The page content streams of the 10,000-QSO PDF, uncompressed: every stream
// whose dictionary is only its length and the filter.
const std::vector<std::string>& page_streams() {
    static const std::vector<std::string> streams = [] {
        const Document& d = doc10k();
        std::vector<uint32_t> pages(d.pages.size());
        for (size_t i = 0; i < pages.size(); ++i) pages[i] = uint32_t(i);
        PageCounter counter{0};
        std::string pdf = compose_pdf(d, pages, counter).value();
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = pdf.find("<</Length ", at)) != std::string::npos) {
            size_t len_end = pdf.find("/Filter/FlateDecode>>\nstream\n", at);
            if (len_end == std::string::npos) break;
            // The 10 skips the search text "<</Length " itself, leaving the characters up to the
            // filter entry.
            std::string_view len_text(pdf.data() + at + 10, len_end - at - 10);
            size_t len = 0;
            // The text must be a number to its end: "1234" passes, while in "1234/Type" the parse
            // stops at the slash and the dictionary is passed over.
            bool plain = std::from_chars(len_text.data(), len_text.data() + len_text.size(), len).ptr ==
                         len_text.data() + len_text.size();
            size_t data = len_end + std::string_view("/Filter/FlateDecode>>\nstream\n").size();
            at = data;
            if (!plain) continue;
            // Room for 4,194,304 bytes; a larger stream makes uncompress return an error and is
            // not kept. raw_len goes in as the capacity and comes back as the real size.
            std::string raw(1 << 22, '\0');
            uLongf raw_len = uLongf(raw.size());
            if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_len,
                           reinterpret_cast<const Bytef*>(pdf.data() + data), uLong(len)) == Z_OK) {
                raw.resize(raw_len);
                out.push_back(std::move(raw));
            }
            // Jumping past the compressed data keeps its bytes from being searched for a
            // dictionary.
            at = data + len;
        }
        return out;
    }();
    return streams;
}

// One thread compressing every page stream at a zlib level: the time, and
// the compressed size against the raw size.
void BM_DeflateLevel(benchmark::State& state) {
    const auto& streams = page_streams();
    pdf::Deflater deflater(int(state.range(0)));
    std::string out;
    size_t raw = 0, packed = 0;
    for (auto _ : state) {
        // Cleared in each iteration, so the reported totals are those of one pass over the
        // streams.
        raw = packed = 0;
        for (const std::string& s : streams) {
            deflater.compress(s, out);
            raw += s.size();
            packed += out.size();
        }
    }
    state.counters["raw_bytes"] = double(raw);
    state.counters["packed_bytes"] = double(packed);
    state.counters["streams"] = double(streams.size());
}
BENCHMARK(BM_DeflateLevel)->DenseRange(1, 9)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // This test comes before benchmark::Initialize because these arguments are not meant for the
    // library; other command lines go to it unchanged.
    if (argc == 4 && std::strcmp(argv[1], "--write-log") == 0) {
        std::ofstream out(argv[3], std::ios::binary);
        out << generated_log(std::stoul(argv[2]));
        return out ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
