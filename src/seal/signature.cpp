#include "seal/signature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vel {

namespace {

bool starts_with(std::span<const uint8_t> b, size_t at, const char* magic, size_t n) {
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A TIFF block may come with the "Exif\0\0" preamble that some writers keep.
std::span<const uint8_t> strip_exif_preamble(std::span<const uint8_t> b) {
    if (starts_with(b, 0, "Exif\0\0", 6)) return b.subspan(6);
    return b;
}

std::optional<int> jpeg_orientation(std::span<const uint8_t> b) {
    size_t pos = 2;  // after the start-of-image marker
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return std::nullopt;
        const uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or image data
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = be16(b.data() + pos + 2);
        if (length < 2 || pos + 2 + length > b.size()) return std::nullopt;
        auto data = b.subspan(pos + 4, length - 2);
        if (marker == 0xE1 && starts_with(data, 0, "Exif\0\0", 6))
            return exif_orientation_from_tiff(data.subspan(6));
        pos += 2 + length;
    }
    return std::nullopt;
}

std::optional<int> png_orientation(std::span<const uint8_t> b) {
    size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const uint32_t length = be32(b.data() + pos);
        if (length > b.size() - pos - 12) return std::nullopt;
        const uint8_t* type = b.data() + pos + 4;
        if (std::memcmp(type, "eXIf", 4) == 0)
            return exif_orientation_from_tiff(strip_exif_preamble(b.subspan(pos + 8, length)));
        if (std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
        pos += 12 + size_t(length);
    }
    return std::nullopt;
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

DemuxPtr open_webp(std::span<const uint8_t> b) {
    WebPData data{b.data(), b.size()};
    return DemuxPtr(WebPDemux(&data));
}

std::optional<int> webp_orientation(std::span<const uint8_t> b) {
    DemuxPtr demux = open_webp(b);
    if (!demux) return std::nullopt;
    WebPChunkIterator chunk;
    std::optional<int> result;
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        result = exif_orientation_from_tiff(
            strip_exif_preamble({chunk.chunk.bytes, chunk.chunk.size}));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return result;
}

std::optional<DecodedImage> decode_webp(std::span<const uint8_t> b) {
    DemuxPtr demux = open_webp(b);
    if (!demux) return std::nullopt;
    const uint32_t cw = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t ch = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    WebPIterator frame;
    if (cw == 0 || ch == 0 || !WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::nullopt;
    std::optional<DecodedImage> result;
    int fw = 0, fh = 0;
    const bool whole = frame.x_offset == 0 && frame.y_offset == 0 &&
                       uint32_t(frame.width) == cw && uint32_t(frame.height) == ch;
    const int channels = (frame.has_alpha || !whole) ? 4 : 3;
    uint8_t* px = channels == 4
                      ? WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &fw, &fh)
                      : WebPDecodeRGB(frame.fragment.bytes, frame.fragment.size, &fw, &fh);
    if (px && fw == frame.width && fh == frame.height) {
        DecodedImage img;
        img.width = cw;
        img.height = ch;
        img.channels = uint8_t(channels);
        if (whole) {
            img.samples8.assign(px, px + size_t(fw) * fh * channels);
        } else {
            // The first frame of an animation on its transparent canvas.
            img.samples8.assign(size_t(cw) * ch * 4, 0);
            for (int y = 0; y < fh; ++y) {
                const size_t dy = size_t(frame.y_offset) + y;
                if (dy >= ch) break;
                const size_t n = std::min<size_t>(fw, cw - std::min<size_t>(frame.x_offset, cw));
                std::memcpy(img.samples8.data() + (dy * cw + frame.x_offset) * 4,
                            px + size_t(y) * fw * 4, n * 4);
            }
        }
        result = std::move(img);
    }
    WebPFree(px);
    WebPDemuxReleaseIterator(&frame);
    return result;
}

std::optional<DecodedImage> decode_stb(std::span<const uint8_t> b) {
    if (b.size() > size_t(INT32_MAX)) return std::nullopt;
    const auto* data = b.data();
    const int len = int(b.size());
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &n)) return std::nullopt;
    DecodedImage img;
    if (stbi_is_16_bit_from_memory(data, len)) {
        stbi_us* px = stbi_load_16_from_memory(data, len, &w, &h, &n, 0);
        if (!px) return std::nullopt;
        if (w > 0 && h > 0 && n >= 1 && n <= 4)
            img.samples16.assign(px, px + size_t(w) * h * n);
        stbi_image_free(px);
        img.bits = 16;
    } else {
        stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &n, 0);
        if (!px) return std::nullopt;
        if (w > 0 && h > 0 && n >= 1 && n <= 4) img.samples8.assign(px, px + size_t(w) * h * n);
        stbi_image_free(px);
        img.bits = 8;
    }
    if (img.samples8.empty() && img.samples16.empty()) return std::nullopt;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.channels = uint8_t(n);
    return img;
}

