#include "app/cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "app/app_test_util.h"
#include "app/log_read_hook.h"
#include "app/file_utils.h"
#include "app/version.h"
#include "platform/child_process.h"
#include "support/child.h"
#include "support/sanitizers.h"
#include "log/log.h"


namespace vel {
namespace {

namespace fs = std::filesystem;
using testing_app::read_file;
using testing_app::small_adif;
using testing_app::TempDir;
using testing_app::write_file;

struct ReadCase {
    std::vector<std::string> args;
    std::optional<std::string> pdf;
    std::vector<std::string> files;
    std::optional<std::string> tab;
    std::optional<std::string> screenshot;
    bool logo = false;
    std::string logo_dir;
};

ReadCase rc(std::vector<std::string> args, std::optional<std::string> pdf,
            std::vector<std::string> files, std::optional<std::string> tab,
            std::optional<std::string> screenshot, bool logo = false, std::string logo_dir = {}) {
    return ReadCase{std::move(args), std::move(pdf), std::move(files), std::move(tab),
                    std::move(screenshot), logo, std::move(logo_dir)};
}

TEST(ReadCommandLine, Table) {
    const ReadCase cases[] = {
        rc({}, {}, {}, {}, {}),
        rc({"--pdf", "a.pdf"}, "a.pdf", {}, {}, {}),
        rc({"--pdf", "a.pdf", "x.adi", "y.adi"}, "a.pdf", {"x.adi", "y.adi"}, {}, {}),
        rc({"x.adi", "--pdf"}, {}, {"x.adi"}, {}, {}),
        rc({"--pdf", "a.pdf", "--pdf", "b.pdf"}, "b.pdf", {}, {}, {}),
        rc({"--pdf", "a.pdf", "x.adi", "--pdf"}, {}, {"x.adi"}, {}, {}),
        rc({"--pdf", "--tab"}, "--tab", {}, {}, {}),
        rc({"--tab", "foglio"}, {}, {}, "foglio", {}),
        rc({"--tab", "foglio", "--tab"}, {}, {}, {}, {}),
        rc({"--tab", "foglio", "--tab", "\xFF", "x.adi"}, {}, {"x.adi"}, {}, {}),
        rc({"--screenshot", "s.png", "--pdf", "a.pdf"}, "a.pdf", {}, {}, "s.png"),
        rc({"--screenshot"}, {}, {}, {}, {}),
        rc({"--pdf=a.pdf", "-pdf", "--PDF", "--nope", "-"}, {},
           {"--pdf=a.pdf", "-pdf", "--PDF", "--nope", "-"}, {}, {}),
        rc({"\xFF\xFE", "--pdf", "\xC3(.pdf"}, "\xC3(.pdf", {"\xFF\xFE"}, {}, {}),
        rc({"--logo"}, {}, {}, {}, {}, true, ""),
        rc({"a.adi", "--pdf", "x.pdf", "--logo", "dir", "b.adi", "--pdf", "y.pdf"}, "x.pdf",
           {"a.adi"}, {}, {}, true, "dir"),
    };
    for (const ReadCase& c : cases) {
        std::string where;
        for (const auto& a : c.args) where += "[" + a + "] ";
        CommandLine cl = read_command_line(c.args);
        EXPECT_EQ(cl.pdf_path.has_value(), c.pdf.has_value()) << where;
        if (cl.pdf_path && c.pdf) {
            EXPECT_EQ(cl.pdf_path->string(), *c.pdf) << where;
        }
        std::vector<std::string> files;
        for (const auto& f : cl.start.files) files.push_back(f.string());
        EXPECT_EQ(files, c.files) << where;
        EXPECT_EQ(cl.start.start_tab, c.tab) << where;
        EXPECT_EQ(cl.start.screenshot_path.has_value(), c.screenshot.has_value()) << where;
        if (cl.start.screenshot_path && c.screenshot) {
            EXPECT_EQ(cl.start.screenshot_path->string(), *c.screenshot) << where;
        }
        EXPECT_EQ(cl.logo, c.logo) << where;
        if (c.logo) {
            EXPECT_EQ(cl.logo_dir.string(), c.logo_dir) << where;
        }
    }
}

// --help, -h and --version are whole arguments of exact case, met where an
// option may stand: they end the reading, unless an earlier --logo did or
// they are an option's value. After "--" every argument is a log.
TEST(ReadCommandLine, HelpVersionAndTheEndOfTheOptions) {
    const struct {
        std::vector<std::string> args;
        InfoAsked info;
        std::vector<std::string> files;
        std::optional<std::string> pdf;
        bool logo;
    } cases[] = {
        {{"--help"}, InfoAsked::usage, {}, {}, false},
        {{"-h"}, InfoAsked::usage, {}, {}, false},
        {{"--version"}, InfoAsked::version, {}, {}, false},
        {{"a.adi", "--pdf", "x.pdf", "--help", "--logo", "d"}, InfoAsked::usage, {"a.adi"}, "x.pdf", false},
        {{"--version", "--help"}, InfoAsked::version, {}, {}, false},
        {{"--logo", "d", "--help"}, InfoAsked::none, {}, {}, true},
        {{"--pdf", "--help"}, InfoAsked::none, {}, "--help", false},
        {{"--screenshot", "-h", "--tab", "--version"}, InfoAsked::none, {}, {}, false},
        {{"--", "--help", "-h", "--version", "--pdf", "x.pdf", "--logo", "--"}, InfoAsked::none,
         {"--help", "-h", "--version", "--pdf", "x.pdf", "--logo", "--"}, {}, false},
        {{"--pdf", "--", "a.adi", "--", "-h"}, InfoAsked::none, {"a.adi", "-h"}, "--", false},
        {{"./--help", "--HELP", "-help", "--help=1", "-H", "--versione", "-v"}, InfoAsked::none,
         {"./--help", "--HELP", "-help", "--help=1", "-H", "--versione", "-v"}, {}, false},
    };
    for (const auto& c : cases) {
        std::string where;
        for (const auto& a : c.args) where += "[" + a + "] ";
        CommandLine cl = read_command_line(c.args);
        EXPECT_EQ(cl.info, c.info) << where;
        std::vector<std::string> files;
        for (const auto& f : cl.start.files) files.push_back(f.string());
        EXPECT_EQ(files, c.files) << where;
        EXPECT_EQ(cl.pdf_path.has_value(), c.pdf.has_value()) << where;
        if (cl.pdf_path && c.pdf) {
            EXPECT_EQ(cl.pdf_path->string(), *c.pdf) << where;
        }
        EXPECT_EQ(cl.logo, c.logo) << where;
    }
}

// A log's name ends in .adi or .adif in any case, also when that is all
// of it; only the last component counts.
TEST(IsLogName, TheLastComponentEndsInAdiOrAdif) {
    const std::pair<const char*, bool> cases[] = {
        {"log.adi", true},       {"LOG.ADIF", true},     {"/tmp/x.Adi", true},
        {".adi", true},          {".ADIF", true},        {".adif", true},
        {"logs/.adi", true},     {"..adi", true},        {"a.b.adif", true},
        {"log.adi.pdf", false},  {"adi", false},         {"log.adif.", false},
        {"log.adiff", false},    {".adi/", false},       {".adi/x.pdf", false},
        {"log_adi", false},      {"..", false},          {"", false},
    };
    for (const auto& [path, log] : cases) EXPECT_EQ(is_log_name(path), log) << path;
}

struct RunResult {
    int status = -1;
    std::string err;
};

RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "velmorandist");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStderr();
    RunResult r;
    r.status = run_program(int(args.size()), argv.data());
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}

