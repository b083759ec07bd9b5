/*
 * Draws the logo with cairo at a requested pixel size and writes it out as an icon, a PNG and two
 * bitmaps. render_logo paints shapes laid out on a 256-unit square and hands back straight-alpha
 * RGBA, which the encoders and the bitmap compositor take as their input. export_logo_artwork
 * drives the whole: it makes the folder, asks the guard about the file names, then encodes and
 * writes one file after another, stopping at the first that fails. Write errors and refusals
 * travel back as an ArtworkOutcome, whereas a logo that cannot be rendered or an icon image that
 * cannot be encoded ends the process.
 */
#include "seal/logo.h"

#include "platform/whole_file.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace vel {

namespace {

// Ends the process through abort, so callers need no path for a failed drawing; the flush comes
// first because abort need not write out buffered streams.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::abort();
}

struct Pt {
    double x, y;
};

void set_colour(cairo_t* cr, int r, int g, int b) {
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

// Each corner is one cubic curve whose control points lie k from the corner, that is 0.552 r from
// where the straight side ends, the usual approximation of a quarter circle. With r = 54, k is
// about 24.2. The radius must not exceed half the shorter side, or the straight parts run
// backwards.
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
    const double k = 0.448 * r;
    cairo_new_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - r, y);
    cairo_curve_to(cr, x + w - k, y, x + w, y + k, x + w, y + r);
    cairo_line_to(cr, x + w, y + h - r);
    cairo_curve_to(cr, x + w, y + h - k, x + w - k, y + h, x + w - r, y + h);
    cairo_line_to(cr, x + r, y + h);
    cairo_curve_to(cr, x + k, y + h, x, y + h - k, x, y + h - r);
    cairo_line_to(cr, x, y + r);
    cairo_curve_to(cr, x, y + k, x + k, y, x + r, y);
    cairo_close_path(cr);
}

// Needs at least one point, as p[0] is read unconditionally. The path closes itself, so the last
// point need not repeat the first.
void polygon_path(cairo_t* cr, const Pt* p, size_t n) {
    cairo_new_path(cr);
    cairo_move_to(cr, p[0].x, p[0].y);
    for (size_t i = 1; i < n; ++i) cairo_line_to(cr, p[i].x, p[i].y);
    cairo_close_path(cr);
}

// Fills the current path with the transform in force for the fill.
void fill(cairo_t* cr, const cairo_matrix_t& m, cairo_fill_rule_t rule) {
    // Cairo transforms points as they are added to a path, so setting the matrix here does not
    // move the outline; callers must have set it before building the path.
    cairo_set_matrix(cr, &m);
    cairo_set_fill_rule(cr, rule);
    cairo_fill(cr);
}

// The three letter marks V, M, D, in mark coordinates.
void build_logo_paths(cairo_t* cr, const cairo_matrix_t& m) {
    static constexpr Pt v[] = {{0, 0}, {16, 0}, {27, 64}, {38, 0}, {54, 0}, {35, 92}, {19, 92}};
    cairo_set_matrix(cr, &m);
    polygon_path(cr, v, std::size(v));
    set_colour(cr, 255, 255, 255);
    fill(cr, m, CAIRO_FILL_RULE_WINDING);

    static constexpr Pt mm[] = {{60, 100}, {60, -8},  {77, -8},  {95.5, 52}, {114, -8},
                                {131, -8}, {131, 100}, {116, 100}, {116, 34},  {101, 82},
                                {90, 82},  {75, 34},   {75, 100}};
    cairo_set_matrix(cr, &m);
    polygon_path(cr, mm, std::size(mm));
    set_colour(cr, 245, 187, 74);
    fill(cr, m, CAIRO_FILL_RULE_WINDING);

    // The last mark is two closed outlines in one path, the outer shape and the opening inside it,
    // so they have to be filled together.
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    cairo_move_to(cr, 138, 0);
    cairo_line_to(cr, 168, 0);
    cairo_curve_to(cr, 192, 0, 207, 18, 207, 46);
    cairo_curve_to(cr, 207, 74, 192, 92, 168, 92);
    cairo_line_to(cr, 138, 92);
    cairo_close_path(cr);
    cairo_move_to(cr, 154, 16);
    cairo_line_to(cr, 166, 16);
    cairo_curve_to(cr, 182, 16, 190, 28, 190, 46);
    cairo_curve_to(cr, 190, 64, 182, 76, 166, 76);
    cairo_line_to(cr, 154, 76);
    cairo_close_path(cr);
    set_colour(cr, 255, 255, 255);
    // Both outlines run in the same direction, so the winding rule would fill the opening;
    // even-odd leaves it showing what lies beneath.
    fill(cr, m, CAIRO_FILL_RULE_EVEN_ODD);
}

