// Helpers for layout tests: logs written as ADIF text, a font set whose
// every character is 0.5 em wide, and a layout with a fixed "today".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/log.h"
#include "support/scoped_zone.h"

namespace vel::test {

using Fields = std::map<std::string, std::string>;

inline std::string adif_record(const Fields& f) {
    std::string out;
    for (const auto& [name, value] : f)
        out += "<" + name + ":" + std::to_string(value.size()) + ">" + value;
    return out + "<eor>\n";
}

// A log from records; each record gets CALL X<n> unless it sets CALL
// itself ("" removes it).
inline std::shared_ptr<const Log> make_log(const std::vector<Fields>& records) {
    std::string text = "header<eoh>\n";
    for (size_t i = 0; i < records.size(); ++i) {
        Fields f = records[i];
        if (!f.count("CALL")) f["CALL"] = "X" + std::to_string(i);
        if (f["CALL"].empty()) f.erase("CALL");
        text += adif_record(f);
    }
    auto log = load_adif_log("test", text);
    EXPECT_TRUE(log.ok()) << log.message();
    return std::make_shared<const Log>(std::move(log).value());
}

// n QSOs a minute apart on 1 March 2024 from 10:00, all with CALL, BAND
// and MODE.
inline std::vector<Fields> plain_records(int n, const std::string& date = "20240301") {
    std::vector<Fields> out;
    for (int i = 0; i < n; ++i) {
        char t[8];
        std::snprintf(t, sizeof t, "%02d%02d", 10 + i / 60 % 14, i % 60);
        out.push_back({{"CALL", "IK" + std::to_string(i)}, {"QSO_DATE", date}, {"TIME_ON", t},
                       {"BAND", "20m"}, {"MODE", "CW"}});
    }
    return out;
}

// Every character of every face is `advance` em wide (so at size 10 a text
// of n characters is n x 10 x advance points).
inline std::shared_ptr<const FontSet> uniform_fonts(float advance = 0.5f) {
    auto face = std::make_shared<FontFace>();
    face->table.assign(kGlyphTableSize, GlyphEntry{1, advance});
    for (char32_t c = 0xD800; c <= 0xDFFF; ++c) face->table[c] = GlyphEntry{};
    auto set = std::make_shared<FontSet>();
    set->family = "Prova";
    set->regular = face;
    set->bold = face;
    return set;
}

// The built-in font for both weights: real advances, the same everywhere.
inline std::shared_ptr<const FontSet> builtin_fonts() { return builtin_font_set(); }

inline constexpr Date kToday{2026, 12, 15};

inline std::shared_ptr<const Document> lay(std::shared_ptr<const Log> log, const Settings& s,
                                           const QsoFilter& f = {},
                                           std::shared_ptr<const FontSet> fonts = uniform_fonts()) {
    return layout_document(std::move(log), s, f, std::move(fonts), kToday);
}

// Settings with the given column ids and no footer texts.
inline Settings settings_with(std::vector<std::string> ids) {
    Settings s = settings_default();
    s.columns.clear();
    for (auto& id : ids) s.columns.push_back(column_new(id));
    return s;
}

template <class T>
std::vector<const T*> blocks_of(const Page& page) {
    std::vector<const T*> out;
    for (const auto& b : page.blocks)
        if (auto* p = std::get_if<T>(&b.kind)) out.push_back(p);
    return out;
}

}  // namespace vel::test