template <typename T>
std::vector<T> oriented(const std::vector<T>& src, uint32_t w, uint32_t h, size_t n,
                        int orientation) {
    const bool swap = orientation >= 5;
    const uint32_t ow = swap ? h : w, oh = swap ? w : h;
    std::vector<T> out(src.size());
    for (uint32_t y = 0; y < oh; ++y) {
        for (uint32_t x = 0; x < ow; ++x) {
            uint32_t sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(&out[(size_t(y) * ow + x) * n], &src[(size_t(sy) * w + sx) * n],
                        n * sizeof(T));
        }
    }
    return out;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, f);
        out.insert(out.end(), buffer, buffer + got);
        if (got < sizeof buffer) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

}  // namespace

ImageFormat image_format_from_bytes(std::span<const uint8_t> b) {
    if (starts_with(b, 0, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
    if (starts_with(b, 0, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
    if (starts_with(b, 0, "GIF87a", 6) || starts_with(b, 0, "GIF89a", 6)) return ImageFormat::Gif;
    if (starts_with(b, 0, "RIFF", 4) && starts_with(b, 8, "WEBP", 4)) return ImageFormat::Webp;
    if (starts_with(b, 0, "BM", 2)) return ImageFormat::Bmp;
    return ImageFormat::Unknown;
}

ImageFormat image_format_from_extension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return ImageFormat::Unknown;
    std::string ext;
    for (char c : path.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (ext == "png") return ImageFormat::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return ImageFormat::Jpeg;
    if (ext == "bmp") return ImageFormat::Bmp;
    if (ext == "gif") return ImageFormat::Gif;
    if (ext == "webp") return ImageFormat::Webp;
    return ImageFormat::Unknown;
}

std::optional<int> exif_orientation_from_tiff(std::span<const uint8_t> t) {
    if (t.size() < 8) return std::nullopt;
    bool little;
    if (starts_with(t, 0, "II*\0", 4))
        little = true;
    else if (starts_with(t, 0, "MM\0*", 4))
        little = false;
    else
        return std::nullopt;
    auto u16 = [&](size_t at) -> uint16_t {
        return little ? uint16_t(t[at] | t[at + 1] << 8) : be16(t.data() + at);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 |
                            uint32_t(t[at + 3]) << 24
                      : be32(t.data() + at);
    };
    const size_t ifd = u32(4);
    if (ifd > t.size() || t.size() - ifd < 2) return std::nullopt;
    const size_t count = u16(ifd);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > t.size()) return std::nullopt;
        if (u16(entry) != 0x0112) continue;
        const uint16_t type = u16(entry + 2);
        const uint32_t n = u32(entry + 4);
        if (type != 3 || n < 1) return std::nullopt;  // SHORT, stored in the entry itself
        const uint16_t v = u16(entry + 8);
        if (v >= 1 && v <= 8) return int(v);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> read_exif_orientation(ImageFormat format, std::span<const uint8_t> bytes) {
    switch (format) {
        case ImageFormat::Jpeg:
            if (starts_with(bytes, 0, "\xFF\xD8", 2)) return jpeg_orientation(bytes);
            return std::nullopt;
        case ImageFormat::Png:
            if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n", 8)) return png_orientation(bytes);
            return std::nullopt;
        case ImageFormat::Webp: return webp_orientation(bytes);
        default: return std::nullopt;
    }
}

std::optional<DecodedImage> decode_image_bytes(ImageFormat format,
                                               std::span<const uint8_t> bytes) {
    switch (format) {
        case ImageFormat::Unknown: return std::nullopt;
        case ImageFormat::Webp: return decode_webp(bytes);
        default: {
            // The stb decoders pick by content; make sure it is the format we chose.
            if (image_format_from_bytes(bytes) != format) return std::nullopt;
            return decode_stb(bytes);
        }
    }
}

void apply_orientation(DecodedImage& image, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    if (image.bits == 16)
        image.samples16 =
            oriented(image.samples16, image.width, image.height, image.channels, orientation);
    else
        image.samples8 =
            oriented(image.samples8, image.width, image.height, image.channels, orientation);
    if (orientation >= 5) std::swap(image.width, image.height);
}

SignatureLoad load_signature_bytes(std::span<const uint8_t> bytes, std::string_view path) {
    SignatureLoad result;
    ImageFormat format = image_format_from_bytes(bytes);
    if (format == ImageFormat::Unknown) format = image_format_from_extension(path);
    const std::optional<int> orientation = read_exif_orientation(format, bytes);
    std::optional<DecodedImage> image = decode_image_bytes(format, bytes);
    if (!image) {
        result.message = kSignatureUnreadableMessage;
        return result;
    }
    apply_orientation(*image, orientation.value_or(1));
    result.image = std::move(image);
    return result;
}

SignatureLoad load_signature_image(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        SignatureLoad result;
        result.message = kSignatureMissingMessage;
        return result;
    }
    return load_signature_bytes(bytes, path);
}

RgbaImage to_rgba(const DecodedImage& image) {
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    const size_t count = size_t(image.width) * image.height;
    const size_t n = image.channels;
    const size_t have = image.bits == 16 ? image.samples16.size() : image.samples8.size();
    if (n < 1 || n > 4 || have < count * n) {
        out.width = out.height = 0;
        return out;
    }
    out.pixels.resize(count * 4);
    auto sample = [&](size_t i) -> uint8_t {
        if (image.bits == 16) return uint8_t((unsigned(image.samples16[i]) + 128) / 257);
        return image.samples8[i];
    };
    for (size_t p = 0; p < count; ++p) {
        uint8_t* o = &out.pixels[p * 4];
        const size_t s = p * n;
        switch (n) {
            case 1: o[0] = o[1] = o[2] = sample(s); o[3] = 255; break;
            case 2: o[0] = o[1] = o[2] = sample(s); o[3] = sample(s + 1); break;
            case 3: o[0] = sample(s); o[1] = sample(s + 1); o[2] = sample(s + 2); o[3] = 255; break;
            default:
                for (int c = 0; c < 4; ++c) o[c] = sample(s + c);
                break;
        }
    }
    return out;
}

float luminance(const uint8_t* p) {
    return 0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]);
}

float percentile_90(std::vector<float>& v) {
    if (v.empty()) return 255.0f;
    const size_t k = 9 * (v.size() - 1) / 10;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

RgbaImage clean_signature(RgbaImage image) {
    const size_t W = image.width, H = image.height;
    const size_t count = W * H;
    if (count == 0 || image.pixels.size() != count * 4) return image;
    uint8_t* px = image.pixels.data();

    size_t not_opaque = 0;
    for (size_t i = 0; i < count; ++i)
        if (px[i * 4 + 3] < 250) ++not_opaque;

    if (not_opaque * 100 < count) {
        std::vector<float> samples;
        samples.reserve(count / 7 + 1);
        for (size_t i = 0; i < count; i += 7) samples.push_back(luminance(px + i * 4));
        const float paper = percentile_90(samples);
        const float floor_level = 0.6f * paper;

        float grid[12][12];
        for (size_t r = 0; r < 12; ++r) {
            const size_t y0 = r * H / 12, y1 = std::min((r + 1) * H / 12, H);
            for (size_t c = 0; c < 12; ++c) {
                const size_t x0 = c * W / 12, x1 = std::min((c + 1) * W / 12, W);
                samples.clear();
                for (size_t y = y0; y < y1; y += 2)
                    for (size_t x = x0; x < x1; x += 2)
                        samples.push_back(luminance(px + (y * W + x) * 4));
                grid[r][c] = samples.empty() ? 255.0f
                                             : std::max(percentile_90(samples), floor_level);
            }
        }

        const float fw = float(W), fh = float(H);
        for (size_t y = 0; y < H; ++y) {
            const float fy = std::clamp((float(y) + 0.5f) * 12.0f / fh - 0.5f, 0.0f, 11.0f);
            const int gy = int(std::floor(fy));
            const int gy1 = std::min(gy + 1, 11);
            const float ty = fy - float(gy);
            for (size_t x = 0; x < W; ++x) {
                const float fx = std::clamp((float(x) + 0.5f) * 12.0f / fw - 0.5f, 0.0f, 11.0f);
                const int gx = int(std::floor(fx));
                const int gx1 = std::min(gx + 1, 11);
                const float tx = fx - float(gx);
                const float top = (1 - tx) * grid[gy][gx] + tx * grid[gy][gx1];
                const float bottom = (1 - tx) * grid[gy1][gx] + tx * grid[gy1][gx1];
                const float background = (1 - ty) * top + ty * bottom;
                uint8_t* p = px + (y * W + x) * 4;
                const float L = luminance(p);
                const float a =
                    std::clamp((1.0f - L / std::max(background, 1.0f) - 0.12f) / 0.22f, 0.0f, 1.0f);
                p[3] = uint8_t(255.0f * a);
            }
        }
    }

    // Crop to the pixels that carry ink.
    size_t left = W, right = 0, top = H, bottom = 0;
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x)
            if (px[(y * W + x) * 4 + 3] > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (left > right) return image;
    if (left == 0 && top == 0 && right == W - 1 && bottom == H - 1) return image;
    RgbaImage out;
    out.width = uint32_t(right - left + 1);
    out.height = uint32_t(bottom - top + 1);
    out.pixels.resize(size_t(out.width) * out.height * 4);
    for (size_t y = top; y <= bottom; ++y)
        std::memcpy(&out.pixels[(y - top) * out.width * 4], px + (y * W + left) * 4,
                    size_t(out.width) * 4);
    return out;
}

}  // namespace vel
