// Embedding a document face in a PDF: a subset of the glyphs used, made by
// HarfBuzz with the glyph ids kept, so that the page contents can name
// glyphs by the ids of the face's own table (Identity-H, CID = glyph id).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vel {
struct FontFace;
}

namespace vel::pdf {

class Deflater;

// Whether HarfBuzz can read the face's bytes as a font with glyphs.
bool face_is_embeddable(const FontFace& face);

// What one font of the PDF shows: the glyph ids used, ascending, each with
// its advance (em) and the character it stands for (0: none, the text is
// carried by the page contents).
struct FontUse {
    std::span<const uint16_t> glyphs;
    std::span<const float> advances;
    std::span<const char32_t> unicode;
};

// How many objects append_font_objects writes for one font.
inline constexpr uint32_t kFontObjectCount = 5;

// Appends the kFontObjectCount objects of the font, numbered first to
// first + 4: the Type0 font (first), its CIDFont, the font descriptor, the
// font program and the ToUnicode map. TrueType outlines become a CIDFontType2 with its glyf
// program, CFF outlines a CIDFontType0 with its bare CFF program. False when
// the face cannot be read or subset. `starts` gets where each object begins
// in `out`.
bool append_font_objects(const FontFace& face, const FontUse& use, uint32_t first,
                         Deflater& deflater, std::string& out, std::vector<size_t>& starts);

}  // namespace vel::pdf
