// "Aggiungi una colonna": the search needle, the candidates (catalogue keys,
// then the blank column, then the log's further fields, each only while not
// printed and while it matches), the side text of a candidate and the column
// a pick appends. Plain functions over Settings and Log.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace vel {

struct Log;

inline constexpr std::string_view kBlankCandidate = "BLANK";

// The search text trimmed of Unicode white space and lower-cased.
std::string column_search_needle(std::string_view search);

// A copy of every column's id, in list order.
std::vector<std::string> collect_column_ids(std::span<const Column> columns);

// Where the candidate chain stands: the catalogue, then "BLANK", then the
// log's further fields (extra_fields_in_log, most used first).
struct ColumnCandidateChain {
    std::vector<std::string> extra_fields;
    size_t source = 0;    // 0 catalogue, 1 "BLANK", 2 further fields, 3 done
    size_t position = 0;  // inside the current source
};
ColumnCandidateChain column_candidate_chain(const Log& log);

// The next key of the chain that is not printed and matches the needle, or
// nothing when every source is used up.
std::optional<std::string> next_column_candidate(ColumnCandidateChain& chain,
                                                 std::span<const std::string> printed_ids,
                                                 std::string_view needle);

// Everything next_column_candidate yields, in order.
std::vector<std::string> collect_column_candidates(const Log& log, std::span<const std::string> printed_ids,
                                                   std::string_view needle);

// The text right of a candidate: none for the row number, "da scrivere a
// penna" for the blank column, else "{count} QSO" or "assente nel file".
std::string candidate_side_text(std::string_view key, uint64_t count);

// The key of the column a pick appends: "BLANK" becomes BLANK1, BLANK2, ...
// with the smallest number no printed id has taken; any other key as is.
std::string new_column_key(std::string_view picked, std::span<const std::string> printed_ids);

// Appends the column for a picked key (column_new of new_column_key).
void add_picked_column(std::vector<Column>& columns, std::string_view picked);

}  // namespace vel
