// The test services of scripts/test-services.sh, which the printing and
// window tests rely on, keep to their own folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/child.h"
#include "support/files.h"

using namespace vel;

// The test services lay out a private print server's folder, linking the
// print system's programs into it; laid out again in the same folder (a
// second start), they replace those links and write nothing outside it:
// not a link inside /usr/lib/cups/filter, as a link followed into the
// folder it names would be.
TEST(TestServices, ASecondLayoutOfTheSameFolderWritesNothingOutsideIt) {
    namespace fs = std::filesystem;
    const fs::path system = "/usr/lib/cups";
    if (!fs::is_directory(system / "filter")) GTEST_SKIP() << "no /usr/lib/cups/filter";
    const std::vector<std::string> subs{"filter", "driver", "daemon", "cgi-bin", "notifier", "monitor"};
    std::vector<bool> there_before;
    for (const std::string& sub : subs) there_before.push_back(fs::exists(fs::symlink_status(system / sub / sub)));
    test::TempDir top;
    for (int run = 0; run < 2; ++run) {
        const int status = test::run_in_child([&] {
            execlp("bash", "bash", "-c",
                   "cd \"$1\" && source scripts/test-services.sh && write_private_cups_config \"$2\" ''", "bash",
                   VEL_SOURCE_DIR, top.path().c_str(), static_cast<char*>(nullptr));
            return 127;
        }).code;
        ASSERT_EQ(status, 0) << "layout " << run + 1;
    }
    for (size_t i = 0; i < subs.size(); ++i) {
        const fs::path stray = system / subs[i] / subs[i];
        if (there_before[i] || !fs::exists(fs::symlink_status(stray))) continue;
        ADD_FAILURE() << "the second layout wrote " << stray;
        std::error_code ec;
        fs::remove(stray, ec);  // what the test found goes with it
    }
    for (const std::string& sub : subs) {
        if (!fs::exists(system / sub)) continue;
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(top.path() / "cups" / "serverbin" / sub, ec), system / sub) << sub;
    }
}
