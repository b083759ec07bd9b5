// The test services of scripts/test-services.sh, which the printing and
// window tests rely on, keep to their own folder.
#include <gtest/gtest.h>

#include <stdlib.h>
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

// Whether a print server answers is read from lpstat's words, in English
// whatever the locale: lpstat ends with status 0 also when it finds no
// scheduler, and a server taken for running before it listens takes none
// of the queues laid out next.
TEST(TestServices, APrintServerRunsOnlyWhenItAnswersInAnyLocale) {
    test::TempDir top;
    const std::string none = (top.path() / "nessuno.sock").string();
    const char* running = getenv("CUPS_SERVER");
    struct Case {
        std::string server;
        const char* locale;
        bool answers;
    };
    std::vector<Case> cases{{none, "C", false}, {none, "it_IT.UTF-8", false}};
    if (running && *running) cases.insert(cases.end(), {{running, "C", true}, {running, "it_IT.UTF-8", true}});
    for (const Case& c : cases) {
        const int status = test::run_in_child([&] {
            setenv("CUPS_SERVER", c.server.c_str(), 1);
            setenv("LC_ALL", c.locale, 1);
            execlp("bash", "bash", "-c", "cd \"$1\" && source scripts/test-services.sh && cups_is_running", "bash",
                   VEL_SOURCE_DIR, static_cast<char*>(nullptr));
            return 127;
        }).code;
        EXPECT_EQ(status == 0, c.answers) << c.server << " under " << c.locale << ": status " << status;
    }
}
