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
// toolkit. The atlas is rebuilt by the window between two frames.
void install_fonts(UiContext& ui, std::shared_ptr<const FontSet> fonts);

// Rebuilds the atlas at once; only between frames (the loop, the tests).
void build_ui_fonts(std::shared_ptr<const FontSet> fonts);

// The atlas holds the fixed ranges (Latin, Greek, Cyrillic and the
// punctuation for the panels, Latin-1 and the punctuation for the sheet)
// and the characters asked for here, in every family and size. Asking for
// characters it does not hold yet has it rebuilt, with the last installed
// fonts, between this frame and the next. True when a rebuild was asked.
bool want_glyphs(UiContext& ui, std::span<const char32_t> code_points);

// Changes whenever an atlas goes away with its toolkit context, and with
// it the characters asked of it.
uint64_t ui_atlas_generation();

// Overwrites one style's text sizes, spacing and colours with the program's.
void apply_app_style(ImGuiStyle& style);

// Gives the current context the program's whole style: text sizes,
// spacing, roundings and the light colours, whatever the desktop's theme.
void apply_style();

}  // namespace vel
