// The windowless export end to end: real logs in, PDF files out, read back
// with the poppler tools.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "app/app_test_util.h"
#include "app/cli.h"
#include "app/file_utils.h"
#include "log/log.h"
#include "support/pdf_fonts.h"
#include "util/numbers.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing_app::TempDir;

// An empty input list must still give a complete PDF, which outside tools then check for
// structure, metadata, fonts and text.
TEST(ExportReal, SampleLogReadsBackAsAPrintedLogbook) {
    TempDir dir;
    fs::path pdf = dir.path() / "registro.pdf";
    // The export returns an optional error message, so an empty result means success.
    ASSERT_FALSE(export_pdf_windowless(pdf, {}));
    // Starting from -1 keeps a status that was never set from passing as a clean exit.
    int status = -1;
    std::string check = test::run_command("qpdf --check '" + pdf.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    std::string info = test::run_command("pdfinfo '" + pdf.string() + "' 2>&1");
    EXPECT_NE(info.find("Creator:         Velmorandist\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           IQ0VEL \xC2\xB7 Log di stazione \xC2\xB7 "),
              std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    std::vector<std::string> fonts = test::pdf_font_rows(pdf);
    // A subset font has a tag ending in a plus sign before its name, and the two adjacent yes
    // columns say embedded and subset. The loop passes on an empty list, so the size check after
    // it is needed too.
    for (const std::string& row : fonts) {
        EXPECT_NE(row.find('+'), std::string::npos) << "not a subset: " << row;
        EXPECT_NE(row.find(" yes yes "), std::string::npos) << "not embedded: " << row;
    }
    EXPECT_GE(fonts.size(), 2u);
    std::string text = test::run_command("pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>&1");
    for (const char* expected : {"Log di stazione", "QSO \xC2\xB7 ", " paesi", "Pagina 1 di ",
                                 "confermato", "Ora UTC", "Stampato il ", "Totale ",
                                 " nominativi diversi", "Fran\xC3\xA7ois",
                                 "Jo\xC3\xA3o", "P\xC3\xA4ivi", "\xE2\x80\x93"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    // Two runs give the same bytes.
    fs::path again = dir.path() / "again.pdf";
    // The second run writes under another name, so equal bytes also show that the output path
    // leaves no trace in the PDF.
    ASSERT_FALSE(export_pdf_windowless(again, {}));
    EXPECT_EQ(testing_app::read_file(pdf), testing_app::read_file(again));
}

TEST(ExportReal, EveryRealLogThatLoadsCountsItsQsos) {
    fs::path root = fs::path(VEL_TESTDATA_DIR) / "adif";
    // Without this check the recursive iterator would throw on a missing folder.
    if (!fs::is_directory(root)) GTEST_SKIP() << "no test data in " << root;
    TempDir dir;
    int exported = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        if (ext != ".adi" && ext != ".adif") continue;
        int err = 0;
        auto bytes = read_file_bytes(entry.path(), err);
        ASSERT_TRUE(bytes);
        // Loading the file directly gives the expected result: a log refused here must make the
        // export fail with the same message and leave no PDF, while one that loads must export and
        // print its QSO count.
        Expected<Log> log = load_adif_log("log", bytes->view());
        fs::path pdf = dir.path() / (entry.path().stem().string() + ".pdf");
        auto failure = export_pdf_windowless(pdf, {entry.path()});
        if (!log.ok()) {
            ASSERT_TRUE(failure) << entry.path();
            EXPECT_EQ(*failure, log.message());
            EXPECT_FALSE(fs::exists(pdf));
            continue;
        }
        // The failure is dereferenced only when the assertion fails, which is exactly when it
        // holds a message.
        ASSERT_FALSE(failure) << entry.path() << ": " << *failure;
        int status = -1;
        std::string check = test::run_command("qpdf --check '" + pdf.string() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << entry.path() << check;
        std::string text = test::run_command("pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>&1");
        // The total is built from the log parsed above, not from the export, so a count that goes
        // wrong on the way to the page is caught.
        std::string total = "Totale " + format_thousands(log->qsos.size()) + " QSO";
        EXPECT_NE(text.find(total), std::string::npos) << entry.path() << ": " << total;
        ++exported;
    }
    // Refused logs are not counted, so at least 11 must go all the way through; a folder with no
    // usable logs cannot pass unnoticed.
    EXPECT_GT(exported, 10);
}

}  // namespace
}  // namespace vel
