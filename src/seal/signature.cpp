/*
 * Turns a picture file into straight RGBA pixels ready for the seal. load_signature_image first
 * offers the file to the bitmap reader, which works from the open descriptor, and otherwise reads
 * it whole and passes the bytes to load_signature_bytes. There the leading bytes name the format,
 * or the extension when they say nothing, and the decoder for that format fills a DecodedImage; a
 * decoder's refusal becomes the message about an unreadable file. EXIF orientation is applied
 * while a JPEG is decoded, and in place afterwards for PNG and WebP. The caller then runs to_rgba,
 * fit_signature and, if wanted, clean_signature, in that order.
 */
#include "seal/signature.h"

#include "platform/whole_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace vel {

namespace {

// The size is tested first, so memcmp stays inside the data and a short input simply does not
// match. The length is passed separately because some signatures contain zero bytes, where a C
// string would end.
bool starts_with(std::span<const uint8_t> b, size_t at, const char* magic, size_t n) {
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// The caller guarantees four readable bytes. Each byte is widened before its shift, because a
// plain byte becomes a signed int and a value of 0x80 or more moved up by 24 would run into the
// sign bit.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// A TIFF block may come with the "Exif\0\0" preamble that some writers keep.
std::span<const uint8_t> strip_exif_preamble(std::span<const uint8_t> b) {
    if (starts_with(b, 0, "Exif\0\0", 6)) return b.subspan(6);
    return b;
}

// Walks the segments that precede the image data until one holds EXIF. The caller has already
// checked the two bytes of the start marker, which is why the walk can begin at 2.
std::optional<int> jpeg_orientation(std::span<const uint8_t> b) {
    size_t pos = 2;  // after the start-of-image marker
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return std::nullopt;
        const uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {  // fill byte
            // Advances by one byte only, since the second 0xFF may itself be the start of the real
            // marker.
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or image data
        // These markers stand alone, with no length after them; reading one would take the next
        // marker's bytes for a size.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const size_t length = be16(b.data() + pos + 2);
        // The stored length counts its own two bytes: a length of 16 means 14 bytes of data and a
        // next marker 18 bytes further on. A length below 2 would make the subtraction on the next
        // line wrap round.
        if (length < 2 || pos + 2 + length > b.size()) return std::nullopt;
        auto data = b.subspan(pos + 4, length - 2);
        // The same marker also carries other kinds of data, so a segment without the EXIF preamble
        // is stepped over and the search goes on.
        if (marker == 0xE1 && starts_with(data, 0, "Exif\0\0", 6))
            return exif_orientation_from_tiff(data.subspan(6));
        pos += 2 + length;
    }
    return std::nullopt;
}

// Walks the chunks after the 8-byte signature. A chunk takes 12 bytes besides its data (length,
// type and checksum), so a first chunk with 13 data bytes moves pos from 8 to 33. The checksums
// are not verified here.
std::optional<int> png_orientation(std::span<const uint8_t> b) {
    size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const uint32_t length = be32(b.data() + pos);
        // The loop condition guarantees that 12 bytes remain, so the subtraction cannot wrap;
        // comparing this way also avoids adding to a length taken from the file.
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

// The demuxer keeps pointing into the given bytes, so they must outlive it and every frame or
// chunk taken from it. The result is null when the data is not a complete WebP file.
DemuxPtr open_webp(std::span<const uint8_t> b) {
    WebPData data{b.data(), b.size()};
    return DemuxPtr(WebPDemux(&data));
}

std::optional<int> webp_orientation(std::span<const uint8_t> b) {
    DemuxPtr demux = open_webp(b);
    if (!demux) return std::nullopt;
    WebPChunkIterator chunk;
    std::optional<int> result;
    // Chunk numbers start at 1. The bytes handed out belong to the demuxer's input, and the
    // iterator is released only after the orientation has been read from them.
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
        result = exif_orientation_from_tiff(
            strip_exif_preamble({chunk.chunk.bytes, chunk.chunk.size}));
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return result;
}

// Room for the decoded samples of an image, or none when the image is above
// the size we accept or its sample count does not fit in memory's sizes.
bool fits_limit(uint64_t width, uint64_t height) {
    // The callers' sides fit in 32 bits, so their 64-bit product cannot overflow. The decoders ask
    // this before they size their sample buffers, so a header alone cannot cause a huge
    // allocation.
    return width > 0 && height > 0 && width * height <= kMaxSignaturePixels;
}

// Decodes the first frame onto a canvas of the file's full size. The frame's rectangle is checked
// against the canvas before anything is allocated, and the iterator is released on both outcomes.
std::optional<DecodedImage> decode_webp(std::span<const uint8_t> b) {
    DemuxPtr demux = open_webp(b);
    if (!demux) return std::nullopt;
    const uint32_t cw = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t ch = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    if (!fits_limit(cw, ch)) return std::nullopt;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return std::nullopt;
    std::optional<DecodedImage> result;
    const bool whole = frame.x_offset == 0 && frame.y_offset == 0 &&
                       uint32_t(frame.width) == cw && uint32_t(frame.height) == ch;
    const bool inside = frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 &&
                        frame.height > 0 && uint64_t(frame.x_offset) + uint64_t(frame.width) <= cw &&
                        uint64_t(frame.y_offset) + uint64_t(frame.height) <= ch;
    if (inside) {
        DecodedImage img;
        img.width = cw;
        img.height = ch;
        // A frame smaller than the canvas needs alpha even if it has none itself: the zeros around
        // it then read as transparent instead of black.
        img.channels = (frame.has_alpha || !whole) ? 4 : 3;
        // Decoded straight into the image; the first frame of an animation
        // goes to its place on the transparent canvas.
        img.samples8.assign(size_t(cw) * ch * img.channels, 0);
        const size_t stride = size_t(cw) * img.channels;
        // For a 10 x 10 frame at (5, 5) on a 20 x 20 canvas of four channels, the stride is 80 and
        // the start 5 * 80 + 5 * 4 = 420. The room is what is left from there, 1180 bytes, so the
        // decoder's own bound ends where the vector ends.
        const size_t start = size_t(frame.y_offset) * stride + size_t(frame.x_offset) * img.channels;
        uint8_t* out = img.samples8.data() + start;
        const size_t room = img.samples8.size() - start;
        const uint8_t* done =
            img.channels == 4
                ? WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, out, room, int(stride))
                : WebPDecodeRGBInto(frame.fragment.bytes, frame.fragment.size, out, room, int(stride));
        if (done) result = std::move(img);
    }
    WebPDemuxReleaseIterator(&frame);
    return result;
}

// ---- PNG (libpng) ----------------------------------------------------------

struct PngInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Feeds libpng from memory. pos never passes size, so the subtraction cannot wrap, and png_error
// does not return, so the copy below runs only when all n bytes are there.
void png_read_bytes(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (n > in->size - in->pos) png_error(png, "file ends early");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

// libpng requires that its error handler does not return. This one drops the text and jumps to the
// setjmp in decode_png, which gives no image; the message for the user is chosen further up.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_ignore_warning(png_structp, png_const_charp) {}

// What lives across the decoder's error jump: on the heap, so that nothing
// on this function's stack changes between setjmp and a jump.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngInput input{};
    DecodedImage image;
    // Runs on each way out of decode_png, the error jump included, since the jump lands inside
    // that function and it then returns normally. info may still be null when its creation failed.
    ~PngState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

std::optional<DecodedImage> decode_png(std::span<const uint8_t> b) {
    auto st = std::make_unique<PngState>();
    st->input = {b.data(), b.size(), 0};
    st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
    if (!st->png) return std::nullopt;
    st->info = png_create_info_struct(st->png);
    if (!st->info) return std::nullopt;
    // An error in a libpng call below comes back here. The jump runs no destructors, so whatever
    // owns memory must live in st and not in a local created after this line.
    if (setjmp(png_jmpbuf(st->png))) return std::nullopt;

    png_structp png = st->png;
    png_infop info = st->info;
    png_set_read_fn(png, &st->input, png_read_bytes);
    // Our own limit below; libpng's default would refuse wide images first.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!fits_limit(w, h)) return std::nullopt;
    const int color = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // These requests bring the many PNG layouts down to 1 to 4 whole samples per pixel: palette
    // indices become colours, grey of 1, 2 or 4 bits is stretched to 8 (a 1-bit 1 becomes 255),
    // and a transparency chunk becomes an alpha channel.
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // PNG stores the high byte of a 16-bit sample first. Without the swap, a sample stored as 12
    // 34 would be read as 0x3412 on a little-endian machine.
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    const int passes = png_set_interlace_handling(png);
    // Must follow the requests above and precede the queries below: from here on libpng describes
    // the rows as it will deliver them, not as the file stores them.
    png_read_update_info(png, info);

    DecodedImage& img = st->image;
    img.width = w;
    img.height = h;
    img.channels = png_get_channels(png, info);
    img.bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    const size_t samples = size_t(w) * img.channels;
    const size_t row_bytes = samples * (img.bits / 8);
    // libpng writes its own row size through a bare pointer, so that size must equal the one used
    // for the buffer. A row of 100 RGBA pixels at 16 bits is 100 * 4 * 2 = 800 bytes.
    if (img.channels < 1 || img.channels > 4 || png_get_rowbytes(png, info) != row_bytes)
        return std::nullopt;
    // Each row is read straight to its place, pass after pass: no table of
    // row pointers, which for a tall image would outweigh its pixels.
    uint8_t* first;
    if (img.bits == 16) {
        img.samples16.resize(samples * h);
        first = reinterpret_cast<uint8_t*>(img.samples16.data());
    } else {
        img.samples8.resize(samples * h);
        first = img.samples8.data();
    }
    // An image without interlacing takes one pass, an interlaced one seven. A pass fills in only
    // its own pixels, so each must get the same row memory again, with the earlier passes' pixels
    // still in it.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, first + row_bytes * y, nullptr);
    // The chunks after the pixels, up to IEND: a file cut there is refused.
    png_read_end(png, nullptr);
    return std::move(st->image);
}

// ---- JPEG (libjpeg-turbo) --------------------------------------------------

struct JpegError {
    // Must stay the first member: jpeg_fail receives a pointer to mgr and casts it back to the
    // whole struct to reach the jump buffer.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg does not expect its error handler to return, so control goes back to the setjmp in
// decode_jpeg.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings are damage the decoder works around, except missing data: a file
// that ends early (JWRN_JPEG_EOF), or whose scan ends before the rows its
// header promises (JWRN_HIT_MARKER), is refused rather than padded with grey.
void jpeg_message(j_common_ptr cinfo, int level) {
    // This handler replaces the library's own, so nothing is printed. Trace messages come with a
    // level of 0 or more and are ignored.
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) jpeg_fail(cinfo);
}

// Called as the decoder works through its input: a file of more scans than
// kMaxJpegScans is refused before it costs minutes.
void jpeg_progress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) jpeg_fail(cinfo);
}

// Kept on the heap for the same reason as PngState. created becomes true only after the decoder
// has been set up, so the destructor does not tear down one that was never made.
struct JpegState {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    bool created = false;
    int orientation = 1;  // EXIF orientation applied while decoding
    DecodedImage image;
    std::vector<uint8_t> row;  // one decoded row when it cannot go straight to its place
    ~JpegState() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Decodes to grey or RGB and writes each row at its final place for the EXIF orientation `turn`; a
// value outside 1 to 8 counts as upright. decode_image_bytes passes 1 and leaves the turning to
// its caller.
std::optional<DecodedImage> decode_jpeg(std::span<const uint8_t> b, int turn) {
    if (b.size() > ULONG_MAX) return std::nullopt;
    auto st = std::make_unique<JpegState>();
    st->orientation = turn >= 1 && turn <= 8 ? turn : 1;
    // The error manager must be in place before the decoder is created, because creation itself
    // can report an error.
    st->cinfo.err = jpeg_std_error(&st->error.mgr);
    st->error.mgr.error_exit = jpeg_fail;
    st->error.mgr.emit_message = jpeg_message;
    if (setjmp(st->error.jump)) return std::nullopt;

    jpeg_decompress_struct& cinfo = st->cinfo;
    jpeg_create_decompress(&cinfo);
    st->created = true;
    // Set after jpeg_create_decompress, which clears the struct apart from a few fields such as
    // err; a monitor set earlier would be lost.
    st->progress.progress_monitor = jpeg_progress;
    cinfo.progress = &st->progress;
    jpeg_mem_src(&cinfo, b.data(), static_cast<unsigned long>(b.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Asked before jpeg_start_decompress, which for a file of several scans reads and buffers the
    // whole image.
    if (!fits_limit(cinfo.image_width, cinfo.image_height)) return std::nullopt;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg converts YCCK to CMYK but not to RGB, so both four-colour forms are taken as CMYK
    // and turned into RGB in the row loop below.
    cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);

    DecodedImage& img = st->image;
    const int orientation = st->orientation;
    const uint32_t w = cinfo.output_width, h = cinfo.output_height;
    const size_t n = grey ? 1 : 3;
    // The size is checked again on the output side, since the buffer and the row arithmetic use
    // these values. The component count must match too: it decides how many bytes the library
    // writes per pixel.
    if (!fits_limit(w, h) || int(cinfo.output_components) != (cmyk ? 4 : int(n))) return std::nullopt;
    const bool swap = orientation >= 5;
    img.width = swap ? h : w;
    img.height = swap ? w : h;
    img.channels = uint8_t(n);
    img.bits = 8;
    img.samples8.resize(size_t(w) * h * n);
    // Rows go straight to their place in the upright image: a photograph
    // held sideways is turned as it is read, with no second copy.
    const bool direct = orientation == 1 && !cmyk;
    if (!direct) st->row.resize(size_t(w) * (cmyk ? 4 : n));
    const size_t ow = img.width;
    // Gives the index of the first sample, in the upright image, of the stored pixel (sx, sy). For
    // orientation 6 and a stored 4 x 3 image, the result is 3 wide and 4 high: stored (0, 0) goes
    // to (2, 0), the top right corner, and (1, 0) goes just below it, to (2, 1).
    auto place = [&](uint32_t sx, uint32_t sy) -> size_t {
        uint32_t dx = sx, dy = sy;
        switch (orientation) {
            case 2: dx = w - 1 - sx; break;
            case 3: dx = w - 1 - sx; dy = h - 1 - sy; break;
            case 4: dy = h - 1 - sy; break;
            case 5: dx = sy; dy = sx; break;
            case 6: dx = h - 1 - sy; dy = sx; break;
            case 7: dx = h - 1 - sy; dy = w - 1 - sx; break;
            case 8: dx = sy; dy = w - 1 - sx; break;
            default: break;
        }
        return (size_t(dy) * ow + dx) * n;
    };
    while (cinfo.output_scanline < h) {
        const uint32_t sy = cinfo.output_scanline;
        JSAMPROW row = direct ? img.samples8.data() + size_t(w) * n * sy : st->row.data();
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return std::nullopt;
        if (direct) continue;
        const ptrdiff_t start = ptrdiff_t(place(0, sy));
        // Within a stored row the target moves by a constant step, so two calls to place describe
        // the whole row. In the 4 x 3 example with three channels, start is 6 and step is 9, one
        // upright row down. Mirrored orientations give negative steps, hence the signed type.
        const ptrdiff_t step = w > 1 ? ptrdiff_t(place(1, sy)) - start : 0;
        const uint8_t* c = st->row.data();
        ptrdiff_t at = start;
        for (uint32_t x = 0; x < w; ++x, at += step) {
            uint8_t* out = img.samples8.data() + at;
            if (cmyk) {
                // Adobe's CMYK is stored inverted: each value is 255 less
                // the ink.
                const unsigned k = c[3];
                // Both factors are light rather than ink, so their product over 255 is the light
                // that is left; the 127 rounds to nearest. With 200 and k = 128 the result is
                // (25600 + 127) / 255 = 100.
                out[0] = uint8_t((c[0] * k + 127) / 255);
                out[1] = uint8_t((c[1] * k + 127) / 255);
                out[2] = uint8_t((c[2] * k + 127) / 255);
                c += 4;
            } else {
                std::memcpy(out, c, n);
                c += n;
            }
        }
    }
    // Up to the end-of-image marker: a file cut after its last scan is
    // refused too.
    jpeg_finish_decompress(&cinfo);
    return std::move(st->image);
}

// ---- GIF (giflib) ----------------------------------------------------------

struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Gives as many bytes as remain. At the end of the data the count falls short of n, which giflib
// takes as a read error, so a cut file fails in the call that needed the bytes.
int gif_read_bytes(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<GifInput*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t take = std::min<size_t>(size_t(n), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, take);
    in->pos += take;
    return int(take);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

// The first image of the file on its logical screen: transparent where the
// image does not cover the screen or names its transparent colour.
std::optional<DecodedImage> decode_gif(std::span<const uint8_t> b) {
    GifInput input{b.data(), b.size(), 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, gif_read_bytes, &error));
    if (!gif) return std::nullopt;
    if (!fits_limit(uint32_t(gif->SWidth), uint32_t(gif->SHeight))) return std::nullopt;
    // Set by a graphics control extension, which comes before the image it describes; -1 means
    // that no colour is transparent.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::nullopt;
        if (type == TERMINATE_RECORD_TYPE) return std::nullopt;  // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return std::nullopt;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
                GraphicsControlBlock gcb;
                // The first byte of a giflib extension block is its length and the data starts
                // after it. A block of the wrong length is refused and leaves transparent as it
                // was.
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // The remaining blocks of the extension must be read until there are none, or the next
            // record type would be read from the middle of this one.
            while (ext)
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return std::nullopt;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::nullopt;
        const GifImageDesc& d = gif->Image;
        const uint32_t sw = uint32_t(gif->SWidth), sh = uint32_t(gif->SHeight);
        // put_row writes without checks of its own, so the image must lie wholly on the logical
        // screen. The sums are made in 64 bits.
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 ||
            uint64_t(d.Left) + uint64_t(d.Width) > sw || uint64_t(d.Top) + uint64_t(d.Height) > sh)
            return std::nullopt;
        // The image's own colour table takes precedence over the one for the whole file.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) return std::nullopt;
        std::array<std::array<uint8_t, 4>, 256> palette{};
        // All 256 entries are filled, because a pixel index is one byte: an index past the end of
        // the file's table gives opaque black instead of a read outside the array.
        for (size_t i = 0; i < 256; ++i) palette[i] = {0, 0, 0, 255};
        for (int i = 0; i < map->ColorCount && i < 256; ++i)
            palette[size_t(i)] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255};
        if (transparent >= 0 && transparent < 256) palette[size_t(transparent)] = {0, 0, 0, 0};

