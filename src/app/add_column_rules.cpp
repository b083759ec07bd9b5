/*
 * Builds the list of columns that can still be added and turns a pick into a new column. A
 * ColumnCandidateChain keeps the place between calls, so next_column_candidate can hand out one
 * key at a time, and collect_column_candidates drains it into a vector. Both expect a needle
 * already passed through column_search_needle. A picked key then goes through new_column_key,
 * which makes blank columns unique, before add_picked_column appends it.
 */
#include "app/add_column_rules.h"

#include <algorithm>

#include "log/columns.h"
#include "util/numbers.h"
#include "util/unicode.h"

namespace vel {

std::string column_search_needle(std::string_view search) {
    return unicode_lower(trim_white(search));
}

std::vector<std::string> collect_column_ids(std::span<const Column> columns) {
    std::vector<std::string> ids;
    ids.reserve(columns.size());
    for (const Column& c : columns) ids.push_back(c.id);
    return ids;
}

ColumnCandidateChain column_candidate_chain(const Log& log) {
    return ColumnCandidateChain{extra_fields_in_log(log), 0, 0};
}

std::optional<std::string> next_column_candidate(ColumnCandidateChain& chain,
                                                 std::span<const std::string> printed_ids,
                                                 std::string_view needle) {
    for (;;) {
        std::string key;
        if (chain.source == 0) {
            auto catalogue = column_catalogue();
            if (chain.position >= catalogue.size()) {
                chain.source = 1;
                // The catalogue and the further fields share this position. Without the reset, the
                // walk over extra_fields would start at the catalogue's size and skip its first
                // entries.
                chain.position = 0;
                continue;
            }
            key = std::string(catalogue[chain.position++].key);
        } else if (chain.source == 1) {
            chain.source = 2;
            key = std::string(kBlankCandidate);
        } else if (chain.source == 2) {
            if (chain.position >= chain.extra_fields.size()) {
                chain.source = 3;
                continue;
            }
            key = chain.extra_fields[chain.position++];
        } else {
            return std::nullopt;
        }
        // The chain has already moved past this key, so a refused one is not offered again and the
        // loop simply tries the next.
        if (auto kept = keep_new_matching_text(printed_ids, needle, std::move(key))) return kept;
    }
}

std::vector<std::string> collect_column_candidates(const Log& log, std::span<const std::string> printed_ids,
                                                   std::string_view needle) {
    std::vector<std::string> out;
    ColumnCandidateChain chain = column_candidate_chain(log);
    while (auto key = next_column_candidate(chain, printed_ids, needle)) out.push_back(std::move(*key));
    return out;
}

std::string candidate_side_text(std::string_view key, uint64_t count) {
    switch (column_kind(key)) {
        case ColumnKind::Number: return {};
        case ColumnKind::Blank: return "da scrivere a penna";
        default: return count > 0 ? format_thousands(count) + " QSO" : "assente nel file";
    }
}

std::string new_column_key(std::string_view picked, std::span<const std::string> printed_ids) {
    if (picked != kBlankCandidate) return std::string(picked);
    // With BLANK1 and BLANK3 printed, n stops at 2 and the key is BLANK2. The list of printed ids
    // is finite, so a free number is always found.
    for (uint64_t n = 1;; ++n) {
        std::string key = std::string(kBlankCandidate) + std::to_string(n);
        if (std::find(printed_ids.begin(), printed_ids.end(), key) == printed_ids.end()) return key;
    }
}

void add_picked_column(std::vector<Column>& columns, std::string_view picked) {
    std::vector<std::string> ids = collect_column_ids(columns);
    columns.push_back(column_new(new_column_key(picked, ids)));
}

}  // namespace vel
