/*
 * Draws a round or rectangular stamp from a few short texts and returns it as RGBA pixels with an
 * uneven ink texture. draw_shape holds the whole layout, in a design space 1000 units wide, and
 * places text glyph by glyph on straight lines or along an arc. draw_stamp runs it on a cairo
 * surface, then rebuilds each inked pixel from the coverage cairo left and a noise value.
 * stamp_glyph_placements runs the same layout without a cairo context, only to list where the
 * glyphs go, so both agree on sizes and positions.
 */
#include "seal/stamp.h"

#include <cairo.h>

#include <algorithm>
#include <numbers>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "seal/seal.h"
#include "util/hash.h"
#include "util/unicode.h"

namespace vel {

// ---- glyph outlines --------------------------------------------------------

void stamp_outline_move_to(StampPath& p, float x, float y) {
    // A move straight after another move replaces it: the last two coords belong to that earlier
    // move, so overwriting them keeps verbs and coords in step.
    if (!p.verbs.empty() && p.verbs.back() == StampPath::Verb::Move) {
        p.coords[p.coords.size() - 2] = x;
        p.coords[p.coords.size() - 1] = y;
        return;
    }
    p.verbs.push_back(StampPath::Verb::Move);
    p.coords.insert(p.coords.end(), {x, y});
}

// The coords carry no markers of their own: a move or line owns 2, a quad 4, a cubic 6 and a close
// none. build_outline steps through them by these counts.
void stamp_outline_line_to(StampPath& p, float x, float y) {
    p.verbs.push_back(StampPath::Verb::Line);
    p.coords.insert(p.coords.end(), {x, y});
}

void stamp_outline_quad_to(StampPath& p, float cx, float cy, float x, float y) {
    p.verbs.push_back(StampPath::Verb::Quad);
    p.coords.insert(p.coords.end(), {cx, cy, x, y});
}

void stamp_outline_curve_to(StampPath& p, float c1x, float c1y, float c2x, float c2y, float x,
                            float y) {
    p.verbs.push_back(StampPath::Verb::Cubic);
    p.coords.insert(p.coords.end(), {c1x, c1y, c2x, c2y, x, y});
}

void stamp_outline_close(StampPath& p) {
    // A second close in a row is dropped.
    if (!p.verbs.empty() && p.verbs.back() == StampPath::Verb::Close) return;
    p.verbs.push_back(StampPath::Verb::Close);
}

// ---- ink texture -------------------------------------------------------------

float ink_lattice_value(int32_t i, int32_t j) {
    uint8_t bytes[9];
    // Going through unsigned gives negative cells a defined byte pattern (-1 becomes four 0xFF
    // bytes), and shifting the bytes out makes the hash input the same on any byte order.
    const uint32_t ui = uint32_t(i), uj = uint32_t(j);
    for (int k = 0; k < 4; ++k) {
        bytes[k] = uint8_t(ui >> (8 * k));
        bytes[4 + k] = uint8_t(uj >> (8 * k));
    }
    bytes[8] = 77;
    // The remainder runs from 0 to 999, so the result takes 1000 even steps from 0 to 1, both
    // included.
    return float(siphash13(bytes, sizeof bytes) % 1000) / 999.0f;
}

// Blends the four lattice values around the point. The weights are smoothed so that no creases
// show at cell edges: a fraction of 0.25 becomes 0.0625 * 2.5 = 0.15625. At whole coordinates the
// result is the lattice value itself.
float ink_value_noise(float x, float y) {
    // floor, not a cast, keeps the fractions in 0 to 1 for negative coordinates too.
    const float flx = std::floor(x), fly = std::floor(y);
    const int32_t ix = int32_t(flx), iy = int32_t(fly);
    const float fx = x - flx, fy = y - fly;
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    return (1.0f - sy) * ((1.0f - sx) * ink_lattice_value(ix, iy) +
                          sx * ink_lattice_value(ix + 1, iy)) +
           sy * ((1.0f - sx) * ink_lattice_value(ix, iy + 1) +
                 sx * ink_lattice_value(ix + 1, iy + 1));
}

namespace {

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

struct StampCanvas {
    cairo_t* cr = nullptr;         // null when only the placements are wanted
    cairo_matrix_t transform{};    // design space to pixels
    const FontSet* fonts = nullptr;
    Rgb ink{};
    std::vector<StampGlyphPlacement>* record = nullptr;
};

// The advance is a fraction of the font size. With no bold font the defaults stand: a null face
// draws no outline, while 0.5 still moves the text along.
struct GlyphChoice {
    const FontFace* face = nullptr;
    uint16_t glyph_id = 0;
    float advance = 0.5f;
};

GlyphChoice choose_glyph(const FontSet& fonts, char32_t c) {
    GlyphChoice g;
    if (!fonts.bold) return g;
    const GlyphLookup l = lookup_glyph(fonts, c, true);
    g.face = fonts.face_of_tag(l.face_tag);
    g.glyph_id = l.glyph_id;
    g.advance = l.advance;
    return g;
}

std::vector<char32_t> characters(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t pos = 0; pos < s.size();) out.push_back(next_utf8(s, pos));
    return out;
}

float advance_sum(const FontSet& fonts, const std::vector<char32_t>& chars) {
    float a = 0;
    for (char32_t c : chars) a += choose_glyph(fonts, c).advance;
    return a;
}

void apply(const StampCanvas& cv, const cairo_matrix_t& m) {
    cairo_set_matrix(cv.cr, &m);
}

void set_ink(const StampCanvas& cv) {
    cairo_set_source_rgba(cv.cr, cv.ink.r / 255.0, cv.ink.g / 255.0, cv.ink.b / 255.0, 1.0);
}

// Strokes the path already built and leaves it empty. cairo measures the pen in the matrix current
// at the stroke, so the design matrix is set again here and width is in design units.
void stroke_current(const StampCanvas& cv, double width) {
    apply(cv, cv.transform);
    set_ink(cv);
    cairo_set_line_width(cv.cr, width);
    cairo_set_line_cap(cv.cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cv.cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cv.cr, 4.0);
    cairo_stroke(cv.cr);
}

void stroke_stamp_circle(StampCanvas& cv, double radius, double width) {
    if (!cv.cr) return;
    apply(cv, cv.transform);
    cairo_new_path(cv.cr);
    cairo_arc(cv.cr, 500, 500, radius, 0, 2 * std::numbers::pi);
    cairo_close_path(cv.cr);
    stroke_current(cv, width);
}

// A quadratic segment from the current point, as the equivalent cubic.
void quad_to(cairo_t* cr, double x0, double y0, double qx, double qy, double x, double y) {
    // Each cubic control point lies two thirds of the way from an end to the quadratic's control:
    // for 0, 3, 6 they are 2 and 4. The caller must pass the real current point as x0, y0.
    cairo_curve_to(cr, x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0),
                   x + 2.0 / 3.0 * (qx - x), y + 2.0 / 3.0 * (qy - y), x, y);
}

