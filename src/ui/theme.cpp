#include "ui/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/file_utils.h"
#include "fonts/font_face.h"
#include "fonts/font_families.h"
#include "platform/desktop_fonts.h"
#include "platform/whole_file.h"
#include "platform/window/ui_context.h"
#include "ui/ui_state.h"
#include "util/fatal.h"

namespace vel {

using namespace theme;

namespace {

// Every UI font covers these: Latin with its extensions, Greek, Cyrillic,
// general punctuation (– … « » ·), a few signs, and the replacement mark.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20AC, 0x20AC,
    0x2190, 0x2193, 0x2212, 0x2212, 0x2713, 0x2714, 0x25B2, 0x25BC, 0xFFFD, 0xFFFD, 0,
};

// Preview texts come at any size: the smallest baked size at least as large
// as the text is scaled down, never up, up to 64 px, and by no more than 1.5
// times (a bake shrunk further loses strokes). The full sizes take every
// glyph from the whole fallback list; the in-between ones only from the
// document face, and hand other glyphs to the next larger full size.
struct SheetSize {
    float px;
    bool full;
};
constexpr SheetSize kSheetSizes[] = {{8, false},  {11, false}, {16, true}, {22, false},
                                     {32, true},  {45, false}, {64, true}};
// What every sheet size holds: Latin-1, the punctuation and the signs the
// sheet is written with. The characters of the shown texts come on top.
const ImWchar kSheetRanges[] = {
    0x0020, 0x00FF, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2212, 0x2212, 0x2713, 0x2714, 0,
};

struct FontBytes {
    std::shared_ptr<const void> owned;  // null for the built-in bytes
    const void* data = nullptr;
    size_t size = 0;
    uint32_t face_index = 0;
};
using FontNames = std::map<std::string, FontBytes>;
// The system's UI faces, found and read by a context's first build and
// shared by its later ones.
struct UiFaces {
    std::optional<FontBytes> ui, strong;
};
using BakedFamilies = std::map<UiFamily, std::vector<std::pair<float, ImFont*>>>;

// The atlas's size: the toolkit's packer stops at 32,768 rows and then
// aborts, so the bound keeps half of that as a margin; and no more than 64
// MiB of RGBA, however large a texture the GL takes.
constexpr int kAtlasWidth = 2048;
constexpr int kToolkitMaxHeight = 32768;
constexpr size_t kAtlasMaxBytes = size_t(64) << 20;
// The share of the atlas the glyph boxes may fill: the packer leaves gaps.
constexpr double kPackingFill = 0.8;
// The rows of the fixed ranges until a build has measured them.
constexpr int kFixedRowsGuess = 1024;

// A glyph beyond the fixed ranges is baked for one slot: the panels (at the
// body size), or one baked size of a sheet family. A key is the slot and
// the code point.
constexpr uint32_t kPanelSlot = 0;
constexpr uint32_t kSheetSlots = std::size(kSheetSizes);
uint32_t sheet_slot(UiFamily family, size_t size_index) {
    return 1 + (family == UiFamily::SheetBold ? kSheetSlots : 0) + uint32_t(size_index);
}
uint32_t glyph_key(uint32_t slot, char32_t c) { return slot << 16 | uint32_t(c); }
uint32_t key_slot(uint32_t key) { return key >> 16; }
char32_t key_char(uint32_t key) { return char32_t(key & 0xFFFF); }
// The pixel size a slot bakes at, and the area its glyph boxes take at most
// for ordinary characters (a box a little larger than the size, and the
// padding).
float slot_px(uint32_t slot) {
    return slot == kPanelSlot ? kBodySize : kSheetSizes[(slot - 1) % kSheetSlots].px;
}
double slot_area(uint32_t slot) {
    const double side = std::ceil(slot_px(slot) * 1.05) + 3;
    return side * side;
}

}  // namespace

// What a build takes, chosen on the UI thread: the fonts, the UI faces (read
// by the build when null), the bound, and the extra characters, most wanted
// first.
struct AtlasRequest {
    std::shared_ptr<const FontSet> fonts;
    std::shared_ptr<const UiFaces> ui_faces;
    AtlasBound bound;
    std::vector<uint32_t> keys;
};

// What a built atlas holds, as the theme looks its fonts up. The atlas reads
// the font bytes and glyph ranges without owning them: they live as long as
// these records.
struct AtlasRecords {
    FontNames names;
    std::vector<std::vector<ImWchar>> ranges;  // glyph ranges of the extra characters
    std::shared_ptr<const UiFaces> ui_faces;
    BakedFamilies families;
    ImFont* font_default = nullptr;
    std::vector<uint32_t> keys;      // the extra characters it holds
    std::vector<uint32_t> left_out;  // those asked for that did not fit
    double extras_area = 0, extras_estimate = 0;  // their boxes in the texture, and as estimated
    // Whether it draws on the document's fallback face, which is used only
    // once something has loaded it.
    bool doc_other = false;
    // The real height in em of the faces the sheet families draw a
    // document face's glyphs from, by face tag.
    float sheet_real_height[3] = {1.0f, 1.0f, 1.0f};
};

