/*
 * Decides what becomes of the printed columns when rows are dragged, removed or edited. Columns
 * are known by a key of id and occurrence rather than by index, so the open editor and the columns
 * waiting for a width can be found again after the list changes. The follow functions translate
 * those keys against the list as drawn, so they have to run before apply_column_requests changes
 * it. An unticked "Auto" puts a key in the waiting list; settle_waiting_widths later takes it out
 * with a width from a layout, and the models saved meanwhile receive their widths after that.
 */
#include "app/columns_rules.h"

#include <algorithm>
#include <cmath>

#include "app/preview_rules.h"  // laid_out_from
#include "layout/document.h"
#include "layout/geometry.h"
#include "log/cells.h"
#include "log/columns.h"

namespace vel {

std::optional<SwapRequest> drag_swap_target(std::span<const ScreenRect> rows, size_t dragged, float y) {
    if (dragged >= rows.size()) return std::nullopt;
    // Both comparisons are strict, so a pointer exactly on a neighbour's middle swaps nothing.
    // With middles at 10, 30 and 50, dragging row 1 to y 55 asks for the swap of 1 and 2.
    if (dragged > 0 && rows[dragged - 1].middle_y() > y) return SwapRequest{dragged, dragged - 1};
    if (dragged + 1 < rows.size() && y > rows[dragged + 1].middle_y())
        return SwapRequest{dragged, dragged + 1};
    return std::nullopt;
}

namespace {

// The requests on any list drawn as the columns were: the swap, then the
// removal, by the indices as drawn; the last entry is never removed.
template <typename T>
void apply_requests(std::vector<T>& list, const ColumnListRequests& requests) {
    if (requests.swap) {
        auto [a, b] = *requests.swap;
        if (a < list.size() && b < list.size()) std::swap(list[a], list[b]);
    }
    if (requests.remove && *requests.remove < list.size() && list.size() > 1)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*requests.remove));
}

// The key that the column at index `at` of the list as drawn has once the
// requests are applied; none when they remove it.
std::optional<EditedColumn> key_after_requests(std::span<const Column> drawn, size_t at,
                                               const ColumnListRequests& requests) {
    // The same requests run on a copy of the columns and on a list of their original indices, so
    // both end in the same order. With three columns and a swap of 0 and 1, from becomes 1, 0, 2,
    // and the column drawn at 0 is found at 1. The key is taken from the changed copy because the
    // occurrence can change along with the place.
    std::vector<Column> after(drawn.begin(), drawn.end());
    std::vector<size_t> from(drawn.size());
    for (size_t i = 0; i < from.size(); ++i) from[i] = i;
    apply_requests(after, requests);
    apply_requests(from, requests);
    for (size_t i = 0; i < from.size(); ++i)
        if (from[i] == at) return edited_column_key(after, i);
    return std::nullopt;
}

}  // namespace

void apply_column_requests(std::vector<Column>& columns, const ColumnListRequests& requests) {
    apply_requests(columns, requests);
}

// Agrees with apply_requests, which ignores a removal when one entry is left.
bool column_remove_enabled(size_t column_count) { return column_count >= 2; }

// Counts from zero: with the ids A, B, A the last column has occurrence 1. The index must lie
// inside the list, as columns[i] is read without a check.
size_t column_occurrence(std::span<const Column> columns, size_t i) {
    size_t n = 0;
    for (size_t k = 0; k < i && k < columns.size(); ++k)
        if (columns[k].id == columns[i].id) ++n;
    return n;
}

// Needs a valid index; the callers here test it first.
EditedColumn edited_column_key(std::span<const Column> columns, size_t i) {
    return EditedColumn{columns[i].id, column_occurrence(columns, i)};
}

bool column_row_open(const std::optional<EditedColumn>& edited_column, std::span<const Column> columns,
                     size_t i) {
    return edited_column && i < columns.size() && edited_column->id == columns[i].id &&
           edited_column->occurrence == column_occurrence(columns, i);
}

void toggle_edited_column(std::optional<EditedColumn>& edited_column, std::span<const Column> columns,
                          size_t i) {
    if (i >= columns.size()) return;
    if (column_row_open(edited_column, columns, i)) edited_column.reset();
    else edited_column = edited_column_key(columns, i);
}

// The open key is looked up in the list as drawn. If the removed column was the only one of its
// id, the key stays, but no row matches it then.
void follow_column_requests(std::optional<EditedColumn>& edited_column, std::span<const Column> drawn,
                            const ColumnListRequests& requests) {
    const std::optional<size_t> open = edited_column ? column_index(drawn, *edited_column) : std::nullopt;
    if (!open) return;  // it names no printed column: nothing to follow
    if (std::optional<EditedColumn> moved = key_after_requests(drawn, *open, requests)) {
        edited_column = std::move(moved);
        return;
    }
    // Removed: another column of the same field must not inherit the editor.
    for (size_t i = 0; i < drawn.size(); ++i)
        if (i != *open && drawn[i].id == edited_column->id) {
            edited_column.reset();
            return;
        }
}

