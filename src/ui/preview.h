// The page preview: the sheets of the current Document as white sheets with
// a soft shadow in rows inside one scroll area, at the zoom of the zoom
// mode, with Ctrl+wheel zoom, clicks on a column title that open its editor
// and drags on a column border that move width between the two neighbours.
#pragma once

#include <imgui.h>

#include <memory>
#include <optional>
#include <string>

#include "app/preview_rules.h"
#include "app/tab_state.h"
#include "layout/draw_item.h"
#include "ui/sheet_textures.h"

namespace vel {

struct Document;
struct FontSet;
struct Settings;

// What the preview reads and writes beyond its own state.
struct PreviewContext {
    std::shared_ptr<const Document> document;  // absent while the first layout runs
    Settings& settings;                        // the current settings (border drags write the widths)
};

// The central area's content, once per frame, filling the current window's
// remaining space. Gives the key of the column whose title was clicked: the
// caller shows the "Colonne" tab with that column's editor.
std::optional<EditedColumn> preview_panel_ui(PreviewState& state, SheetTextures& textures,
                                             const PreviewContext& context);

// Paints one sheet's display list at scale px per point with the sheet's
// top-left corner at origin; its texts are placed with the Document's fonts.
void paint_preview_page(ImDrawList* painter, const DrawList& list, const FontSet& fonts, float scale,
                        ImVec2 origin, SheetTextures& textures);

// The preview's colours and texts.
inline constexpr const char* kPreviewWaitText = "Impagino…";
inline constexpr const char* kTitleTooltip = "Clic per modificare questa colonna";

}  // namespace vel