// Runs clockwise from the top left. c is the length cut from each side at a corner, and the curve
// there is a quadratic pulled towards the uncut corner. The stroke is centred on the edges, so an
// edge at 14 with width 22 covers 3 to 25.
void stroke_stamp_rounded_rect(StampCanvas& cv, double l, double t, double r, double b, double c,
                               double width) {
    if (!cv.cr) return;
    cairo_t* cr = cv.cr;
    apply(cv, cv.transform);
    cairo_new_path(cr);
    cairo_move_to(cr, l + c, t);
    cairo_line_to(cr, r - c, t);
    quad_to(cr, r - c, t, r, t, r, t + c);
    cairo_line_to(cr, r, b - c);
    quad_to(cr, r, b - c, r, b, r - c, b);
    cairo_line_to(cr, l + c, b);
    quad_to(cr, l + c, b, l, b, l, b - c);
    cairo_line_to(cr, l, t + c);
    quad_to(cr, l, t + c, l, t, l + c, t);
    cairo_close_path(cr);
    stroke_current(cv, width);
}

void fill_square(StampCanvas& cv, double x0, double y0, double x1, double y1) {
    if (!cv.cr) return;
    apply(cv, cv.transform);
    cairo_new_path(cv.cr);
    cairo_rectangle(cv.cr, x0, y0, x1 - x0, y1 - y0);
    set_ink(cv);
    cairo_set_fill_rule(cv.cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cv.cr);
}

// Passes the font's outline calls on to a StampPath, which it only refers to and which must
// outlive it.
class PathRecorder : public GlyphOutlineSink {
public:
    explicit PathRecorder(StampPath& p) : p_(p) {}
    void move_to(float x, float y) override { stamp_outline_move_to(p_, x, y); }
    void line_to(float x, float y) override { stamp_outline_line_to(p_, x, y); }
    void quad_to(float x1, float y1, float x, float y) override {
        stamp_outline_quad_to(p_, x1, y1, x, y);
    }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override {
        stamp_outline_curve_to(p_, x1, y1, x2, y2, x, y);
    }
    void close_path() override { stamp_outline_close(p_); }

private:
    StampPath& p_;
};

