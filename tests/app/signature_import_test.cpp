// The import of a signature image of any shape the decoders take: what is
// stored in "firme" fits into 1600 x 1600 with the image's proportions.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/jobs.h"
#include "seal/signature.h"
#include "support/files.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    const uint32_t n = uint32_t(data.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
}

// An 8-bit grey PNG of w x h: ink (0) where (x + y) / 1000 is odd, paper
// (255) elsewhere. The rows repeat every 2000: one block of them is made
// and compressed again and again, so that 1 x 50,000,000 takes about
// 100 KB and no 100 MB of rows.
Bytes grey_png(uint32_t w, uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    for (uint32_t v : {w, h}) ihdr.insert(ihdr.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8 bits, grey, deflate, filters, no interlace
    put_chunk(out, "IHDR", ihdr);

    const size_t stride = size_t(w) + 1, period = std::min<uint32_t>(h, 2000);
    Bytes block(stride * period, 255);
    for (size_t y = 0; y < period; ++y) {
        uint8_t* row = block.data() + y * stride;
        row[0] = 0;  // filter: none
        // Ink where x + y lies in [2000 k + 1000, 2000 k + 2000).
        for (int64_t lo = 1000 - int64_t(y); lo < int64_t(w); lo += 2000) {
            const int64_t hi = std::min<int64_t>(lo + 1000, w);
            if (hi > 0) std::fill(row + 1 + std::max<int64_t>(lo, 0), row + 1 + hi, 0);
        }
    }
    z_stream z{};
    deflateInit(&z, 6);
    Bytes idat, room(1 << 16);
    for (size_t y = 0; y < h; y += period) {
        z.next_in = block.data();
        z.avail_in = uInt(stride * std::min<size_t>(period, h - y));
        const int flush = y + period >= h ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = room.data();
            z.avail_out = uInt(room.size());
            deflate(&z, flush);
            idat.insert(idat.end(), room.data(), room.data() + (room.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    }
    deflateEnd(&z);
    put_chunk(out, "IDAT", idat);
    put_chunk(out, "IEND", {});
    return out;
}

TEST(SignatureImport, EveryShapeIsStoredWithinSixteenHundredKeepingItsProportions) {
    struct Case {
        uint32_t w, h;
        uint32_t stored_w, stored_h;
    };
    const Case cases[] = {
        {1, 50'000'000, 1, 1600}, {50'000'000, 1, 1600, 1}, {800, 1601, 800, 1600},
        {1601, 800, 1600, 800},   {1600, 1600, 1600, 1600}, {3200, 3200, 1600, 1600},
    };
    test::TempDir dir;
    const fs::path cfg = dir.path() / "cfg";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const Bytes png = grey_png(c.w, c.h);
        const fs::path picture = dir.path() / "firma.png";
        test::write_file(picture, std::string(png.begin(), png.end()));

        const WorkerResult r = job_import_signature(picture, cfg);
        const auto* kept = std::get_if<fs::path>(&std::get<SignatureStored>(r).outcome);
        ASSERT_TRUE(kept);
        SignatureLoad back = load_signature_image(kept->string());
        ASSERT_TRUE(back.image) << back.message;
        const uint32_t w = back.image->width, h = back.image->height;
        EXPECT_EQ(w, c.stored_w);
        EXPECT_EQ(h, c.stored_h);
        EXPECT_GE(std::min(w, h), 1u);
        EXPECT_LE(std::max(w, h), kMaxSignatureSide);
        // Each side is the image's times one factor, to the nearest pixel
        // (a side that would round to nothing keeps one).
        const double k = std::min(1.0, double(kMaxSignatureSide) / std::max(c.w, c.h));
        EXPECT_LE(std::abs(double(w) - std::max(1.0, c.w * k)), 0.5);
        EXPECT_LE(std::abs(double(h) - std::max(1.0, c.h * k)), 0.5);
        if (w == c.w && h == c.h) {
            // Unchanged: the stored pixels are the image's own.
            SignatureLoad original = load_signature_bytes(png, "firma.png");
            ASSERT_TRUE(original.image);
            EXPECT_EQ(to_rgba(*back.image).pixels, to_rgba(*original.image).pixels);
        }
        fs::remove(*kept);
    }
}

}  // namespace
}  // namespace vel
