// The fonts of a PDF file as the poppler tools list them, for tests.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace vel::test {

// One row of pdffonts for each font of the file, its heading lines left out;
// none when pdffonts is missing or refuses the file.
inline std::vector<std::string> pdf_font_rows(const std::filesystem::path& pdf) {
    ChildOutput listed = run_and_read({"pdffonts", pdf.string()});
    std::vector<std::string> rows;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.rfind("name", 0) != 0 && line.rfind("---", 0) != 0) rows.push_back(line);
    return rows;
}

}  // namespace vel::test
