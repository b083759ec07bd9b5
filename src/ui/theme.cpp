#include "ui/theme.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>

#include "app/file_utils.h"
#include "fonts/font_face.h"
#include "fonts/font_families.h"
#include "platform/desktop_fonts.h"
#include "platform/window/ui_context.h"
#include "ui/ui_state.h"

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

// What the atlas was built from: the bytes must outlive it, since the atlas
// reads them without owning them.
struct Registry {
    std::shared_ptr<const FontSet> fonts;
    std::map<std::string, FontBytes> names;
    std::map<UiFamily, std::vector<std::pair<float, ImFont*>>> families;
    ImFontAtlas* atlas = nullptr;  // the atlas the fonts belong to
    // The context that owns that atlas, if one does. When it shuts down the
    // atlas goes with it and the fonts are forgotten, so a later atlas that
    // happens to get the same address never hands out fonts that are gone.
    ImGuiContext* owner = nullptr;
    // The fonts the next build is for (the last ones installed).
    std::shared_ptr<const FontSet> requested;
    // The characters asked for beyond the fixed ranges, for every family,
    // in rising order.
    std::vector<char32_t> wanted;
    // Whether the last build drew on the document's fallback face, which is
    // used only once something has loaded it.
    bool doc_other_built = false;
    // The glyph ranges of the last build (the atlas keeps pointers to them).
    std::vector<ImWchar> ui_ranges, sheet_ranges;
    // Changes when an atlas goes away with its context, and with it what
    // was asked of it.
    uint64_t generation = 1;
    // The real height in em of the faces the sheet families draw a
    // document face's glyphs from, by face tag.
    float sheet_real_height[3] = {1.0f, 1.0f, 1.0f};
};

// The current toolkit context's, made with it and gone with it.
Registry& registry() { return ui_state().part<Registry>(); }

std::optional<FontBytes> read_font_file(const std::filesystem::path& path, uint32_t index) {
    int err = 0;
    std::optional<FileBytes> bytes = read_file_bytes(path, err);
    if (!bytes || bytes->empty()) return std::nullopt;
    auto owned = std::make_shared<const FileBytes>(std::move(*bytes));
    return FontBytes{owned, owned->data(), owned->size(), index};
}

