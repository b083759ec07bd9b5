// The window's look: the UI font families and sizes installed in the toolkit,
// the program's own light colour scheme, and the text styles the panels use.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct ImFont;
struct ImGuiStyle;

namespace vel {

struct FontSet;
class UiContext;

// The UI font families. Proportional is the body text, Semibold the
// headings and strong buttons, Sheet and SheetBold the document's own font
// (the preview), Monospace the fixed-width family.
enum class UiFamily { Proportional, Semibold, Sheet, SheetBold, Monospace };

// The installed font of that family nearest to size_px (logical pixels); for
// the sheet families the smallest one at least size_px, so preview text is
// only ever scaled down (the largest above its size). Never null: before the
// fonts are installed it gives the toolkit's default.
ImFont* ui_font(UiFamily family, float size_px);

// The sizes (px) each family is baked at, in rising order.
std::vector<float> ui_font_sizes(UiFamily family);

// For a glyph the font of ui_font(family, size_px) lacks: the smallest font
// of the sheet family at least size_px that has it (the in-between sizes
// hold only the document face's own glyphs), else the largest that has it;
// null when none does.
ImFont* sheet_font_for_glyph(UiFamily family, float size_px, char32_t c);

// The toolkit sizes a face by its ascender-to-descender height, the document
// by its em. A glyph of the sheet families that the document takes from the
// face with this tag (kFaceRegular, kFaceBold, kFaceFallback) has an em of
// s px when drawn at s times this toolkit size.
float sheet_real_height(uint8_t face_tag);

// The style's text sizes.
namespace theme {

inline constexpr float kHeadingSize = 17.0f;  // Semibold
inline constexpr float kBodySize = 13.5f;     // Proportional, also buttons
inline constexpr float kSmallSize = 12.0f;
inline constexpr float kMonospaceSize = 13.0f;

}  // namespace theme

// The window's palette: every colour that more than one view draws with,
// once, in the toolkit's packed form. Colours only one view uses are named
// in that view, written with rgb() as well.
namespace ui_colors {
// #RRGGBB with an alpha, as the toolkit's packed colour.
inline constexpr ImU32 rgb(uint32_t hex, uint32_t alpha = 255) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}
inline constexpr ImU32 kInk = rgb(0x18211D);  // text and line strokes
inline constexpr ImU32 kLabel = rgb(0x56635C);  // label cells and notes
inline constexpr ImU32 kError = rgb(0xA62626);
inline constexpr ImU32 kWarning = rgb(0x784800);  // the sample banner's text
inline constexpr ImU32 kGreen = rgb(0x1B6248);  // selection outline, links, chosen items
inline constexpr ImU32 kPanel = rgb(0xF6F8F6);  // panel background
inline constexpr ImU32 kWhite = rgb(0xFFFFFF);  // windows, pop-ups, buttons, text fields
inline constexpr ImU32 kQuietBorder = rgb(0xD4DCD7);  // window borders, frames, separators
inline constexpr ImU32 kBorderRest = rgb(0xACBBB3);
inline constexpr ImU32 kBorderHover = rgb(0x96B2A5);
inline constexpr ImU32 kFillHover = rgb(0xE7EEEA);
inline constexpr ImU32 kFillPressed = rgb(0xD6E8DF);  // also the selection and a slider's filled rail
inline constexpr ImU32 kFillMain = rgb(0xE2E9E5);  // check boxes, radio buttons, rails
inline constexpr ImU32 kDisabledMark = rgb(0xA0ABA5);
inline constexpr ImU32 kDeepGreen = rgb(0x153229);  // the top bar, the status toast
inline constexpr ImU32 kAmber = rgb(0xF5BB4A);  // highlighted buttons, chosen bars, hovered titles
}  // namespace ui_colors

// The font names of each family, in lookup order: "ui" and "ui-strong"
// when their files were found, "doc", "doc-bold", "doc-other" (the
// document fonts' fallback face, once a text has needed it) and "builtin",
// the program's own face that ends every list.
struct FontPlan {
    std::vector<std::string> proportional;
    std::vector<std::string> semibold;
    std::vector<std::string> sheet;
    std::vector<std::string> sheet_bold;
    friend bool operator==(const FontPlan&, const FontPlan&) = default;
};
FontPlan font_plan(bool ui_found, bool ui_strong_found, bool doc_other);

// Hands the fonts of this FontSet (and the system's UI fonts) to the
// toolkit. The atlas is rebuilt off the UI thread and swapped in between two
// frames.
void install_fonts(UiContext& ui, std::shared_ptr<const FontSet> fonts);

// Rebuilds the atlas at once, with what was asked of it so far; only between
// frames (tests, benchmarks).
void build_ui_fonts(std::shared_ptr<const FontSet> fonts);

// The atlas holds the fixed ranges (Latin, Greek, Cyrillic and the
// punctuation for the panels, Latin-1 and the punctuation for the sheet) in
// every family and size. Characters beyond them are baked only where shown:
// for the panels once, at the body size (the other panel fonts draw that
// glyph scaled), for the sheet at the baked size the preview draws them at.
// The atlas stays within atlas_bound(); when what is shown outgrows it, the
// characters shown least recently leave first.
//
// Asks for characters the panels show. A rebuild is asked, to be made off
// the UI thread, only for one that is neither in the fixed ranges nor in the
// atlas (nor in the build under way). True when a rebuild was asked.
bool want_glyphs(UiContext& ui, std::span<const char32_t> code_points);

// Notes a character the preview draws in a sheet family at size_px; called
// while drawing, for every character beyond the fixed sheet ranges. Nearby:
// a character of a sheet next to the shown ones, which the atlas takes after
// every character shown.
void sheet_glyph_shown(UiFamily family, float size_px, char32_t c, bool nearby = false);

// After the frame's drawing: asks for a rebuild when the frame showed
// characters the atlas lacks and can take. True when one was asked.
bool ask_for_missing_glyphs(UiContext& ui);

// Whether c is in the fixed ranges of the panels / of the sheet.
bool in_panel_ranges(char32_t c);
bool in_sheet_ranges(char32_t c);

// The atlas's bound for a GL that takes textures up to max_texture_size px
// on a side: as wide as the GL allows up to 2048 px, and no taller than the
// GL allows, than 64 MiB of RGBA, or than half the toolkit's own limit.
struct AtlasBound {
    int width = 0;
    int max_height = 0;
    friend bool operator==(const AtlasBound&, const AtlasBound&) = default;
};
AtlasBound atlas_bound(int max_texture_size);

// Overwrites one style's text sizes, spacing and colours with the program's.
void apply_app_style(ImGuiStyle& style);

// Gives the current context the program's whole style: text sizes,
// spacing, roundings and the light colours, whatever the desktop's theme.
void apply_style();

}  // namespace vel