class CliRun : public ::testing::Test {
protected:
    TempDir dir;
    std::string at(const std::string& name) { return (dir.path() / name).string(); }
};

TEST_F(CliRun, PdfOfTheSampleLog) {
    RunResult r = run({"--pdf", at("registro.pdf")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(at("registro.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(CliRun, OnlyTheFirstLogIsExported) {
    write_file(at("a.adi"), small_adif("IK0A", 3));
    write_file(at("b.adi"), "not a log at all");
    RunResult r = run({"--pdf", at("out.pdf"), at("a.adi"), at("b.adi")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(at("out.pdf")));
}

TEST_F(CliRun, SecondPdfNameWins) {
    RunResult r = run({"--pdf", at("one.pdf"), "--pdf", at("two.pdf")});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(at("one.pdf")));
    EXPECT_TRUE(fs::exists(at("two.pdf")));
}

TEST_F(CliRun, ScreenshotIsIgnoredByThePdfExport) {
    RunResult r = run({"--screenshot", at("s.png"), "--pdf", at("a.pdf")});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(at("a.pdf")));
    EXPECT_FALSE(fs::exists(at("s.png")));
}

TEST_F(CliRun, MissingLogGivesTheSystemText) {
    RunResult r = run({"--pdf", at("out.pdf"), at("manca.adi")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(std::strerror(ENOENT)) + "\n");
    EXPECT_FALSE(fs::exists(at("out.pdf")));
}

TEST_F(CliRun, NotAdifGivesTheParserMessage) {
    write_file(at("x.adi"), "nessun collegamento qui");
    RunResult r = run({"--pdf", at("out.pdf"), at("x.adi")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(kNoQsoMessage) + "\n");
    EXPECT_FALSE(fs::exists(at("out.pdf")));
}

TEST_F(CliRun, UnwritablePdfGivesTheWritingMessage) {
    ASSERT_TRUE(test::make_socket_file(at("s.pdf")));
    const std::string no_save = "Non riesco a salvare il file: ";
    const std::pair<std::string, std::string> cases[] = {
        {at("manca/out.pdf"), no_save + std::strerror(ENOENT)},
        {"", no_save + "manca il nome del file"},
        {at("s.pdf"),
         no_save + "\xC3\xA8 un socket (un punto di collegamento tra programmi), non un file in "
                   "cui scrivere"},
    };
    for (const auto& [pdf, message] : cases) {
        RunResult r = run({"--pdf", pdf});
        EXPECT_EQ(r.status, 1) << pdf;
        EXPECT_EQ(r.err, message + "\n") << pdf;
    }
}

// The real program without a display: the window framework cannot start.
TEST_F(CliRun, WindowRoadWithoutDisplayEndsWithAnError) {
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    ASSERT_TRUE(fs::exists(program));
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {at("x.adi"), "--pdf"}, {"--tab", "foglio"},
          {"--screenshot", at("s.png")}}) {
        std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY APPDATA='" + at("app") + "' '" +
                          program + "'";
        for (const std::string& a : args) cmd += " '" + a + "'";
        cmd += " 2>&1 >/dev/null";
        int status = 0;
        std::string err = testing_app::run_command_output(cmd, &status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << cmd;
        EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
    }
    EXPECT_FALSE(fs::exists(at("s.png")));
    EXPECT_FALSE(fs::exists(at("app")));
}

TEST_F(CliRun, WindowRoadWithoutWindowEndsWithAnError) {
    RunResult r = run({"--screenshot", at("s.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

// Started with SIGCHLD ignored (`trap '' CHLD` in the shell that starts
// it), the program would have its children reaped by the system as they
// end: every dialog's answer would be lost, as if cancelled, and the close
// could not tell a dialog that has ended. The window's road sees them end.
TEST_F(CliRun, ADialogsAnswerReachesTheWindowWhenStartedWithSigchldIgnored) {
    const std::string shot = at("s.png");
    test::ChildEnd end = test::run_in_child([&] {
        std::signal(SIGCHLD, SIG_IGN);
        std::string name = "velmorandist", flag = "--screenshot", path = shot;
        char* argv[] = {name.data(), flag.data(), path.data(), nullptr};
        return run_program(3, argv, [](StartOptions) {
            const ChildOutput chosen = run_dialog({"sh", "-c", "echo scelto.pdf"});
            const ChildOutput cancelled = run_dialog({"sh", "-c", "exit 1"});
            if (!chosen.started || !cancelled.started) return 2;
            if (chosen.out != "scelto.pdf\n" || chosen.exit_status != 0) return 3;
            if (cancelled.exit_status != 1) return 4;
            return 0;
        });
    });
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    // 3: the chosen file read as a cancel; 4: no exit status.
    EXPECT_EQ(end.code, 0);
}

TEST_F(CliRun, LogoWritesTheArtworkAndNothingElse) {
    RunResult r = run({at("a.adi"), "--logo", at("art"), at("b.adi"), "--pdf", at("x.pdf")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* f : {"logo.ico", "logo.png", "logo.bmp", "lato.bmp"})
        EXPECT_TRUE(fs::exists(dir.path() / "art" / f)) << f;
    EXPECT_FALSE(fs::exists(at("x.pdf")));
}

TEST_F(CliRun, LogoLastWritesIntoTheCurrentFolder) {
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    RunResult r = run({"--logo"});
    fs::current_path(old);
    EXPECT_EQ(r.status, 0);
    for (const char* f : {"logo.ico", "logo.png", "logo.bmp", "lato.bmp"})
        EXPECT_TRUE(fs::exists(dir.path() / f)) << f;
}

// The PDF name forgotten (the log taken for it), or the log named twice:
// nothing is written over the log.
TEST_F(CliRun, APdfIsNeverWrittenOverALog) {
    const std::string log = small_adif("IK0A", 3);
    write_file(at("log.adi"), log);
    write_file(at("VECCHIO.ADIF"), log);
    write_file(at("registro.txt"), log);
    write_file(at("vecchio.pdf"), "un PDF di prima");
    fs::create_symlink(at("log.adi"), at("link.pdf"));
    fs::create_symlink(at("VECCHIO.ADIF"), at("alias.pdf"));
    fs::create_hard_link(at("registro.txt"), at("copia.pdf"));
    // The message names the log by its file name, as the window does.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--pdf", at("log.adi")}, "log.adi"},
        {{"--pdf", at("log.adi"), at("log.adi")}, "log.adi"},
        {{"--pdf", at("VECCHIO.ADIF"), at("log.adi")}, "VECCHIO.ADIF"},
        {{"--pdf", at("link.pdf"), at("log.adi")}, "log.adi"},
        {{"--pdf", at("alias.pdf")}, "VECCHIO.ADIF"},
        {{"--pdf", at("registro.txt"), at("registro.txt")}, "registro.txt"},
        {{"--pdf", at("copia.pdf"), at("registro.txt")}, "registro.txt"},
    };
    for (const auto& [args, log_name] : refused) {
        RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.err, "Non scrivo il PDF sopra il log \xC2\xAB" + log_name +
                             "\xC2\xBB: scegli un altro nome per il PDF.\n")
            << args[1];
    }
    for (const char* f : {"log.adi", "VECCHIO.ADIF", "registro.txt"}) EXPECT_EQ(read_file(at(f)), log) << f;
    EXPECT_TRUE(fs::is_symlink(at("link.pdf")));

    // A new file may have any name; an earlier PDF is replaced.
    for (const char* out : {"nuovo.adi", "vecchio.pdf"}) {
        RunResult r = run({"--pdf", at(out), at("log.adi")});
        EXPECT_EQ(r.status, 0) << out << ": " << r.err;
        EXPECT_EQ(read_file(at(out)).substr(0, 5), "%PDF-") << out;
    }
}

// Runs the real program in `folder` without a display, standard output
// going nowhere (or, with `out`, into out.txt there, read back into it),
// standard error into err.txt there, and descriptor 3 appending to `fd3`
// when that is not empty.
RunResult run_binary_in(const fs::path& folder, const std::vector<std::string>& args,
                        const std::string& fd3, std::string* out_text = nullptr) {
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    const fs::path err_file = folder / "err.txt";
    const fs::path out_file = out_text ? folder / "out.txt" : fs::path("/dev/null");
    pid_t pid = test::start_child([&] {
        if (::chdir(folder.c_str()) != 0) return 97;
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("APPDATA", (folder / "app").c_str(), 1);
        ::close_range(3, ~0u, 0);
        if (!fd3.empty() && ::open(fd3.c_str(), O_WRONLY | O_APPEND) != 3) return 99;
        int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) != 1 || ::dup2(err, 2) != 2) return 98;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 96;
    });
    test::ChildEnd end = test::wait_child(pid);
    RunResult r;
    r.status = end.exited ? end.code : 128 + end.signal;
    r.err = read_file(err_file);
    if (out_text) *out_text = read_file(out_file);
    return r;
}

// --help, -h and --version, wherever an option may stand, print the usage
// or the version on standard output and end with status 0: no window (none
// could open here), no PDF, no artwork, nothing on standard error.
TEST_F(CliRun, HelpAndVersionPrintOnStandardOutputAndOpenNothing) {
    write_file(at("log.adi"), small_adif("IK0A", 3));
    const std::string version = "Velmorandist " + std::string(program_version()) + "\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--help"}, usage_text()},
        {{"-h"}, usage_text()},
        {{"--version"}, version},
        {{"log.adi", "--tab", "foglio", "--help"}, usage_text()},
        {{"--pdf", "out.pdf", "log.adi", "-h"}, usage_text()},
        {{"--screenshot", "s.png", "--version", "--logo", "art"}, version},
    };
    for (const auto& [args, expected] : cases) {
        std::string what;
        for (const std::string& a : args) what += a + " ";
        std::string out;
        RunResult r = run_binary_in(dir.path(), args, "", &out);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(out, expected) << what;
    }
    for (const char* made : {"out.pdf", "s.png", "art", "app"}) EXPECT_FALSE(fs::exists(at(made))) << made;
}

// A usage or version that standard output does not take (a full device,
// a descriptor the shell closed, a pipe whose reader is gone) ends with
// status 1 and says why on standard error.
TEST_F(CliRun, HelpAndVersionThatStandardOutputDoesNotTakeSayWhy) {
    enum class Out { full, closed, no_reader };
    const std::pair<Out, int> outs[] = {{Out::full, ENOSPC}, {Out::closed, EBADF}, {Out::no_reader, EPIPE}};
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    const fs::path err_file = at("err.txt");
    for (const auto& [out, error] : outs) {
        for (const char* option : {"--help", "--version"}) {
            const std::string what = std::string(option) + ", " + std::strerror(error);
            const pid_t pid = test::start_child([&, out = out] {
                ::unsetenv("DISPLAY");
                ::unsetenv("WAYLAND_DISPLAY");
                const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (err < 0 || ::dup2(err, 2) != 2) return 98;
                if (out == Out::full) {
                    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                    if (full < 0 || ::dup2(full, 1) != 1) return 97;
                } else if (out == Out::closed) {
                    ::close(1);
                } else {
                    int ends[2];
                    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) != 1) return 97;
                    ::close(ends[0]);
                    ::close(ends[1]);
                }
                ::execl(program.c_str(), program.c_str(), option, static_cast<char*>(nullptr));
                return 96;
            });
            const test::ChildEnd end = test::wait_child(pid);
            EXPECT_TRUE(end.exited && end.code == 1) << what << ": " << end.code << ", signal " << end.signal;
            // The program's words are the system's untranslated ones, in any locale.
            EXPECT_EQ(read_file(err_file),
                      "Non riesco a scrivere sull'uscita standard: " + std::string(strerrordesc_np(error)) + "\n")
                << what;
        }
    }
    EXPECT_EQ(standard_output_error_message(ENOSPC),
              "Non riesco a scrivere sull'uscita standard: " + std::string(std::strerror(ENOSPC)));
}

