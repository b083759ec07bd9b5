/*
 * Makes image files in memory (PNG, JPEG, BMP, GIF, WebP) for tests, some through stb, libpng,
 * libjpeg, giflib and libwebp, others byte by byte where a test needs an exact layout. The writers
 * append to one growing Bytes, by the small byte-order helpers or by the callback a library calls
 * with its output. The functions that add EXIF data, or change a JPEG's height, take a finished
 * file and cut it at fixed offsets or walk its segments, so they need input of the matching
 * format. Folder and file helpers and a decoder for reading results back complete the set.
 */
#include "fixtures.h"

#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vel::test {

namespace {

// stb may hand over its output in several pieces, so each is added at the end; ctx is the Bytes
// that the caller passed along.
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<Bytes*>(ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Keeps three of every four samples: the JPEG and BMP writers below are given 3 components, so
// alpha is lost there.
std::vector<uint8_t> rgb_of(const RgbaImage& img) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < img.pixels.size(); i += 4)
        rgb.insert(rgb.end(), img.pixels.begin() + i, img.pixels.begin() + i + 3);
    return rgb;
}

void put_be32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void put_le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// WebP keeps canvas and frame sizes in 24 bits; the top byte of v is dropped, so values must stay
// below 1 << 24.
void put_le24(Bytes& b, uint32_t v) {
    for (int i = 0; i < 3; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// The CRC that PNG chunks end with, bit by bit without a table. 0u - (c & 1) is all ones when the
// low bit is set and 0 otherwise, so the polynomial is applied only then.
uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The size field tells the length without the padding: 5 bytes of data give tag, size 5, the data
// and one zero, 14 bytes in all. Without the zero, the next chunk would start at an odd offset.
void riff_chunk(Bytes& out, const char* tag, const Bytes& data) {
    out.insert(out.end(), tag, tag + 4);
    put_le32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

}  // namespace

RgbaImage make_image(uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels = std::move(rgba);
    return img;
}

// Red repeats only after 32 columns (x * 40 wraps at 256) and green after 32 rows, so no two
// pixels are equal up to 32 by 32. Every pixel is opaque.
RgbaImage distinct_image(uint32_t w, uint32_t h) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img.pixels.insert(img.pixels.end(),
                              {uint8_t(x * 40), uint8_t(y * 40), uint8_t(100 + x + y), 255});
    return img;
}

Bytes png_rgba(const RgbaImage& img) {
    Bytes out;
    stbi_write_png_to_func(append, &out, int(img.width), int(img.height), 4, img.pixels.data(),
                           int(img.width * 4));
    return out;
}

Bytes png_grey16(uint32_t w, uint32_t h, const std::vector<uint16_t>& samples) {
    // Stored filter 0, zlib with stored blocks: enough for a tiny image.
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row starts with its filter byte, 0 for none; the 16-bit samples follow with the
        // high byte first, as PNG wants them.
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x) {
            raw.push_back(uint8_t(samples[y * w + x] >> 8));
            raw.push_back(uint8_t(samples[y * w + x]));
        }
    }
    // The zlib header, then one final stored block with its length and the complement, low byte
    // first. A 2 by 2 image has 2 * (1 + 4) = 10 raw bytes, so 0A 00 F5 FF. The length has 16 bits
    // and there is one block, so raw may hold at most 65535 bytes.
    Bytes z = {0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8),
               uint8_t(~raw.size()), uint8_t(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    // Adler-32 of the uncompressed bytes, which ends the zlib stream high byte first, unlike the
    // block length above.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const Bytes& data) {
        put_be32(out, uint32_t(data.size()));
        // Type and data are joined first because the CRC covers both, while the length counts the
        // data alone.
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        put_be32(out, crc32(body.data(), body.size()));
    };
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    // Bit depth 16 and colour type 0 (grey); then compression, filter method and interlacing, all
    // 0.
    ihdr.insert(ihdr.end(), {16, 0, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

Bytes jpeg_rgb(const RgbaImage& img, int quality) {
    Bytes out;
    const auto rgb = rgb_of(img);
    stbi_write_jpg_to_func(append, &out, int(img.width), int(img.height), 3, rgb.data(), quality);
    return out;
}

Bytes bmp_rgb(const RgbaImage& img) {
    Bytes out;
    const auto rgb = rgb_of(img);
    stbi_write_bmp_to_func(append, &out, int(img.width), int(img.height), 3, rgb.data());
    return out;
}

Bytes gif_rgba(const RgbaImage& img) {
    // GIF89a with a global colour table of the image's colours (at most 256),
    // LZW written without compression: a clear code before every 254 codes.
    std::vector<uint32_t> palette;
    std::vector<uint8_t> index;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        // Alpha is left out of the colour, so pixels that differ in alpha alone share a palette
        // entry.
        const uint32_t c = img.pixels[i] | img.pixels[i + 1] << 8 | img.pixels[i + 2] << 16;
        size_t k = 0;
        while (k < palette.size() && palette[k] != c) ++k;
        if (k == palette.size()) palette.push_back(c);
        // The index is one byte: with more than 256 colours it would wrap and name a wrong entry.
        index.push_back(uint8_t(k));
    }
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    // 0xF7 announces a global table of 256 entries, so the loop below writes all 256 and fills up
    // with black.
    out.insert(out.end(), {uint8_t(img.width), uint8_t(img.width >> 8), uint8_t(img.height),
                           uint8_t(img.height >> 8), 0xF7, 0, 0});
    for (size_t k = 0; k < 256; ++k) {
        const uint32_t c = k < palette.size() ? palette[k] : 0;
        out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, uint8_t(img.width), uint8_t(img.width >> 8),
                           uint8_t(img.height), uint8_t(img.height >> 8), 0});
    out.push_back(8);  // minimum code size
    // 9-bit codes; clear = 256, end = 257.
    Bytes data;
    uint32_t bits = 0, nbits = 0;
    // Codes are packed from the low bit up and may cross bytes: the first code, 256, gives a byte
    // 0x00 and leaves one set bit waiting. At most 7 bits wait, so 9 more fit easily.
    auto emit = [&](uint32_t code) {
        bits |= code << nbits;
        nbits += 9;
        while (nbits >= 8) {
            data.push_back(uint8_t(bits));
            bits >>= 8;
            nbits -= 8;
        }
    };
    size_t since_clear = 0;
    emit(256);
    for (uint8_t v : index) {
        // A decoder adds a table entry for each code after the first that follows a clear. 254
        // codes fill entries 258 to 510, and the clear comes before the table reaches 512 and the
        // codes would widen to 10 bits.
        if (since_clear == 254) {
            emit(256);
            since_clear = 0;
        }
        emit(v);
        ++since_clear;
    }
    emit(257);
    if (nbits) data.push_back(uint8_t(bits));
    // Image data goes in sub-blocks of at most 255 bytes, each after its length; the zero length
    // below ends them, and 0x3B ends the file.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + i, data.begin() + i + n);
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

namespace {

void png_append(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Given no flush function, libpng may use its own, which takes the I/O pointer for a FILE*; here
// it points to a Bytes.
void png_no_flush(png_structp) {}

}  // namespace

// The samples are rows already packed at the form's bit depth, 16-bit ones with the high byte
// first, since no swap is set. The height must not be 0, because the row length is found by
// dividing by it.
Bytes png_encode(const PngLayout& form) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here; the caller then gets empty Bytes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, png_append, png_no_flush);
    png_set_IHDR(png, info, form.width, form.height, form.bit_depth, form.color_type,
                 form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (const auto& c : form.palette) palette.push_back({c[0], c[1], c[2]});
    // Palette and transparency must be in info before png_write_info, which writes their chunks
    // ahead of the image data.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!form.transparency.empty())
        png_set_tRNS(png, info, form.transparency.data(), int(form.transparency.size()), nullptr);
    png_write_info(png, info);
    // Bytes per row come from the total: 8 sample bytes in 4 rows make 2 per row, whatever the bit
    // depth.
    const size_t row = form.samples.size() / form.height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < form.height; ++y)
        rows.push_back(const_cast<png_bytep>(form.samples.data() + row * y));
    // Takes the full rows for interlaced images too and makes the seven passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// Compresses 8-bit samples to a JPEG in memory; `configure` sets what the
// caller wants beyond libjpeg's defaults.
template <class Configure>
Bytes jpeg_compress(uint32_t w, uint32_t h, int components, const Bytes& samples,
                    const Configure& configure) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The standard handler ends the process on a libjpeg error, so no call below returns a failure
    // to check.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With mem null, libjpeg allocates the buffer and replaces it as it grows;
    // jpeg_destroy_compress leaves it alone, hence the free at the end.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    // After the defaults, which would overwrite the caller's settings, and before compression
    // starts, which fixes them.
    configure(c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * w * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

}  // namespace

Bytes jpeg_encode(uint32_t w, uint32_t h, int components, const Bytes& samples, bool progressive,
                  int quality) {
    return jpeg_compress(w, h, components, samples, [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, quality, TRUE);
        if (progressive) jpeg_simple_progression(&c);
    });
}

