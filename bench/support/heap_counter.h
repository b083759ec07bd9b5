// Counts the bytes the program has on the heap, for the benchmarks that
// report an operation's peak heap growth. It replaces the global operator
// new and delete: include it in exactly one file of a benchmark program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vel::bench {

inline std::atomic<int64_t> heap_live{0};
inline std::atomic<int64_t> heap_peak{0};

// Starts a measurement: the peak is taken from what is live now, which is
// given back for peak_growth_since.
inline int64_t start_peak_count() {
    const int64_t now = heap_live.load();
    heap_peak.store(now);
    return now;
}
inline int64_t peak_growth_since(int64_t start) { return heap_peak.load() - start; }

namespace heap_detail {

constexpr size_t kHeader = 16;  // keeps the user block 16-byte aligned

inline void* counted_alloc(size_t size) {
    void* p = std::malloc(size + kHeader);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    int64_t live = heap_live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
    int64_t peak = heap_peak.load(std::memory_order_relaxed);
    while (live > peak && !heap_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(p) + kHeader;
}

inline void counted_free(void* p) {
    if (!p) return;
    char* base = static_cast<char*>(p) - kHeader;
    heap_live.fetch_sub(int64_t(*reinterpret_cast<size_t*>(base)), std::memory_order_relaxed);
    std::free(base);
}

}  // namespace heap_detail
}  // namespace vel::bench

void* operator new(size_t size) { return vel::bench::heap_detail::counted_alloc(size); }
void* operator new[](size_t size) { return vel::bench::heap_detail::counted_alloc(size); }
void operator delete(void* p) noexcept { vel::bench::heap_detail::counted_free(p); }
void operator delete[](void* p) noexcept { vel::bench::heap_detail::counted_free(p); }
void operator delete(void* p, size_t) noexcept { vel::bench::heap_detail::counted_free(p); }
void operator delete[](void* p, size_t) noexcept { vel::bench::heap_detail::counted_free(p); }
