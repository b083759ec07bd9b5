// Reading a 25 MB log file whole with read_regular_file: MB/s from the page
// cache, and the peak heap growth of one read relative to the file's size
// (one buffer of the file's size and nothing more; counted by the replaced
// operator new below).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "platform/whole_file.h"

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

constexpr size_t kHeader = 16;

void* counted_alloc(size_t size) {
    void* p = std::malloc(size + kHeader);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    int64_t live = g_live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(p) + kHeader;
}

void counted_free(void* p) {
    if (!p) return;
    char* base = static_cast<char*>(p) - kHeader;
    g_live.fetch_sub(int64_t(*reinterpret_cast<size_t*>(base)), std::memory_order_relaxed);
    std::free(base);
}

}  // namespace

void* operator new(size_t size) { return counted_alloc(size); }
void* operator new[](size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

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
        int64_t before = g_live.load();
        g_peak.store(before);
        vel::FileBytes bytes;
        std::error_code ec = vel::read_regular_file(path, bytes);
        if (ec || bytes.size() != file_size) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
        peak_growth = std::max(peak_growth, g_peak.load() - before);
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