// Replays an outline into cairo's current path; false when it has no segment.
bool build_outline(cairo_t* cr, const StampPath& path) {
    bool any_segment = false;
    // cx, cy follow the current point, which quad_to needs; sx, sy keep the start of the subpath,
    // where a close returns to.
    double cx = 0, cy = 0, sx = 0, sy = 0;
    size_t k = 0;
    const auto& c = path.coords;
    for (StampPath::Verb v : path.verbs) {
        switch (v) {
            case StampPath::Verb::Move:
                cairo_move_to(cr, c[k], c[k + 1]);
                cx = sx = c[k];
                cy = sy = c[k + 1];
                k += 2;
                break;
            case StampPath::Verb::Line:
                cairo_line_to(cr, c[k], c[k + 1]);
                cx = c[k];
                cy = c[k + 1];
                k += 2;
                any_segment = true;
                break;
            case StampPath::Verb::Quad:
                quad_to(cr, cx, cy, c[k], c[k + 1], c[k + 2], c[k + 3]);
                cx = c[k + 2];
                cy = c[k + 3];
                k += 4;
                any_segment = true;
                break;
            case StampPath::Verb::Cubic:
                cairo_curve_to(cr, c[k], c[k + 1], c[k + 2], c[k + 3], c[k + 4], c[k + 5]);
                cx = c[k + 4];
                cy = c[k + 5];
                k += 6;
                any_segment = true;
                break;
            case StampPath::Verb::Close:
                cairo_close_path(cr);
                cx = sx;
                cy = sy;
                break;
        }
    }
    return any_segment;
}

// placement maps character space (origin at the glyph's left on the baseline, y down, already at
// the final size) to design space. Recording comes before the check for a context, so it works
// without one.
void draw_stamp_glyph(StampCanvas& cv, char32_t c, float size, bool slashed,
                      const cairo_matrix_t& placement) {
    if (cv.record) {
        cv.record->push_back({c, size, slashed && c == U'0', placement.xx, placement.yx, placement.xy,
                              placement.yy, placement.x0, placement.y0});
    }
    if (!cv.cr) return;
    const GlyphChoice g = choose_glyph(*cv.fonts, c);
    cairo_matrix_t to_pixels;  // character space to pixels
    // cairo applies the first matrix first: placement, then the canvas transform.
    cairo_matrix_multiply(&to_pixels, &placement, &cv.transform);

    if (g.face && g.face->units_per_em > 0) {
        StampPath path;
        PathRecorder recorder(path);
        if (decompose_glyph_outline(*g.face, g.glyph_id, recorder)) {
            // Font units become design units: size 156 with 1000 units per em gives 0.156. The y
            // scale is negative because font outlines point up and cairo's y points down.
            const double k = double(size) / g.face->units_per_em;
            cairo_matrix_t scale, full;
            cairo_matrix_init_scale(&scale, k, -k);
            cairo_matrix_multiply(&full, &scale, &to_pixels);
            // cairo transforms points as they are added, so the matrix has to be set before the
            // outline is replayed.
            cairo_set_matrix(cv.cr, &full);
            cairo_new_path(cv.cr);
            if (build_outline(cv.cr, path)) {
                set_ink(cv);
                cairo_set_fill_rule(cv.cr, CAIRO_FILL_RULE_WINDING);
                cairo_fill(cv.cr);
            } else {
                cairo_new_path(cv.cr);
            }
        }
    }

    // Stands outside the outline branch, so the bar is drawn even when the face gives no outline.
    // With advance 0.5 and size 100, w is 50 and the bar rises from (15, -15) to (35, -55).
    if (slashed && c == U'0') {
        const double w = double(g.advance) * size;
        cairo_set_matrix(cv.cr, &to_pixels);
        cairo_new_path(cv.cr);
        cairo_move_to(cv.cr, 0.3 * w, -0.15 * size);
        cairo_line_to(cv.cr, 0.7 * w, -0.55 * size);
        cairo_set_matrix(cv.cr, &to_pixels);
        set_ink(cv);
        cairo_set_line_width(cv.cr, 0.065 * size);
        cairo_set_line_cap(cv.cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cv.cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cv.cr, 4.0);
        cairo_stroke(cv.cr);
    }
}