// Strokes an open line through three points. Unlike a fill, a stroke depends on the matrix in
// force when it is made: the pen of 5.5 units becomes 22 pixels at size 1024.
void check_mark(cairo_t* cr, const cairo_matrix_t& m, const Pt (&p)[3]) {
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    cairo_move_to(cr, p[0].x, p[0].y);
    cairo_line_to(cr, p[1].x, p[1].y);
    cairo_line_to(cr, p[2].x, p[2].y);
    set_colour(cr, 27, 98, 72);
    cairo_set_matrix(cr, &m);
    cairo_set_line_width(cr, 5.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}


// Low byte first, as both the icon and the bitmap format want it; bits above the sixteenth are
// dropped.
void put_u16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put_u32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

ArtworkOutcome failure(std::string what) { return {false, std::move(what), {}}; }

// The bytes written to folder/name, replacing the file whole (a failed
// write leaves the earlier artwork), unless the guard refuses the file or
// `by_name` the file the write reaches.
ArtworkOutcome write_artwork(const std::filesystem::path& folder, std::string_view name,
                             const std::vector<uint8_t>& bytes, const ArtworkGuard& guard,
                             const ArtworkNameGuard& by_name) {
    const std::filesystem::path path = folder / std::string(name);
    // An empty guard allows everything. This one judges the path as given, before the write has
    // found out which file that path reaches.
    if (guard) {
        if (std::optional<std::string> refusal = guard(path))
            return {false, "refused " + std::string(name), std::move(*refusal)};
    }
    // The writer reports a refusal only as an error code, so the callback leaves its message here
    // for the outcome. The callback captures by reference, which holds because it is used only
    // during the call below.
    std::optional<std::string> refusal;
    std::function<bool(std::string_view)> kept_name;
    if (by_name) {
        kept_name = [&](std::string_view reached) {
            std::optional<std::string> message = by_name(path, reached);
            if (!message) return false;
            refusal = std::move(message);
            return true;
        };
    }
    size_t met = 0;
    std::string met_name;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (std::error_code ec = write_file_atomically(path, text, {}, kept_name, met, met_name)) {
        // A kept-file error without a message from by_name is reported as an ordinary write
        // failure.
        if (ec == FileWriteError::kept_file && refusal)
            return {false, "refused " + std::string(name), std::move(*refusal)};
        return failure("cannot write " + std::string(name));
    }
    return {};
}

}  // namespace

// Divides colour by alpha and rounds: a channel of 101 at alpha 200 is 128.775 and becomes 129.
// Opaque pixels are already right, and fully transparent ones are set to black since there is
// nothing to divide by. A channel above its alpha is limited to 255, and an incomplete pixel at
// the end is left alone.
void unpremultiply_pixels(std::vector<uint8_t>& px) {
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const uint8_t alpha = px[i + 3];
        if (alpha == 255) continue;
        if (alpha == 0) {
            px[i] = px[i + 1] = px[i + 2] = 0;
            continue;
        }
        const double a = alpha / 255.0;
        for (int c = 0; c < 3; ++c)
            px[i + c] = uint8_t(std::clamp(px[i + c] / a + 0.5, 0.0, 255.0));
    }
}

