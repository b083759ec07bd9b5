// The built-in sample log: an ADIF 3.1.4 text made from fixed tables by a
// fixed-seed generator, so it is the same bytes on every run and computer.
#pragma once

#include <cstdint>
#include <string>

namespace vel {

// The 64-bit xorshift generator that drives the sample log.
class SampleRandom {
public:
    static constexpr uint64_t kSeed = 0x5EED1234ABCDULL;
    explicit SampleRandom(uint64_t seed = kSeed) : state_(seed) {}
    // Advances the state (x ^= x << 13, x ^= x >> 7, x ^= x << 17) and
    // returns the new state.
    uint64_t next();

private:
    uint64_t state_;
};

// n capital letters, each 'A' plus one draw modulo 26.
std::string sample_random_letters(SampleRandom& rng, unsigned n);

// The sample log as UTF-8 ADIF text.
std::string make_sample_log();

}  // namespace vel
