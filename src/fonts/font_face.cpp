#include "fonts/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vel {

namespace {

// A FreeType library and one face over borrowed bytes, for the length of
// one call. FT_Library is not thread-safe, so every call makes its own.
class ScopedFace {
public:
    ScopedFace(const std::vector<uint8_t>& bytes, uint32_t face_index) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        if (bytes.empty() ||
            FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()),
                               static_cast<FT_Long>(face_index), &face_) != 0) {
            face_ = nullptr;
        }
    }
    ~ScopedFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    ScopedFace(const ScopedFace&) = delete;
    ScopedFace& operator=(const ScopedFace&) = delete;

    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The Unicode subtables of the character map: platform Unicode (except the
// variation-sequence format 14), Windows Unicode BMP, and Windows UCS-4 in
// formats 12 and 13.
bool is_unicode_subtable(FT_CharMap cm) {
    // -1: a map FreeType made up itself (from glyph names), not one of the
    // file's subtables.
    const FT_Long format = FT_Get_CMap_Format(cm);
    if (format < 0) return false;
    if (cm->platform_id == TT_PLATFORM_APPLE_UNICODE) return format != 14;
    if (cm->platform_id == TT_PLATFORM_MICROSOFT) {
        if (cm->encoding_id == TT_MS_ID_UNICODE_CS) return true;
        if (cm->encoding_id == TT_MS_ID_UCS_4) return format == 12 || format == 13;
    }
    return false;
}

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

FallbackFace::FallbackFace(std::shared_ptr<const FontFace> face) {
    if (!face) return;
    auto s = std::make_shared<Slot>();
    s->face = std::move(face);
    s->done.store(true, std::memory_order_release);
    slot_ = std::move(s);
}

FallbackFace& FallbackFace::operator=(std::shared_ptr<const FontFace> face) {
    *this = FallbackFace(std::move(face));
    return *this;
}

FallbackFace FallbackFace::lazy(Loader loader) {
    FallbackFace f;
    auto s = std::make_shared<Slot>();
    s->loader = std::move(loader);
    f.slot_ = std::move(s);
    return f;
}

const FontFace* FallbackFace::load(const Slot& s) {
    std::call_once(s.once, [&s] {
        // A loader that throws leaves no face; measuring never fails.
        try {
            if (s.loader) s.face = s.loader();
        } catch (...) {
            s.face = nullptr;
        }
        s.done.store(true, std::memory_order_release);
    });
    return s.face.get();
}

std::shared_ptr<const FontFace> FallbackFace::shared() const {
    if (!get()) return nullptr;
    return slot_->face;
}

const FontFace* FontSet::face_of_tag(uint8_t tag) const {
    switch (tag) {
        case kFaceRegular: return regular.get();
        case kFaceBold: return bold.get();
        case kFaceFallback: return fallback.get();
        default: return nullptr;
    }
}

std::shared_ptr<const FontFace> build_font_face(std::vector<uint8_t> bytes, uint32_t face_index) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    ScopedFace scoped(*shared, face_index);
    FT_Face face = scoped.get();
    if (!face || face->units_per_EM == 0) return nullptr;

    auto out = std::make_shared<FontFace>();
    out->table.assign(kGlyphTableSize, GlyphEntry{});
    out->face_index = face_index;
    out->units_per_em = face->units_per_EM;
    const float upem = static_cast<float>(face->units_per_EM);
    if (face->ascender - face->descender > 0)
        out->real_height_em = static_cast<float>(face->ascender - face->descender) / upem;

    // Glyph ids first: the first Unicode subtable in file order that maps a
    // code point gives its glyph.
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cm = face->charmaps[i];
        if (!is_unicode_subtable(cm) || FT_Set_Charmap(face, cm) != 0) continue;
        // Only the code points the subtable maps, in ascending order.
        FT_UInt g = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0 && c < kGlyphTableSize;
             c = FT_Get_Next_Char(face, c, &g)) {
            GlyphEntry& e = out->table[c];
            if (e.glyph_id != 0 || is_surrogate(uint32_t(c))) continue;
            if (g <= 0xFFFF) e.glyph_id = static_cast<uint16_t>(g);
        }
    }

    // Then the advances, once per glyph.
    std::vector<float> advance_of(static_cast<size_t>(face->num_glyphs > 0 ? face->num_glyphs : 0),
                                  -1.0f);
    for (GlyphEntry& e : out->table) {
        if (e.glyph_id == 0) continue;
        float* cached = e.glyph_id < advance_of.size() ? &advance_of[e.glyph_id] : nullptr;
        if (cached && *cached >= 0.0f) {
            e.advance = *cached;
            continue;
        }
        FT_Fixed units = 0;
        if (FT_Get_Advance(face, e.glyph_id, FT_LOAD_NO_SCALE, &units) != 0 || units < 0 ||
            units > 65535) {
            units = 0;
        }
        e.advance = static_cast<float>(units) / upem;
        if (cached) *cached = e.advance;
    }

    out->font_bytes = std::move(shared);
    return out;
}

// ---- glyph outlines ------------------------------------------------------