namespace {

// The theme's atlas state in a toolkit context.
struct Registry {
    // The records of the context's atlas (null until one is installed), and
    // that atlas.
    std::shared_ptr<const AtlasRecords> installed;
    ImFontAtlas* atlas = nullptr;
    // The fonts the next build is for (the last ones installed).
    std::shared_ptr<const FontSet> requested;
    std::shared_ptr<const UiFaces> ui_faces;  // null until a build has read them

    // The characters beyond the fixed ranges: when each was last wanted,
    // by key (a stamp, see stamp_of); those the atlas holds, those the build
    // under way takes, and those the last choice left out for want of room.
    std::unordered_map<uint32_t, uint64_t> shown;
    std::unordered_set<uint32_t> baked, building, left_out;
    size_t baked_sheet_keys = 0;
    uint64_t frame = 1;
    // In this frame: a key was shown that no build has, one that was left
    // out was, and how many baked sheet keys were shown.
    bool missing = false;
    bool missing_left_out = false;
    size_t sheet_keys_seen = 0;
    // The rows the fixed ranges took in the last build without extras.
    int fixed_rows = 0;
    // How the glyph boxes of the last build's extra characters compared
    // with their estimate, with a margin: the next choice counts with it.
    double area_scale = 1.0;

    // The records of the atlas the context draws with; null before one is
    // installed, or when the context's atlas is another.
    const AtlasRecords* current() const {
        return installed && ImGui::GetCurrentContext() && atlas == ImGui::GetIO().Fonts ? installed.get() : nullptr;
    }
};

// The current toolkit context's, made with it and gone with it.
Registry& registry() { return ui_state().part<Registry>(); }

// When a character was last wanted, as a stamp that orders the characters
// of a frame's sheets before those of the sheets next to them, which come
// before those of the frame before.
uint64_t stamp_of(uint64_t frame, bool nearby) { return 2 * frame - (nearby ? 1 : 0); }
uint64_t frame_of(uint64_t stamp) { return (stamp + 1) / 2; }

// Asks the context for a rebuild of its atlas, with a frame after it.
void ask_for_build(UiContext& ui);

// Whether the atlas's rasterizer takes the face: FreeType opens it as a
// scalable face with a Unicode character map, as the atlas build asks of
// every face it is given (one face it cannot open fails the whole build).
bool rasterizer_takes(const FontBytes& font) {
    if (!font.data || font.size == 0 || font.size > kMaxFontFileBytes) return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    const bool taken = FT_New_Memory_Face(library, static_cast<const FT_Byte*>(font.data), FT_Long(font.size),
                                          FT_Long(font.face_index), &face) == 0 &&
                       FT_IS_SCALABLE(face) && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return taken;
}

// The file's bytes, when they are a face the atlas takes: a file that is
// missing, unreadable or not a font is skipped, and so is one larger than
// the rasterizer takes (left unread) or than the memory there is.
std::optional<FontBytes> read_font_file(const std::filesystem::path& path, uint32_t index) {
    FileBytes bytes;
    try {
        if (read_regular_file(path, bytes, kMaxFontFileBytes) || bytes.empty()) return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    auto owned = std::make_shared<const FileBytes>(std::move(bytes));
    FontBytes font{owned, owned->data(), owned->size(), index};
    if (!rasterizer_takes(font)) return std::nullopt;
    return font;
}

bool in_ranges(const ImWchar* ranges, char32_t c) {
    for (const ImWchar* r = ranges; r[0]; r += 2)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

// Sorted code points as glyph ranges (pairs, 0 at the end).
std::vector<ImWchar> ranges_of(const std::vector<char32_t>& sorted) {
    std::vector<ImWchar> out;
    for (char32_t c : sorted) {
        if (!out.empty() && out.back() == ImWchar(c - 1)) out.back() = ImWchar(c);
        else out.insert(out.end(), {ImWchar(c), ImWchar(c)});
    }
    out.push_back(0);
    return out;
}

// Whether a face of the set lacks one of the characters.
bool set_lacks_any(const FontSet& fonts, const std::vector<char32_t>& cps) {
    for (char32_t c : cps)
        if (c < kGlyphTableSize && (fonts.regular->table[c].glyph_id == 0 || fonts.bold->table[c].glyph_id == 0))
            return true;
    return false;
}

std::shared_ptr<const FontFace> face_table(const std::optional<FontBytes>& bytes) {
    if (!bytes) return nullptr;
    const auto* p = static_cast<const uint8_t*>(bytes->data);
    return build_font_face(std::vector<uint8_t>(p, p + bytes->size), bytes->face_index);
}

FontBytes face_bytes(const FontFace& face) {
    return FontBytes{face.font_bytes, face.font_bytes->data(), face.font_bytes->size(),
                     face.face_index};
}

struct FontOptions {
    bool merge_into_last = false;
    bool unhinted = false;  // the sheet: outlines as the PDF prints them
    bool oversample = true;  // off for the extra characters (ideographs need none)
};

// Unhinted glyphs keep the outlines' own shapes and heights: the sheet's
// texts look as the PDF prints them, even at a few pixels.
ImFont* add_family_font(ImFontAtlas& atlas, const FontNames& known, const std::vector<std::string>& names,
                        float px, const ImWchar* ranges, FontOptions opt = {}) {
    ImFont* font = nullptr;
    bool first = !opt.merge_into_last;
    for (const std::string& name : names) {
        auto it = known.find(name);
        if (it == known.end()) continue;
        ImFontConfig cfg;
        // Told that it owns the bytes, the atlas uses them where they are
        // instead of copying the whole file for every font; it is then told
        // that it does not, so that it never frees them.
        cfg.FontDataOwnedByAtlas = true;
        cfg.FontNo = int(it->second.face_index);
        cfg.MergeMode = !first;
        cfg.OversampleH = opt.oversample ? 2 : 1;
        cfg.OversampleV = 1;
        if (opt.unhinted) cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
        ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<void*>(it->second.data),
                                               int(it->second.size), px, &cfg, ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        // A character none of the faces has shows as the document's rule
        // prints it.
        if (first && f) f->FallbackChar = ImWchar(U'?');
        if (first) font = f;
        first = false;
    }
    return font;
}

// The other panel fonts draw the extra characters from the body font's
// glyphs, scaled, on their own baseline.
void share_glyphs(const ImFont& from, ImFont& to, const std::vector<char32_t>& cps) {
    if (&from == &to || from.FontSize <= 0) return;
    const float r = to.FontSize / from.FontSize;
    const float dy = std::round(to.Ascent) - std::round(from.Ascent) * r;
    bool added = false;
    for (char32_t c : cps) {
        if (to.FindGlyphNoFallback(ImWchar(c))) continue;
        const ImFontGlyph* g = from.FindGlyphNoFallback(ImWchar(c));
        if (!g) continue;
        to.AddGlyph(nullptr, ImWchar(c), g->X0 * r, g->Y0 * r + dy, g->X1 * r, g->Y1 * r + dy, g->U0, g->V0, g->U1,
                    g->V1, g->AdvanceX * r);
        added = true;
    }
    if (added) to.BuildLookupTable();
}

// An atlas being built, with its records, and whether its build gave a
// texture and a default font to draw with.
struct Draft {
    std::shared_ptr<AtlasRecords> records = std::make_shared<AtlasRecords>();
    AtlasPtr atlas{IM_NEW(ImFontAtlas)()};
    bool built = false;
};

// Whether the toolkit's build of the draft's atlas succeeded: it gives
// pixels and the default font, loaded.
bool built_whole(const Draft& d, bool build_ok) {
    const ImFontAtlas& a = *d.atlas;
    const ImFont* f = d.records->font_default;
    return build_ok && a.TexWidth > 0 && a.TexHeight > 0 && a.TexPixelsAlpha8 && f && f->IsLoaded();
}

// The UI faces: the Windows UI font files when the fonts folder has them,
// else the desktop's own sans-serif at regular and semibold (or bold)
// weight.
std::shared_ptr<const UiFaces> read_ui_faces() {
    auto faces = std::make_shared<UiFaces>();
    std::optional<FontBytes>& ui = faces->ui;
    std::optional<FontBytes>& strong = faces->strong;
    if (std::optional<std::filesystem::path> p = find_system_font_file("segoeui.ttf")) {
        ui = read_font_file(*p, 0);
        if (std::optional<std::filesystem::path> s = find_system_font_file("seguisb.ttf"))
            strong = read_font_file(*s, 0);
    }
    if (!ui) {
        if (std::optional<FontFileRef> r = desktop_sans_regular()) ui = read_font_file(r->path, r->face_index);
        if (ui) {
            if (std::optional<FontFileRef> s = desktop_sans_strong())
                strong = read_font_file(s->path, s->face_index);
        }
    }
    return faces;
}

// One build of the atlas with these extra characters.
Draft build_with(const AtlasRequest& in, const std::shared_ptr<const UiFaces>& faces,
                 const std::vector<uint32_t>& keys) {
    const std::optional<FontBytes>& ui = faces->ui;
    const std::optional<FontBytes>& strong = faces->strong;
    Draft d;
    AtlasRecords* b = d.records.get();
    b->ui_faces = faces;
    b->keys = keys;
    ImFontAtlas& atlas = *d.atlas;
    // FreeType rasterizes the glyphs several times faster than the
    // toolkit's own builder, with hinting that suits small UI text.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.TexDesiredWidth = in.bound.width;
    // As tall as the glyphs need: every row is converted to RGBA and
    // uploaded.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    // The extra characters by slot, in rising order.
    std::vector<std::vector<char32_t>> by_slot(1 + 2 * kSheetSlots);
    std::vector<char32_t> all;
    for (uint32_t k : keys) {
        by_slot[key_slot(k)].push_back(key_char(k));
        all.push_back(key_char(k));
    }
    for (auto& v : by_slot) std::sort(v.begin(), v.end());

    FontNames& names = b->names;
    if (ui) names["ui"] = *ui;
    if (strong) names["ui-strong"] = *strong;
    const std::shared_ptr<const FontSet>& fonts = in.fonts;
    bool doc_other = false;
    // A document face the rasterizer does not take is left out, as a UI
    // face is: the family goes on with the faces after it.
    auto add_doc_face = [&names](const char* name, const FontFace& face) {
        FontBytes bytes = face_bytes(face);
        if (!rasterizer_takes(bytes)) return false;
        names[name] = bytes;
        return true;
    };
    bool doc_regular = false, doc_bold = false;
    if (fonts) {
        doc_regular = add_doc_face("doc", *fonts->regular);
        doc_bold = add_doc_face("doc-bold", *fonts->bold);
        // The fallback face (a large CJK font) is read only for a text
        // that needs it: the atlas takes it when something has read it
        // already, or when the characters asked for are not all in the
        // document faces.
        if (fonts->fallback.loaded() || set_lacks_any(*fonts, all)) {
            if (const FontFace* f = fonts->fallback.get()) doc_other = add_doc_face("doc-other", *f);
        }
    }
    b->doc_other = doc_other;
    std::string_view builtin = builtin_font_bytes();
    names["builtin"] = FontBytes{nullptr, builtin.data(), builtin.size(), 0};

    FontPlan plan = font_plan(ui.has_value(), strong.has_value(), doc_other);
    const float builtin_height = builtin_font_face()->real_height_em;
    if (fonts) {
        b->sheet_real_height[kFaceRegular] = doc_regular ? fonts->regular->real_height_em : builtin_height;
        b->sheet_real_height[kFaceBold] = doc_bold ? fonts->bold->real_height_em : builtin_height;
        b->sheet_real_height[kFaceFallback] = doc_other ? fonts->fallback->real_height_em : builtin_height;
    } else {
        plan.sheet = plan.proportional;
        plan.sheet_bold = plan.semibold;
        std::shared_ptr<const FontFace> ui_table = face_table(ui);
        std::shared_ptr<const FontFace> strong_table = strong ? face_table(strong) : ui_table;
        b->sheet_real_height[kFaceRegular] = ui_table ? ui_table->real_height_em : builtin_height;
        b->sheet_real_height[kFaceBold] = strong_table ? strong_table->real_height_em : builtin_height;
        b->sheet_real_height[kFaceFallback] = builtin_height;
    }
    // The extra characters of a slot go into its font after the fixed
    // ranges, through the whole fallback list, without oversampling.
    auto add_extras = [&](uint32_t slot, const std::vector<std::string>& list, float px, bool unhinted) {
        if (by_slot[slot].empty()) return;
        b->ranges.push_back(ranges_of(by_slot[slot]));
        add_family_font(atlas, names, list, px, b->ranges.back().data(),
                        {.merge_into_last = true, .unhinted = unhinted, .oversample = false});
    };
    ImFont* body = nullptr;
    // The body font first: it becomes the toolkit's default.
    auto bake = [&](UiFamily family, const std::vector<std::string>& list) {
        std::vector<float> sizes = ui_font_sizes(family);
        if (family == UiFamily::Proportional) {
            std::stable_partition(sizes.begin(), sizes.end(), [](float s) { return s == kBodySize; });
        }
        for (float px : sizes) {
            ImFont* f = add_family_font(atlas, names, list, px, kGlyphRanges);
            if (!f) continue;
            b->families[family].push_back({px, f});
            if (family == UiFamily::Proportional && px == kBodySize) {
                body = f;
                add_extras(kPanelSlot, list, px, false);
            }
        }
    };
    auto bake_sheet = [&](UiFamily family, const std::vector<std::string>& list) {
        for (size_t i = 0; i < kSheetSlots; ++i) {
            const SheetSize s = kSheetSizes[i];
            // The in-between sizes only from the document face.
            const std::vector<std::string> from = s.full ? list : std::vector<std::string>{list.front()};
            ImFont* f = add_family_font(atlas, names, from, s.px, kSheetRanges, {.unhinted = true});
            if (!f) continue;
            b->families[family].push_back({s.px, f});
            add_extras(sheet_slot(family, i), list, s.px, true);
        }
    };
    bake(UiFamily::Proportional, plan.proportional);
    bake(UiFamily::Semibold, plan.semibold);
    bake_sheet(UiFamily::Sheet, plan.sheet);
    bake_sheet(UiFamily::SheetBold, plan.sheet_bold);
    ImFontConfig mono;
    mono.SizePixels = kMonospaceSize;
    ImFont* mono_font = atlas.AddFontDefault(&mono);
    mono_font->FallbackChar = ImWchar(U'?');
    b->families[UiFamily::Monospace].push_back({kMonospaceSize, mono_font});
    // The toolkit's fixed-width face stops at U+00FF: the rest comes from the
    // proportional family, so dashes, ellipses and names still show.
    add_family_font(atlas, names, plan.proportional, kMonospaceSize, kGlyphRanges, {.merge_into_last = true});
    b->font_default = body ? body : mono_font;
    d.built = built_whole(d, atlas.Build());
    if (!d.built) return d;
    if (body)
        for (UiFamily f : {UiFamily::Proportional, UiFamily::Semibold, UiFamily::Monospace})
            for (auto& [px, font] : b->families[f]) share_glyphs(*body, *font, by_slot[kPanelSlot]);
    return d;
}

// The boxes the extra characters take in the texture (with the padding),
// against their estimate.
void measure_extras(const ImFontAtlas& atlas, AtlasRecords& b) {
    for (uint32_t key : b.keys) {
        const uint32_t slot = key_slot(key);
        const ImFont* font = nullptr;
        if (slot == kPanelSlot) {
            font = b.font_default;
        } else {
            const UiFamily family = slot > kSheetSlots ? UiFamily::SheetBold : UiFamily::Sheet;
            const auto& sizes = b.families[family];
            const size_t i = (slot - 1) % kSheetSlots;
            if (i < sizes.size()) font = sizes[i].second;
        }
        const ImFontGlyph* g = font ? font->FindGlyphNoFallback(ImWchar(key_char(key))) : nullptr;
        if (!g) continue;  // no face has it: it takes no room
        const double pad = atlas.TexGlyphPadding;
        b.extras_area += ((g->U1 - g->U0) * atlas.TexWidth + pad) * ((g->V1 - g->V0) * atlas.TexHeight + pad);
        b.extras_estimate += slot_area(slot);
    }
}

bool fits(const ImFontAtlas& atlas, const AtlasBound& bound) {
    return atlas.TexWidth <= bound.width && atlas.TexHeight <= bound.max_height;
}

// The build, on any thread. When the glyphs come out larger than their
// estimate and the atlas would pass its bound, the less wanted half of the
// extra characters is left out and the atlas built again; the fixed ranges
// alone always fit (with no room even for them, only the toolkit's own face
// is left).
BuiltAtlas build_atlas(const AtlasRequest& in) {
    // FreeType's many allocations go straight to the C heap, not through
    // the toolkit's allocator, which counts them in the UI thread's context.
    static std::once_flag plain_heap;
    std::call_once(plain_heap, [] {
        ImGuiFreeType::SetAllocatorFunctions([](size_t n, void*) { return std::malloc(n); },
                                             [](void* p, void*) { std::free(p); });
    });
    const std::shared_ptr<const UiFaces> faces = in.ui_faces ? in.ui_faces : read_ui_faces();
    std::vector<uint32_t> keys = in.keys;
    std::vector<uint32_t> left_out;
    Draft d = build_with(in, faces, keys);
    while (d.built && !fits(*d.atlas, in.bound) && !keys.empty()) {
        const size_t keep = keys.size() / 2;
        left_out.insert(left_out.end(), keys.begin() + ptrdiff_t(keep), keys.end());
        keys.resize(keep);
        d = build_with(in, faces, keys);
    }
    // A build that failed is never handed on: the toolkit's own face takes
    // its place, as when nothing fits.
    if (!d.built || !fits(*d.atlas, in.bound)) {
        Draft minimal;
        minimal.records->ui_faces = faces;
        ImFontConfig cfg;
        cfg.SizePixels = kBodySize;
        minimal.atlas->TexDesiredWidth = std::min(in.bound.width, 512);
        minimal.records->font_default = minimal.atlas->AddFontDefault(&cfg);
        minimal.built = built_whole(minimal, minimal.atlas->Build());
        left_out.insert(left_out.end(), keys.begin(), keys.end());
        // Not even that: no atlas, as when the memory ran out.
        if (!minimal.built) return {};
        d = std::move(minimal);
    }
    d.records->left_out = std::move(left_out);
    measure_extras(*d.atlas, *d.records);
    // The pixels stay one byte each, a quarter of their RGBA: the window
    // widens them a strip at a time as it uploads them.
    return BuiltAtlas{std::move(d.records), std::move(d.atlas)};
}

// Between two frames, on the UI thread: the built atlas takes the place of
// the context's, which is freed.
void install_atlas(UiContext& ui, BuiltAtlas b) {
    Registry& reg = registry();
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx) return;
    if (!b.atlas || !b.records || !b.records->font_default || !b.records->font_default->IsLoaded()) {
        // The build ran out of memory, or failed: the atlas stays as it is,
        // and what the build was to hold is chosen again.
        reg.building.clear();
        ask_for_build(ui);
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Locked) fatal("the font atlas changes only between frames");
    if (!ctx->FontAtlasOwnedByContext) fatal("the font atlas of a context that does not own it cannot change");
    AtlasPtr old(std::exchange(io.Fonts, b.atlas.release()));
    const AtlasRecords& r = *b.records;
    io.FontDefault = r.font_default;
    ImGui::SetCurrentFont(io.FontDefault);  // nothing points into the old atlas, even before the next frame
    old.reset();
    reg.atlas = io.Fonts;
    reg.ui_faces = r.ui_faces;
    reg.baked = std::unordered_set<uint32_t>(r.keys.begin(), r.keys.end());
    reg.baked_sheet_keys =
        size_t(std::count_if(r.keys.begin(), r.keys.end(), [](uint32_t k) { return key_slot(k) != kPanelSlot; }));
    reg.building.clear();
    reg.left_out.insert(r.left_out.begin(), r.left_out.end());
    if (r.keys.empty() && r.left_out.empty()) reg.fixed_rows = io.Fonts->TexHeight;
    if (r.extras_estimate > 0) reg.area_scale = std::clamp(r.extras_area / r.extras_estimate * 1.25, 0.25, 2.0);
    reg.installed = std::move(b.records);
}

// On the UI thread: chooses the extra characters of the next build, each
// kind most recently shown first, as many as the bound leaves room for
// beside the fixed ranges: the panels' up to half the room, then the
// sheet's, then the rest of the panels' in what is left.
std::shared_ptr<const AtlasRequest> choose_build(const UiContext& ui) {
    Registry& reg = registry();
    auto in = std::make_shared<AtlasRequest>();
    in->fonts = reg.requested;
    in->ui_faces = reg.ui_faces;
    in->bound = atlas_bound(ui.max_texture_size());
    std::vector<std::pair<uint32_t, uint64_t>> panel, sheet;
    for (const auto& entry : reg.shown) (key_slot(entry.first) == kPanelSlot ? panel : sheet).push_back(entry);
    for (auto* list : {&panel, &sheet})
        std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
    const int fixed_rows = reg.fixed_rows > 0 ? reg.fixed_rows : kFixedRowsGuess;
    const double room = std::max(
        0.0, double(in->bound.width) * in->bound.max_height * kPackingFill - double(fixed_rows) * in->bound.width);
    double used = 0;
    reg.building.clear();
    auto take = [&](const std::vector<std::pair<uint32_t, uint64_t>>& list, size_t& next, double limit) {
        for (; next < list.size(); ++next) {
            const double area = slot_area(key_slot(list[next].first)) * reg.area_scale;
            if (used + area > limit) break;
            used += area;
            in->keys.push_back(list[next].first);
            reg.building.insert(list[next].first);
        }
    };
    size_t panel_next = 0, sheet_next = 0;
    take(panel, panel_next, room / 2);
    take(sheet, sheet_next, room);
    take(panel, panel_next, room);
    reg.left_out.clear();
    for (auto* list : {&panel, &sheet})
        for (const auto& [key, frame] : *list)
            if (!reg.building.count(key)) reg.left_out.insert(key);
    // Only what the atlas will hold and what was shown of late is kept in
    // mind; the rest is asked for again when it shows.
    for (auto it = reg.shown.begin(); it != reg.shown.end();) {
        if (frame_of(it->second) + 2 < reg.frame && !reg.building.count(it->first)) {
            reg.left_out.erase(it->first);
            it = reg.shown.erase(it);
        } else {
            ++it;
        }
    }
    reg.missing = reg.missing_left_out = false;
    return in;
}

// The theme as the maker of the context's atlas.
class ThemeAtlasMaker final : public AtlasMaker {
public:
    std::shared_ptr<const AtlasRequest> choose(const UiContext& ui) const override { return choose_build(ui); }
    BuiltAtlas build(const AtlasRequest& request) const override { return build_atlas(request); }
    void install(UiContext& ui, BuiltAtlas built) const override { install_atlas(ui, std::move(built)); }
};
const ThemeAtlasMaker kAtlasMaker{};

void ask_for_build(UiContext& ui) {
    ui.ask_atlas_work(kAtlasMaker);
    ui.request_repaint();
}

// Notes a key wanted in this frame (shown, or on a sheet next to the
// shown ones); true when no build has it.
bool note_shown(Registry& reg, uint32_t key, bool nearby = false) {
    const uint64_t stamp = stamp_of(reg.frame, nearby);
    auto [it, fresh] = reg.shown.try_emplace(key, stamp);
    if (!fresh) {
        const bool noted = frame_of(it->second) == reg.frame;
        it->second = std::max(it->second, stamp);
        if (noted) return false;  // already in this frame
    }
    if (reg.building.count(key)) return false;
    if (reg.baked.count(key)) {
        if (key_slot(key) != kPanelSlot) ++reg.sheet_keys_seen;
        return false;
    }
    if (reg.left_out.count(key)) reg.missing_left_out = true;
    else reg.missing = true;
    return true;
}

}  // namespace

AtlasBound atlas_bound(int max_texture_size) {
    int width = 64;
    while (width * 2 <= std::min(kAtlasWidth, max_texture_size)) width *= 2;
    const int height = std::min({max_texture_size, kToolkitMaxHeight / 2, int(kAtlasMaxBytes / (size_t(width) * 4))});
    return {width, height};
}

bool in_panel_ranges(char32_t c) { return c < 0x80 || in_ranges(kGlyphRanges, c); }
bool in_sheet_ranges(char32_t c) { return c < 0x80 || in_ranges(kSheetRanges, c); }

std::vector<float> ui_font_sizes(UiFamily family) {
    switch (family) {
        case UiFamily::Proportional: return {12.0f, 13.5f, 18.0f};
        case UiFamily::Semibold: return {13.5f, 17.0f};
        case UiFamily::Sheet:
        case UiFamily::SheetBold: {
            std::vector<float> out;
            for (SheetSize s : kSheetSizes) out.push_back(s.px);
            return out;
        }
        case UiFamily::Monospace: return {13.0f};
    }
    return {};
}

FontPlan font_plan(bool ui_found, bool ui_strong_found, bool doc_other) {
    std::vector<std::string> fallback;
    if (doc_other) fallback.push_back("doc-other");
    fallback.push_back("builtin");
    auto with = [&fallback](std::optional<std::string> first) {
        std::vector<std::string> out;
        if (first) out.push_back(*first);
        out.insert(out.end(), fallback.begin(), fallback.end());
        return out;
    };
    FontPlan plan;
    plan.proportional = with(ui_found ? std::optional<std::string>("ui") : std::nullopt);
    plan.semibold = with(ui_strong_found ? std::optional<std::string>("ui-strong")
                         : ui_found      ? std::optional<std::string>("ui")
                                         : std::nullopt);
    plan.sheet = with("doc");
    plan.sheet_bold = with("doc-bold");
    return plan;
}

void build_ui_fonts(std::shared_ptr<const FontSet> fonts) {
    UiContext ui;
    install_fonts(ui, std::move(fonts));
    ui.build_atlas_now();
}

void install_fonts(UiContext& ui, std::shared_ptr<const FontSet> fonts) {
    registry().requested = std::move(fonts);
    ui.ask_atlas_work(kAtlasMaker);
}

bool want_glyphs(UiContext& ui, std::span<const char32_t> code_points) {
    Registry& reg = registry();
    bool missing = false;
    for (char32_t c : code_points)
        if (c <= 0xFFFF && !in_panel_ranges(c) && note_shown(reg, glyph_key(kPanelSlot, c)) &&
            !reg.left_out.count(glyph_key(kPanelSlot, c)))
            missing = true;
    // A face read since the last build may hold characters the atlas lacks.
    const bool doc_other_built = reg.installed && reg.installed->doc_other;
    const bool new_fallback = !doc_other_built && !reg.shown.empty() && reg.requested &&
                              reg.requested->fallback.loaded() && reg.requested->fallback.get() != nullptr;
    if (!missing && !new_fallback) return false;
    ask_for_build(ui);
    return true;
}

void sheet_glyph_shown(UiFamily family, float size_px, char32_t c, bool nearby) {
    if (c > 0xFFFF || in_sheet_ranges(c)) return;
    size_t i = 0;
    while (i + 1 < kSheetSlots && kSheetSizes[i].px < size_px) ++i;
    note_shown(registry(), glyph_key(sheet_slot(family, i), c), nearby);
}

bool ask_for_missing_glyphs(UiContext& ui) {
    Registry& reg = registry();
    // A character left out for want of room comes back only when some
    // baked one was not shown in this frame and could make room for it.
    const bool ask = reg.missing || (reg.missing_left_out && reg.sheet_keys_seen < reg.baked_sheet_keys);
    reg.missing = reg.missing_left_out = false;
    reg.sheet_keys_seen = 0;
    ++reg.frame;
    if (ask) ask_for_build(ui);
    return ask;
}

ImFont* ui_font(UiFamily family, float size_px) {
    if (ImGui::GetCurrentContext() == nullptr) return ImGui::GetFont();
    const AtlasRecords* r = registry().current();
    if (!r) return ImGui::GetFont();
    auto it = r->families.find(family);
    if (it == r->families.end() || it->second.empty()) return ImGui::GetFont();
    const auto& baked = it->second;
    if (family == UiFamily::Sheet || family == UiFamily::SheetBold) {
        // Baked in rising order: the first at least the size, else the largest.
        for (const auto& [px, f] : baked)
            if (px >= size_px) return f;
        return baked.back().second;
    }
    ImFont* best = baked.front().second;
    float best_d = std::fabs(baked.front().first - size_px);
    for (const auto& [px, f] : baked) {
        float d = std::fabs(px - size_px);
        if (d < best_d) {
            best = f;
            best_d = d;
        }
    }
    return best;
}

ImFont* sheet_font_for_glyph(UiFamily family, float size_px, char32_t c) {
    if (ImGui::GetCurrentContext() == nullptr || c > 0xFFFF) return nullptr;
    const AtlasRecords* r = registry().current();
    if (!r) return nullptr;
    auto it = r->families.find(family);
    if (it == r->families.end()) return nullptr;
    ImFont* below = nullptr;  // the largest below the size, when none above has it
    for (const auto& [px, f] : it->second) {
        if (!f->FindGlyphNoFallback(ImWchar(c))) continue;
        if (px >= size_px) return f;
        below = f;
    }
    return below;
}

float sheet_real_height(uint8_t face_tag) {
    const AtlasRecords* r = ImGui::GetCurrentContext() ? registry().current() : nullptr;
    return r && face_tag < 3 ? r->sheet_real_height[face_tag] : 1.0f;
}

namespace {
ImVec4 vec(ImU32 colour, float alpha = 1.0f) {
    ImVec4 v = ImGui::ColorConvertU32ToFloat4(colour);
    v.w = alpha;
    return v;
}
}  // namespace

void apply_app_style(ImGuiStyle& s) {
    using namespace ui_colors;
    ImGui::StyleColorsLight(&s);
    s.ItemSpacing = ImVec2(8, 7);
    s.FramePadding = ImVec2(10, (27.0f - kBodySize) / 2.0f);
    s.ItemInnerSpacing = ImVec2(6, 4);
    s.WindowPadding = ImVec2(6, 6);
    s.WindowRounding = 10;
    s.ChildRounding = 6;
    s.PopupRounding = 8;
    s.FrameRounding = 6;
    s.GrabRounding = 6;
    s.TabRounding = 6;
    s.ScrollbarRounding = 6;
    s.WindowBorderSize = 1;
    s.PopupBorderSize = 1;
    s.FrameBorderSize = 1;
    s.ChildBorderSize = 1;
    s.GrabMinSize = 17;
    s.DisabledAlpha = 0.5f;
    s.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    s.AntiAliasedLines = true;
    s.AntiAliasedFill = true;

    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = vec(kInk);
    c[ImGuiCol_WindowBg] = vec(kPanel);
    c[ImGuiCol_ChildBg] = vec(kPanel, 0.0f);
    c[ImGuiCol_PopupBg] = vec(kWhite);
    c[ImGuiCol_Border] = vec(kQuietBorder);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = vec(kFillMain);
    c[ImGuiCol_FrameBgHovered] = vec(kFillHover);
    c[ImGuiCol_FrameBgActive] = vec(kFillPressed);
    c[ImGuiCol_Button] = vec(kWhite);
    c[ImGuiCol_ButtonHovered] = vec(kFillHover);
    c[ImGuiCol_ButtonActive] = vec(kFillPressed);
    c[ImGuiCol_Header] = vec(kFillPressed);
    c[ImGuiCol_HeaderHovered] = vec(kFillHover);
    c[ImGuiCol_HeaderActive] = vec(kFillPressed);
    c[ImGuiCol_CheckMark] = vec(kInk);
    c[ImGuiCol_SliderGrab] = vec(kGreen);
    c[ImGuiCol_SliderGrabActive] = vec(kGreen);
    c[ImGuiCol_Separator] = vec(kQuietBorder);
    c[ImGuiCol_SeparatorHovered] = vec(kBorderHover);
    c[ImGuiCol_SeparatorActive] = vec(kGreen);
    c[ImGuiCol_TextSelectedBg] = vec(kFillPressed);
    c[ImGuiCol_NavHighlight] = vec(kGreen);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 100 / 255.0f);
}

void apply_style() { apply_app_style(ImGui::GetStyle()); }

}  // namespace vel
