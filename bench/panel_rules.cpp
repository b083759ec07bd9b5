// What the side panel computes afresh in every frame it shows: the heading
// hints of the texts tab over the first 3,000 rows, and the candidates of
// "Aggiungi una colonna" with their fill counts, on a log of 100,000 QSOs.
#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <string>

#include "app/add_column_rules.h"
#include "app/texts_rules.h"
#include "layout/document.h"
#include "log/columns.h"
#include "log/log.h"

namespace {

// Builds a log of 100,000 QSOs once through the ADIF loader and times two functions of the panel
// on it. The heading hints get a Document that is filled by hand with the log and its row order,
// without a layout. The column candidates are collected and counted anew in each iteration, while
// the printed column ids are prepared before the loop.
std::string field(std::string_view name, std::string_view value) {
    return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + std::string(value);
}

std::shared_ptr<const vel::Log> big_log() {
    static std::shared_ptr<const vel::Log> log = [] {
        std::string adif = "<EOH>\n";
        for (int i = 0; i < 100000; ++i) {
            char date[16];
            // Year, month and day come from the index alone, with days up to 28 so that each month
            // has them: i = 99,999 gives 20190502.
            snprintf(date, sizeof date, "20%02d%02d%02d", 10 + i / 10000, 1 + (i / 800) % 12, 1 + (i / 30) % 28);
            adif += field("CALL", "DL" + std::to_string(i % 977) + "X") + field("QSO_DATE", date) +
                    field("TIME_ON", "1200") + field("BAND", i % 2 ? "20m" : "40m") +
                    field("STATION_CALLSIGN", i % 3 ? "I1AAA" : "I1BBB") + field("MY_CITY", "Roma") +
                    field("MY_NAME", "Ada") + field("MY_GRIDSQUARE", "JN61") +
                    field("TX_PWR", std::to_string(i % 100)) + "<EOR>\n";
        }
        return std::make_shared<const vel::Log>(vel::load_adif_log("b.adi", adif).value());
    }();
    return log;
}

void BM_HeadingHints(benchmark::State& state) {
    vel::Document doc;
    doc.log = big_log();
    doc.rows.resize(doc.log->qsos.size());
    // The rows are the QSO indexes in log order, from 0 upward.
    std::iota(doc.rows.begin(), doc.rows.end(), 0u);
    for (auto _ : state) benchmark::DoNotOptimize(vel::heading_hints(&doc));
}
BENCHMARK(BM_HeadingHints)->Unit(benchmark::kMicrosecond);

void BM_ColumnCandidatesWithCounts(benchmark::State& state) {
    auto log = big_log();
    auto printed = vel::collect_column_ids(vel::settings_default().columns);
    for (auto _ : state) {
        auto keys = vel::collect_column_candidates(*log, printed, "");
        uint64_t total = 0;
        // Adding the counts into total, which is passed to DoNotOptimize, keeps the compiler from
        // dropping the calls.
        for (const auto& k : keys) total += vel::column_fill_count(*log, k);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ColumnCandidatesWithCounts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