void GlyphOutlineRecorder::move_to(float x, float y) {
    close_path();
    if (!steps_.empty() && steps_.back().op == Op::Move) {
        steps_.back().p[0] = x;
        steps_.back().p[1] = y;
        return;
    }
    steps_.push_back({Op::Move, {x, y}});
}

void GlyphOutlineRecorder::begin_segment() {
    if (open_ || (!steps_.empty() && steps_.back().op == Op::Move)) {
        open_ = true;
        return;
    }
    // No contour started: begin at the last contour's first point (after a
    // close), or at the origin.
    float x = 0, y = 0;
    for (size_t i = steps_.size(); i-- > 0;) {
        if (steps_[i].op == Op::Move) {
            x = steps_[i].p[0];
            y = steps_[i].p[1];
            break;
        }
    }
    steps_.push_back({Op::Move, {x, y}});
    open_ = true;
}

void GlyphOutlineRecorder::line_to(float x, float y) {
    begin_segment();
    steps_.push_back({Op::Line, {x, y}});
}

void GlyphOutlineRecorder::quad_to(float x1, float y1, float x, float y) {
    begin_segment();
    steps_.push_back({Op::Quad, {x1, y1, x, y}});
}

void GlyphOutlineRecorder::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    begin_segment();
    steps_.push_back({Op::Cubic, {x1, y1, x2, y2, x, y}});
}

void GlyphOutlineRecorder::close_path() {
    if (open_) steps_.push_back({Op::Close, {}});
    open_ = false;
}

void GlyphOutlineRecorder::replay(GlyphOutlineSink& sink) {
    close_path();
    if (!steps_.empty() && steps_.back().op == Op::Move) steps_.pop_back();
    for (const Step& s : steps_) {
        switch (s.op) {
            case Op::Move: sink.move_to(s.p[0], s.p[1]); break;
            case Op::Line: sink.line_to(s.p[0], s.p[1]); break;
            case Op::Quad: sink.quad_to(s.p[0], s.p[1], s.p[2], s.p[3]); break;
            case Op::Cubic: sink.curve_to(s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]); break;
            case Op::Close: sink.close_path(); break;
        }
    }
}

namespace {

GlyphOutlineRecorder& recorder(void* user) { return *static_cast<GlyphOutlineRecorder*>(user); }
float fx(FT_Pos v) { return static_cast<float>(v); }

// The outline callbacks handed to FreeType; coordinates stay in font units,
// y up.
int stamp_outline_move_to(const FT_Vector* to, void* user) {
    recorder(user).move_to(fx(to->x), fx(to->y));
    return 0;
}
int stamp_outline_line_to(const FT_Vector* to, void* user) {
    recorder(user).line_to(fx(to->x), fx(to->y));
    return 0;
}
int stamp_outline_quad_to(const FT_Vector* c, const FT_Vector* to, void* user) {
    recorder(user).quad_to(fx(c->x), fx(c->y), fx(to->x), fx(to->y));
    return 0;
}
int stamp_outline_curve_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                           void* user) {
    recorder(user).curve_to(fx(c1->x), fx(c1->y), fx(c2->x), fx(c2->y), fx(to->x), fx(to->y));
    return 0;
}
// FreeType reports no close: every contour it gives is closed, so the close
// is added when the next contour starts (in move_to) and after the last one.
void stamp_outline_close(GlyphOutlineRecorder& r) { r.close_path(); }

}  // namespace

bool decompose_glyph_outline(const FontFace& face, uint16_t glyph_id, GlyphOutlineSink& sink) {
    if (!face.font_bytes) return false;
    ScopedFace scoped(*face.font_bytes, face.face_index);
    FT_Face ft = scoped.get();
    if (!ft) return false;
    if (FT_Load_Glyph(ft, glyph_id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;

    FT_Outline_Funcs funcs{};
    funcs.move_to = stamp_outline_move_to;
    funcs.line_to = stamp_outline_line_to;
    funcs.conic_to = stamp_outline_quad_to;
    funcs.cubic_to = stamp_outline_curve_to;
    funcs.shift = 0;
    funcs.delta = 0;
    GlyphOutlineRecorder rec;
    if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &rec) != 0) return false;
    stamp_outline_close(rec);
    rec.replay(sink);
    return true;
}

std::shared_ptr<const FontFace> builtin_font_face() {
    static const std::shared_ptr<const FontFace> face = [] {
        const std::string_view b = builtin_font_bytes();
        auto f = build_font_face(std::vector<uint8_t>(b.begin(), b.end()), 0);
        if (!f) {
            // The compiled-in font always parses; if it does not, the
            // program was built wrong and cannot set any text.
            std::fputs("carattere incluso\n", stderr);
            std::abort();
        }
        return f;
    }();
    return face;
}

std::shared_ptr<const FontSet> builtin_font_set() {
    static const std::shared_ptr<const FontSet> shared = [] {
        auto set = std::make_shared<FontSet>();
        set->family = std::string(kBuiltinFontFamily);
        set->regular = builtin_font_face();
        set->bold = set->regular;
        return std::shared_ptr<const FontSet>(set);
    }();
    return shared;
}

}  // namespace vel
