// Document font faces: a parsed TrueType font with a glyph table for every
// code point U+0000..U+FFFF, the regular/bold/fallback set of the document
// font, the glyph lookup rule every output follows, and glyph outlines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// One entry of a face's table. glyph_id 0 means "no glyph" for that code
// point (even when the font maps it to glyph 0).
struct GlyphEntry {
    uint16_t glyph_id = 0;
    float advance = 0.0f;  // horizontal advance in em
};

inline constexpr size_t kGlyphTableSize = 65536;

struct FontFace {
    // Exactly kGlyphTableSize entries, indexed by code point. Surrogates and
    // unmapped code points are (0, 0.0).
    std::vector<GlyphEntry> table;
    // The whole font file, shared read-only (the PDF writer embeds from it).
    std::shared_ptr<const std::vector<uint8_t>> font_bytes;
    // Index of the face inside the file (always 0: first face of a .ttc).
    uint32_t face_index = 0;
    // The font's units per em (for scaling outlines).
    uint16_t units_per_em = 1000;
    // Ascender minus descender in em: the height by which a rasterizer that
    // sizes fonts by their real dimension (the UI's atlas) scales the face.
    float real_height_em = 1.0f;

    // Entry of a code point; (0, 0.0) for code points above U+FFFF.
    const GlyphEntry& entry(char32_t c) const {
        static constexpr GlyphEntry none{};
        return c < kGlyphTableSize ? table[c] : none;
    }
};

// Face tags: which face of a FontSet a glyph comes from.
inline constexpr uint8_t kFaceRegular = 0;
inline constexpr uint8_t kFaceBold = 1;
inline constexpr uint8_t kFaceFallback = 2;

// The fallback face of a set: either given at once, or found by a loader the
// first time a text needs it. The loader runs at most once, on whichever
// thread asks first; the others wait for it and then see the same face.
// Copies of a set share the one slot, so a face loaded through any copy is
// loaded for all of them. Reads it like a pointer: null when there is none.
class FallbackFace {
public:
    using Loader = std::function<std::shared_ptr<const FontFace>()>;

    FallbackFace() = default;
    FallbackFace(std::nullptr_t) {}
    FallbackFace(std::shared_ptr<const FontFace> face);
    FallbackFace& operator=(std::shared_ptr<const FontFace> face);
    FallbackFace& operator=(std::nullptr_t) { slot_.reset(); return *this; }

    // A slot that calls the loader when the face is first asked for.
    static FallbackFace lazy(Loader loader);

    // The face, loading it now if it was not; null when there is none.
    const FontFace* get() const {
        const Slot* s = slot_.get();
        if (!s) return nullptr;
        if (s->done.load(std::memory_order_acquire)) return s->face.get();
        return load(*s);
    }
    // Shared ownership of the face (loading it now if needed).
    std::shared_ptr<const FontFace> shared() const;
    // Whether the face was asked for already (or given at once); nothing is loaded.
    bool loaded() const { return !slot_ || slot_->done.load(std::memory_order_acquire); }

    const FontFace* operator->() const { return get(); }
    const FontFace& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const FallbackFace& f, std::nullptr_t) { return f.get() == nullptr; }

private:
    struct Slot {
        mutable std::once_flag once;
        mutable std::atomic<bool> done{false};
        mutable std::shared_ptr<const FontFace> face;
        Loader loader;
    };
    static const FontFace* load(const Slot& s);
    std::shared_ptr<const Slot> slot_;
};

struct FontSet {
    std::string family;  // the table row's name, or "Ubuntu" for the built-in font
    // The family that was asked for when the set was loaded (the "font"
    // setting as given); empty for sets not made by load_font_set.
    std::string requested_family;
    std::shared_ptr<const FontFace> regular;
    std::shared_ptr<const FontFace> bold;
    FallbackFace fallback;  // may be null; loaded when a text first needs it

    const FontFace& chosen(bool is_bold) const { return is_bold ? *bold : *regular; }
    // The face of a tag (kFaceRegular, kFaceBold, kFaceFallback); null for
    // the fallback tag when the set has none, or an unknown tag. Asking for
    // the fallback tag loads the fallback face.
    const FontFace* face_of_tag(uint8_t tag) const;
};

