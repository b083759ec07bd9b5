#include "app/columns_rules.h"

#include <cmath>

#include "layout/document.h"
#include "layout/geometry.h"
#include "log/cells.h"
#include "log/columns.h"

namespace vel {

std::optional<SwapRequest> drag_swap_target(std::span<const ScreenRect> rows, size_t dragged, float y) {
    if (dragged >= rows.size()) return std::nullopt;
    if (dragged > 0 && rows[dragged - 1].middle_y() > y) return SwapRequest{dragged, dragged - 1};
    if (dragged + 1 < rows.size() && y > rows[dragged + 1].middle_y())
        return SwapRequest{dragged, dragged + 1};
    return std::nullopt;
}

void apply_column_requests(std::vector<Column>& columns, const ColumnListRequests& requests) {
    if (requests.swap) {
        auto [a, b] = *requests.swap;
        if (a < columns.size() && b < columns.size()) std::swap(columns[a], columns[b]);
    }
    if (requests.remove && *requests.remove < columns.size() && columns.size() > 1)
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(*requests.remove));
}

bool column_remove_enabled(size_t column_count) { return column_count >= 2; }

void toggle_edited_column(std::optional<std::string>& edited_column, std::string_view id) {
    if (column_row_open(edited_column, id)) edited_column.reset();
    else edited_column = std::string(id);
}

bool column_row_open(const std::optional<std::string>& edited_column, std::string_view id) {
    return edited_column && *edited_column == id;
}

size_t column_occurrence(std::span<const Column> columns, size_t i) {
    size_t n = 0;
    for (size_t k = 0; k < i && k < columns.size(); ++k)
        if (columns[k].id == columns[i].id) ++n;
    return n;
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

float automatic_width_mm(const Document* document, size_t i) {
    if (document && i < document->column_widths.size())
        return document->column_widths[i] / kPointsPerMm;
    return kDefaultAutoWidthMm;
}

float width_when_auto_unticked(float automatic_mm) { return std::round(automatic_mm); }

std::optional<std::string> title_from_field(std::string_view typed) {
    if (typed.empty()) return std::nullopt;
    return std::string(typed);
}

void click_column_align(Column& column, Align clicked) {
    if (clicked != column_align(column)) column.align = clicked;
}

bool shows_confirm_style(std::string_view id) {
    const ColumnDef* def = find_column_def(id);
    return def && def->kind == ColumnKind::Confirmation;
}

bool move_up_enabled(size_t index) { return index > 0; }
bool move_down_enabled(size_t index, size_t column_count) { return index + 1 < column_count; }

std::array<std::string, 4> date_style_samples(const Date& date) {
    return {format_date(date, DateStyle::Italian), format_date(date, DateStyle::Short),
            format_date(date, DateStyle::Iso), format_date(date, DateStyle::Words)};
}

}  // namespace vel
