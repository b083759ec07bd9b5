/*
 * Runs open_with_shell and reveal_in_explorer against fake xdg-open and dbus-send scripts found
 * through PATH, and checks file_uri directly. Each fake appends its arguments to a log in the
 * test's folder, which the fixture parses back into one list per call. Helpers run in the
 * background, so a test writes the fake, puts its folder on PATH, makes the request and then polls
 * the log through calls().
 */
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "app/app_test_util.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using testing_app::PathPrefix;
using testing_app::read_file;
using testing_app::TempDir;
using testing_app::write_file;
using testing_app::write_script;

TEST(FileUri, EverythingOutsideTheUnreservedSetIsEncoded) {
    EXPECT_EQ(file_uri("/home/a/log.pdf"), "file:///home/a/log.pdf");
    // The percent sign is itself encoded (%25), so a name that already looks like an escape is not
    // decoded into another name.
    EXPECT_EQ(file_uri("/tmp/a,b \"c\"/-x%'.pdf"),
              "file:///tmp/a%2Cb%20%22c%22/-x%25%27.pdf");
    // Encoding goes byte by byte: the two UTF-8 bytes of à become %C3%A0.
    EXPECT_EQ(file_uri("/tmp/citt\xC3\xA0\n"), "file:///tmp/citt%C3%A0%0A");
}

// Fake desktop helpers that record their arguments, one per line of a file
// (NUL-separated, so any byte of a name survives).
class ShellTest : public ::testing::Test {
protected:
    // Members are initialised in this order, and bin and files are built from dir, so dir must
    // stay first.
    TempDir dir;
    fs::path bin = dir.path() / "bin";
    fs::path files = dir.path() / "files";
    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(files);
        // The baseline for helpers_ended(), taken before the test can start a helper.
        threads_before = own_threads();
        children_before = own_children();
    }
    // Each argument is followed by a NUL and the whole call by a newline, so arguments "a" and "b"
    // leave a, NUL, b, NUL, newline. The newline comes last and marks the call as complete.
    void fake(const std::string& name, int status) {
        fs::path log = dir.path() / (name + ".args");
        write_script(bin / name, "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log.string() +
                                     "'; done\nprintf '\\n' >> '" + log.string() + "'\nexit " +
                                     std::to_string(status) + "\n");
    }
    // The arguments of each call, once `at_least` calls were made (the
    // helpers run in the background) or after 5 s. Asked for none: once
    // every helper started during the test, and the thread that waits for
    // it, has ended, so that no call is still to come.
    std::vector<std::vector<std::string>> calls(const std::string& name, size_t at_least = 0) {
        // 500 rounds of 10 ms make the 5 s. Running out of time is no failure here: the caller
        // gets what was logged, and its own size check fails.
        for (int i = 0; i < 500; ++i) {
            if (count_calls(name) >= at_least && (at_least > 0 || helpers_ended())) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return parse_calls(name);
    }
    // Whether every thread and child process of this test program that the
    // test started has ended (a child not yet reaped counts as running).
    bool helpers_ended() const {
        // Asks whether today's ids are a subset of the earlier ones, so a thread or child that was
        // there before and has since ended does no harm. std::includes needs sorted ranges, which
        // std::set gives.
        std::set<std::string> threads = own_threads(), children = own_children();
        return std::includes(threads_before.begin(), threads_before.end(), threads.begin(), threads.end()) &&
               std::includes(children_before.begin(), children_before.end(), children.begin(), children.end());
    }
    static std::set<std::string> own_threads() {
        std::set<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) out.insert(e.path().filename());
        return out;
    }
    // The processes whose parent is this one, by the parent's id in
    // /proc/PID/stat ("PID (NAME) STATE PPID ...").
    static std::set<std::string> own_children() {
        std::set<std::string> out;
        const std::string self = std::to_string(getpid());
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string pid = e.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = read_file(e.path() / "stat");
            // The name may itself contain ") ", so the last one is taken: only the state and
            // numbers follow it.
            const size_t name_end = stat.rfind(") ");
            if (name_end == std::string::npos || name_end + 4 > stat.size()) continue;
            // Skips ") ", the one-letter state and a space: in "42 (sh) S 7 " the 7 is four
            // characters after the bracket.
            const size_t ppid = name_end + 4;
            // The space is compared too, so that parent 12 does not match 123.
            if (stat.compare(ppid, self.size() + 1, self + " ") == 0) out.insert(pid);
        }
        return out;
    }
    std::set<std::string> threads_before, children_before;
    size_t count_calls(const std::string& name) { return parse_calls(name).size(); }
    // A newline ends a call only when no argument is under way, so "new\nline" keeps its newline.
    // An argument may therefore hold a newline but not begin with one. A call still being written
    // lacks its final newline and is not counted.
    std::vector<std::vector<std::string>> parse_calls(const std::string& name) {
        std::string all = read_file(dir.path() / (name + ".args"));
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> cur;
        std::string arg;
        for (char c : all) {
            if (c == '\0') {
                cur.push_back(arg);
                arg.clear();
            } else if (c == '\n' && arg.empty()) {
                out.push_back(cur);
                cur.clear();
            } else {
                arg += c;
            }
        }
        return out;
    }
};

// Names that would go wrong if taken for options, run by a shell, split at a comma or newline,
// decoded as an escape ("%41x" as "Ax"), or required to be valid UTF-8.
const char* kHostileNames[] = {"-rf", "a;b", "$(touch pwned)", "a b", "q\"u'o`te", "new\nline",
                               "comma,name,", "--help", "%41x", "citt\xC3\xA0", "bad\xFF"};