// The fixed ranges with the code points added, as glyph ranges (pairs, 0 at
// the end).
std::vector<ImWchar> ranges_with(const ImWchar* fixed, const std::vector<char32_t>& added) {
    std::vector<bool> in(0x10000, false);
    for (const ImWchar* r = fixed; r[0]; r += 2)
        for (uint32_t c = r[0]; c <= r[1]; ++c) in[c] = true;
    for (char32_t c : added)
        if (c > 0 && c < 0x10000) in[c] = true;
    std::vector<ImWchar> out;
    for (uint32_t c = 1; c < 0x10000; ++c) {
        if (!in[c]) continue;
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

// Unhinted glyphs keep the outlines' own shapes and heights: the sheet's
// texts look as the PDF prints them, even at a few pixels.
ImFont* add_family_font(ImFontAtlas& atlas, const std::vector<std::string>& names, float px,
                        const ImWchar* ranges, bool merge_into_last = false, bool unhinted = false) {
    ImFont* font = nullptr;
    bool first = !merge_into_last;
    for (const std::string& name : names) {
        auto it = registry().names.find(name);
        if (it == registry().names.end()) continue;
        ImFontConfig cfg;
        // Told that it owns the bytes, the atlas uses them where they are
        // instead of copying the whole file for every font; it is then told
        // that it does not, so that it never frees them.
        cfg.FontDataOwnedByAtlas = true;
        cfg.FontNo = int(it->second.face_index);
        cfg.MergeMode = !first;
        cfg.OversampleH = 2;
        cfg.OversampleV = 1;
        if (unhinted) cfg.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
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

}  // namespace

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
    Registry& reg = registry();
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    // FreeType rasterizes the glyphs several times faster than the
    // toolkit's own builder, with hinting that suits small UI text.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.TexDesiredWidth = 2048;
    // As tall as the glyphs need: the texture is converted to RGBA and
    // uploaded whole.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    reg.names.clear();
    reg.families.clear();
    reg.fonts = fonts;
    reg.requested = fonts;
    reg.atlas = &atlas;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (ctx->FontAtlasOwnedByContext && reg.owner != ctx) {
        reg.owner = ctx;
        ImGuiContextHook forget;
        forget.Type = ImGuiContextHookType_Shutdown;
        forget.Callback = [](ImGuiContext* gone, ImGuiContextHook*) {
            Registry& r = registry();
            if (r.owner != gone) return;
            r.owner = nullptr;
            r.atlas = nullptr;
            r.families.clear();
            r.wanted.clear();
            ++r.generation;
        };
        ImGui::AddContextHook(ctx, &forget);
    } else if (!ctx->FontAtlasOwnedByContext) {
        reg.owner = nullptr;
    }

    // The UI faces: the Windows UI font files when the fonts folder has
    // them, else the desktop's own sans-serif at regular and semibold (or
    // bold) weight.
    std::optional<FontBytes> ui, strong;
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
    if (ui) reg.names["ui"] = *ui;
    if (strong) reg.names["ui-strong"] = *strong;
    bool doc_other = false;
    if (fonts) {
        reg.names["doc"] = face_bytes(*fonts->regular);
        reg.names["doc-bold"] = face_bytes(*fonts->bold);
        // The fallback face (a large CJK font) is read only for a text
        // that needs it: the atlas takes it when something has read it
        // already, or when the characters asked for are not all in the
        // document faces.
        if (fonts->fallback.loaded() || set_lacks_any(*fonts, reg.wanted)) {
            if (const FontFace* f = fonts->fallback.get()) {
                doc_other = true;
                reg.names["doc-other"] = face_bytes(*f);
            }
        }
    }
    reg.doc_other_built = doc_other;
    reg.ui_ranges = ranges_with(kGlyphRanges, reg.wanted);
    reg.sheet_ranges = ranges_with(kSheetRanges, reg.wanted);
    const ImWchar* ui_ranges = reg.ui_ranges.data();
    const ImWchar* sheet_ranges = reg.sheet_ranges.data();
    std::string_view builtin = builtin_font_bytes();
    reg.names["builtin"] = FontBytes{nullptr, builtin.data(), builtin.size(), 0};

    FontPlan plan = font_plan(ui.has_value(), strong.has_value(), doc_other);
    const float builtin_height = builtin_font_face()->real_height_em;
    if (fonts) {
        reg.sheet_real_height[kFaceRegular] = fonts->regular->real_height_em;
        reg.sheet_real_height[kFaceBold] = fonts->bold->real_height_em;
        reg.sheet_real_height[kFaceFallback] = doc_other ? fonts->fallback->real_height_em : builtin_height;
    } else {
        plan.sheet = plan.proportional;
        plan.sheet_bold = plan.semibold;
        std::shared_ptr<const FontFace> ui_table = face_table(ui);
        std::shared_ptr<const FontFace> strong_table = strong ? face_table(strong) : ui_table;
        reg.sheet_real_height[kFaceRegular] = ui_table ? ui_table->real_height_em : builtin_height;
        reg.sheet_real_height[kFaceBold] = strong_table ? strong_table->real_height_em : builtin_height;
        reg.sheet_real_height[kFaceFallback] = builtin_height;
    }
    // The body font first: it becomes the toolkit's default.
    auto bake = [&](UiFamily family, const std::vector<std::string>& names) {
        std::vector<float> sizes = ui_font_sizes(family);
        if (family == UiFamily::Proportional) {
            std::stable_partition(sizes.begin(), sizes.end(), [](float s) { return s == kBodySize; });
        }
        for (float px : sizes)
            if (ImFont* f = add_family_font(atlas, names, px, ui_ranges)) reg.families[family].push_back({px, f});
    };
    auto bake_sheet = [&](UiFamily family, const std::vector<std::string>& names) {
        for (SheetSize s : kSheetSizes) {
            ImFont* f = s.full ? add_family_font(atlas, names, s.px, sheet_ranges, false, true)
                               : add_family_font(atlas, {names.front()}, s.px, sheet_ranges, false, true);
            if (f) reg.families[family].push_back({s.px, f});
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
    reg.families[UiFamily::Monospace].push_back({kMonospaceSize, mono_font});
    // The toolkit's fixed-width face stops at U+00FF: the rest comes from the
    // proportional family, so dashes, ellipses and names still show.
    add_family_font(atlas, plan.proportional, kMonospaceSize, ui_ranges, true);
    io.FontDefault = reg.families[UiFamily::Proportional].empty()
                         ? nullptr
                         : reg.families[UiFamily::Proportional].front().second;
    atlas.Build();
}

namespace {
void rebuild_requested() { build_ui_fonts(registry().requested); }
}  // namespace

void install_fonts(UiContext& ui, std::shared_ptr<const FontSet> fonts) {
    registry().requested = std::move(fonts);
    ui.set_atlas_work(rebuild_requested);
}

bool want_glyphs(UiContext& ui, std::span<const char32_t> code_points) {
    Registry& reg = registry();
    std::vector<char32_t> added;
    for (char32_t c : code_points)
        if (c >= 0x80 && c < 0x10000 && !std::binary_search(reg.wanted.begin(), reg.wanted.end(), c))
            added.push_back(c);
    // A face read since the last build may hold characters the atlas lacks.
    const bool new_fallback = !reg.doc_other_built && reg.requested && reg.requested->fallback.loaded() &&
                              reg.requested->fallback.get() != nullptr;
    if (added.empty() && !new_fallback) return false;
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    std::vector<char32_t> merged;
    std::merge(reg.wanted.begin(), reg.wanted.end(), added.begin(), added.end(), std::back_inserter(merged));
    reg.wanted = std::move(merged);
    ui.set_atlas_work(rebuild_requested);
    ui.request_repaint();
    return true;
}

uint64_t ui_atlas_generation() { return registry().generation; }

ImFont* ui_font(UiFamily family, float size_px) {
    Registry& reg = registry();
    if (ImGui::GetCurrentContext() == nullptr || reg.atlas != ImGui::GetIO().Fonts)
        return ImGui::GetFont();
    auto it = reg.families.find(family);
    if (it == reg.families.end() || it->second.empty()) return ImGui::GetFont();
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
    Registry& reg = registry();
    if (ImGui::GetCurrentContext() == nullptr || reg.atlas != ImGui::GetIO().Fonts || c > 0xFFFF) return nullptr;
    auto it = reg.families.find(family);
    if (it == reg.families.end()) return nullptr;
    ImFont* below = nullptr;  // the largest below the size, when none above has it
    for (const auto& [px, f] : it->second) {
        if (!f->FindGlyphNoFallback(ImWchar(c))) continue;
        if (px >= size_px) return f;
        below = f;
    }
    return below;
}

float sheet_real_height(uint8_t face_tag) {
    return face_tag < 3 ? registry().sheet_real_height[face_tag] : 1.0f;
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