// Makes a progressive JPEG with exactly `scans` scans from 190 (one DC scan and one for each of 3
// * 63 AC bands) to 2080 (11 for each band). A number outside that range gives the nearer limit.
Bytes jpeg_with_scans(uint32_t w, uint32_t h, int scans) {
    // Every AC band gets its first scan with its last bits left for the
    // refinements: a first scan of Al = n - 1 then n - 1 refinements.
    const int components = 3, bands = 63 * components;
    std::vector<jpeg_scan_info> script;
    // The zeroed fields select coefficient 0 at full precision for all components together; a
    // progressive script must send a component's DC before its AC bands.
    jpeg_scan_info dc{};
    dc.comps_in_scan = components;
    for (int i = 0; i < components; ++i) dc.component_index[i] = i;
    script.push_back(dc);
    int left = scans - 1;
    for (int band = 0; band < bands; ++band) {
        // Shares what is left evenly over the bands still to come. For 200 scans, left is 199: the
        // first 179 bands get 1 each, the last 10 get 2 each.
        const int n = std::clamp(left / (bands - band), 1, 11);  // 8-bit samples: Al up to 10
        left -= n;
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = band / 63;
        // Band 63, for example, is component 1, coefficient 1; coefficient 0 is never reached, as
        // the DC scan holds it.
        s.Ss = s.Se = band % 63 + 1;
        s.Al = n - 1;
        script.push_back(s);
        // Each refinement adds one bit: n = 3 gives a first scan with Al 2, then Ah 2, Al 1, then
        // Ah 1, Al 0.
        for (int a = n - 1; a > 0; --a) {
            s.Ah = a;
            s.Al = a - 1;
            script.push_back(s);
        }
    }
    Bytes rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 % 251);
    return jpeg_compress(w, h, components, rgb, [&](jpeg_compress_struct& c) {
        // libjpeg keeps only the pointer, so script must live until jpeg_compress returns, as it
        // does here.
        c.scan_info = script.data();
        c.num_scans = int(script.size());
    });
}