TEST_F(ShellTest, OpenWithShellHandsTheExactAbsolutePath) {
    fake("xdg-open", 0);
    PathPrefix path(bin);
    for (size_t k = 0; k < std::size(kHostileNames); ++k) {
        const char* name = kHostileNames[k];
        fs::path f = files / name;
        write_file(f, "x");
        EXPECT_TRUE(open_with_shell(f)) << name;
        // Waiting for each call keeps the log in the order of kHostileNames, which the index
        // comparison below depends on.
        calls("xdg-open", k + 1);  // one at a time
    }
    auto got = calls("xdg-open", std::size(kHostileNames));
    ASSERT_EQ(got.size(), std::size(kHostileNames));
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), 1u) << kHostileNames[i];
        EXPECT_EQ(got[i][0], (files / kHostileNames[i]).string());
    }
    // A shell that expanded "$(touch pwned)" would create this file in its working folder, so both
    // likely places are checked.
    EXPECT_FALSE(fs::exists(files / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ShellTest, OpenWithShellRelativePathBecomesAbsolute) {
    fake("xdg-open", 0);
    PathPrefix path(bin);
    write_file(files / "r.pdf", "x");
    fs::path old = fs::current_path();
    fs::current_path(files);
    bool ok = open_with_shell("r.pdf");
    // The working folder belongs to the whole process, so it is restored before any check can
    // leave the test early.
    fs::current_path(old);
    EXPECT_TRUE(ok);
    auto got = calls("xdg-open", 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<std::string>{(files / "r.pdf").string()});
}

TEST_F(ShellTest, MissingFileGivesFalseAndAsksNothing) {
    fake("xdg-open", 3);
    PathPrefix path(bin);
    EXPECT_FALSE(open_with_shell(files / "manca.pdf"));
    EXPECT_TRUE(calls("xdg-open").empty());  // not even asked
    // A helper that starts is handed the request, whatever it answers
    // later: nobody waits for it.
    write_file(files / "c'è.pdf", "x");
    EXPECT_TRUE(open_with_shell(files / "c'è.pdf"));
    EXPECT_EQ(calls("xdg-open", 1).size(), 1u);
}

TEST_F(ShellTest, SlowHelperDoesNotHoldTheCaller) {
    // A caller that waited would need at least 3 s, well clear of the 1 s allowed below.
    write_script(bin / "xdg-open", "sleep 3\n");
    PathPrefix path(bin);
    write_file(files / "x.pdf", "x");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(open_with_shell(files / "x.pdf"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ShellTest, NoHelperInstalledGivesFalse) {
    PathPrefix path(bin);  // empty folder first, then the real PATH
    // PATH is cut down to the empty bin, so that a real helper on the machine cannot be found.
    setenv("PATH", bin.c_str(), 1);
    write_file(files / "x.pdf", "x");
    EXPECT_FALSE(open_with_shell(files / "x.pdf"));
    EXPECT_FALSE(reveal_in_explorer(files / "x.pdf"));
}

TEST_F(ShellTest, RevealAsksTheFileManagerWithAnEncodedUri) {
    fake("dbus-send", 0);
    fake("xdg-open", 0);
    PathPrefix path(bin);
    for (size_t k = 0; k < std::size(kHostileNames); ++k) {
        const char* name = kHostileNames[k];
        fs::path f = files / name;
        write_file(f, "x");
        EXPECT_TRUE(reveal_in_explorer(f)) << name;
        calls("dbus-send", k + 1);  // one at a time
    }
    auto got = calls("dbus-send", std::size(kHostileNames));
    ASSERT_EQ(got.size(), std::size(kHostileNames));
    for (size_t i = 0; i < got.size(); ++i) {
        const auto& a = got[i];
        ASSERT_GE(a.size(), 3u);
        EXPECT_NE(std::find(a.begin(), a.end(), "org.freedesktop.FileManager1.ShowItems"), a.end());
        EXPECT_NE(std::find(a.begin(), a.end(), "--dest=org.freedesktop.FileManager1"), a.end());
        // The URI travels in the last argument but one, after the 13 characters of "array:string:"
        // that substr(13) removes below. dbus-send separates array items with commas, so a bare
        // comma in a name would split it in two.
        EXPECT_EQ(a[a.size() - 2], "array:string:" + file_uri(files / kHostileNames[i]));
        // Nothing but unreserved characters, '/', ':' and escapes in the URI.
        std::string uri = a[a.size() - 2].substr(13);
        EXPECT_EQ(uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789-._~/:%"),
                  std::string::npos)
            << uri;
    }
    // Asking for no minimum waits for the helpers to end, so a late fallback would still be seen.
    EXPECT_TRUE(calls("xdg-open").empty());
}

TEST_F(ShellTest, RevealFallsBackToOpeningTheFolder) {
    // The failing status is what sends the request on to xdg-open, which gets the folder and not
    // the file.
    fake("dbus-send", 1);
    fake("xdg-open", 0);
    PathPrefix path(bin);
    write_file(files / "-x,y.pdf", "x");
    EXPECT_TRUE(reveal_in_explorer(files / "-x,y.pdf"));
    auto got = calls("xdg-open", 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<std::string>{files.string()});
    EXPECT_FALSE(reveal_in_explorer(files / "manca.pdf"));
}

}  // namespace
}  // namespace vel
