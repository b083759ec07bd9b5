// Pieces of the logs the benchmarks generate: a fixed pseudo-random
// sequence, so that every run measures the same log, and the ADIF field
// writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::bench {

// xorshift64 from a fixed seed.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ULL;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // A number below n.
    size_t below(size_t n) { return size_t(next() % n); }
};

// "<NAME:length>value".
inline void adif_field(std::string& out, std::string_view name, std::string_view value) {
    out += '<';
    out += name;
    out += ':';
    out += std::to_string(value.size());
    out += '>';
    out += value;
}

}  // namespace vel::bench