// A log whose name is an option's opens after "--", or named with its
// folder: here the PDF is made of it.
TEST_F(CliRun, ALogNamedLikeAnOptionIsReadAfterTheEndOfTheOptionsOrWithItsFolder) {
    write_file(at("--help"), small_adif("IK0H", 3));
    write_file(at("-h"), small_adif("IK0H", 3));
    const std::vector<std::string> cases[] = {
        {"--pdf", "out.pdf", "--", "--help"},
        {"--pdf", "out.pdf", "./--help"},
        {"--pdf", "out.pdf", "--", "-h"},
    };
    for (const std::vector<std::string>& args : cases) {
        fs::remove(at("out.pdf"));
        std::string out;
        RunResult r = run_binary_in(dir.path(), args, "", &out);
        EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
        EXPECT_EQ(out, "") << args.back();
        EXPECT_EQ(read_file(at("out.pdf")).substr(0, 5), "%PDF-") << args.back();
    }
}

// The usage names every way of starting that the README gives under
// "Starting the program", as the README writes it.
TEST(Usage, HoldsEveryCommandOfTheReadme) {
    const std::string readme = read_file(fs::path(VEL_SOURCE_DIR) / "README.md");
    const size_t section = readme.find("\n## Starting the program\n");
    ASSERT_NE(section, std::string::npos);
    const size_t end = readme.find("\n## ", section + 1);
    const std::string usage = usage_text();
    size_t commands = 0;
    for (size_t at = section; at < end;) {
        size_t next = readme.find('\n', at + 1);
        const std::string line = readme.substr(at + 1, next - at - 1);
        at = next;
        if (line.rfind("    velmorandist", 0) != 0) continue;
        std::string command = line.substr(4, line.find('#') - 4);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        ++commands;
        EXPECT_NE(usage.find("  " + command + "\n"), std::string::npos) << command;
    }
    EXPECT_GE(commands, 6u) << "the window, --screenshot, --pdf, --logo, --help, --version";
}