ColumnNameTexts column_name_texts(const Column& column) {
    ColumnNameTexts t;
    t.description = column_description(column.id);
    std::string title = column_display_title(column);
    if (title != t.description) t.title = std::move(title);
    return t;
}

bool any_column_width(std::span<const Column> columns) {
    for (const Column& c : columns)
        if (c.width) return true;
    return false;
}

void reset_column_widths(std::vector<Column>& columns) {
    for (Column& c : columns) c.width.reset();
}

std::optional<size_t> column_index(std::span<const Column> columns, const EditedColumn& key) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].id == key.id && column_occurrence(columns, i) == key.occurrence) return i;
    return std::nullopt;
}

float automatic_width_mm(const Document* document, size_t i) {
    // The document keeps its widths in points, hence the division.
    if (document && i < document->column_widths.size()) return document->column_widths[i] / kPointsPerMm;
    return kDefaultAutoWidthMm;
}

float automatic_width_mm(const Document* document, const EditedColumn& key) {
    if (!document) return kDefaultAutoWidthMm;
    // The key is resolved in the columns the document was laid out with, since its widths follow
    // that order and not the order of the current settings.
    const std::optional<size_t> i = column_index(document->settings.columns, key);
    if (i && *i < document->column_widths.size()) return document->column_widths[*i] / kPointsPerMm;
    return kDefaultAutoWidthMm;
}

float width_when_auto_unticked(float automatic_mm) { return std::round(automatic_mm); }

const Document* layout_of_now(const LayoutsNow& layouts, const Settings& settings) {
    const Document* doc = layouts.document;
    if (!doc || !layouts.log || !layouts.filter) return nullptr;
    // The log is compared by address and the filter by value, so another log object never matches,
    // even one with equal contents.
    if (doc->log.get() != layouts.log || !(doc->selection == *layouts.filter)) return nullptr;
    return laid_out_from(*doc, settings) ? doc : nullptr;
}

bool layout_to_come(const LayoutsNow& layouts, const Settings& settings) {
    // The null test has to come before last_started is dereferenced.
    return layouts.running || !layouts.last_started || !settings_equal(*layouts.last_started, settings);
}

// A current layout wins over everything else. An empty result means "ask again later", and the
// last layout, possibly of other settings, serves only when no better one is expected.
std::optional<float> unticked_width(const EditedColumn& key, const Document* now, bool to_come,
                                    const Document* last) {
    if (now) return width_when_auto_unticked(automatic_width_mm(now, key));
    if (to_come) return std::nullopt;
    return width_when_auto_unticked(automatic_width_mm(last, key));
}

namespace {

bool waits(std::span<const EditedColumn> waiting, const EditedColumn& key) {
    return std::find(waiting.begin(), waiting.end(), key) != waiting.end();
}

void stop_waiting(std::vector<EditedColumn>& waiting, const EditedColumn& key) {
    // Removes every equal key, so one call is enough to end a wait.
    waiting.erase(std::remove(waiting.begin(), waiting.end(), key), waiting.end());
}

}  // namespace

bool auto_ticked(std::span<const Column> columns, std::span<const EditedColumn> waiting, size_t i) {
    return i < columns.size() && !columns[i].width && !waits(waiting, edited_column_key(columns, i));
}

void toggle_auto(std::vector<Column>& columns, std::vector<EditedColumn>& waiting, size_t i, bool ticked) {
    if (i >= columns.size()) return;
    const EditedColumn key = edited_column_key(columns, i);
    // Done for both directions, so that unticking twice does not list the key twice. A column that
    // already has a width is not put back in the list.
    stop_waiting(waiting, key);
    if (ticked) columns[i].width.reset();
    else if (!columns[i].width) waiting.push_back(key);
}

void set_column_width(std::vector<Column>& columns, std::vector<EditedColumn>& waiting, size_t i, float mm) {
    if (i >= columns.size()) return;
    stop_waiting(waiting, edited_column_key(columns, i));
    columns[i].width = mm;
}

void follow_waiting_widths(std::vector<EditedColumn>& waiting, std::span<const Column> drawn,
                           const ColumnListRequests& requests) {
    // A new list is built because each key must be translated from the same drawn list. When two
    // columns of one id swap places, occurrence 0 becomes 1 and 1 becomes 0; both waits survive.
    // Keys that match no drawn column are dropped here too.
    std::vector<EditedColumn> followed;
    for (const EditedColumn& key : waiting)
        if (const std::optional<size_t> at = column_index(drawn, key))
            if (std::optional<EditedColumn> moved = key_after_requests(drawn, *at, requests))
                followed.push_back(std::move(*moved));
    waiting = std::move(followed);
}