// Family name of the built-in font.
inline constexpr std::string_view kBuiltinFontFamily = "Ubuntu";

// The bytes of the built-in font (Ubuntu Light) compiled into the program.
std::string_view builtin_font_bytes();

// The built-in font, parsed once and shared.
std::shared_ptr<const FontFace> builtin_font_face();

// The built-in font for both weights, without a fallback face (one shared set).
std::shared_ptr<const FontSet> builtin_font_set();

// Parses the bytes as a TrueType/OpenType font (face face_index of a
// collection) and fills the glyph table. Null when the bytes do not parse.
std::shared_ptr<const FontFace> build_font_face(std::vector<uint8_t> bytes,
                                                uint32_t face_index = 0);

// The document font set for a family name. Never fails: falls back to the
// other families of the table and then to the built-in font. The fallback
// face is looked for only when a text first needs a character that the
// chosen face lacks. Defined with the family table (font_families.cpp).
std::shared_ptr<const FontSet> load_font_set(std::string_view family);

// Result of the glyph lookup rule.
struct GlyphLookup {
    uint8_t face_tag = 0;
    uint16_t glyph_id = 0;
    float advance = 0.0f;  // em
};

// The glyph lookup rule: chosen face (bold or regular), then the fallback
// face, then the chosen face's '?', then glyph 0 with 0.5 em.
inline GlyphLookup lookup_glyph(const FontSet& set, char32_t c, bool bold) {
    const FontFace& f = set.chosen(bold);
    const uint8_t tag = bold ? kFaceBold : kFaceRegular;
    if (c < kGlyphTableSize) {
        const GlyphEntry& e = f.table[c];
        if (e.glyph_id != 0) return {tag, e.glyph_id, e.advance};
        if (const FontFace* fb = set.fallback.get()) {
            const GlyphEntry& fe = fb->table[c];
            if (fe.glyph_id != 0) return {kFaceFallback, fe.glyph_id, fe.advance};
        }
    }
    const GlyphEntry& q = f.table[U'?'];
    if (q.glyph_id != 0) return {tag, q.glyph_id, q.advance};
    return {tag, 0, 0.5f};
}

// Advance in em by the lookup rule (same value as lookup_glyph().advance).
inline float glyph_advance(const FontSet& set, char32_t c, bool bold) {
    return lookup_glyph(set, c, bold).advance;
}

// True when the chosen face or the fallback face has a glyph (id != 0) for c.
inline bool font_set_has_glyph(const FontSet& set, char32_t c, bool bold) {
    if (c >= kGlyphTableSize) return false;
    if (set.chosen(bold).table[c].glyph_id != 0) return true;
    const FontFace* fb = set.fallback.get();
    return fb && fb->table[c].glyph_id != 0;
}

// Receiver of one glyph outline, in font units with y up. The events come
// already cleaned: a move never directly follows another move (the later
// point wins), every contour is ended by exactly one close_path(), and a
// contour with no segment is dropped.
class GlyphOutlineSink {
public:
    virtual ~GlyphOutlineSink() = default;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void quad_to(float x1, float y1, float x, float y) = 0;
    virtual void curve_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
    virtual void close_path() = 0;
};

// Records outline events cleaned as GlyphOutlineSink promises (a move right
// after a move replaces it, each contour with segments gets exactly one
// close, a move without segments is dropped, a segment after a close starts
// again from the closed contour's first point), then replays them.
class GlyphOutlineRecorder final : public GlyphOutlineSink {
public:
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float x1, float y1, float x, float y) override;
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
    void close_path() override;
    // Closes the last contour and sends everything to the sink.
    void replay(GlyphOutlineSink& sink);

private:
    enum class Op : uint8_t { Move, Line, Quad, Cubic, Close };
    struct Step {
        Op op;
        float p[6];
    };
    void begin_segment();
    std::vector<Step> steps_;
    bool open_ = false;
};

// Reads the outline of a glyph of the face from its font bytes and hands it
// to the sink. False, with nothing sent, when the face cannot be read or the
// glyph cannot be loaded; an empty outline (a space) gives true, nothing sent.
bool decompose_glyph_outline(const FontFace& face, uint16_t glyph_id, GlyphOutlineSink& sink);

}  // namespace vel