// The version printed is the project's, as CMakeLists.txt gives it.
TEST(Usage, TheVersionIsTheProjects) {
    const std::string cmake = read_file(fs::path(VEL_SOURCE_DIR) / "CMakeLists.txt");
    const std::string key = "project(velmorandist VERSION ";
    const size_t at = cmake.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + key.size();
    EXPECT_EQ(program_version(), cmake.substr(from, cmake.find(' ', from) - from));
    EXPECT_EQ(program_name_and_version(), "Velmorandist " + std::string(program_version()));
}

// The four artwork files of --logo are written through links, so each is
// refused when it leads to an existing file with a log's name: the run ends
// with status 1 and the message naming the file and the log, before any
// artwork is written, and the log keeps its bytes.
TEST_F(CliRun, NoArtworkFileIsWrittenOverALog) {
    const std::string log = small_adif("IK0A", 3);
    write_file(at("mylog.adi"), log);
    write_file(at("VECCHIO.ADIF"), log);
    write_file(at("appunti.txt"), "appunti, non un log");
    fs::create_symlink("VECCHIO.ADIF", at("catena"));
    const struct {
        const char* file;     // the artwork file made a link
        std::string target;   // where the link leads
        const char* refused;  // the log the message names; null: written
    } cases[] = {
        {"logo.ico", "../mylog.adi", "mylog.adi"},
        {"logo.png", "../mylog.adi", "mylog.adi"},
        {"logo.bmp", "../catena", "VECCHIO.ADIF"},
        {"lato.bmp", at("VECCHIO.ADIF"), "VECCHIO.ADIF"},
        {"logo.png", "../appunti.txt", nullptr},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.file) + " -> " + c.target;
        fs::remove_all(at("art"));
        fs::create_directory(at("art"));
        fs::create_symlink(c.target, dir.path() / "art" / c.file);
        RunResult r = run_binary_in(dir.path(), {"--logo", "art"}, "");
        size_t written = 0;
        for (const char* f : {"logo.ico", "logo.png", "logo.bmp", "lato.bmp"})
            written += fs::is_regular_file(dir.path() / "art" / f) && !fs::is_symlink(dir.path() / "art" / f);
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, std::string("Non scrivo il logo \xC2\xAB") + c.file +
                                 "\xC2\xBB sopra il log \xC2\xAB" + c.refused +
                                 "\xC2\xBB: scegli un'altra cartella per il logo.\n")
                << what;
            EXPECT_EQ(written, 0u) << what;
        } else {
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(written, 3u) << what;
            EXPECT_EQ(read_file(at("appunti.txt")).substr(1, 3), "PNG") << what;
            write_file(at("appunti.txt"), "appunti, non un log");
        }
        EXPECT_TRUE(fs::is_symlink(dir.path() / "art" / c.file)) << what;
        EXPECT_TRUE(read_file(at("mylog.adi")) == log) << what;
        EXPECT_TRUE(read_file(at("VECCHIO.ADIF")) == log) << what;
    }
}

