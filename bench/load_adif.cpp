// load_adif_log on a generated log of 100,000 QSOs (about 25 MB) with the
// fields a real logging program writes and some non-ASCII names and places.
// Reports MB/s, QSOs/s and the peak heap growth of one load relative to the
// file's size (counted by the replaced operator new of support/heap_counter.h).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log.h"
#include "support/generated_log.h"
#include "support/heap_counter.h"

// ------------------------------------------------------------ the test log

namespace {

using vel::bench::Rng;

// Builds one synthetic ADIF text on first use and times load_adif_log on it, as it is and again
// with an extra final byte. Records come from a random generator and small tables, with dates
// derived from the record's index. Both benchmarks obtain the text before their loop starts, so
// its construction is not timed, and they destroy a parsed log with the clock paused. The first
// one also restarts the heap peak count before a load and keeps the largest growth seen, to set it
// against the size of the text.
void field(std::string& out, const char* name, std::string_view value) {
    vel::bench::adif_field(out, name, value);
    out += ' ';
}

// Gives the last two decimal digits with a leading zero: 7 becomes "07", 123 becomes "23".
std::string two(unsigned v) {
    char b[3] = {char('0' + v / 10 % 10), char('0' + v % 10), 0};
    return b;
}

std::string make_log(size_t count) {
    static const char* kNames[] = {"Mario", "J\xC3\xBCrgen", "Jos\xC3\xA9", "S\xC3\xB8ren", "\xC5\x81ukasz",
                                   "John", "Fran\xC3\xA7ois", "Anna", "Kenji", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
                                   "Giuseppe", "Bob", "Ren\xC3\xA9", "Tom\xC3\xA1\xC5\xA1", "Pedro"};
    // The literal before "benhavn" is split because a \x escape takes all the hex digits that
    // follow, and b and e would join it.
    static const char* kQth[] = {"Roma", "M\xC3\xBCnchen", "Krak\xC3\xB3w", "S\xC3\xA3o Paulo", "Tokyo",
                                 "Denver", "Z\xC3\xBCrich", "Milano", "K\xC3\xB8" "benhavn", "Sevilla",
                                 "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "Napoli"};
    static const char* kCountry[] = {"Italy", "Fed. Rep. of Germany", "Poland", "Brazil", "Japan",
                                     "United States of America", "Switzerland", "Denmark", "Spain",
                                     "European Russia"};
    // A row keeps band, frequency and mode consistent with each other; a null submode means that
    // SUBMODE is left out.
    struct BandMode {
        const char* band;
        const char* freq;
        const char* mode;
        const char* submode;
    };
    static const BandMode kBm[] = {
        {"20m", "14.074000", "FT8", nullptr}, {"40m", "7.074000", "FT8", nullptr},
        {"20m", "14.025000", "CW", nullptr},  {"40m", "7.155000", "SSB", "LSB"},
        {"15m", "21.280000", "SSB", "USB"},   {"10m", "28.074000", "FT8", nullptr},
        {"20m", "14.080000", "MFSK", "FT4"},  {"2m", "145.500000", "FM", nullptr},
        {"80m", "3.573000", "FT8", nullptr},  {"17m", "18.100000", "FT8", nullptr},
    };
    Rng rng;
    std::string out;
    out.reserve(count * 270 + 512);
    out += "Generated for the benchmark\n<ADIF_VER:5>3.1.4 <PROGRAMID:6>Bench <EOH>\n";
    std::string call, v;
    for (size_t i = 0; i < count; ++i) {
        call.clear();
        static const char* kPrefix[] = {"IK", "DL", "SP", "PY", "JA", "W", "HB9", "OZ", "EA", "UA", "I", "K"};
        call += kPrefix[rng.below(12)];
        call += char('0' + rng.below(10));
        for (size_t k = 0, n = 1 + rng.below(3); k < n; ++k) call += char('A' + rng.below(26));
        const BandMode& bm = kBm[rng.below(10)];
        unsigned day = unsigned(i / 80);  // about 80 QSOs a day
        // Integer steps give a date that exists without real calendar rules, since the day stays
        // within 1 to 28. For i = 99,999, day is 1249, year 2018, doy 154, month 5 and dom 15, so
        // the date is 20180515.
        unsigned year = 2015 + day / 365, doy = day % 365;
        unsigned month = doy / 31 % 12 + 1, dom = doy % 28 + 1;
        // Within a day the start times are 1,000 seconds apart plus less than 900, so they rise
        // strictly and end before 79,900, below the 86,400 limit.
        unsigned secs = unsigned((i % 80) * 1000 + rng.below(900)) % 86400;
        std::string date = std::to_string(year) + two(month) + two(dom);
        std::string time = two(secs / 3600) + two(secs / 60 % 60) + two(secs % 60);

        field(out, "CALL", call);
        field(out, "QSO_DATE", date);
        field(out, "TIME_ON", time);
        field(out, "BAND", bm.band);
        field(out, "FREQ", bm.freq);
        field(out, "MODE", bm.mode);
        if (bm.submode) field(out, "SUBMODE", bm.submode);
        // Modes starting with FT get a signal report in decibels; FM shares the first letter, so
        // the second is tested too.
        field(out, "RST_SENT", bm.mode[0] == 'F' && bm.mode[1] == 'T' ? "-10" : "59");
        field(out, "RST_RCVD", bm.mode[0] == 'F' && bm.mode[1] == 'T' ? "-07" : "57");
        field(out, "NAME", kNames[rng.below(15)]);
        field(out, "QTH", kQth[rng.below(12)]);
        v.clear();
        v += char('A' + rng.below(18));
        v += char('A' + rng.below(18));
        v += char('0' + rng.below(10));
        v += char('0' + rng.below(10));
        v += char('a' + rng.below(24));
        v += char('a' + rng.below(24));
        field(out, "GRIDSQUARE", v);
        field(out, "COUNTRY", kCountry[rng.below(10)]);
        field(out, "DXCC", std::to_string(1 + rng.below(500)));
        field(out, "STATION_CALLSIGN", "IK2ABC");
        field(out, "LOTW_QSL_RCVD", rng.below(3) ? "N" : "Y");
        if (rng.below(6) == 0) field(out, "COMMENT", "Grazie per il QSO, 73!");
        out += "<EOR>\n";
    }
    return out;
}

const std::string& test_log() {
    static const std::string log = make_log(100000);
    return log;
}

// Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process since its start,
// so it includes the test log and does not fall between iterations.
long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_LoadAdifLog(benchmark::State& state) {
    const std::string& bytes = test_log();
    int64_t peak_growth = 0;
    size_t qsos = 0;
    for (auto _ : state) {
        const int64_t before = vel::bench::start_peak_count();
        vel::Expected<vel::Log> log = vel::load_adif_log("bench", bytes);
        peak_growth = std::max(peak_growth, vel::bench::peak_growth_since(before));
        if (!log.ok()) {
            state.SkipWithError("load failed");
            break;
        }
        qsos = log->qsos.size();
        benchmark::DoNotOptimize(log);
        // Freeing the log is the caller's business, not the load's.
        state.PauseTiming();
        { vel::Expected<vel::Log> gone = std::move(log); }
        // The braces above end gone while the clock is stopped; without them it would be freed
        // after this call, inside the timing.
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    // An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
    // time, so the value given here is that of one load.
    state.counters["MB/s"] =
        benchmark::Counter(double(bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["QSOs/s"] = benchmark::Counter(double(qsos), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
    state.counters["qsos"] = double(qsos);
    state.counters["peak_heap_MB"] = double(peak_growth) / 1e6;
    state.counters["peak_heap_x_file"] = double(peak_growth) / double(bytes.size());
    state.counters["max_rss_MB"] = double(max_rss_kib()) / 1024.0;
}
BENCHMARK(BM_LoadAdifLog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same file with one Windows-1252 byte at its end, so that it is not all
// UTF-8: the whole text is decoded value by value first.
void BM_LoadAdifLog1252(benchmark::State& state) {
    // 0xE8 opens a three-byte sequence in UTF-8, and at the end of the text nothing follows it, so
    // the text cannot be valid UTF-8.
    static const std::string bytes = test_log() + "\xE8";
    for (auto _ : state) {
        vel::Expected<vel::Log> log = vel::load_adif_log("bench", bytes);
        benchmark::DoNotOptimize(log);
        state.PauseTiming();
        { vel::Expected<vel::Log> gone = std::move(log); }
        state.ResumeTiming();
    }
    state.counters["MB/s"] =
        benchmark::Counter(double(bytes.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadAdifLog1252)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
