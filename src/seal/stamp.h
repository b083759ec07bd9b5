// The generated rubber stamp: round or rectangular, two inscriptions, the
// call sign and optionally the date, in one ink colour with an uneven ink
// texture, slightly tilted when asked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "fonts/font_face.h"
#include "seal/image_ops.h"
#include "settings/settings.h"

namespace vel {

// The stamp as straight RGBA: 1000 x 1000 (round), 1000 x 430 (rectangular)
// or 1045 x 549 (rectangular, tilted). `call` is used as given (never empty);
// `date` empty draws no date.
RgbaImage draw_stamp(StampShape shape, bool tilt, Rgb ink, std::string_view first_text,
                     std::string_view second_text, std::string_view call, std::string_view date,
                     bool slashed_zero, const FontSet& fonts);

// Smooth value noise between 0 and 1 over a hashed integer lattice.
float ink_value_noise(float x, float y);
// The lattice value of an integer point (hash modulo 1000, divided by 999).
float ink_lattice_value(int32_t i, int32_t j);

// Where draw_stamp puts one character: the mapping (xx, yx, xy, yy, x0, y0 as
// in x' = xx x + xy y + x0, y' = yx x + yy y + y0) from the character's own
// space (origin at the left end of its baseline, y down) to design space.
struct StampGlyphPlacement {
    char32_t character = 0;
    float size = 0;
    bool slashed = false;  // a slash is drawn through it (a zero of the call)
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

// The characters draw_stamp draws for these inputs, in drawing order.
std::vector<StampGlyphPlacement> stamp_glyph_placements(StampShape shape,
                                                        std::string_view first_text,
                                                        std::string_view second_text,
                                                        std::string_view call,
                                                        std::string_view date,
                                                        bool slashed_zero, const FontSet& fonts);

// One glyph outline as handed over by the font parser (font units, y up).
struct StampPath {
    enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };
    std::vector<Verb> verbs;
    std::vector<float> coords;  // 2 per Move/Line, 4 per Quad, 6 per Cubic
};

void stamp_outline_move_to(StampPath& path, float x, float y);
void stamp_outline_line_to(StampPath& path, float x, float y);
void stamp_outline_quad_to(StampPath& path, float cx, float cy, float x, float y);
void stamp_outline_curve_to(StampPath& path, float c1x, float c1y, float c2x, float c2y, float x,
                            float y);
void stamp_outline_close(StampPath& path);

}  // namespace vel