// Neither the screenshot nor the PDF is ever written over a log named on
// the command line, by any of its names, read or not, nor over an existing
// file with a log's extension: the run ends with status 1 and the message
// naming the log, before a window opens or a log is read, and every file
// keeps its bytes. The other names pass: the screenshot run goes on to its
// window (which cannot open here), the PDF is written.
TEST_F(CliRun, NoOutputOfTheCommandLineIsWrittenOverALog) {
    const std::map<std::string, std::string> kept = {
        {"log.adi", small_adif("IK0A", 3)},
        {"registro.txt", small_adif("IK0R", 2)},  // a log whose name tells nothing
        {"secondo.txt", small_adif("IK0S", 4)},
        {"terzo.txt", "appunti, non un log"},
        {"VECCHIO.ADIF", small_adif("IK0V", 1)},
        {"vecchia.png", "una PNG di prima"},
        {".adi", small_adif("IK0D", 2)},  // a log's name that is only the extension
        {".ADIF", small_adif("IK0E", 2)},
        {".adif", small_adif("IK0F", 2)},
    };
    for (const auto& [name, bytes] : kept) write_file(at(name), bytes);
    fs::create_directory(at("sub"));
    fs::create_symlink("registro.txt", at("link.png"));
    fs::create_symlink(at("VECCHIO.ADIF"), at("alias.png"));
    fs::create_symlink("terzo.txt", at("terzo.pdf"));
    fs::create_hard_link(at("registro.txt"), at("copia.png"));
    fs::create_symlink(".adif", at("punto.png"));
    write_file(at("vecchio.pdf"), "un PDF di prima");

    struct Case {
        std::vector<std::string> args;
        const char* fd3;      // the file descriptor 3 appends to, or ""
        const char* refused;  // the log the message names; null: not refused
    };
    const Case cases[] = {
        // The screenshot.
        {{"--screenshot", "log.adi"}, "", "log.adi"},  // the arguments in the wrong order
        {{"--screenshot", "log.adi", "log.adi"}, "", "log.adi"},
        {{"--screenshot", "registro.txt", "registro.txt"}, "", "registro.txt"},
        {{"--screenshot", at("registro.txt"), "registro.txt"}, "", "registro.txt"},
        {{"--screenshot", "sub/../registro.txt", at("registro.txt")}, "", "registro.txt"},
        {{"--screenshot", "link.png", "registro.txt"}, "", "registro.txt"},
        {{"--screenshot", "copia.png", "registro.txt"}, "", "registro.txt"},
        {{"--screenshot", "/dev/fd/3", "registro.txt"}, "registro.txt", "registro.txt"},
        {{"--screenshot", "secondo.txt", "log.adi", "secondo.txt"}, "", "secondo.txt"},
        {{"--screenshot", "VECCHIO.ADIF"}, "", "VECCHIO.ADIF"},
        {{"--screenshot", "alias.png", "log.adi"}, "", "VECCHIO.ADIF"},
        {{"--screenshot", ".adi"}, "", ".adi"},
        {{"--screenshot", ".ADIF", "log.adi"}, "", ".ADIF"},
        {{"--screenshot", "punto.png", "log.adi"}, "", ".adif"},
        {{"--screenshot", "vecchia.png", "log.adi"}, "", nullptr},
        {{"--screenshot", "nuovo.adi", "log.adi"}, "", nullptr},
        // The PDF: every log named, not only the one it is made of.
        {{"--pdf", "secondo.txt", "log.adi", "secondo.txt"}, "", "secondo.txt"},
        {{"--pdf", "terzo.txt", "log.adi", "secondo.txt", "terzo.txt"}, "", "terzo.txt"},
        {{"--pdf", "terzo.pdf", "log.adi", "secondo.txt", "terzo.txt"}, "", "terzo.txt"},
        {{"--pdf", "copia.png", "log.adi", "registro.txt"}, "", "registro.txt"},
        {{"--pdf", "/dev/fd/3", "log.adi", "secondo.txt"}, "secondo.txt", "secondo.txt"},
        {{"--pdf", "secondo.txt", "manca.adi", "secondo.txt"}, "", "secondo.txt"},
        {{"--pdf", ".adi"}, "", ".adi"},
        {{"--pdf", ".ADIF", "log.adi"}, "", ".ADIF"},
        {{"--pdf", ".adif", "log.adi"}, "", ".adif"},
        {{"--pdf", "sub/../.adi", "log.adi"}, "", ".adi"},
        {{"--pdf", "punto.png", "log.adi"}, "", ".adif"},
        {{"--pdf", "vecchio.pdf", "log.adi", "secondo.txt", "terzo.txt"}, "", nullptr},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        if (*c.fd3) what += std::string("3>>") + c.fd3;
        const bool pdf = c.args.front() == "--pdf";
        RunResult r = run_binary_in(dir.path(), c.args, c.fd3);
        if (c.refused) {
            const std::string message =
                pdf ? std::string("Non scrivo il PDF sopra il log \xC2\xAB") + c.refused +
                          "\xC2\xBB: scegli un altro nome per il PDF.\n"
                    : std::string("Non scrivo l'immagine della finestra sopra il log \xC2\xAB") +
                          c.refused + "\xC2\xBB: scegli un altro nome per l'immagine.\n";
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, message) << what;
        } else if (pdf) {
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(read_file(at("vecchio.pdf")).substr(0, 5), "%PDF-") << what;
        } else {
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << what << ": " << r.err;
        }
        for (const auto& [name, bytes] : kept) EXPECT_TRUE(read_file(at(name)) == bytes) << what << ": " << name;
        EXPECT_FALSE(fs::exists(at("nuovo.adi"))) << what;
    }
    for (const char* link : {"link.png", "alias.png", "terzo.pdf", "punto.png"}) EXPECT_TRUE(fs::is_symlink(at(link))) << link;
    EXPECT_FALSE(fs::exists(at("app"))) << "no settings folder is made";
}

// A link to the log made at the PDF's name while the PDF is composed, once
// the log has been read (and the name checked before that), is refused as
// one made before, and so is the log moved there or swapped with an earlier
// PDF there: the log keeps its bytes. A log of 100,000 QSOs takes a good
// part of a second to compose.
TEST_F(CliRun, ALinkToALogMadeWhileThePdfIsComposedIsRefused) {
    std::string log = "Test log\n<ADIF_VER:5>3.1.4<EOH>\n";
    for (int i = 0; i < 100000; ++i) {
        char record[160];
        std::snprintf(record, sizeof record,
                      "<CALL:6>IK%04d<QSO_DATE:8>2024%02d%02d<TIME_ON:4>%02d%02d<BAND:3>20m<MODE:3>SSB<EOR>\n",
                      i % 10000, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
        log += record;
    }
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    const std::string earlier = "un PDF di prima";
    for (const auto& [step, what] : test::kLogSteps) {
        write_file(at("registro.txt"), log);
        fs::remove(at("nuovo.pdf"));
        if (step == test::LogStep::Exchange) write_file(at("nuovo.pdf"), earlier);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, at("registro.txt").c_str(), IN_CLOSE_NOWRITE), 0);
        const fs::path err_file = dir.path() / "err.txt";
        pid_t pid = test::start_child(
            [&] {
                ::unsetenv("DISPLAY");
                int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (err < 0 || ::dup2(err, 2) != 2) return 98;
                ::execl(program.c_str(), program.c_str(), "--pdf", at("nuovo.pdf").c_str(),
                        at("registro.txt").c_str(), nullptr);
                return 96;
            },
            120);
        // The read closes the log: the PDF is being composed.
        pollfd ready{watch, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 60000), 1) << what << ": the log was never read";
        const std::error_code ec = test::take_log_step(step, at("registro.txt"), at("nuovo.pdf"), earlier);
        ::close(watch);
        test::ChildEnd end = test::wait_child(pid);
        ASSERT_FALSE(ec) << what << ": the PDF was written before the step could be taken";
        EXPECT_TRUE(end.exited && end.code == 1) << what;
        EXPECT_EQ(read_file(err_file),
                  "Non scrivo il PDF sopra il log \xC2\xABregistro.txt\xC2\xBB: scegli un altro nome per il PDF.\n")
            << what;
        EXPECT_TRUE(read_file(at(test::log_step_moves(step) ? "nuovo.pdf" : "registro.txt")) == log) << what;
        if (step == test::LogStep::Exchange) {
            EXPECT_EQ(read_file(at("registro.txt")), earlier) << what;
        }
    }
}