        DecodedImage img;
        img.width = sw;
        img.height = sh;
        img.channels = 4;
        img.samples8.assign(size_t(sw) * sh * 4, 0);
        std::vector<GifPixelType> line(size_t(d.Width));
        auto put_row = [&](uint32_t y) {
            // With a screen 10 wide and an image at Left 2, Top 1, its row 3 starts at ((1 + 3) *
            // 10 + 2) * 4 = 168.
            uint8_t* out = img.samples8.data() + ((size_t(d.Top) + y) * sw + size_t(d.Left)) * 4;
            for (int x = 0; x < d.Width; ++x, out += 4) std::memcpy(out, palette[line[size_t(x)]].data(), 4);
        };
        const uint32_t h = uint32_t(d.Height);
        if (d.Interlace) {
            // Interlaced rows arrive in four passes. For 10 rows the order is 0, 8, then 4, then
            // 2, 6, then 1, 3, 5, 7, 9, so each row is written once.
            static constexpr uint32_t first[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (uint32_t y = first[pass]; y < h; y += step[pass]) {
                    if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return std::nullopt;
                    put_row(y);
                }
        } else {
            for (uint32_t y = 0; y < h; ++y) {
                if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return std::nullopt;
                put_row(y);
            }
        }
        return img;
    }
}

// ---- BMP (our own reader) --------------------------------------------------

// A bounded reader of the Windows bitmap forms that scanners and paint
// programs write: 1, 4 and 8 bits with a colour table, 16, 24 and 32 bits,
// uncompressed or with bit-field masks, bottom-up or top-down. Every read is
// checked against the file, and a file that does not hold its whole pixel
// array is refused.
struct BitField {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Finds the run of set bits that starts at the lowest one: 0x03E0 gives shift 5 and 5 bits. A zero
// mask returns early, as the first loop would find no bit to stop at.
BitField bit_field(uint32_t mask) {
    BitField f;
    f.mask = mask;
    if (!mask) return f;
    while (!((mask >> f.shift) & 1)) ++f.shift;
    while (f.shift + f.bits < 32 && ((mask >> (f.shift + f.bits)) & 1)) ++f.bits;
    return f;
}

// Scales a field to 0..255, rounding to nearest: the 5-bit value 16 gives (16 * 255 + 15) / 31 =
// 132. The product is made in 64 bits for wide fields, and a 32-bit field gets its maximum
// directly because a shift by 32 is undefined. A missing field gives 0.
uint8_t field_value(uint32_t pixel, const BitField& f) {
    if (!f.mask) return 0;
    const uint32_t v = (pixel & f.mask) >> f.shift;
    const uint32_t max = f.bits >= 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1;
    return uint8_t((uint64_t(v) * 255 + max / 2) / max);
}

// Where a bitmap's bytes come from: the file's bytes in memory, or the file
// itself, read a row at a time (a bitmap is as large as its pixels, so it is
// never held whole beside them).
struct BmpSource {
    uint64_t size = 0;
    std::function<bool(uint64_t at, size_t n, uint8_t* out)> read;
};

// The reader holds a view of the bytes, not a copy, so they must outlive the source. The position
// is compared first, which keeps the subtraction after it from wrapping.
BmpSource bmp_source(std::span<const uint8_t> b) {
    return {b.size(), [b](uint64_t at, size_t n, uint8_t* out) {
                if (at > b.size() || n > b.size() - at) return false;
                std::memcpy(out, b.data() + at, n);
                return true;
            }};
}

// Reads the headers from a small prefix, checks the whole layout against the file's size, and only
// then allocates the image and reads the rows one by one.
std::optional<DecodedImage> decode_bmp(const BmpSource& source) {
    // Every field and mask lies in the first 154 bytes.
    std::vector<uint8_t> b(size_t(std::min<uint64_t>(source.size, 14 + 124 + 16)));
    if (!source.read(0, b.size(), b.data())) return std::nullopt;
    auto le16 = [&](size_t at) -> uint32_t { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
    auto le32 = [&](size_t at) -> uint32_t { return le16(at) | le16(at + 2) << 16; };
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const uint64_t pixel_offset = le32(10);
    const uint32_t header = le32(14);
    if (header != 12 && header < 40) return std::nullopt;
    // For a header of 40 bytes or more this also means that the file has at least 54 bytes, so the
    // fields read below, up to offset 49, lie inside b.
    if (14 + uint64_t(header) > source.size) return std::nullopt;

    int64_t width, height;
    uint32_t bpp, compression = 0, colours_used = 0;
    if (header == 12) {
        width = le16(18);
        height = int16_t(le16(20));
        bpp = le16(24);
    } else {
        width = int32_t(le32(18));
        height = int32_t(le32(22));
        bpp = le16(28);
        compression = le32(30);
        colours_used = le32(46);
    }
    const bool top_down = height < 0;
    // A negative height marks rows stored from the top. The value is held in 64 bits, so even the
    // lowest 32-bit number can be negated.
    if (top_down) height = -height;
    if (width <= 0 || height <= 0 || !fits_limit(uint64_t(width), uint64_t(height))) return std::nullopt;
    // 0: plain; 3: bit fields; 6: bit fields with alpha. Run-length forms
    // are not read.
    if (compression != 0 && compression != 3 && compression != 6) return std::nullopt;
    if (compression != 0 && bpp != 16 && bpp != 32) return std::nullopt;

    BitField red, green, blue, alpha;
    bool has_alpha = false;
    size_t table_at = 14 + header;
    if (bpp == 16 || bpp == 32) {
        if (compression == 0) {
            if (bpp == 16) {
                // Without masks in the file, 16-bit pixels hold 5 bits per colour and the top bit
                // is unused.
                red = bit_field(0x7C00), green = bit_field(0x03E0), blue = bit_field(0x001F);
            } else {
                red = bit_field(0x00FF0000), green = bit_field(0x0000FF00), blue = bit_field(0x000000FF);
                // The fourth byte is taken as alpha for now; the check after the rows undoes this
                // when it is 0 throughout.
                alpha = bit_field(0xFF000000);
            }
        } else {
            // The masks stand in the header when it is long enough, else
            // right after it.
            const size_t masks_at = 14 + 40;
            const size_t count = compression == 6 || header >= 56 ? 4 : 3;
            if (masks_at + count * 4 > b.size()) return std::nullopt;  // b holds up to 70
            red = bit_field(le32(masks_at));
            green = bit_field(le32(masks_at + 4));
            blue = bit_field(le32(masks_at + 8));
            if (count == 4) alpha = bit_field(le32(masks_at + 12));
            if (header == 40) table_at += count * 4;
        }
        has_alpha = alpha.mask != 0;
    } else if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        return std::nullopt;
    }

    // The colour table: blue, green, red and one byte unused per entry (no
    // unused byte in the oldest header).
    std::array<std::array<uint8_t, 3>, 256> palette{};
    if (bpp <= 8) {
        const size_t entry = header == 12 ? 3 : 4;
        uint64_t count = colours_used ? colours_used : (1u << bpp);
        // A count of 0 means a full table, and a larger one than bpp can index is cut, which keeps
        // the loop inside the palette. A 4-bit image with a 40-byte header has 16 entries of 4
        // bytes, from offset 54 to 118.
        count = std::min<uint64_t>(count, 1u << bpp);
        // The table ends no later than the pixels begin. Entries that are cut off by this stay
        // black, and an offset before the table gives an empty one.
        const uint64_t end = std::min<uint64_t>(table_at + count * entry, pixel_offset);
        if (end > source.size) return std::nullopt;
        std::vector<uint8_t> table(end > table_at ? size_t(end - table_at) : 0);
        if (!table.empty() && !source.read(table_at, table.size(), table.data())) return std::nullopt;
        for (size_t i = 0; i < count && (i + 1) * entry <= table.size(); ++i) {
            const size_t at = i * entry;
            palette[i] = {table[at + 2], table[at + 1], table[at]};
        }
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 = 16 bytes.
    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap. Passing this means that all
    // rows are in the file, before memory for the image is taken.
    if (pixel_offset > source.size || stride * uint64_t(height) > source.size - pixel_offset)
        return std::nullopt;
    std::vector<uint8_t> row_bytes(static_cast<size_t>(stride));

    DecodedImage img;
    img.width = uint32_t(width);
    img.height = uint32_t(height);
    img.channels = has_alpha ? 4 : 3;
    img.samples8.resize(size_t(width) * size_t(height) * img.channels);
    bool any_alpha = false;
    for (uint32_t row = 0; row < img.height; ++row) {
        if (!source.read(pixel_offset + stride * row, row_bytes.size(), row_bytes.data())) return std::nullopt;
        const uint8_t* src = row_bytes.data();
        const uint32_t y = top_down ? row : img.height - 1 - row;
        uint8_t* out = img.samples8.data() + size_t(y) * img.width * img.channels;
        for (uint32_t x = 0; x < img.width; ++x, out += img.channels) {
            switch (bpp) {
                case 1:
                case 4:
                case 8: {
                    const uint32_t bit = x * bpp;
                    // The leftmost pixel sits in the highest bits of a byte. At 4 bits, pixel 3
                    // starts at bit 12, so it is in byte 1 with a shift of 8 - 4 - 4 = 0, the low
                    // half.
                    const uint32_t index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    std::memcpy(out, palette[index].data(), 3);
                    break;
                }
                case 24:
                    out[0] = src[x * 3 + 2];
                    out[1] = src[x * 3 + 1];
                    out[2] = src[x * 3];
                    break;
                default: {
                    const uint32_t v = bpp == 16 ? uint32_t(src[x * 2]) | uint32_t(src[x * 2 + 1]) << 8
                                                 : uint32_t(src[x * 4]) | uint32_t(src[x * 4 + 1]) << 8 |
                                                       uint32_t(src[x * 4 + 2]) << 16 |
                                                       uint32_t(src[x * 4 + 3]) << 24;
                    out[0] = field_value(v, red);
                    out[1] = field_value(v, green);
                    out[2] = field_value(v, blue);
                    if (has_alpha) {
                        out[3] = field_value(v, alpha);
                        any_alpha |= out[3] != 0;
                    }
                }
            }
        }
    }
    // Many writers leave the fourth byte of 32-bit pixels at 0: such an
    // image is opaque, not invisible.
    if (has_alpha && !any_alpha)
        for (size_t i = 3; i < img.samples8.size(); i += 4) img.samples8[i] = 255;
    return img;
}

// ---- orientation -----------------------------------------------------------

// The orientations work in place on the decoded samples, so that turning a
// photograph upright costs no second copy of it.
void swap_pixels(uint8_t* a, uint8_t* b, size_t n) {
    // Eight bytes hold the largest pixel, four channels of 16 bits. apply_orientation refuses a
    // larger n before it calls any of these helpers.
    uint8_t t[8];
    std::memcpy(t, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, t, n);
}

void mirror_rows(uint8_t* px, size_t w, size_t h, size_t n) {
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = px + y * w * n;
        // Stops at half the width; the middle pixel of an odd row stays where it is.
        for (size_t x = 0; x < w / 2; ++x) swap_pixels(row + x * n, row + (w - 1 - x) * n, n);
    }
}

void flip_rows(uint8_t* px, size_t w, size_t h, size_t n) {
    for (size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(px + y * w * n, px + (y + 1) * w * n, px + (h - 1 - y) * w * n);
}

// Turning by 180 degrees reverses the order of the pixels, so the rows need no separate treatment.
// In a 3 x 2 image, index 1 (top middle) trades places with index 4 (bottom middle).
void turn_half(uint8_t* px, size_t count, size_t n) {
    for (size_t i = 0; i < count / 2; ++i) swap_pixels(px + i * n, px + (count - 1 - i) * n, n);
}

// A w x h image becomes its h x w transpose: the pixel at index y * w + x
// moves to x * h + y. Each cycle of that permutation is followed once.
void transpose(uint8_t* px, size_t w, size_t h, size_t n) {
    const size_t count = w * h;
    if (w == 1 || h == 1) return;  // the same bytes either way
    // One bit per pixel records what has already been moved, far less than a second copy of the
    // image.
    std::vector<bool> done(count, false);
    uint8_t carry[8], next[8];
    // The first and last pixels never move, so the walk leaves them out. In a 3 x 2 image the rest
    // form one cycle, 1 to 2 to 4 to 3 and back to 1; the later starts find their pixel done.
    for (size_t start = 1; start + 1 < count; ++start) {
        if (done[start]) continue;
        // The pixel at `at` goes to where it belongs, carrying the one there.
        size_t at = start;
        std::memcpy(carry, px + at * n, n);
        do {
            const size_t to = (at % w) * h + at / w;
            std::memcpy(next, px + to * n, n);
            std::memcpy(px + to * n, carry, n);
            std::memcpy(carry, next, n);
            done[to] = true;
            at = to;
        } while (at != start);
    }
}

// The file decoded as a bitmap when it is one (by its first bytes, or by
// its name when they say nothing), read in place; none for other files and
// for files that cannot be opened, which the caller reads whole. The open
// does not wait (a pipe without a writer), and only a regular file is read.
std::optional<SignatureLoad> load_bitmap_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // pread may give fewer bytes than asked for or be interrupted by a signal, so it is repeated
    // until n bytes are there. A result of 0 means that the file ends early, for instance because
    // it was shortened after fstat, and counts as failure.
    auto read_at = [fd](uint64_t at, size_t n, uint8_t* out) {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd, out + done, n - done, off_t(at + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += size_t(r);
        }
        return true;
    };
    uint8_t head[16] = {};
    const size_t got = size_t(std::min<off_t>(info.st_size, off_t(sizeof head)));
    if (!read_at(0, got, head)) return std::nullopt;
    ImageFormat format = image_format_from_bytes({head, got});
    if (format == ImageFormat::Unknown) format = image_format_from_extension(path);
    // Giving none hands the file back to load_signature_image, which then opens it again and reads
    // it whole.
    if (format != ImageFormat::Bmp) return std::nullopt;
    SignatureLoad result;
    // A file that is a bitmap by its name alone is not decoded. It still returns a result with a
    // message, so it is not read a second time.
    if (image_format_from_bytes({head, got}) == ImageFormat::Bmp) {
        BmpSource source;
        source.size = uint64_t(info.st_size);
        source.read = read_at;
        result.image = decode_bmp(source);
    }
    if (!result.image) result.message = kSignatureUnreadableMessage;
    return result;
}

}  // namespace

// Looks only at the leading bytes; the decoders find out whether the rest holds. RIFF is a
// container for other content too, so the WEBP tag at byte 8 is required as well.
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
    // A dot before the last slash belongs to a folder: "/a.b/scan" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return ImageFormat::Unknown;
    std::string ext;
    // Lower case is made for ASCII letters only, so the result does not depend on the locale.
    for (char c : path.substr(dot + 1)) ext += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (ext == "png") return ImageFormat::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return ImageFormat::Jpeg;
    if (ext == "bmp") return ImageFormat::Bmp;
    if (ext == "gif") return ImageFormat::Gif;
    if (ext == "webp") return ImageFormat::Webp;
    return ImageFormat::Unknown;
}

