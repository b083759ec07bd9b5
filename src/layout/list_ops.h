// Small list operations used by the layout, the painter and the panels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/summary.h"
#include "log/filter.h"  // MonthCounts
#include "settings/settings.h"

namespace vel {

// The points (x s + ox, y s + oy), in order.
std::vector<std::pair<float, float>> scale_points(std::span<const std::pair<float, float>> points, float s,
                                                  float ox, float oy);

// (value, text) position by position; the shorter list decides the length.
std::vector<std::pair<uint8_t, std::string>> value_label_pairs(std::span<const uint8_t> values,
                                                               std::span<const std::string> texts);

// A copy of the text with every byte a replaced by b.
std::string collect_replaced_bytes(std::string_view text, char a, char b);
void replace_byte_fold(std::string_view text, char a, char b, std::string& out);

// The ids of the columns, in order.
std::vector<std::string> clone_texts_fold(std::span<const Column> columns);
// One new Column (column_new) per key, in order.
std::vector<Column> clone_str_pairs_fold(std::span<const std::string> keys);
// The mode texts of the entries, in order.
std::vector<std::string> clone_texts_fold_copy(std::span<const ModeEntry> modes);

// The largest of start and the second number of every pair.
uint64_t max_second_field(uint64_t start, std::span<const std::pair<uint64_t, uint64_t>> pairs);

// (year, total of its twelve months), ascending by year.
std::vector<std::pair<int32_t, uint64_t>> collect_year_totals(const MonthCounts& counts);
void year_totals_fold(const MonthCounts& counts, std::vector<std::pair<int32_t, uint64_t>>& out);

}  // namespace vel