// A log moved onto the PDF's name once the log has been read, while the PDF
// is composed, or swapped with the file there (a rename-exchange): the PDF
// is refused as over a log named at the start, and the moved log keeps its
// bytes under its new name. The logs are known as they were named and read,
// not by the names they have at the end: a log named but not read, and the
// file read from the first log's name when another file was put there just
// before it was opened, count too.
TEST_F(CliRun, ALogMovedOntoThePdfsNameOnceReadIsRefused) {
    struct Case {
        const char* what;
        std::vector<std::string> logs;  // named after --pdf out.pdf
        bool earlier_pdf;               // out.pdf is there from the start
        const char* put_before_open;    // moved onto the first log's name just before it is opened
        const char* moved;              // once the first log is read, moved onto out.pdf (null: nothing)
        bool exchanged;                 // swapped with out.pdf instead
        const char* refused;            // the log the message names; null: the PDF is written
    };
    const Case cases[] = {
        {"the log read, moved to the new name", {"registro.adi"}, false, nullptr, "registro.adi", false,
         "registro.adi"},
        {"the log read, moved over the earlier PDF", {"registro.adi"}, true, nullptr, "registro.adi", false,
         "registro.adi"},
        {"the log read, swapped with the earlier PDF", {"registro.adi"}, true, nullptr, "registro.adi", true,
         "registro.adi"},
        {"a log named and not read, moved", {"registro.adi", "secondo.adi"}, false, nullptr, "secondo.adi",
         false, "secondo.adi"},
        {"a log named and not read, swapped", {"registro.adi", "secondo.adi"}, true, nullptr, "secondo.adi",
         true, "secondo.adi"},
        {"another file read in the log's place, then moved", {"registro.adi"}, false, "altro.adi",
         "registro.adi", false, "registro.adi"},
        {"nothing moved", {"registro.adi", "secondo.adi"}, true, nullptr, nullptr, false, nullptr},
    };
    const std::map<std::string, std::string> logs = {
        {"registro.adi", small_adif("IK0R", 3)},
        {"secondo.adi", small_adif("IK0S", 2)},
        {"altro.adi", small_adif("IK0T", 4)},
    };
    const std::string earlier = "un PDF di prima";
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir.path() / std::to_string(++n);
        fs::create_directory(folder);
        for (const auto& [name, bytes] : logs) write_file(folder / name, bytes);
        const fs::path pdf = folder / "out.pdf";
        if (c.earlier_pdf) write_file(pdf, earlier);
        const fs::path first = folder / c.logs.front();
        int opened = 0, read = 0;
        bool moved = true;
        testing_app::LogReadHook hook([&](LogReadMoment moment, const fs::path& path) {
            if (path != first) return;
            if (moment == LogReadMoment::before_open && ++opened == 1 && c.put_before_open) {
                fs::rename(folder / c.put_before_open, first);
            } else if (moment == LogReadMoment::after_read && ++read == 1 && c.moved) {
                if (c.exchanged) moved = test::exchange_names(folder / c.moved, pdf);
                else fs::rename(folder / c.moved, pdf);
            }
        });
        std::vector<std::string> args{"--pdf", pdf.string()};
        for (const std::string& log : c.logs) args.push_back((folder / log).string());
        RunResult r = run(args);
        ASSERT_TRUE(moved) << c.what << ": " << std::strerror(errno);
        EXPECT_EQ(opened, 1) << c.what;
        EXPECT_EQ(read, 1) << c.what;
        if (!c.refused) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-") << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, std::string("Non scrivo il PDF sopra il log \xC2\xAB") + c.refused +
                             "\xC2\xBB: scegli un altro nome per il PDF.\n")
            << c.what;
        // The moved log is at the PDF's name, byte for byte; what was there
        // before a swap is at the log's name.
        const char* moved_log = c.put_before_open && std::string(c.moved) == c.logs.front() ? c.put_before_open
                                                                                            : c.moved;
        EXPECT_TRUE(read_file(pdf) == logs.at(moved_log)) << c.what;
        if (c.exchanged) {
            EXPECT_EQ(read_file(folder / c.moved), earlier) << c.what;
        }
    }
}

// Runs the program with these arguments in a child whose standard error is
// `err_file`, after `setup` (in the child; a false answer ends it with 99).
RunResult run_program_in_child(std::vector<std::string> args, const fs::path& err_file,
                               const std::function<bool()>& setup) {
    args.insert(args.begin(), "velmorandist");
    test::ChildEnd end = test::run_in_child([&] {
        int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        if (err != 2) ::close(err);
        if (!setup()) return 99;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return run_program(int(args.size()), argv.data());
    });
    RunResult r;
    r.status = end.exited ? end.code : 128 + end.signal;
    r.err = read_file(err_file);
    return r;
}

// The same with a limit on the size of the files it writes.
RunResult run_in_child(std::vector<std::string> args, const fs::path& err_file,
                       rlim_t file_limit = RLIM_INFINITY) {
    return run_program_in_child(std::move(args), err_file, [file_limit] {
        if (file_limit != RLIM_INFINITY) test::limit_file_size(file_limit, false);
        return true;
    });
}