// Looks for the orientation tag in the first directory of a TIFF block, whose offsets count from
// the start of `t`. The first four bytes give the byte order for all numbers after them. A damaged
// block gives none, which load_signature_bytes treats as upright.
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
    // The offset comes from the file, so it is compared with the size before it is subtracted from
    // it.
    if (ifd > t.size() || t.size() - ifd < 2) return std::nullopt;
    const size_t count = u16(ifd);
    for (size_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each, after a 2-byte count: with the directory at 8, the second
        // entry is at 8 + 2 + 12 = 22.
        const size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > t.size()) return std::nullopt;
        if (u16(entry) != 0x0112) continue;
        const uint16_t type = u16(entry + 2);
        const uint32_t n = u32(entry + 4);
        if (type != 3 || n < 1) return std::nullopt;  // SHORT, stored in the entry itself
        // A short value fills the first two bytes of the 4-byte value field in either byte order,
        // so no adjustment is needed for big-endian files.
        const uint16_t v = u16(entry + 8);
        if (v >= 1 && v <= 8) return int(v);
        return std::nullopt;
    }
    return std::nullopt;
}

// The format may come from the file's name alone, so the JPEG and PNG signatures are checked
// before a walk that assumes them. For WebP the demuxer makes that check.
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
    // Each decoder checks the file's own signature as well.
    if (format != ImageFormat::Webp && image_format_from_bytes(bytes) != format) return std::nullopt;
    switch (format) {
        case ImageFormat::Unknown: return std::nullopt;
        case ImageFormat::Webp: return decode_webp(bytes);
        case ImageFormat::Png: return decode_png(bytes);
        case ImageFormat::Jpeg: return decode_jpeg(bytes, 1);
        case ImageFormat::Gif: return decode_gif(bytes);
        case ImageFormat::Bmp: return decode_bmp(bmp_source(bytes));
    }
    return std::nullopt;
}

