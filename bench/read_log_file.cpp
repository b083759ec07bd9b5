// Reading a 25 MB log file whole with read_regular_file: MB/s from the page
// cache, and the peak heap growth of one read relative to the file's size
// (one buffer of the file's size and nothing more; counted by the replaced
// operator new of support/heap_counter.h).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/whole_file.h"
#include "support/heap_counter.h"

namespace {

void BM_ReadRegularFile(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vel_bench_read_" + std::to_string(::getpid()) + ".adi");
    const size_t size = 25u << 20;
    {
        std::string record = "<CALL:6>IK0ABC<QSO_DATE:8>20240105<TIME_ON:4>1030<BAND:3>20m<MODE:3>SSB<EOR>\n";
        std::string text;
        while (text.size() < size) text += record;
        std::ofstream(path, std::ios::binary) << text;
    }
    const size_t file_size = std::filesystem::file_size(path);
    int64_t peak_growth = 0;
    for (auto _ : state) {
        const int64_t before = vel::bench::start_peak_count();
        vel::FileBytes bytes;
        std::error_code ec = vel::read_regular_file(path, bytes);
        if (ec || bytes.size() != file_size) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
        peak_growth = std::max(peak_growth, vel::bench::peak_growth_since(before));
    }
    std::filesystem::remove(path);
    state.counters["MB/s"] = benchmark::Counter(double(file_size) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(file_size) / 1e6;
    state.counters["peak_heap_x_file"] = double(peak_growth) / double(file_size);
}
BENCHMARK(BM_ReadRegularFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
