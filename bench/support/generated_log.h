// Pieces of the logs the benchmarks generate: a fixed pseudo-random
// sequence, so that every run measures the same log, and the ADIF field
// writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The first and last of the 20,902 CJK unified ideographs of Unicode 1.1.
inline constexpr char32_t kFirstIdeograph = 0x4E00, kLastIdeograph = 0x9FA5;

// A log of n QSOs from a fixed sequence, whose NAME and QTH hold two
// ideographs each, running through every one of U+4E00..U+9FA5 (n of 5,226
// or more shows them all); with ideographs false, plain Latin names and
// places instead, the log to measure the first against.
inline std::string names_log_adif(size_t n, bool ideographs) {
    static const char* names[] = {"Mario", "Hans Peter", "John", "Kazuo", "Ana"};
    static const char* places[] = {"Roma", "Berlin", "Leeds", "Osaka", "Porto"};
    static const char* bands[] = {"80m", "40m", "20m", "15m", "10m"};
    static const char* modes[] = {"FT8", "CW", "SSB", "FT4"};
    const size_t span = size_t(kLastIdeograph - kFirstIdeograph) + 1;
    size_t next = 0;
    auto ideograph_pair = [&] {
        std::string out;
        for (int k = 0; k < 2; ++k) {
            const char32_t c = kFirstIdeograph + char32_t(next++ % span);
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    };
    Rng rng;
    std::string out = "Generated log<eoh>\n";
    for (size_t i = 0; i < n; ++i) {
        char date[40], time[24];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 2015 + int(i / 12000), 1 + int(i / 1000) % 12,
                      1 + int(i / 40) % 28);
        std::snprintf(time, sizeof time, "%02d%02d", int(i / 60) % 24, int(i % 60));
        std::string call;
        call += char('A' + rng.below(26));
        call += char('A' + rng.below(26));
        call += char('0' + rng.below(10));
        for (size_t k = 1 + rng.below(3); k > 0; --k) call += char('A' + rng.below(26));
        adif_field(out, "CALL", call);
        adif_field(out, "QSO_DATE", date);
        adif_field(out, "TIME_ON", time);
        adif_field(out, "BAND", bands[rng.below(5)]);
        adif_field(out, "MODE", modes[rng.below(4)]);
        adif_field(out, "RST_SENT", "599");
        adif_field(out, "RST_RCVD", "579");
        adif_field(out, "NAME", ideographs ? ideograph_pair() : names[rng.below(5)]);
        adif_field(out, "QTH", ideographs ? ideograph_pair() : places[rng.below(5)]);
        out += "<eor>\n";
    }
    return out;
}

}  // namespace vel::bench
