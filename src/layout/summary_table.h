// A table of the end-of-log summary: texts ready to print.
#pragma once

#include <string>
#include <vector>

namespace vel {

// Every row has as many texts as the header. Both are empty when the table
// is not printed.
struct SummaryTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    friend bool operator==(const SummaryTable&, const SummaryTable&) = default;
};

}  // namespace vel