// Works in place on the sample bytes, 8-bit or 16-bit alike, and leaves the image unchanged for
// orientation 1, for values out of range and when the buffer is smaller than the size promises.
void apply_orientation(DecodedImage& image, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const size_t w = image.width, h = image.height;
    const size_t n = size_t(image.channels) * (image.bits == 16 ? 2 : 1);
    uint8_t* px = image.bits == 16 ? reinterpret_cast<uint8_t*>(image.samples16.data())
                                   : image.samples8.data();
    const size_t have = image.bits == 16 ? image.samples16.size() * 2 : image.samples8.size();
    if (n < 1 || n > 8 || have < w * h * n) return;
    // 5 to 8 are the transpose followed by one of the first four.
    if (orientation >= 5) {
        transpose(px, w, h, n);
        std::swap(image.width, image.height);
    }
    // Read after the swap above, since the second step works on the transposed image. For
    // orientation 6, a 4 x 3 image becomes 3 x 4 and its rows are then mirrored, taking pixel (0,
    // 0) to (2, 0) just as decode_jpeg does. Orientation 5 needs no second step.
    const size_t ow = image.width, oh = image.height;
    switch (orientation) {
        case 2:
        case 6: mirror_rows(px, ow, oh, n); break;
        case 3:
        case 7: turn_half(px, ow * oh, n); break;
        case 4:
        case 8: flip_rows(px, ow, oh, n); break;
        default: break;
    }
}

