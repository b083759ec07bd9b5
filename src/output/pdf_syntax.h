// The small pieces every part of the PDF writer writes with: numbers in the
// C locale through std::to_chars, hex strings, and zlib streams.
#pragma once

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::pdf {

// The zlib level of every stream, chosen on the page streams of a generated
// 10,000-QSO log (bench_pdf_export, BM_DeflateLevel): level 1 costs about
// 90 us a page and leaves the pages 16 % larger than level 6 (about 195 us);
// 7 to 9 gain under 2 % for 1.1 to 1.5 times the time of 6. The pages are
// compressed in parallel, so level 6 costs the whole export a few per cent
// of its time against level 1, for a file a sixth smaller.
inline constexpr int kDeflateLevel = 6;

inline void put_uint(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A number with at most `decimals` (1 to 4) digits after the point, trailing
// zeros dropped, never "-0" and never an exponent. Not finite values and
// magnitudes beyond what a reader accepts are written as 0.
inline void put_fixed(std::string& out, double v, int decimals = 3) {
    static constexpr int64_t kScale[] = {1, 10, 100, 1000, 10000};
    const int64_t scale = kScale[decimals];
    double scaled = std::round(v * double(scale));
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e15) scaled = 0;
    int64_t n = static_cast<int64_t>(scaled);
    if (n < 0) {
        out += '-';
        n = -n;
    }
    put_uint(out, uint64_t(n / scale));
    int64_t frac = n % scale;
    if (frac == 0) return;
    char digits[4];
    int len = decimals;
    for (int i = decimals - 1; i >= 0; --i) {
        digits[i] = char('0' + frac % 10);
        frac /= 10;
    }
    while (len > 0 && digits[len - 1] == '0') --len;
    out += '.';
    out.append(digits, size_t(len));
}

inline void put_hex4(std::string& out, uint32_t v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char b[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
    out.append(b, 4);
}

// A text as a PDF text string: UTF-16BE with its byte order mark, in hex.
std::string utf16_hex_string(std::string_view utf8);

// The UTF-16BE code units of one code point, in hex (4 or 8 digits).
void put_utf16_hex(std::string& out, char32_t c);

// "N 0 obj\n<<dict /Length L /Filter /FlateDecode>>\nstream\n...\nendstream\nendobj\n"
// with `dict` the dictionary's other entries.
void put_stream_object(std::string& out, uint32_t number, std::string_view dict,
                       std::string_view compressed);

// One zlib stream writer, reused for many streams by one thread.
class Deflater {
public:
    explicit Deflater(int level = kDeflateLevel);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The zlib stream of the bytes; false when zlib fails (out of memory).
    bool compress(std::string_view in, std::string& out);

private:
    z_stream z_{};
    bool ready_ = false;
};

}  // namespace vel::pdf