std::vector<SettledWidth> settle_waiting_widths(std::vector<EditedColumn>& waiting, Settings& settings,
                                                const LayoutsNow& layouts) {
    std::vector<SettledWidth> settled;
    if (waiting.empty()) return settled;
    // One layout for all of them: each width set changes the settings.
    const Document* now = layout_of_now(layouts, settings);
    // Fixed before the loop, like the layout itself. Without a current layout, this decides for
    // all the keys at once: they either stay waiting or take their widths from the last layout.
    const bool to_come = !now && layout_to_come(layouts, settings);
    std::vector<EditedColumn> still;
    for (const EditedColumn& key : waiting) {
        const std::optional<size_t> i = column_index(settings.columns, key);
        // Such a key leaves the waiting list without appearing in the result;
        // settle_waiting_models treats it as a wait that ended otherwise.
        if (!i || settings.columns[*i].width) continue;
        if (std::optional<float> width = unticked_width(key, now, to_come, layouts.document)) {
            settings.columns[*i].width = *width;
            settled.push_back(SettledWidth{key, *width});
        } else {
            still.push_back(key);
        }
    }
    waiting = std::move(still);
    return settled;
}

void note_model_saved(std::vector<WaitingModel>& waiting_models, std::span<const EditedColumn> waiting,
                      std::string_view name) {
    // The old wait goes even when no column waits now, otherwise its keys could later put widths
    // into the newly saved model.
    std::erase_if(waiting_models, [&](const WaitingModel& m) { return m.name == name; });
    if (!waiting.empty())
        waiting_models.push_back(WaitingModel{std::string(name), {waiting.begin(), waiting.end()}});
}

void settle_waiting_models(std::vector<WaitingModel>& waiting_models, std::vector<SavedModel>& models,
                           std::span<const SettledWidth> settled, std::span<const EditedColumn> still_waiting,
                           const Document* last) {
    for (WaitingModel& waiting : waiting_models) {
        // Saving under a name replaces every model of that name: one at most.
        auto model = std::find_if(models.begin(), models.end(),
                                  [&](const SavedModel& m) { return m.name == waiting.name; });
        // Looks the key up in the model's own columns, which may differ from those of the
        // settings. A missing model, a missing column or a width already present leaves the model
        // unchanged.
        auto give = [&](const EditedColumn& key, float width) {
            if (model == models.end()) return;
            std::vector<Column>& columns = model->settings.columns;
            const std::optional<size_t> i = column_index(columns, key);
            if (i && !columns[*i].width) columns[*i].width = width;
        };
        for (const EditedColumn& key : waiting.keys) {
            // A key that still waits gets its width in a later call.
            if (waits(still_waiting, key)) continue;
            const auto s =
                std::find_if(settled.begin(), settled.end(), [&](const SettledWidth& w) { return w.key == key; });
            // A wait ended otherwise (a model chosen, «Auto» ticked again, a
            // width typed) leaves the model the width the last layout gives.
            give(key, s != settled.end() ? s->width : width_when_auto_unticked(automatic_width_mm(last, key)));
        }
        // Runs after the loop, so the keys are not erased while they are being iterated.
        std::erase_if(waiting.keys, [&](const EditedColumn& key) { return !waits(still_waiting, key); });
    }
    std::erase_if(waiting_models, [](const WaitingModel& m) { return m.keys.empty(); });
}

bool settle_waiting_widths(ColumnsTabState& state, Settings& settings, std::vector<SavedModel>& models,
                           const LayoutsNow& layouts) {
    // The order matters: this call shortens state.waiting_widths, and the next one reads what is
    // left as the keys still waiting. The models are visited even when nothing was settled,
    // because a wait may have ended without a width.
    const std::vector<SettledWidth> settled = settle_waiting_widths(state.waiting_widths, settings, layouts);
    settle_waiting_models(state.waiting_models, models, settled, state.waiting_widths, layouts.document);
    return !settled.empty();
}

std::optional<std::string> title_from_field(std::string_view typed) {
    if (typed.empty()) return std::nullopt;
    return std::string(typed);
}

void click_column_align(Column& column, Align clicked) {
    // Compares with the alignment in effect, not with the stored field, which may be Auto.
    if (clicked != column_align(column)) column.align = clicked;
}

bool shows_confirm_style(std::string_view id) {
    // An id that the catalogue does not know gives null and counts as no confirmation column.
    const ColumnDef* def = find_column_def(id);
    return def && def->kind == ColumnKind::Confirmation;
}

bool move_up_enabled(size_t index) { return index > 0; }
// Adding to the index, rather than subtracting from the count, keeps an empty list from wrapping
// around: 0 + 1 < 0 is false.
bool move_down_enabled(size_t index, size_t column_count) { return index + 1 < column_count; }

std::array<std::string, 4> date_style_samples(const Date& date) {
    // The position in the array stands for the style, so callers depend on this order.
    return {format_date(date, DateStyle::Italian), format_date(date, DateStyle::Short),
            format_date(date, DateStyle::Iso), format_date(date, DateStyle::Words)};
}

}  // namespace vel
