// SipHash-1-3 with both keys 0: the program's one general-purpose 64-bit
// hash. Its value reaches printed output (the stamp's ink texture), so it is
// fixed for all time.
#pragma once

#include <cstdint>
#include <string_view>

namespace vel {

uint64_t siphash13(const void* data, size_t size);
inline uint64_t siphash13(std::string_view s) { return siphash13(s.data(), s.size()); }

// Incremental form: feed bytes in pieces, then finish. Gives the same value
// as hashing the concatenation at once.
class SipHasher13 {
public:
    void write(const void* data, size_t size);
    void write(std::string_view s) { write(s.data(), s.size()); }
    void write_u8(uint8_t v) { write(&v, 1); }
    void write_u32_le(uint32_t v);
    void write_u64_le(uint64_t v);
    uint64_t finish() const;

private:
    uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL;
    uint64_t v2_ = 0x6c7967656e657261ULL, v3_ = 0x7465646279746573ULL;
    uint64_t tail_ = 0;
    uint64_t length_ = 0;
};

}  // namespace vel
