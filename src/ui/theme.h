// The window's look: the UI font families and sizes installed in the toolkit,
// the program's own light colour scheme, and the text styles the panels use.
#pragma once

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

// An opaque UI colour.
struct UiColor {
    uint8_t r = 0, g = 0, b = 0;
};
// As the toolkit's packed colour, with an alpha.
uint32_t packed(UiColor c, uint8_t alpha = 255);

// The style's text sizes and colours.
namespace theme {

inline constexpr float kHeadingSize = 17.0f;  // Semibold
inline constexpr float kBodySize = 13.5f;     // Proportional, also buttons
inline constexpr float kSmallSize = 12.0f;
inline constexpr float kMonospaceSize = 13.0f;

inline constexpr UiColor kPanelFill{0xF6, 0xF8, 0xF6};
inline constexpr UiColor kWindowFill{0xFF, 0xFF, 0xFF};
inline constexpr UiColor kBorder{0xD4, 0xDC, 0xD7};
inline constexpr UiColor kText{0x18, 0x21, 0x1D};
inline constexpr UiColor kSelection{0xD6, 0xE8, 0xDF};
inline constexpr UiColor kAccent{0x1B, 0x62, 0x48};  // selection outline, links
inline constexpr UiColor kRestBorder{0xAC, 0xBB, 0xB3};
inline constexpr UiColor kRestFill{0xE2, 0xE9, 0xE5};
inline constexpr UiColor kHoverBorder{0x96, 0xB2, 0xA5};
inline constexpr UiColor kHoverFill{0xE7, 0xEE, 0xEA};
inline constexpr UiColor kLabelText{0x56, 0x63, 0x5C};
inline constexpr UiColor kErrorText{0xA6, 0x26, 0x26};

}  // namespace theme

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

// The light scheme for the current context, whatever the desktop's theme.
void set_context_flag();

}  // namespace vel
