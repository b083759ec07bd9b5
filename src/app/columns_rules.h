// What the "Colonne" tab decides about the printed columns: the drag rule
// that moves a row one place per frame, the swap and remove requests of a
// frame, the open editor, the texts of a row, the column editor's values
// (the width an unticked "Auto" gives, which waits for the layout of the
// settings as they are now) and the date and time samples. Plain functions
// over Settings and Document; the drawing in src/ui/ only calls them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tab_state.h"
#include "settings/saved.h"
#include "settings/settings.h"
#include "util/date.h"

namespace vel {

struct Document;
struct Log;
struct QsoFilter;

// A rectangle on the screen, in window pixels, y downwards.
struct ScreenRect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    float middle_y() const { return (min_y + max_y) / 2; }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// A pair of list indices to exchange.
using SwapRequest = std::pair<size_t, size_t>;

// The changes of the column list asked for while it was drawn; each holds at
// most one request, the later writer of a frame wins.
struct ColumnListRequests {
    std::optional<SwapRequest> swap;
    std::optional<size_t> remove;
};

// The drag rule for the row `dragged` with the pointer at height y: a swap
// with the row above once y is above that row's middle, else with the row
// below once y is below its middle; nothing otherwise. One step at most,
// however far the pointer is. `rows` are the row rectangles of this frame.
std::optional<SwapRequest> drag_swap_target(std::span<const ScreenRect> rows, size_t dragged, float y);

// Applies the requests to the list drawn this frame: first the swap, then
// the removal, both by the indices as drawn. Indices outside the list are
// ignored, and the last column is never removed.
void apply_column_requests(std::vector<Column>& columns, const ColumnListRequests& requests);

// "×" is enabled while at least two columns are printed.
bool column_remove_enabled(size_t column_count);

// How many columns before index i carry the same id: salts the widget ids of
// columns that share an id, so that they never react together.
size_t column_occurrence(std::span<const Column> columns, size_t i);

// The key of the column at index i: its id and its occurrence.
EditedColumn edited_column_key(std::span<const Column> columns, size_t i);

// The row at index i has its editor open: same id and same occurrence, so
// two columns of one field are never open together.
bool column_row_open(const std::optional<EditedColumn>& edited_column, std::span<const Column> columns,
                     size_t i);

// A click on the name of the column at index i: closes the editor when it
// is open there, otherwise opens it there (closing any other).
void toggle_edited_column(std::optional<EditedColumn>& edited_column, std::span<const Column> columns,
                          size_t i);

// Keeps the open editor on its column through the requests about to be
// applied to the list as drawn (apply_column_requests): a column that swaps
// places or loses an earlier column of its id keeps its editor. When the
// open column is removed while another of its id remains, the editor
// closes; otherwise the key is left alone.
void follow_column_requests(std::optional<EditedColumn>& edited_column, std::span<const Column> drawn,
                            const ColumnListRequests& requests);

// The name area of a row: the description, and after it in grey the display
// title when it differs from the description byte for byte.
struct ColumnNameTexts {
    std::string description;
    std::optional<std::string> title;
};
ColumnNameTexts column_name_texts(const Column& column);

// "Rimetti le larghezze automatiche" is shown while a column has a width.
bool any_column_width(std::span<const Column> columns);
// Every column gets its automatic width again.
void reset_column_widths(std::vector<Column>& columns);

// --- The column editor ---

inline constexpr float kDefaultAutoWidthMm = 20.0f;

// The index of the column with this key (id and occurrence), if printed.
std::optional<size_t> column_index(std::span<const Column> columns, const EditedColumn& key);

// The automatic width, in mm, that the editor of the column at index i
// shows while "Auto" is ticked: entry i of the document's widths, else 20.
// Right after a reorder that is the width of the column that stood there,
// until the next layout lands.
float automatic_width_mm(const Document* document, size_t i);

// The automatic width, in mm, of the column with this key as the document
// laid it out: the width of the column with that key among the document's
// own columns, so that a column moved since keeps its own width; 20 without
// a document or without that entry.
float automatic_width_mm(const Document* document, const EditedColumn& key);

// The width stored when "Auto" is unticked: the automatic width rounded to
// whole millimetres, halves away from zero.
float width_when_auto_unticked(float automatic_mm);

// What the App knows of its layouts, for the width an unticked "Auto" gives.
struct LayoutsNow {
    const Document* document = nullptr;  // the last finished layout, if any
    const Log* log = nullptr;            // the open log
    const QsoFilter* filter = nullptr;   // the period and filter as they are now
    // The settings of the last layout started for the open log, period and
    // filter; none when no layout was started for them (one will be).
    const Settings* last_started = nullptr;
    bool running = false;  // a layout is under way
};

// The last finished layout when it was laid out from these settings, the
// open log and the period and filter as they are now; else null.
const Document* layout_of_now(const LayoutsNow& layouts, const Settings& settings);

// Whether a layout of these settings, the open log, period and filter can
// still land: one is under way, or the last started had other inputs (the
// App starts a layout for every new set). False once the layout of them has
// ended, landed or failed.
bool layout_to_come(const LayoutsNow& layouts, const Settings& settings);

// The width, in whole mm, that an unticked "Auto" gives the column with
// this key: its automatic width in `now`, the layout of the settings as they
// are now; while that layout is still to come, none: the width waits for it.
// When none is to come (it failed), the automatic width in the last layout,
// `last`, by the key, or 20 mm without one.
std::optional<float> unticked_width(const EditedColumn& key, const Document* now, bool to_come,
                                    const Document* last);

// "Auto" of the column at index i shows ticked: no width, and none waited for.
bool auto_ticked(std::span<const Column> columns, std::span<const EditedColumn> waiting, size_t i);

// "Auto" of the column at index i toggled to `ticked`. Ticked: the column is
// automatic and waits no more. Unticked: it waits for its width, which
// settle_waiting_widths gives.
void toggle_auto(std::vector<Column>& columns, std::vector<EditedColumn>& waiting, size_t i, bool ticked);

// The width field of the column at index i changed to mm while "Auto" is
// unticked: that is its width, and it waits no more.
void set_column_width(std::vector<Column>& columns, std::vector<EditedColumn>& waiting, size_t i, float mm);

// The waiting columns through the requests about to be applied to the list
// as drawn, as the open editor follows them (follow_column_requests): a
// removed column waits no more.
void follow_waiting_widths(std::vector<EditedColumn>& waiting, std::span<const Column> drawn,
                           const ColumnListRequests& requests);

// A width that settle_waiting_widths gave a column, by the column's key.
struct SettledWidth {
    EditedColumn key;
    float width = 0;  // mm
    friend bool operator==(const SettledWidth&, const SettledWidth&) = default;
};

// Gives the waiting columns their widths once they can be known, all from
// one layout (unticked_width). A column that has a width by now, or is no
// longer printed, waits no more. Gives the widths it set, none when it set
// none.
std::vector<SettledWidth> settle_waiting_widths(std::vector<EditedColumn>& waiting, Settings& settings,
                                                const LayoutsNow& layouts);

// A model was just saved under this name from the settings: while columns
// wait, it waits with them (and a wait noted under that name before goes);
// with none waiting, nothing of that name waits any more.
void note_model_saved(std::vector<WaitingModel>& waiting_models, std::span<const EditedColumn> waiting,
                      std::string_view name);

// Gives the models that wait the widths just settled, at the same keys; a
// key whose wait in the settings ended without a width (a model chosen,
// «Auto» ticked again, a width typed) gets the width the last layout gives
// it. A column of the model with a width of its own keeps it, and a model
// no longer saved under its name is skipped. Then each model waits only for
// the columns that still wait, and one waiting for none is dropped.
void settle_waiting_models(std::vector<WaitingModel>& waiting_models, std::vector<SavedModel>& models,
                           std::span<const SettledWidth> settled, std::span<const EditedColumn> still_waiting,
                           const Document* last);

// Both: the waiting columns of the settings, then the models saved while
// they waited. True when a width was set.
bool settle_waiting_widths(ColumnsTabState& state, Settings& settings, std::vector<SavedModel>& models,
                           const LayoutsNow& layouts);

// The title after the title field changed: none for an empty text, else the
// text exactly as typed.
std::optional<std::string> title_from_field(std::string_view typed);

// A click on an alignment segment: stores it unless it is the lit one (the
// alignment the column prints with), so an Auto column stays Auto.
void click_column_align(Column& column, Align clicked);

// "Mostra" belongs to the confirmation columns of the catalogue only.
bool shows_confirm_style(std::string_view id);

// "Sposta su" / "Sposta giù".
bool move_up_enabled(size_t index);
bool move_down_enabled(size_t index, size_t column_count);

// --- "Data e ora" ---

// The fixed date the format labels are written with: 7 March 2026.
inline constexpr Date kDateSampleDay{2026, 3, 7};

// format_date of the date in the styles Italian, Short, Iso, Words.
std::array<std::string, 4> date_style_samples(const Date& date);

}  // namespace vel
