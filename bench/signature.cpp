// load_signature_image on photographs and scans of the sizes users choose:
// a 12-megapixel phone photo held sideways (JPEG with EXIF orientation 6),
// the same as a progressive JPEG, as a PNG and as a 24-bit BMP, a WebP, a
// small PNG that declares 20,000 x 20,000 pixels, and a 1 x 50,000,000 PNG
// taken as far as an import fits it into 1600 x 1600. Reports the time of
// one import and its peak heap growth against the size of the decoded
// samples (every malloc of the process is counted, the decoders' own
// included).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include "seal/signature.h"

// ------------------------------------------------------------ heap counting

extern "C" {
// Replaces the process's malloc family with wrappers over the C library's own entry points, which
// keep a live total and a peak, then times image imports on generated files. A shared object
// writes the files on first use into a temporary directory named after the process id; the
// benchmarks take path and size from it before measuring starts. One untimed import gives the
// memory figures, after the peak is set to the live total, and the timed imports follow. main
// removes the directory once the benchmarks have run.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

// Counts the usable size rather than the requested one, because shrink can read the same number
// from the block alone; null, from a failed allocation, counts as nothing.
void grow(void* p) {
    if (!p) return;
    const int64_t n = int64_t(malloc_usable_size(p));
    const int64_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange loads the current peak into peak, so the loop stops when one at least as
    // high is already stored.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}
void shrink(void* p) {
    if (p) g_live.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
// Memory of the decoders and of the default operator new passes through here as well. It must call
// __libc_malloc, since malloc at this point would call itself.
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    grow(p);
    return p;
}
void* calloc(size_t a, size_t b) {
    void* p = __libc_calloc(a, b);
    grow(p);
    return p;
}
void* realloc(void* old, size_t n) {
    // The old block must be subtracted before the call, which may free it and leave its size
    // unreadable.
    shrink(old);
    void* p = __libc_realloc(old, n);
    // On success the new block is counted. On failure with n above 0 the old block still exists
    // and is added back; with n equal to 0 a null result means it was freed, so nothing is added.
    grow(p ? p : (n ? old : nullptr));
    return p;
}
void free(void* p) {
    shrink(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    void* p = __libc_memalign(a, n);
    grow(p);
    return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
int posix_memalign(void** out, size_t a, size_t n) {
    void* p = memalign(a, n);
    // POSIX wants the error as the return value; *out stays untouched on failure.
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

// ------------------------------------------------------------ the files

namespace {

using Bytes = std::vector<uint8_t>;

// A photograph-like sheet: smooth paper with a soft gradient and a stroke.
Bytes sheet_rgb(uint32_t w, uint32_t h) {
    Bytes rgb(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            const bool ink = (x + y / 3) % 600 < 12 && y > h / 3 && y < 2 * h / 3;
            // Paper runs from 200 to at most 243 (200 + 39 + 4), so the sum fits a byte, and with
            // ink at 30 the v - 8 below stays positive.
            const uint8_t v = ink ? 30 : uint8_t(200 + (x * 40 / w) + ((x * 7 + y * 13) % 5));
            p[0] = v;
            p[1] = v;
            p[2] = uint8_t(v - 8);
        }
    return rgb;
}

Bytes exif_orientation_6() {
    Bytes t = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0, 8, 0, 0, 0, 1, 0,
               0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    return t;
}

Bytes jpeg_file(uint32_t w, uint32_t h, const Bytes& rgb, bool progressive) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With mem null, libjpeg allocates the output buffer itself and may replace it as it grows;
    // mem and size are final after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    // The colour space must be set before jpeg_set_defaults, which derives its choices from it.
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const Bytes exif = exif_orientation_6();
    // Extra markers have to go between jpeg_start_compress and the first scanline; APP1 is where
    // readers look for EXIF data.
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    while (c.next_scanline < h) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(c.next_scanline) * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

void png_append(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void png_no_flush(png_structp) {}

// RGB rows, or when `rows` is empty a 1-bit grey image of zeros.
Bytes png_file(uint32_t w, uint32_t h, const Bytes& rgb) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, png_append, png_no_flush);
    // libpng's default limit is a million pixels per side, which the image of 50,000,000 rows
    // exceeds.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    const bool grey = rgb.empty();
    png_set_IHDR(png, info, w, h, grey ? 1 : 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, grey ? 9 : 3);
    png_write_info(png, info);
    // One bit per pixel, rounded up to whole bytes: 20,000 pixels take 2,500 bytes and 1 pixel
    // takes 1. The same row of zeros is written h times.
    Bytes zero_row((w + 7) / 8, 0);
    for (uint32_t y = 0; y < h; ++y)
        png_write_row(png, grey ? zero_row.data() : const_cast<png_bytep>(rgb.data() + size_t(y) * w * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes bmp_file(uint32_t w, uint32_t h, const Bytes& rgb) {
    // Rows are padded to a multiple of 4 bytes: w = 5 gives (15 + 3) / 4 * 4 = 16, one byte of
    // padding; w = 4000 needs none.
    const uint32_t stride = (w * 3 + 3) / 4 * 4;
    Bytes b = {'B', 'M'};
    auto put32 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    auto put16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    // 14 bytes of file header and 40 of information header make the 54 where the pixels begin; for
    // 4000 x 3000 the file is 36,000,054 bytes.
    put32(54 + stride * h);
    put32(0);
    put32(54);
    put32(40);
    put32(w);
    put32(h);
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i) put32(0);
    for (uint32_t row = 0; row < h; ++row) {
        // A positive height means that the rows are stored from the bottom up, with samples in
        // blue, green, red order.
        const uint8_t* src = rgb.data() + size_t(h - 1 - row) * w * 3;
        for (uint32_t x = 0; x < w; ++x) b.insert(b.end(), {src[x * 3 + 2], src[x * 3 + 1], src[x * 3]});
        b.resize(b.size() + (stride - w * 3), 0);
    }
    return b;
}

Bytes webp_file(uint32_t w, uint32_t h, const Bytes& rgb) {
    uint8_t* data = nullptr;
    const size_t n = WebPEncodeRGB(rgb.data(), int(w), int(h), int(w * 3), 85, &data);
    Bytes out(data, data + n);
    WebPFree(data);
    return out;
}

std::string write_file(const std::string& name, const Bytes& bytes) {
    const auto dir = std::filesystem::temp_directory_path() / ("vel_bench_signature_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // The temporary stream closes at the end of this statement, so writing has ended before the
    // path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

void run(benchmark::State& state, const std::string& path, size_t file_size) {
    // One import measured for memory, then the timed ones.
    const int64_t before = g_live.load();
    g_peak.store(before);
    size_t decoded = 0;
    {
        vel::SignatureLoad r = vel::load_signature_image(path);
        // 16-bit samples count two bytes each; a refused image leaves decoded at 0, and the ratio
        // to it is then not reported.
        if (r.image) decoded = r.image->samples8.size() + r.image->samples16.size() * 2;
        state.counters["refused"] = r.image ? 0 : 1;
    }
    const double peak = double(g_peak.load() - before);
    for (auto _ : state) {
        vel::SignatureLoad r = vel::load_signature_image(path);
        benchmark::DoNotOptimize(r.image);
    }
    state.counters["file_MB"] = double(file_size) / 1e6;
    state.counters["decoded_MB"] = double(decoded) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    if (decoded) state.counters["peak/decoded"] = peak / double(decoded);
}

// What an import does with the pixels: decoded, made RGBA and fitted into
// the stored size.
void run_fitted(benchmark::State& state, const std::string& path, size_t file_size) {
    auto import = [&] {
        vel::SignatureLoad r = vel::load_signature_image(path);
        if (!r.image) return vel::RgbaImage{};
        vel::RgbaImage rgba = vel::to_rgba(*r.image);
        // Releasing the decoded samples before fitting keeps them from adding to the peak of that
        // step.
        r.image.reset();
        return vel::fit_signature(std::move(rgba));
    };
    const int64_t before = g_live.load();
    g_peak.store(before);
    {
        const vel::RgbaImage out = import();
        state.counters["stored_w"] = out.width;
        state.counters["stored_h"] = out.height;
    }
    const double peak = double(g_peak.load() - before);
    for (auto _ : state) benchmark::DoNotOptimize(import());
    state.counters["file_MB"] = double(file_size) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
}

struct Files {
    std::string jpeg, progressive, png, bmp, webp, huge, tall;
    size_t jpeg_size, progressive_size, png_size, bmp_size, webp_size, huge_size, tall_size;
    Files() {
        const uint32_t w = 4000, h = 3000;
        const Bytes rgb = sheet_rgb(w, h);
        Bytes b = jpeg_file(w, h, rgb, false);
        jpeg_size = b.size();
        jpeg = write_file("photo.jpg", b);
        b = jpeg_file(w, h, rgb, true);
        progressive_size = b.size();
        progressive = write_file("progressive.jpg", b);
        b = png_file(w, h, rgb);
        png_size = b.size();
        png = write_file("scan.png", b);
        b = bmp_file(w, h, rgb);
        bmp_size = b.size();
        bmp = write_file("scan.bmp", b);
        const Bytes small = sheet_rgb(2000, 1500);
        b = webp_file(2000, 1500, small);
        webp_size = b.size();
        webp = write_file("photo.webp", b);
        // An empty pixel vector asks png_file for the 1-bit image of zeros, which compresses to a
        // small file.
        b = png_file(20000, 20000, {});
        huge_size = b.size();
        huge = write_file("huge.png", b);
        b = png_file(1, 50'000'000, {});
        tall_size = b.size();
        tall = write_file("tall.png", b);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

void BM_JpegPhotoSideways12MP(benchmark::State& s) { run(s, files().jpeg, files().jpeg_size); }
void BM_ProgressiveJpeg12MP(benchmark::State& s) { run(s, files().progressive, files().progressive_size); }
void BM_Png12MP(benchmark::State& s) { run(s, files().png, files().png_size); }
void BM_Bmp12MP(benchmark::State& s) { run(s, files().bmp, files().bmp_size); }
void BM_Webp3MP(benchmark::State& s) { run(s, files().webp, files().webp_size); }
void BM_PngDeclaring400MP(benchmark::State& s) { run(s, files().huge, files().huge_size); }
void BM_PngOnePixelWide50MPFitted(benchmark::State& s) { run_fitted(s, files().tall, files().tall_size); }

}  // namespace

BENCHMARK(BM_JpegPhotoSideways12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveJpeg12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp12MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Webp3MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDeclaring400MP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOnePixelWide50MPFitted)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The generated files share one directory for this process, which goes with its contents; ec
    // keeps a failed removal from throwing.
    std::filesystem::remove_all(std::filesystem::path(files().jpeg).parent_path(), ec);
    return 0;
}
