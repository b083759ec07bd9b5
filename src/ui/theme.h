// The window's look: the UI font families and sizes installed in the toolkit,
// the program's own light colour scheme, and the text styles the panels use.
#pragma once

struct ImFont;

namespace vel {

// The UI font families. Proportional is the body text, Semibold the
// headings and strong buttons, Sheet and SheetBold the document's own font
// (the preview), Monospace the fixed-width family.
enum class UiFamily { Proportional, Semibold, Sheet, SheetBold, Monospace };

// The installed font of that family nearest to size_px (logical pixels).
// Never null: before the fonts are installed it gives the toolkit's default.
ImFont* ui_font(UiFamily family, float size_px);

}  // namespace vel