SignatureLoad load_signature_bytes(std::span<const uint8_t> bytes, std::string_view path) {
    SignatureLoad result;
    ImageFormat format = image_format_from_bytes(bytes);
    if (format == ImageFormat::Unknown) format = image_format_from_extension(path);
    const int orientation = read_exif_orientation(format, bytes).value_or(1);
    // A JPEG is turned upright while it is decoded; the others afterwards.
    const bool jpeg = format == ImageFormat::Jpeg && image_format_from_bytes(bytes) == format;
    std::optional<DecodedImage> image =
        jpeg ? decode_jpeg(bytes, orientation) : decode_image_bytes(format, bytes);
    if (!image) {
        result.message = kSignatureUnreadableMessage;
        return result;
    }
    if (!jpeg) apply_orientation(*image, orientation);
    result.image = std::move(image);
    return result;
}

// Judges the path from stat alone, without opening it, and follows links. A folder gets the same
// message as a missing file. Passing is no promise that the picture can be decoded.
std::optional<std::string_view> signature_file_refusal(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return kSignatureMissingMessage;
    if (!S_ISREG(info.st_mode)) return kSignatureUnreadableMessage;
    return std::nullopt;
}

SignatureLoad load_signature_image(const std::string& path) {
    // A bitmap is read from the file a row at a time.
    if (std::optional<SignatureLoad> bitmap = load_bitmap_file(path)) return std::move(*bitmap);
    FileBytes bytes;
    if (std::error_code ec = read_regular_file(path, bytes, kMaxSignatureFileBytes)) {
        SignatureLoad result;
        // A pipe, a device or a file too large for any image: not an image
        // this program reads. Anything else: the file is not there for us.
        result.message = ec.category() == file_read_category() ? kSignatureUnreadableMessage
                                                                : kSignatureMissingMessage;
        return result;
    }
    return load_signature_bytes(bytes.bytes(), path);
}