// Centres the text on x = 500, shrinking size and spacing together when it is too wide and never
// enlarging it. A natural width of 780 with a limit of 520 gives k = 2/3: size 156 becomes 104 and
// the line starts at 240.
void draw_stamp_centred_line(StampCanvas& cv, std::string_view text, float baseline, float size,
                             float spacing, float max_width, bool slashed) {
    if (text.empty()) return;
    const std::vector<char32_t> chars = characters(text);
    const float n = float(chars.size());
    const float A = advance_sum(*cv.fonts, chars);
    const float w = std::max(n - 1.0f, 0.0f) * spacing + A * size;
    const float k = std::min(max_width / std::max(w, 1.0f), 1.0f);
    const float s = size * k, p = spacing * k;
    float x = 500.0f - k * w / 2.0f;
    for (char32_t c : chars) {
        cairo_matrix_t placement;
        cairo_matrix_init_translate(&placement, x, baseline);
        draw_stamp_glyph(cv, c, s, slashed, placement);
        x += choose_glyph(*cv.fonts, c).advance * s + p;
    }
}

// Sets text along a circle of radius 373 around (500, 500). Text longer than 1009.0621 units,
// about 155 degrees at that radius, is shrunk to fit, and the gaps of 0.12 of the size shrink with
// it.
void draw_stamp_arc_text(StampCanvas& cv, std::string_view text, float size, bool top) {
    if (text.empty()) return;
    const std::vector<char32_t> chars = characters(text);
    const float n = float(chars.size());
    const float A = advance_sum(*cv.fonts, chars);
    const float length = 0.12f * size * std::max(n - 1.0f, 0.0f) + A * size;
    const float I = size * std::min(1009.0621f / std::max(length, 1.0f), 1.0f);
    const float h = 0.12f * I;
    // q is the distance along the arc to the glyph's left edge, 0 being the middle of the text, so
    // it starts at minus half the total length.
    float q = -(A * I + std::max(n - 1.0f, 0.0f) * h) / 2.0f;
    for (char32_t c : chars) {
        const float o = choose_glyph(*cv.fonts, c).advance * I;
        const float phi = (q + o / 2.0f) / 373.0f * 57.29578f * 0.017453292f;
        // At the bottom a positive turn would move glyphs to the left, so the angle is negated to
        // keep the text reading left to right.
        const float turn = top ? phi : -phi;
        // Puts the point 0.35 of the size above the baseline on the circle. Top glyphs have their
        // feet towards the centre, bottom ones their heads: at size 104 the top offset is -336.6.
        const float d = top ? 0.35f * I - 373.0f : 0.35f * I + 373.0f;
        cairo_matrix_t placement;
        // These calls act on a point in reverse order: centre the glyph on its advance and push it
        // out to the circle, turn it, then move it to the stamp's centre.
        cairo_matrix_init_translate(&placement, 500, 500);
        cairo_matrix_rotate(&placement, turn);
        cairo_matrix_translate(&placement, -o / 2.0f, d);
        draw_stamp_glyph(cv, c, I, false, placement);
        q += o + h;
    }
}

std::string prepare_inscription(std::string_view s) { return unicode_upper(trim_white(s)); }

// Only the two inscriptions are trimmed and upper-cased; call and date are drawn as given. Empty
// texts draw nothing, as both text functions return at once.
void draw_shape(StampCanvas& cv, StampShape shape, std::string_view first_in,
                std::string_view second_in, std::string_view call, std::string_view date,
                bool slashed_zero) {
    const std::string first = prepare_inscription(first_in);
    const std::string second = prepare_inscription(second_in);
    if (shape == StampShape::Round) {
        stroke_stamp_circle(cv, 480, 24);
        stroke_stamp_circle(cv, 450, 7);
        stroke_stamp_circle(cv, 296, 8);
        draw_stamp_arc_text(cv, first, 104, true);
        draw_stamp_arc_text(cv, second, utf8_length(second) < 15 ? 88.0f : 74.0f, false);
        // Both squares are centred 373 units from the middle, on the circle the arc texts follow.
        fill_square(cv, 112, 485, 142, 515);
        fill_square(cv, 858, 485, 888, 515);
        // Without a date the call sits 26 units lower, taking up the room the date line would use.
        draw_stamp_centred_line(cv, call, date.empty() ? 554.0f : 528.0f, 156, 4, 520,
                                slashed_zero);
        draw_stamp_centred_line(cv, date, 622, 72, 4, 420, false);
    } else {
        stroke_stamp_rounded_rect(cv, 14, 14, 986, 416, 46, 22);
        stroke_stamp_rounded_rect(cv, 42, 42, 958, 388, 26, 6);
        const std::vector<std::string> parts = non_empty_texts(second, date);
        // With no third line the other two move down by 22 units: the baselines go from 122 and
        // 280 to 144 and 302.
        const float F = parts.empty() ? 22.0f : 0.0f;
        draw_stamp_centred_line(cv, first, 122 + F, 68, 12, 840, false);
        draw_stamp_centred_line(cv, call, 280 + F, 186, 8, 840, slashed_zero);
        std::string third;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i) third += "  \u00B7  ";
            third += parts[i];
        }
        draw_stamp_centred_line(cv, third, 356, 50, 4, 840, false);
    }
}

}  // namespace