RgbaImage render_logo(uint32_t size) {
    // Keeps size * 4, the bytes of a row, within a signed int: 536870911 * 4 is 2147483644. Zero
    // is refused as well, and a size cairo cannot make a surface for ends the process just below.
    if (size == 0 || size > 536870911u || size > uint32_t(INT32_MAX)) fatal("misura del logo");
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size), int(size));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        fatal("misura del logo");
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    // Everything below is given in units of a 256-unit square, so one set of coordinates serves
    // every size.
    const double scale = double(size) / 256.0;
    cairo_matrix_t base;
    cairo_matrix_init_scale(&base, scale, scale);

    cairo_set_matrix(cr, &base);
    rounded_rect_path(cr, 0, 0, 256, 256, 54);
    set_colour(cr, 21, 50, 41);
    fill(cr, base, CAIRO_FILL_RULE_WINDING);

    // At 41 pixels the 8-unit bars are about 1.3 pixels thick. Smaller logos leave out the bars
    // and check marks and draw the letters larger instead.
    if (size >= 41) {
        cairo_matrix_t marks = base;
        cairo_matrix_translate(&marks, 27, 45);
        build_logo_paths(cr, marks);

        cairo_set_matrix(cr, &base);
        rounded_rect_path(cr, 34, 166, 188, 15, 7.5);
        set_colour(cr, 9, 27, 21);
        fill(cr, base, CAIRO_FILL_RULE_WINDING);

        // This rectangle starts at y = 173, inside the dark bar that spans 166 to 181, and covers
        // part of it; drawn in the other order, the bar would cut across the white.
        cairo_set_matrix(cr, &base);
        cairo_new_path(cr);
        cairo_rectangle(cr, 54, 173, 148, 59);
        set_colour(cr, 255, 255, 255);
        fill(cr, base, CAIRO_FILL_RULE_WINDING);

        cairo_set_matrix(cr, &base);
        rounded_rect_path(cr, 68, 186, 88, 8, 4);
        set_colour(cr, 122, 168, 148);
        fill(cr, base, CAIRO_FILL_RULE_WINDING);
        check_mark(cr, base, {{171, 190}, {177, 196}, {189, 183}});

        cairo_set_matrix(cr, &base);
        rounded_rect_path(cr, 68, 208, 88, 8, 4);
        set_colour(cr, 122, 168, 148);
        fill(cr, base, CAIRO_FILL_RULE_WINDING);
        check_mark(cr, base, {{171, 212}, {177, 218}, {189, 205}});
    } else {
        // The translation is applied to the matrix before the scale, so 11 and 70 are units of the
        // square and are not enlarged. The marks, 207 units wide, then reach from 11 to about 251.
        cairo_matrix_t marks = base;
        cairo_matrix_translate(&marks, 11, 70);
        cairo_matrix_scale(&marks, 1.16, 1.2);
        build_logo_paths(cr, marks);
    }
    cairo_destroy(cr);

    // Pending drawing must reach the surface's memory before that memory is read directly.
    cairo_surface_flush(surface);
    RgbaImage out;
    out.width = out.height = size;
    out.pixels.resize(size_t(size) * size * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are stepped by cairo's own stride, which may be more than four bytes a pixel.
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < size; ++y) {
        const unsigned char* row = data + size_t(y) * size_t(stride);
        for (uint32_t x = 0; x < size; ++x) {
            uint32_t argb;
            // Cairo stores a pixel as one 32-bit word in the machine's byte order; reading it
            // whole lets the shifts below pick the channels on either order.
            std::memcpy(&argb, row + size_t(x) * 4, 4);
            uint8_t* o = &out.pixels[(size_t(y) * size + x) * 4];
            o[0] = uint8_t(argb >> 16);
            o[1] = uint8_t(argb >> 8);
            o[2] = uint8_t(argb);
            o[3] = uint8_t(argb >> 24);
        }
    }
    cairo_surface_destroy(surface);
    // Cairo's colours are premultiplied, while the encoders and write_logo_bitmap expect straight
    // alpha.
    unpremultiply_pixels(out.pixels);
    return out;
}

std::vector<uint8_t> encode_logo_ico() {
    // All images are encoded first because the directory, which precedes them in the file, needs
    // their lengths.
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t s : kLogoIconSizes) {
        images.push_back(encode_png_rgba(logo_icon_frame(s)));
        if (images.back().empty()) fatal("icona");
    }
    std::vector<uint8_t> out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // icon
    put_u16(out, uint32_t(images.size()));
    // The first image follows the 6-byte header and one 16-byte entry per image: three images
    // would put it at 54.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const uint32_t s = kLogoIconSizes[i];
        // The field is a single byte, and the format writes 256 as 0.
        out.push_back(s >= 256 ? 0 : uint8_t(s));  // width
        out.push_back(s >= 256 ? 0 : uint8_t(s));  // height
        out.push_back(0);                          // palette size
        out.push_back(0);                          // reserved
        put_u16(out, 1);                           // planes
        put_u16(out, 32);                          // bits per pixel
        put_u32(out, uint32_t(images[i].size()));
        put_u32(out, offset);
        offset += uint32_t(images[i].size());
    }
    // Must keep the order of the directory entries, since the offsets were summed in that order.
    for (const auto& img : images) out.insert(out.end(), img.begin(), img.end());
    return out;
}