// Brings grey, grey with alpha, RGB and RGBA samples to 8-bit RGBA; forms without alpha become
// opaque. When the samples do not fill the stated size, the result is an empty 0 x 0 image.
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
        // Rounds to the nearest 8-bit value, as 65535 is 255 * 257: 32768 gives 32896 / 257 = 128,
        // and 65535 gives 255 without overflowing the byte.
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

RgbaImage fit_signature(RgbaImage image) {
    const auto [w, h] = fit_within(image.width, image.height, kMaxSignatureSide);
    if (w == image.width && h == image.height) return image;
    return downscale_rgba(std::move(image), w, h);
}

float luminance(const uint8_t* p) {
    return 0.299f * float(p[0]) + 0.587f * float(p[1]) + 0.114f * float(p[2]);
}

// Reorders v: nth_element puts the wanted value in its place without sorting the rest, which is
// enough here. For 11 values k is 9, the second highest. An empty list counts as white.
float percentile_90(std::vector<float>& v) {
    if (v.empty()) return 255.0f;
    const size_t k = 9 * (v.size() - 1) / 10;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// Makes the paper of an opaque scan transparent by comparing each pixel with the paper's
// brightness around it, then crops to the ink. Comparing locally lets a shadow across the sheet
// vanish with the paper. The colours stay as they are; only alpha is rewritten.
RgbaImage clean_signature(RgbaImage image) {
    const size_t W = image.width, H = image.height;
    const size_t count = W * H;
    if (count == 0 || image.pixels.size() != count * 4) return image;
    uint8_t* px = image.pixels.data();

    size_t not_opaque = 0;
    for (size_t i = 0; i < count; ++i)
        if (px[i * 4 + 3] < 250) ++not_opaque;

    // With 1 pixel in 100 or more below alpha 250, the picture already has its own transparency,
    // which is kept, and only the crop is done. Of 10000 pixels, 99 still count as an opaque scan
    // and 100 do not.
    if (not_opaque * 100 < count) {
        std::vector<float> samples;
        samples.reserve(count / 7 + 1);
        for (size_t i = 0; i < count; i += 7) samples.push_back(luminance(px + i * 4));
        const float paper = percentile_90(samples);
        // Lower limit for the grid below: in a cell filled with ink, the bright end is ink as well
        // and would pass for paper. With paper at 240, no sampled cell goes under 144.
        const float floor_level = 0.6f * paper;

        float grid[12][12];
        for (size_t r = 0; r < 12; ++r) {
            // Multiplying before dividing spreads the remainder, so the 12 bands cover the image
            // without gaps. An image under 12 pixels on a side has empty bands, whose cells take
            // 255.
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
            // Position measured in cells from the centre of the first one. With H = 120, row 14
            // gives 14.5 * 0.1 - 0.5 = 0.95, almost the centre of the second cell. Clamping keeps
            // the outer half cells at the value of the edge cell.
            const float fy = std::clamp((float(y) + 0.5f) * 12.0f / fh - 0.5f, 0.0f, 11.0f);
            const int gy = int(std::floor(fy));
            const int gy1 = std::min(gy + 1, 11);
            const float ty = fy - float(gy);
            for (size_t x = 0; x < W; ++x) {
                const float fx = std::clamp((float(x) + 0.5f) * 12.0f / fw - 0.5f, 0.0f, 11.0f);
                const int gx = int(std::floor(fx));
                const int gx1 = std::min(gx + 1, 11);
                const float tx = fx - float(gx);
                // Blends the four nearest cells, first across and then down, so that the
                // background changes smoothly and no cell borders show in the result.
                const float top = (1 - tx) * grid[gy][gx] + tx * grid[gy][gx1];
                const float bottom = (1 - tx) * grid[gy1][gx] + tx * grid[gy1][gx1];
                const float background = (1 - ty) * top + ty * bottom;
                uint8_t* p = px + (y * W + x) * 4;
                const float L = luminance(p);
                // Up to 12% darker than the background is paper, 34% or more is full ink, with a
                // straight ramp between them. On a background of 200, a brightness of 176 gives
                // alpha 0, 154 about half and 132 gives 255. The lower bound of 1 prevents a
                // division by zero on a black image.
                const float a =
                    std::clamp((1.0f - L / std::max(background, 1.0f) - 0.12f) / 0.22f, 0.0f, 1.0f);
                p[3] = uint8_t(255.0f * a);
            }
        }
    }

    // Crop to the pixels that carry ink.
    size_t left = W, right = 0, top = H, bottom = 0;
    // Alpha of 40 or less does not count as ink here, so faint specks do not widen the crop. The
    // bounds are inclusive.
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x)
            if (px[(y * W + x) * 4 + 3] > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // left starts at W, past any column, so it still exceeds right when no ink was found; the
    // picture then keeps its full size.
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
