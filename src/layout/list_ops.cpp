/*
 * Small conversions that build a new list from a borrowed one, keeping its order. The functions
 * that take an out parameter append to it, and the collecting versions call them with an empty
 * result.
 */
#include "layout/list_ops.h"

#include <algorithm>

namespace vel {

std::vector<std::pair<float, float>> scale_points(std::span<const std::pair<float, float>> points, float s,
                                                  float ox, float oy) {
    std::vector<std::pair<float, float>> out;
    out.reserve(points.size());
    for (const auto& [x, y] : points) {
        // Scaling comes before the offset, so the offset is in target units: (2, 3) with s 10 and
        // offset (5, 1) gives (25, 31).
        const float sx = x * s, sy = y * s;
        out.emplace_back(sx + ox, sy + oy);
    }
    return out;
}

std::vector<std::pair<uint8_t, std::string>> value_label_pairs(std::span<const uint8_t> values,
                                                               std::span<const std::string> texts) {
    std::vector<std::pair<uint8_t, std::string>> out;
    const size_t n = std::min(values.size(), texts.size());
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.emplace_back(values[i], texts[i]);
    return out;
}

// Appends to out and leaves what it already holds. It works on bytes, so with UTF-8 text both a
// and b should be ASCII, or a multi-byte character could be broken.
void replace_byte_fold(std::string_view text, char a, char b, std::string& out) {
    out.reserve(out.size() + text.size());
    for (char c : text) out.push_back(c == a ? b : c);
}

std::string collect_replaced_bytes(std::string_view text, char a, char b) {
    std::string out;
    replace_byte_fold(text, a, b, out);
    return out;
}

std::vector<std::string> clone_texts_fold(std::span<const Column> columns) {
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (const auto& c : columns) out.push_back(c.id);
    return out;
}

std::vector<Column> clone_str_pairs_fold(std::span<const std::string> keys) {
    std::vector<Column> out;
    out.reserve(keys.size());
    for (const auto& k : keys) out.push_back(column_new(k));
    return out;
}

std::vector<std::string> clone_texts_fold_copy(std::span<const ModeEntry> modes) {
    std::vector<std::string> out;
    out.reserve(modes.size());
    for (const auto& m : modes) out.push_back(m.mode);
    return out;
}

// With no pairs the result is start, and a start larger than every second number is returned
// unchanged.
uint64_t max_second_field(uint64_t start, std::span<const std::pair<uint64_t, uint64_t>> pairs) {
    uint64_t best = start;
    for (const auto& p : pairs) best = std::max(best, p.second);
    return best;
}

// Appends without clearing out. The order of the years is that of the map's iteration, and a year
// whose months are all 0 still gets an entry.
void year_totals_fold(const MonthCounts& counts, std::vector<std::pair<int32_t, uint64_t>>& out) {
    for (const auto& [year, months] : counts) {
        uint64_t total = 0;
        for (uint64_t m : months) total += m;
        out.emplace_back(year, total);
    }
}

std::vector<std::pair<int32_t, uint64_t>> collect_year_totals(const MonthCounts& counts) {
    std::vector<std::pair<int32_t, uint64_t>> out;
    out.reserve(counts.size());
    year_totals_fold(counts, out);
    return out;
}

}  // namespace vel