// The placements are in design space, before the tilt and the shift that draw_stamp adds through
// its transform.
std::vector<StampGlyphPlacement> stamp_glyph_placements(StampShape shape,
                                                        std::string_view first_text,
                                                        std::string_view second_text,
                                                        std::string_view call,
                                                        std::string_view date, bool slashed_zero,
                                                        const FontSet& fonts) {
    std::vector<StampGlyphPlacement> out;
    StampCanvas cv;
    cv.fonts = &fonts;
    cv.record = &out;
    draw_shape(cv, shape, first_text, second_text, call, date, slashed_zero);
    return out;
}

RgbaImage draw_stamp(StampShape shape, bool tilt, Rgb ink, std::string_view first_text,
                     std::string_view second_text, std::string_view call, std::string_view date,
                     bool slashed_zero, const FontSet& fonts) {
    const float theta = tilt ? -0.12217305f : 0.0f;
    // A round stamp turns about its centre and reaches only 480 + 12 = 492 units out, so 1000 x
    // 1000 holds it at any angle. A rectangle needs the bounding box of the turned 1000 x 430
    // area: tilted by about 7 degrees, 1045 x 549 after rounding up.
    float width = 1000, height = 1000;
    if (shape == StampShape::Rect) {
        const float s = std::fabs(std::sin(theta)), c = std::cos(theta);
        width = 430.0f * s + 1000.0f * c;
        height = 1000.0f * s + 430.0f * c;
    }
    const int W = int(std::ceil(width)), H = int(std::ceil(height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    // cairo reports failure through the status of the surface it returns, not through a null
    // pointer. A failure here ends the process.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        fatal("misura del timbro");
    }
    StampCanvas cv;
    cv.cr = cairo_create(surface);
    cv.fonts = &fonts;
    cv.ink = ink;
    cairo_set_antialias(cv.cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cv.cr, CAIRO_OPERATOR_OVER);
    // Read from the last call back: the design's centre goes to the origin, is turned by theta,
    // then lands in the middle of the image.
    cairo_matrix_init_translate(&cv.transform, width / 2.0, height / 2.0);
    cairo_matrix_rotate(&cv.transform, theta);
    cairo_matrix_translate(&cv.transform, -500.0, shape == StampShape::Rect ? -215.0 : -500.0);

    draw_shape(cv, shape, first_text, second_text, call, date, slashed_zero);
    cairo_destroy(cv.cr);
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);

    RgbaImage out;
    out.width = uint32_t(W);
    out.height = uint32_t(H);
    out.pixels.assign(size_t(W) * H * 4, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            uint32_t argb;
            // ARGB32 pixels are native-endian 32-bit words, so the alpha is the top byte of the
            // loaded value on any machine. Rows are stride bytes apart, which may be more than W *
            // 4.
            std::memcpy(&argb, data + size_t(y) * stride + size_t(x) * 4, 4);
            const float a = float(argb >> 24);
            if (a == 0) continue;
            // Noise over 130-pixel cells makes broad lighter patches, and over 5-pixel cells fine
            // specks. For a = 255 and density 0.25 the alpha is 255 * 0.86, stored as 219; a grain
            // below 0.13 cuts it to 131. It depends only on pixel position, so equal input gives
            // equal output.
            const float density = ink_value_noise(float(x) / 130.0f, float(y) / 130.0f);
            const float grain = ink_value_noise(float(x) / 5.0f, float(y) / 5.0f);
            const float alpha = a * (0.72f + 0.28f * std::sqrt(density)) *
                                (grain < 0.13f ? 0.6f : 1.0f);
            uint8_t* o = &out.pixels[(size_t(y) * W + x) * 4];
            // The colour comes from ink and not from cairo's pixel, whose channels are
            // premultiplied by alpha; the output alpha is straight.
            o[0] = ink.r;
            o[1] = ink.g;
            o[2] = ink.b;
            o[3] = uint8_t(std::clamp(alpha, 0.0f, 255.0f));
        }
    }
    // data points into the surface, so it is released only after the loop.
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace vel
