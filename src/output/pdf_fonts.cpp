/*
 * Turns one font face and the glyphs used from it into five consecutive PDF objects: a Type0 font,
 * its CIDFont, the descriptor, the compressed font program and the ToUnicode map. HarfBuzz cuts
 * the face down to the used glyphs while keeping their numbers, so a glyph id serves as character
 * code, CID and glyph index throughout. The objects go onto the caller's output string, and the
 * offset of each is recorded beside it. A separate check tells beforehand whether a face has
 * outlines that can be embedded at all.
 */
#include "output/pdf_fonts.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <vector>

#include "fonts/font_face.h"
#include "output/pdf_syntax.h"
#include "util/hash.h"

namespace vel::pdf {

namespace {

// Owners of HarfBuzz objects for the length of one call.
struct Blob {
    // Holds one reference taken over from the creating call. The implicit copy would release it
    // twice, so hand on the raw pointer, not the holder.
    hb_blob_t* p;
    ~Blob() { hb_blob_destroy(p); }
};
struct Face {
    hb_face_t* p;
    ~Face() { hb_face_destroy(p); }
};
struct Font {
    hb_font_t* p;
    ~Font() { hb_font_destroy(p); }
};
struct SubsetInput {
    hb_subset_input_t* p;
    ~SubsetInput() {
        if (p) hb_subset_input_destroy(p);
    }
};

// Wraps the bytes without copying them and with no destroy callback, so face.font_bytes must
// outlive the blob and each face made from it. The caller owns the returned reference.
hb_blob_t* blob_of(const FontFace& face) {
    const std::vector<uint8_t>& b = *face.font_bytes;
    return hb_blob_create(reinterpret_cast<const char*>(b.data()), unsigned(b.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
}

// HarfBuzz answers a missing table with an empty blob, so the length decides, not the pointer.
bool has_table(hb_face_t* face, hb_tag_t tag) {
    Blob t{hb_face_reference_table(face, tag)};
    return hb_blob_get_length(t.p) > 0;
}

// Going through uint8_t first stops a negative char from spreading its sign into the high byte.
// Bytes FF 38 give 0xFF38, which is -200.
int16_t be16(const char* p) {
    return int16_t(uint16_t(uint8_t(p[0])) << 8 | uint8_t(p[1]));
}

// The PostScript name, reduced to the characters a PDF name may carry
// without escapes.
std::string postscript_name(hb_face_t* face) {
    char buf[128];
    unsigned len = sizeof buf;
    // The return value is the full length of the name, while len becomes the number of bytes
    // written. A long name is cut to the buffer, which is why the loop tests both.
    unsigned got = hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID,
                                       &len, buf);
    std::string out;
    for (unsigned i = 0; i < got && i < len; ++i) {
        char c = buf[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.')
            out += c;
    }
    return out.empty() ? std::string("Font") : out;
}

// Six capital letters naming the subset, the same for the same glyphs.
std::string subset_tag(const std::string& name, std::span<const uint16_t> glyphs) {
    // Each glyph adds its high and low byte after the name, so the order of the glyphs counts as
    // well as the set.
    std::string key = name;
    for (uint16_t g : glyphs) {
        key += char(g >> 8);
        key += char(g & 0xFF);
    }
    uint64_t h = siphash13(key);
    std::string tag(6, 'A');
    // Takes base-26 digits from the hash, lowest first: a hash of 27 would give BBAAAA.
    for (char& c : tag) {
        c = char('A' + h % 26);
        h /= 26;
    }
    return tag;
}

// Writes runs of consecutive glyph ids as a first id and a width list. Glyphs 5, 6, 9 with
// advances 0.5, 0.6, 0.25 em become the run 5 with widths 500 and 600, then 9 with 250. Advances
// run parallel to glyphs; ascending order keeps the runs long.
void put_widths(std::string& out, const FontUse& use) {
    out += "/W[";
    size_t i = 0;
    while (i < use.glyphs.size()) {
        put_uint(out, use.glyphs[i]);
        out += '[';
        size_t j = i;
        do {
            if (j > i) out += ' ';
            put_fixed(out, double(use.advances[j]) * 1000.0);
            ++j;
        } while (j < use.glyphs.size() && use.glyphs[j] == use.glyphs[j - 1] + 1);
        out += ']';
        i = j;
    }
    out += ']';
}

std::string to_unicode_cmap(const FontUse& use) {
    std::string cmap =
        "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
        "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000><FFFF>\nendcodespacerange\n";
    // Indexes of the glyphs that have a character; 0 means none. They are collected first because
    // each block must state its entry count up front.
    std::vector<size_t> mapped;
    for (size_t i = 0; i < use.glyphs.size(); ++i)
        if (use.unicode[i] != 0) mapped.push_back(i);
    // A bfchar block may hold at most 100 entries, so 250 mapped glyphs make blocks of 100, 100
    // and 50.
    for (size_t start = 0; start < mapped.size(); start += 100) {
        const size_t n = std::min<size_t>(100, mapped.size() - start);
        put_uint(cmap, n);
        cmap += " beginbfchar\n";
        for (size_t k = start; k < start + n; ++k) {
            cmap += '<';
            put_hex4(cmap, use.glyphs[mapped[k]]);
            cmap += "><";
            put_utf16_hex(cmap, use.unicode[mapped[k]]);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    return cmap;
}

void put_ref(std::string& out, uint32_t n) {
    put_uint(out, n);
    out += " 0 R";
}

// The offset is taken before the first byte of the object is written, so it points at the object
// number.
void begin_object(std::string& out, uint32_t n, std::vector<size_t>& starts) {
    starts.push_back(out.size());
    put_uint(out, n);
    out += " 0 obj\n";
}

}  // namespace

// Applies the same tests that append_font_objects starts with, but does not try the subsetting,
// which can still fail there.
bool face_is_embeddable(const FontFace& face) {
    if (!face.font_bytes || face.font_bytes->empty()) return false;
    Blob blob{blob_of(face)};
    Face f{hb_face_create(blob.p, face.face_index)};
    return hb_face_get_glyph_count(f.p) > 0 && hb_face_get_upem(f.p) > 0 &&
           (has_table(f.p, HB_TAG('g', 'l', 'y', 'f')) || has_table(f.p, HB_TAG('C', 'F', 'F', ' ')) ||
            has_table(f.p, HB_TAG('C', 'F', 'F', '2')));
}

// Uses the object numbers first to first + 4, which the caller must keep free, and adds one offset
// to starts for each. The checks and the subsetting come before any output; a compression failure
// returns false with earlier objects already in out and starts.
bool append_font_objects(const FontFace& face, const FontUse& use, uint32_t first,
                         Deflater& deflater, std::string& out, std::vector<size_t>& starts) {
    if (!face.font_bytes || face.font_bytes->empty()) return false;
    Blob blob{blob_of(face)};
    Face src{hb_face_create(blob.p, face.face_index)};
    const unsigned glyph_count = hb_face_get_glyph_count(src.p);
    const unsigned upem = hb_face_get_upem(src.p);
    if (glyph_count == 0 || upem == 0) return false;
    const bool truetype = has_table(src.p, HB_TAG('g', 'l', 'y', 'f'));
    const bool cff = !truetype && has_table(src.p, HB_TAG('C', 'F', 'F', ' '));
    if (!truetype && !cff && !has_table(src.p, HB_TAG('C', 'F', 'F', '2'))) return false;

    SubsetInput input{hb_subset_input_create_or_fail()};
    if (!input.p) return false;
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.p);
    // Glyph 0 is the fallback for missing characters and stays in the subset even when the text
    // does not use it.
    hb_set_add(glyphs, 0);
    for (uint16_t g : use.glyphs)
        if (g < glyph_count) hb_set_add(glyphs, g);
    // Text addresses the font by glyph id, so tables for shaping, kerning and vertical setting
    // would only add size.
    hb_set_t* drop = hb_subset_input_set(input.p, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
                       HB_TAG('G', 'D', 'E', 'F'), HB_TAG('B', 'A', 'S', 'E'),
                       HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
                       HB_TAG('k', 'e', 'r', 'n'), HB_TAG('D', 'S', 'I', 'G'),
                       HB_TAG('V', 'O', 'R', 'G'), HB_TAG('v', 'h', 'e', 'a'),
                       HB_TAG('v', 'm', 't', 'x'), HB_TAG('h', 'd', 'm', 'x'),
                       HB_TAG('L', 'T', 'S', 'H'), HB_TAG('V', 'D', 'M', 'X')})
        hb_set_add(drop, t);
    // Without RETAIN_GIDS the subsetter would renumber the glyphs, and the identity encoding, the
    // widths and the ToUnicode codes would all point at wrong ones.
    hb_subset_input_set_flags(input.p, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                           HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    Face subset{hb_subset_or_fail(src.p, input.p)};
    if (!subset.p) return false;
    // A CFF font is embedded as its bare table, TrueType and CFF2 as a whole font file. The
    // dictionary entries chosen further down must match this choice.
    Blob program{cff ? hb_face_reference_table(subset.p, HB_TAG('C', 'F', 'F', ' '))
                     : hb_face_reference_blob(subset.p)};
    unsigned program_size = 0;
    const char* program_data = hb_blob_get_data(program.p, &program_size);
    if (!program_data || program_size == 0) return false;

    // Metrics for the descriptor, in thousandths of an em.
    Font font{hb_font_create(src.p)};
    // A new HarfBuzz font is scaled to the units per em, so these values are font units until em()
    // converts them: 1536 at 2048 per em becomes 750.
    hb_font_extents_t ext{};
    hb_font_get_h_extents(font.p, &ext);
    hb_position_t cap = 0;
    if (!hb_ot_metrics_get_position(font.p, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap)) cap = ext.ascender;
    int16_t bbox[4] = {0, 0, 0, 0};
    {
        Blob head{hb_face_reference_table(src.p, HB_TAG('h', 'e', 'a', 'd'))};
        unsigned len = 0;
        const char* d = hb_blob_get_data(head.p, &len);
        // The bounding box is four 16-bit values at offsets 36 to 43, hence the 44 bytes; a
        // shorter table leaves the box at zeros.
        if (d && len >= 44)
            for (int i = 0; i < 4; ++i) bbox[i] = be16(d + 36 + 2 * i);
    }
    auto em = [upem](double units) { return units * 1000.0 / double(upem); };

    const std::string name = postscript_name(src.p);
    // The font, its descendant and the descriptor all carry this same tagged name.
    const std::string base = subset_tag(name, use.glyphs) + "+" + name;

    // Type0 font.
    begin_object(out, first, starts);
    out += "<</Type/Font/Subtype/Type0/BaseFont/" + base +
           "/Encoding/Identity-H/DescendantFonts[";
    put_ref(out, first + 1);
    out += "]/ToUnicode ";
    put_ref(out, first + 4);
    out += ">>\nendobj\n";

    // CIDFont.
    begin_object(out, first + 1, starts);
    out += truetype ? "<</Type/Font/Subtype/CIDFontType2/BaseFont/"
                    : "<</Type/Font/Subtype/CIDFontType0/BaseFont/";
    out += base;
    out += "/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor ";
    put_ref(out, first + 2);
    put_widths(out, use);
    // Applies to CIDFontType2 alone; it maps each CID to the glyph of the same number, which holds
    // because the subset kept its ids.
    if (truetype) out += "/CIDToGIDMap/Identity";
    out += ">>\nendobj\n";

    // Descriptor.
    begin_object(out, first + 2, starts);
    out += "<</Type/FontDescriptor/FontName/" + base + "/Flags 4/FontBBox[";
    for (int i = 0; i < 4; ++i) {
        if (i) out += ' ';
        put_fixed(out, em(bbox[i]), 0);
    }
    out += "]/ItalicAngle 0/Ascent ";
    put_fixed(out, em(ext.ascender), 0);
    out += "/Descent ";
    put_fixed(out, em(ext.descender), 0);
    out += "/CapHeight ";
    put_fixed(out, em(cap), 0);
    out += "/StemV 80";
    out += truetype ? "/FontFile2 " : "/FontFile3 ";
    put_ref(out, first + 3);
    out += ">>\nendobj\n";

    // Program.
    std::string packed;
    if (!deflater.compress(std::string_view(program_data, program_size), packed)) return false;
    std::string dict;
    if (truetype) {
        // Length1 is the size of the program before compression.
        dict = "/Length1 ";
        put_uint(dict, program_size);
    } else {
        dict = cff ? "/Subtype/CIDFontType0C" : "/Subtype/OpenType";
    }
    // put_stream_object is not given starts, so the offset is recorded here, just before the call.
    starts.push_back(out.size());
    put_stream_object(out, first + 3, dict, packed);

    // ToUnicode.
    if (!deflater.compress(to_unicode_cmap(use), packed)) return false;
    starts.push_back(out.size());
    put_stream_object(out, first + 4, "", packed);
    return true;
}

}  // namespace vel::pdf