// A log the program reads but the computer cannot hold: a hole of 1 GiB
// (nothing on disk) in a child allowed 256 MiB more address space than it
// has. The memory message, not the bound's; the earlier PDF stays.
TEST_F(CliRun, ALogTooLargeForMemoryEndsWithAMessage) {
#if defined(VEL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer ends the program on a failed allocation instead of throwing";
#endif
#if defined(VEL_THREAD_SANITIZER)
    GTEST_SKIP() << "ThreadSanitizer ends the program (status 66) on a failed allocation instead of throwing";
#endif
    write_file(at("enorme.adi"), "");
    fs::resize_file(at("enorme.adi"), kMaxLogFileBytes);
    write_file(at("registro.pdf"), "un PDF di prima");
    RunResult r = run_program_in_child({"--pdf", at("registro.pdf"), at("enorme.adi")}, at("err.txt"), [] {
        const std::string status = read_file("/proc/self/status");
        const size_t at_size = status.find("VmSize:");
        if (at_size == std::string::npos) return false;
        const rlim_t used = rlim_t(std::strtoull(status.c_str() + at_size + 7, nullptr, 10)) * 1024;
        const rlimit limit{used + (rlim_t(256) << 20), used + (rlim_t(256) << 20)};
        return ::setrlimit(RLIMIT_AS, &limit) == 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Memoria esaurita: il file \xC3\xA8 troppo grande per la memoria di questo computer.\n");
    EXPECT_EQ(read_file(at("registro.pdf")), "un PDF di prima");
}

// A log above the size bound is refused before any of it is read, with the
// bound's own message (the computer may well have the memory): a hole just
// above the bound (which would read, and parse as a file without QSOs) and
// one of 8 GiB.
TEST_F(CliRun, ALogAboveTheSizeBoundIsRefusedUnread) {
    write_file(at("registro.pdf"), "un PDF di prima");
    for (uint64_t size : {kMaxLogFileBytes + 1, uint64_t(8) << 30}) {
        write_file(at("enorme.adi"), "");
        fs::resize_file(at("enorme.adi"), size);
        RunResult r = run({"--pdf", at("registro.pdf"), at("enorme.adi")});
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(r.err, "Leggo i log fino a 1 GiB: questo file \xC3\xA8 pi\xC3\xB9 grande.\n") << size;
    }
    EXPECT_EQ(read_file(at("registro.pdf")), "un PDF di prima");
}

TEST_F(CliRun, ALogoWriteThatFailsLeavesTheEarlierArtwork) {
    ASSERT_EQ(run({"--logo", at("art")}).status, 0);
    std::map<std::string, std::string> before;
    for (const char* f : {"logo.ico", "logo.png", "logo.bmp", "lato.bmp"})
        before[f] = read_file(dir.path() / "art" / f);
    RunResult r = run_in_child({"--logo", at("art")}, at("err.txt"), 1000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    for (const auto& [f, bytes] : before) EXPECT_TRUE(read_file(dir.path() / "art" / f) == bytes) << f;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "art")) ++entries;
    EXPECT_EQ(entries, 4u) << "no temporary file stays";
}

// A pipe that no program reads, as the PDF or as one of the artwork files:
// the open does not wait, and the run ends with status 1 (with the message
// for the PDF; silently, as every logo failure).
TEST_F(CliRun, APipeWithoutAReaderIsNotWaitedFor) {
    ASSERT_EQ(::mkfifo(at("f.pdf").c_str(), 0600), 0);
    RunResult r = run_in_child({"--pdf", at("f.pdf")}, at("err.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Non riesco a salvare il file: \xC3\xA8 una pipe che nessun programma sta leggendo.\n");

    fs::create_directory(at("art"));
    ASSERT_EQ(::mkfifo(at("art/logo.bmp").c_str(), 0600), 0);
    r = run_in_child({"--logo", at("art")}, at("err.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::status(at("art/logo.bmp")).type(), fs::file_type::fifo);
}

struct PipeRun {
    RunResult run;
    std::string read;  // what this end of the pipe read
};

// Runs the program in a child with its standard output going into a pipe
// that holds one page of bytes; this end reads at most `limit` bytes and
// then closes the pipe.
PipeRun run_into_pipe(std::vector<std::string> args, const fs::path& err_file, size_t limit) {
    args.insert(args.begin(), "velmorandist");
    PipeRun out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return out;
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    pid_t pid = test::start_child([&] {
        ::close(fds[0]);
        int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::dup2(fds[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return run_program(int(args.size()), argv.data());
    });
    ::close(fds[1]);
    char buffer[4096];
    while (out.read.size() < limit) {
        ssize_t n = ::read(fds[0], buffer, std::min(sizeof buffer, limit - out.read.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.read.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    test::ChildEnd end = test::wait_child(pid);
    out.run.status = end.exited ? end.code : 128 + end.signal;
    out.run.err = read_file(err_file);
    return out;
}

// `--pdf /dev/stdout | ...`: the whole PDF goes to a reader that reads to
// the end; a reader that stops early is a failed write with one message and
// status 1, not a silent end by SIGPIPE.
TEST_F(CliRun, PdfIntoAPipe) {
    PipeRun whole = run_into_pipe({"--pdf", "/dev/stdout"}, at("err.txt"), SIZE_MAX);
    EXPECT_EQ(whole.run.status, 0) << whole.run.err;
    EXPECT_EQ(whole.run.err, "");
    ASSERT_GT(whole.read.size(), 4096u + 8u) << "the PDF must be more than the pipe holds";
    EXPECT_EQ(whole.read.substr(0, 5), "%PDF-");
    EXPECT_EQ(whole.read.substr(whole.read.size() - 6), "%%EOF\n");

    PipeRun head = run_into_pipe({"--pdf", "/dev/stdout"}, at("err.txt"), 8);
    EXPECT_EQ(head.read, whole.read.substr(0, 8));
    EXPECT_EQ(head.run.status, 1) << "128 + " << head.run.status - 128 << " is a signal";
    EXPECT_EQ(head.run.err, "Non riesco a salvare il file: " + std::string(std::strerror(EPIPE)) + "\n");
}

// Runs the program in a child whose standard output is `out` (a file
// opened with these flags, or closed when empty), standard error a file.
RunResult run_with_stdout(std::vector<std::string> args, const fs::path& out, int flags,
                          const fs::path& err_file) {
    return run_program_in_child(std::move(args), err_file, [&out, flags] {
        ::close(1);
        return out.empty() || ::open(out.c_str(), flags, 0600) == 1;
    });
}

// `--pdf /dev/stdout >> keep.txt` appends the PDF to the text there, and
// `>&-` (no standard output at all) is one message with status 1.
TEST_F(CliRun, PdfToStandardOutputWritesWhereTheShellSentIt) {
    write_file(at("log.adi"), small_adif("IK0A", 3));
    write_file(at("keep.txt"), "testo di prima\n");
    RunResult r = run_with_stdout({"--pdf", "/dev/stdout", at("log.adi")}, at("keep.txt"),
                                  O_WRONLY | O_APPEND, at("err.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string kept = read_file(at("keep.txt"));
    EXPECT_EQ(kept.substr(0, 20), "testo di prima\n%PDF-");
    EXPECT_EQ(kept.substr(kept.size() - 6), "%%EOF\n");

    for (const char* link : {"", "out.pdf"}) {
        std::string target = "/dev/stdout";
        if (*link) {
            fs::create_symlink("/proc/self/fd/1", at(link));
            target = at(link);
        }
        r = run_with_stdout({"--pdf", target, at("log.adi")}, {}, 0, at("err.txt"));
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_EQ(r.err,
                  "Non riesco a salvare il file: nomina un descrittore di file che non \xC3\xA8 "
                  "aperto in scrittura\n")
            << target;
    }
    EXPECT_TRUE(fs::is_symlink(at("out.pdf")));
    EXPECT_EQ(fs::read_symlink(at("out.pdf")), "/proc/self/fd/1");
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// Standard output sent to the log itself (`--pdf /dev/stdout log.adi >>
// log.adi`): refused, with the log's name, and the log stays as it was.
TEST_F(CliRun, APdfToStandardOutputIsNeverWrittenOverTheLog) {
    const std::string log = small_adif("IK0A", 3);
    write_file(at("log.adi"), log);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--pdf", "/dev/stdout", at("log.adi")},
          {"--pdf", "/dev/stdout"}}) {
        RunResult r = run_with_stdout(args, at("log.adi"), O_WRONLY | O_APPEND, at("err.txt"));
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.err, "Non scrivo il PDF sopra il log \xC2\xABlog.adi\xC2\xBB: scegli un altro "
                         "nome per il PDF.\n")
            << args.size();
        EXPECT_EQ(read_file(at("log.adi")), log);
    }
}

// The shell's own descriptor, given by its /proc name: the PDF goes into
// the file the shell holds, which the shell then writes on after it.
TEST_F(CliRun, PdfToTheShellsDescriptorGoesWhereTheShellWrites) {
    const std::string program = std::string(VEL_BINARY_DIR) + "/velmorandist";
    ASSERT_TRUE(fs::exists(program));
    const std::string script =
        R"(P=$BASHPID; printf "Q\n" > q2; exec 5>>q2; "$0" --pdf /proc/$P/fd/5; s=$?; )"
        R"(echo LINE-AFTER >&5; echo $s)";
    int status = 0;
    const std::string out = testing_app::run_command_output(
        "cd '" + dir.path().string() + "' && bash -c '" + script + "' '" + program + "' 2>err.txt",
        &status);
    EXPECT_EQ(out, "0\n") << "the program's exit status";
    EXPECT_EQ(read_file(at("err.txt")), "");
    const std::string q2 = read_file(at("q2"));
    EXPECT_EQ(q2.substr(0, 7), "Q\n%PDF-");
    const std::string tail = "%%EOF\nLINE-AFTER\n";
    ASSERT_GT(q2.size(), tail.size());
    EXPECT_EQ(q2.substr(q2.size() - tail.size()), tail);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"err.txt", "q2"}));
}

// A file size limit (`ulimit -f`) is a failed write like any other: one
// message and status 1, not a silent end by SIGXFSZ, and the earlier file
// stays as it was, whether it would be replaced, written in place (it has a
// second name) or appended to as standard output (`>>`).
TEST_F(CliRun, AFileSizeLimitIsAFailedWrite) {
    const std::string before = "un PDF di prima";
    write_file(at("r.pdf"), before);
    write_file(at("h.pdf"), before);
    fs::create_hard_link(at("h.pdf"), at("h2.pdf"));
    write_file(at("keep.txt"), before);
    struct Case {
        const char* what;
        std::string pdf;
        std::string held;  // the file that must keep its bytes
        bool to_stdout;    // standard output appends to keep.txt
    };
    const Case cases[] = {
        {"a file that is replaced", at("r.pdf"), at("r.pdf"), false},
        {"a file written in place", at("h.pdf"), at("h2.pdf"), false},
        {"standard output appending to a file", "/dev/stdout", at("keep.txt"), true},
    };
    for (const Case& c : cases) {
        RunResult r = run_program_in_child({"--pdf", c.pdf}, at("err.txt"), [&] {
            if (c.to_stdout) {
                ::close(1);
                if (::open(c.held.c_str(), O_WRONLY | O_APPEND) != 1) return false;
            }
            test::limit_file_size(1000, true);  // as a shell's ulimit leaves SIGXFSZ
            return true;
        });
        EXPECT_EQ(r.status, 1) << c.what << (r.status == 128 + SIGXFSZ ? ": killed by SIGXFSZ" : "");
        EXPECT_EQ(r.err, "Non riesco a salvare il file: " + std::string(std::strerror(EFBIG)) + "\n")
            << c.what;
        EXPECT_EQ(read_file(c.held), before) << c.what;
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"err.txt", "h.pdf", "h2.pdf", "keep.txt", "r.pdf"}))
        << "no temporary file stays";
}

// Run as another user: a folder on the way that they may not enter is what
// the message names; a file they may not write, in a folder they may, keeps
// the message that blames the file.
TEST_F(CliRun, AFolderThatCannotBeEnteredIsWhatTheMessageNames) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to run the program as another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directory(at("chiusa"));
    ASSERT_EQ(::chmod(at("chiusa").c_str(), 0700), 0);
    fs::create_directory(at("aperta"));
    ASSERT_EQ(::chown(at("aperta").c_str(), test::kOtherUser, test::kOtherGroup), 0);
    write_file(at("aperta/r.pdf"), "un PDF di prima");
    const std::pair<std::string, std::string> cases[] = {
        {at("chiusa/nuovo.pdf"),
         "Non riesco a salvare il file: i permessi di una cartella del percorso non mi "
         "consentono di entrarvi"},
        {at("aperta/r.pdf"), export_write_error_message(EACCES)},
    };
    for (const auto& [pdf, message] : cases) {
        RunResult r = run_program_in_child({"--pdf", pdf}, at("err.txt"), [] {
            return test::become_user(test::kOtherUser, test::kOtherGroup);
        });
        EXPECT_EQ(r.status, 1) << pdf;
        EXPECT_EQ(r.err, message + "\n") << pdf;
    }
    EXPECT_FALSE(fs::exists(at("chiusa/nuovo.pdf")));
    EXPECT_EQ(read_file(at("aperta/r.pdf")), "un PDF di prima");
}

// A link whose file does not exist yet: the file is made where the link
// points, and the link stays.
TEST_F(CliRun, PdfThroughADanglingLinkMakesTheFileItNames) {
    fs::create_symlink("nuovo.pdf", at("a.pdf"));
    RunResult r = run({"--pdf", at("a.pdf")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(at("a.pdf")));
    EXPECT_EQ(read_file(at("nuovo.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(CliRun, LogoFailureIsSilent) {
    write_file(at("file"), "x");
    RunResult r = run({"--logo", at("file/sub")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vel