std::vector<uint8_t> encode_bmp_rgb(const RgbaImage& image) {
    // Rows are padded to a multiple of four bytes: 138 pixels take 414 bytes and are stored as
    // 416.
    const uint32_t row = (image.width * 3 + 3) / 4 * 4;
    const uint32_t data_size = row * image.height;
    std::vector<uint8_t> out;
    out.reserve(54 + data_size);
    out.push_back('B');
    out.push_back('M');
    put_u32(out, 54 + data_size);
    put_u32(out, 0);
    put_u32(out, 54);
    put_u32(out, 40);
    put_u32(out, image.width);
    put_u32(out, image.height);  // positive: rows from the bottom
    put_u16(out, 1);
    put_u16(out, 24);
    put_u32(out, 0);  // BI_RGB
    put_u32(out, data_size);
    put_u32(out, 2835);  // 72 dpi
    put_u32(out, 2835);
    put_u32(out, 0);
    put_u32(out, 0);
    // Counts down without going below zero in the test: the last pass has y = 0, and a height of 0
    // gives none.
    for (uint32_t y = image.height; y-- > 0;) {
        const uint8_t* p = &image.pixels[size_t(y) * image.width * 4];
        for (uint32_t x = 0; x < image.width; ++x, p += 4) {
            // Blue, green, red is the bitmap's order; alpha is not written, so the image should
            // already be laid over its background.
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        for (uint32_t pad = image.width * 3; pad < row; ++pad) out.push_back(0);
    }
    return out;
}

ArtworkOutcome write_logo_bitmap(const std::filesystem::path& folder, uint32_t width,
                                 uint32_t height, uint32_t background, uint32_t logo_size,
                                 uint32_t top, std::string_view file_name, const ArtworkGuard& guard,
                                 const ArtworkNameGuard& by_name) {
    // The background is taken with red in its lowest byte and alpha in its highest: 0xFFEBF0E8
    // gives red E8, green F0, blue EB, opaque.
    RgbaImage canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < canvas.pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c) canvas.pixels[i + c] = uint8_t(background >> (8 * c));

    const RgbaImage logo = render_logo(logo_size);
    const uint32_t left = (width - logo_size) / 2;  // unsigned, as for any canvas width
    // A logo wider than the canvas makes the subtraction wrap, so left is far beyond width and the
    // canvas stays plain: 100 - 130 halves to 2147483633.
    if (left <= width && top <= height) {
        // The logo is clipped at the canvas's lower and right edges; the sums are made in 64 bits
        // so that they cannot wrap past the test.
        for (uint32_t y = 0; y < logo_size && top + uint64_t(y) < height; ++y) {
            for (uint32_t x = 0; x < logo_size && left + uint64_t(x) < width; ++x) {
                const uint8_t* s = &logo.pixels[(size_t(y) * logo_size + x) * 4];
                uint8_t* d = &canvas.pixels[((size_t(top) + y) * width + left + x) * 4];
                // Ordinary source-over with straight alpha, the 127 rounding to nearest: 21 at
                // alpha 128 over 255 gives 35200 / 255, so 138. Over an opaque background the
                // alpha below comes out as 255.
                const unsigned a = s[3];
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
                d[3] = uint8_t(a + d[3] * (255 - a) / 255);
            }
        }
    }
    return write_artwork(folder, file_name, encode_bmp_rgb(canvas), guard, by_name);
}

ArtworkOutcome export_logo_artwork(const std::filesystem::path& folder, const ArtworkGuard& guard,
                                   const ArtworkNameGuard& by_name) {
    // With an empty folder the names stand alone and resolve against the current directory, so
    // there is nothing to create.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec))
            return failure("cannot create the folder " + folder.string());
    }
    // A refused file leaves the others unwritten too; each is asked again
    // just before it is written.
    if (guard) {
        for (std::string_view name : kArtworkFileNames)
            if (std::optional<std::string> refusal = guard(folder / std::string(name)))
                return {false, "refused " + std::string(name), std::move(*refusal)};
    }
    // The position in kArtworkFileNames decides the content: icon, PNG, small bitmap, tall bitmap.
    // A failure here or later leaves the files already written in place.
    ArtworkOutcome r = write_artwork(folder, kArtworkFileNames[0], encode_logo_ico(), guard, by_name);
    if (!r.ok) return r;
    const std::vector<uint8_t> png = encode_png_rgba(render_logo(1024));
    if (png.empty()) return failure("cannot encode logo.png");
    r = write_artwork(folder, kArtworkFileNames[1], png, guard, by_name);
    if (!r.ok) return r;
    // Centring puts the 130-pixel logo 4 pixels from the left of the 138-pixel canvas, with 5
    // above it.
    r = write_logo_bitmap(folder, 138, 140, 0xFFFFFFFFu, 130, 5, kArtworkFileNames[2], guard, by_name);
    if (!r.ok) return r;
    // Here the 300-pixel logo starts 55 pixels from the left and 210 from the top.
    return write_logo_bitmap(folder, 410, 797, 0xFFEBF0E8u, 300, 210, kArtworkFileNames[3], guard,
                             by_name);
}

}  // namespace vel
