// Hand-made font sets with round advances, so that widths in the tests are
// exact: letters 0.5 em, space 0.25 em, '…' 1 em, '?' 0.5 em.
#pragma once

#include <memory>

#include "fonts/font_face.h"

namespace vel::testing {

inline std::shared_ptr<FontFace> make_face(bool with_question_mark = true) {
    auto f = std::make_shared<FontFace>();
    f->table.assign(kGlyphTableSize, GlyphEntry{});
    uint16_t next = 1;
    auto set = [&](char32_t c, float adv) { f->table[c] = {next++, adv}; };
    for (char32_t c = U'a'; c <= U'z'; ++c) set(c, 0.5f);
    for (char32_t c = U'A'; c <= U'Z'; ++c) set(c, 0.5f);
    for (char32_t c = U'0'; c <= U'9'; ++c) set(c, 0.5f);
    set(U' ', 0.25f);
    set(U'\u00A0', 0.25f);
    set(U'\u00E9', 0.5f);  // é
    set(U'\u2026', 1.0f);  // …
    if (with_question_mark) set(U'?', 0.5f);
    return f;
}

// Regular and bold share the same table, but bold letters are wider when
// `wide_bold` is set.
inline std::shared_ptr<const FontSet> make_set(bool with_question_mark = true,
                                               std::shared_ptr<const FontFace> fallback = nullptr,
                                               bool wide_bold = false) {
    auto s = std::make_shared<FontSet>();
    s->family = "Prova";
    s->regular = make_face(with_question_mark);
    auto bold = make_face(with_question_mark);
    if (wide_bold) {
        for (char32_t c = U'a'; c <= U'z'; ++c) bold->table[c].advance = 0.75f;
    }
    s->bold = bold;
    s->fallback = std::move(fallback);
    return s;
}

}  // namespace vel::testing