// Changes only the height the frame header declares; the scan data stays, so the two can disagree.
// Input without a frame header that the walk reaches comes back unchanged.
Bytes jpeg_with_height(Bytes b, uint16_t height) {
    for (size_t at = 2; at + 9 <= b.size();) {
        if (b[at] != 0xFF) break;
        const uint8_t marker = b[at + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {  // SOF: length, precision, height
            b[at + 5] = uint8_t(height >> 8);
            b[at + 6] = uint8_t(height);
            return b;
        }
        // A segment's length counts its own two bytes but not the marker: one of length 16 at
        // offset 2 leads to offset 20.
        at += 2 + (size_t(b[at + 2]) << 8 | b[at + 3]);
    }
    return b;
}

namespace {

int gif_append(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    // giflib takes any count other than n for a failed write.
    return n;
}

}  // namespace

Bytes gif_encode(const GifLayout& form) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    std::vector<GifColorType> colours;
    for (const auto& c : form.palette) colours.push_back({c[0], c[1], c[2]});
    // giflib makes a map only for a power of two, from 2 to 256 colours, so the palette must have
    // such a size.
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    // Before the screen descriptor, since the version goes out with it; graphics control
    // extensions belong to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, int(form.screen_width), int(form.screen_height), 8, 0, map);
    // A negative index means no transparency. The extension applies to the image that follows, so
    // it is written before the image descriptor.
    if (form.transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = form.transparent;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    }
    EGifPutImageDesc(gif, int(form.left), int(form.top), int(form.width), int(form.height),
                     form.interlaced, nullptr);
    auto put = [&](uint32_t y) {
        EGifPutLine(gif, const_cast<GifPixelType*>(form.indices.data() + size_t(y) * form.width),
                    int(form.width));
    };
    // giflib writes rows in the order given, and the flag only marks them as interlaced. With
    // height 8 the order is 0, 4, 2, 6, 1, 3, 5, 7.
    if (form.interlaced) {
        const uint32_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (uint32_t y = first[pass]; y < form.height; y += step[pass]) put(y);
    } else {
        for (uint32_t y = 0; y < form.height; ++y) put(y);
    }
    EGifCloseFile(gif, &error);
    // The screen descriptor took a copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

// Exact for visible pixels only: libwebp's default settings may change the colour of fully
// transparent ones. A failed encoding gives empty Bytes.
Bytes webp_lossless(const RgbaImage& img) {
    uint8_t* data = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(img.pixels.data(), int(img.width), int(img.height),
                                            int(img.width * 4), &data);
    Bytes out(data, data + n);
    WebPFree(data);
    return out;
}

Bytes exif_tiff(int orientation, bool big_endian) {
    Bytes t;
    auto u16 = [&](uint16_t v) {
        if (big_endian) t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
        else t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto u32 = [&](uint32_t v) {
        if (big_endian) put_be32(t, v);
        else put_le32(t, v);
    };
    if (big_endian) t.insert(t.end(), {'M', 'M', 0, '*'});
    else t.insert(t.end(), {'I', 'I', '*', 0});
    // The directory starts at offset 8, right after this header.
    u32(8);
    u16(2);  // two entries: an unrelated one first
    u16(0x010F); u16(2); u32(4); t.insert(t.end(), {'A', 'c', 'm', 0});
    // The value sits at the start of its 4-byte field in both byte orders, so it is a 16-bit
    // number and 16 bits of padding; one 32-bit number would misplace it in a big-endian file.
    u16(0x0112); u16(3); u32(1); u16(uint16_t(orientation)); u16(0);
    u32(0);
    return t;
}

Bytes png_with_exif(const Bytes& png, const Bytes& tiff) {
    // After the signature (8) and IHDR (25 bytes).
    Bytes out(png.begin(), png.begin() + 33);
    Bytes body = {'e', 'X', 'I', 'f'};
    body.insert(body.end(), tiff.begin(), tiff.end());
    put_be32(out, uint32_t(tiff.size()));
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, crc32(body.data(), body.size()));
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

Bytes jpeg_with_exif(const Bytes& jpeg, const Bytes& tiff) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    // Counts itself, the 6-byte Exif marker and the TIFF data: 38 bytes of TIFF give 46. It must
    // fit in 16 bits, so the TIFF data may have at most 65527 bytes.
    const size_t len = 2 + 6 + tiff.size();
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), {'E', 'x', 'i', 'f', 0, 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes webp_with_exif(const Bytes& webp, const Bytes& tiff, uint32_t w, uint32_t h) {
    // The simple file's image chunk, re-wrapped in an extended file.
    Bytes image(webp.begin() + 12, webp.end());
    Bytes vp8x = {0x08 | 0x10, 0, 0, 0};  // EXIF and alpha flags
    // Canvas sizes are stored less one, so w and h must be at least 1, and they should be those of
    // the image.
    put_le24(vp8x, w - 1);
    put_le24(vp8x, h - 1);
    Bytes body = {'W', 'E', 'B', 'P'};
    riff_chunk(body, "VP8X", vp8x);
    body.insert(body.end(), image.begin(), image.end());
    riff_chunk(body, "EXIF", tiff);
    Bytes out = {'R', 'I', 'F', 'F'};
    put_le32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes webp_animation(uint32_t w, uint32_t h, const std::vector<WebpFrame>& frames) {
    Bytes vp8x = {0x02 | 0x10, 0, 0, 0};  // animation and alpha flags
    put_le24(vp8x, w - 1);
    put_le24(vp8x, h - 1);
    Bytes body = {'W', 'E', 'B', 'P'};
    riff_chunk(body, "VP8X", vp8x);
    riff_chunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
    for (const WebpFrame& f : frames) {
        Bytes anmf;
        // Offsets are stored halved, so an odd one is rounded down: 5 is stored as 2 and read as
        // 4.
        put_le24(anmf, f.x / 2);
        put_le24(anmf, f.y / 2);
        put_le24(anmf, f.image.width - 1);
        put_le24(anmf, f.image.height - 1);
        // Shown for 100 ms; the zero flags after it mean blending over the canvas and no disposal.
        put_le24(anmf, 100);
        anmf.push_back(0);
        const Bytes single = webp_lossless(f.image);
        // A frame holds only the image chunk, so the 12-byte file header of the single image is
        // left out.
        anmf.insert(anmf.end(), single.begin() + 12, single.end());
        riff_chunk(body, "ANMF", anmf);
    }
    Bytes out = {'R', 'I', 'F', 'F'};
    put_le32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The process id keeps test programs running side by side apart. Asking twice for the same name in
// one process empties the folder; removing it at the end is left to the caller.
std::filesystem::path temp_folder(const std::string& name) {
    const auto p = std::filesystem::temp_directory_path() /
                   ("vel_seal_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

void write_bytes(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A file that cannot be opened reads as empty.
Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads only PNG and BMP, as stb is configured above; other or broken data gives an image without
// pixels. Samples come out as 8-bit RGBA, with alpha 255 where the file has none.
RgbaImage decode_rgba(const Bytes& b) {
    int w = 0, h = 0, n = 0;
    stbi_uc* px = stbi_load_from_memory(b.data(), int(b.size()), &w, &h, &n, 4);
    RgbaImage img;
    if (!px) return img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.pixels.assign(px, px + size_t(w) * h * 4);
    stbi_image_free(px);
    return img;
}

}  // namespace vel::test

#include "fonts/font_face.h"
#include "seal/image_ops.h"

namespace vel::test {

std::shared_ptr<const FontSet> builtin_fonts() { return builtin_font_set(); }

}  // namespace vel::test
