// The outputs are never written over a log that another program puts at
// their name while they are written: the real program's PDF, held by a
// preloaded library, and the window's saves and the screenshot, held by the
// save's own seams, just before the walk of the output's path (the instant
// after the last look at the name) and while the new file is flushed (just
// before the rename).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_util.h"
#include "app/file_utils.h"
#include "app/jobs.h"
#include "app/screenshot.h"
#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/demo.h"
#include "log/filter.h"
#include "log/log.h"
#include "platform/whole_file.h"
#include "settings/settings.h"
#include "support/child.h"
#include "support/program_env.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace testing_app;

// What another program does with the log b.adi at the output's name: moves
// it there over the earlier output (no step: a plain rename), swaps the two,
// moves it to the name while it is free, or puts a link to it there.
struct Case {
    const char* what;
    std::optional<test::LogStep> step;
    bool earlier;  // an earlier output stands at the name from the start
};
const Case kCases[] = {
    {"the log moved over the earlier output", std::nullopt, true},
    {"the log swapped with the earlier output", test::LogStep::Exchange, true},
    {"the log moved to the free name", test::LogStep::Move, false},
    {"a symbolic link to the log", test::LogStep::SymbolicLink, false},
    {"a hard link to the log", test::LogStep::HardLink, false},
};
const std::string kEarlier = "un file di prima";

// Takes the case's step from `log` to `target`.
std::error_code take_step(const Case& c, const fs::path& log, const fs::path& target) {
    if (c.step) return test::take_log_step(*c.step, log, target, kEarlier);
    std::error_code ec;
    fs::rename(log, target, ec);
    return ec;
}

// Where the log is once the case's step is taken.
fs::path log_after(const Case& c, const fs::path& log, const fs::path& target) {
    return !c.step || test::log_step_moves(*c.step) ? target : log;
}

// The moments of a save that the seams of the in-process tests hold.
enum class Moment { before_walk, before_rename };
constexpr Moment kMoments[] = {Moment::before_walk, Moment::before_rename};
std::string moment_name(Moment m) { return m == Moment::before_walk ? ", before the walk" : ", before the rename"; }

// Runs `step` once, at the moment, in every save while it lives.
class StepAt {
public:
    StepAt(Moment moment, std::function<void()> step) {
        auto once = [this, step = std::move(step)] {
            if (taken_++ == 0) step();
        };
        if (moment == Moment::before_walk) set_before_walk_hook(once);
        else set_before_rename_hook(once);
    }
    ~StepAt() {
        set_before_walk_hook({});
        set_before_rename_hook({});
    }
    int taken() const { return taken_; }

private:
    int taken_ = 0;
};

// Whether the child has ended, leaving it to be waited for.
bool has_ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// What a run of the real program held by the preloaded library gives:
// whether it was held, the error of the step taken meanwhile, its end and
// what it wrote on standard error.
struct HeldRun {
    bool held = false;
    std::error_code step;
    test::ChildEnd end;
    std::string err;
};

// Runs the real program with `args`, without a display, held by the
// preloaded library at `moment` ("walk": the first open of `folder` as a
// folder; "flush": the first flush of a regular file), takes `step` while
// it is held and then lets it go on to its end. `scratch` holds the
// library's files and the standard error.
HeldRun run_held(std::vector<std::string> args, const char* moment, const fs::path& folder,
                 const fs::path& scratch, const std::function<std::error_code()>& step) {
    const fs::path err_file = scratch / "err.txt";
    const fs::path held = scratch / "trattenuto", release = scratch / "rilascio";
    HeldRun run;
    EXPECT_EQ(::mkfifo(release.c_str(), 0600), 0);
    // Open for both ends: the byte that releases the save waits in the FIFO
    // for its read.
    const int release_fd = ::open(release.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(release_fd, 0);
    if (release_fd < 0) return run;

    // The program's environment: this one's without the display, with the
    // library preloaded and told where to hold.
    std::vector<std::pair<std::string, std::string>> variables = test::preload_variables(VEL_SAVE_HOLD_LIBRARY);
    variables.insert(variables.end(), {{"VEL_HOLD_AT", moment},
                                       {"VEL_HOLD_FOLDER", folder.string()},
                                       {"VEL_HOLD_HELD", held.string()},
                                       {"VEL_HOLD_RELEASE", release.string()},
                                       {"DISPLAY", ""}});
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(variables.begin(), variables.end(), [&](const auto& v) { return v.first == name; }))
            env.push_back(entry);
    }
    for (const auto& [name, value] : variables)
        if (name != "DISPLAY") env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), std::string(VEL_BINARY_DIR) + "/velmorandist");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = test::start_child(
        [&] {
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (err < 0 || ::dup2(err, 2) != 2) return 98;
            ::execve(argv[0], argv.data(), envp.data());
            return 96;
        },
        120);
    // Held, or ended without being held.
    test::wait_for(std::chrono::seconds(60), [&] { return fs::exists(held) || has_ended(pid); });
    run.held = fs::exists(held);
    if (run.held) run.step = step();
    EXPECT_EQ(::write(release_fd, "!", 1), 1);
    ::close(release_fd);
    run.end = test::wait_child(pid);
    run.err = read_file(err_file);
    return run;
}

// The real program's `--pdf out.pdf b.adi`, held by the preloaded library
// at the start of the walk of the PDF's path (the first open of its folder)
// or at the flush of the new PDF, while the step is taken: the run ends with
// the refusal that names the log and status 1, and the log is the same
// file, byte for byte, where the step put it.
TEST(WriteOverLog, TheProgramsPdfIsNeverWrittenOverALogPutAtItsName) {
    const std::string log_bytes = small_adif("IK0B", 3);
    int n = 0;
    for (const char* moment : {"walk", "flush"}) {
        for (const Case& c : kCases) {
            const std::string what = std::string(c.what) + " (" + moment + ")";
            TempDir dir;
            const fs::path d = dir.path() / std::to_string(++n);
            fs::create_directory(d);
            const fs::path log = d / "b.adi", pdf = d / "out.pdf";
            write_file(log, log_bytes);
            if (c.earlier) write_file(pdf, kEarlier);
            struct stat before {};
            ASSERT_EQ(::stat(log.c_str(), &before), 0);
            const HeldRun run = run_held({"--pdf", pdf.string(), log.string()}, moment, d, dir.path(),
                                         [&] { return take_step(c, log, pdf); });
            ASSERT_TRUE(run.held) << what << ": the save was never held; " << run.err;
            ASSERT_FALSE(run.step) << what << ": " << run.step.message();
            EXPECT_TRUE(run.end.exited && run.end.code == 1) << what << ": " << run.end.code << ", signal " << run.end.signal;
            EXPECT_EQ(run.err,
                      "Non scrivo il PDF sopra il log \xC2\xAB" "b.adi\xC2\xBB: scegli un altro nome per il PDF.\n")
                << what;
            const fs::path now = log_after(c, log, pdf);
            struct stat after {};
            ASSERT_EQ(::stat(now.c_str(), &after), 0) << what << ": the log is gone";
            EXPECT_EQ(after.st_ino, before.st_ino) << what;
            EXPECT_TRUE(read_file(now) == log_bytes) << what;
            if (c.step == test::LogStep::Exchange) {
                EXPECT_EQ(read_file(log), kEarlier) << what;
            }
        }
    }
}

// A log the program was not given, known by its name alone (altro.adi),
// that the output's name leads to when the write reaches it: a link to it
// put at the name of the PDF or of one of the logo's files, as the save
// walks the path or while it flushes, or the log moved to the PDF's free
// name. The real program's run ends with the refusal that names that log
// and status 1, and the log keeps its bytes.
TEST(WriteOverLog, TheProgramsOutputsAreNeverWrittenOverALogKnownByItsName) {
    struct NameCase {
        const char* what;
        bool logo;           // --logo into the folder, else --pdf
        const char* output;  // the file the step is taken at
        bool link;           // a link to the log, else the log moved there
        const char* met;     // the log's name in the refusal
    };
    const NameCase cases[] = {
        {"a link at the PDF's name", false, "out.pdf", true, "altro.adi"},
        {"the log moved to the PDF's free name", false, "nuovo.adi", false, "nuovo.adi"},
        {"a link at the name of logo.ico", true, "logo.ico", true, "altro.adi"},
    };
    const std::string log_bytes = small_adif("IK0B", 3);
    int n = 0;
    for (const char* moment : {"walk", "flush"}) {
        for (const NameCase& c : cases) {
            const std::string what = std::string(c.what) + " (" + moment + ")";
            TempDir dir;
            const fs::path d = dir.path() / std::to_string(++n), other = dir.path() / "altro.adi";
            fs::create_directory(d);
            write_file(d / "b.adi", log_bytes);
            write_file(other, log_bytes);
            const fs::path output = d / c.output;
            std::vector<std::string> args{"--logo", d.string()};
            if (!c.logo) args = {"--pdf", output.string(), (d / "b.adi").string()};
            const HeldRun run = run_held(args, moment, d, dir.path(), [&] {
                std::error_code ec;
                if (!c.link) {
                    fs::rename(other, output, ec);
                    return ec;
                }
                fs::create_symlink(other, d / "link", ec);
                if (!ec) fs::rename(d / "link", output, ec);
                return ec;
            });
            ASSERT_TRUE(run.held) << what << ": the save was never held; " << run.err;
            ASSERT_FALSE(run.step) << what << ": " << run.step.message();
            EXPECT_TRUE(run.end.exited && run.end.code == 1) << what << ": " << run.end.code << ", signal " << run.end.signal;
            const std::string refusal =
                c.logo ? artwork_over_log_message(c.output, c.met)
                       : save_over_log_message(ExportKind::Pdf, c.met);
            EXPECT_EQ(run.err, refusal + "\n") << what;
            EXPECT_TRUE(read_file(c.link ? other : output) == log_bytes) << what;
        }
    }
}

std::shared_ptr<const Document> sample_document() {
    Expected<Log> log = load_adif_log("log", make_sample_log());
    return layout_document(std::make_shared<const Log>(std::move(log.value())), settings_default(), QsoFilter{},
                           builtin_font_set());
}

// The window's save of a PDF or a table, with the open log b.adi among the
// files in use, while the step is taken: it fails with the refusal that
// names the log, and the log is the same file, byte for byte.
TEST(WriteOverLog, TheWindowsSaveIsNeverWrittenOverALogPutAtItsName) {
    const std::shared_ptr<const Document> doc = sample_document();
    const std::string log_bytes = small_adif("IK0B", 3);
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (Moment moment : kMoments) {
            for (const Case& c : kCases) {
                const std::string what =
                    std::string(c.what) + moment_name(moment) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
                TempDir dir;
                const fs::path log = dir.path() / "b.adi", target = dir.path() / "out.pdf";
                write_file(log, log_bytes);
                if (c.earlier) write_file(target, kEarlier);
                struct stat before {};
                ASSERT_EQ(::stat(log.c_str(), &before), 0);
                FileBytes bytes;
                LogFile read;
                ASSERT_FALSE(read_log_bytes(log, bytes, read));
                const std::vector<LogFile> in_use{read};
                std::error_code step_error;
                StepAt step(moment, [&] { step_error = take_step(c, log, target); });
                auto counter = std::make_shared<PageCounter>(0);
                const SaveDone done =
                    std::get<SaveDone>(job_save_export(doc, kind, target, counter, [&] { return in_use; }));
                EXPECT_EQ(step.taken(), 1) << what;
                ASSERT_FALSE(step_error) << what << ": " << step_error.message();
                ASSERT_TRUE(std::holds_alternative<Failed>(done.outcome)) << what;
                EXPECT_EQ(std::get<Failed>(done.outcome).message, save_over_log_message(kind, "b.adi")) << what;
                const fs::path now = log_after(c, log, target);
                struct stat after {};
                ASSERT_EQ(::stat(now.c_str(), &after), 0) << what << ": the log is gone";
                EXPECT_EQ(after.st_ino, before.st_ino) << what;
                EXPECT_TRUE(read_file(now) == log_bytes) << what;
            }
        }
    }
}

// The window's save, with a link to a log that is not open (altro.adi,
// known by its name alone) put at its name as it walks the path or while
// it flushes: the refusal that names that log, and the log keeps its bytes.
TEST(WriteOverLog, TheWindowsSaveIsNeverWrittenOverALogKnownByItsName) {
    const std::shared_ptr<const Document> doc = sample_document();
    const std::string log_bytes = small_adif("IK0B", 3);
    for (ExportKind kind : {ExportKind::Pdf, ExportKind::Table}) {
        for (Moment moment : kMoments) {
            const std::string what = moment_name(moment) + (kind == ExportKind::Pdf ? " (PDF)" : " (tabella)");
            TempDir dir;
            const fs::path other = dir.path() / "altro.adi", target = dir.path() / "out.pdf";
            write_file(other, log_bytes);
            write_file(target, kEarlier);
            std::error_code step_error;
            StepAt step(moment, [&] {
                fs::create_symlink(other, dir.path() / "link", step_error);
                if (!step_error) fs::rename(dir.path() / "link", target, step_error);
            });
            auto counter = std::make_shared<PageCounter>(0);
            const SaveDone done = std::get<SaveDone>(
                job_save_export(doc, kind, target, counter, [] { return std::vector<LogFile>{}; }));
            EXPECT_EQ(step.taken(), 1) << what;
            ASSERT_FALSE(step_error) << what << ": " << step_error.message();
            ASSERT_TRUE(std::holds_alternative<Failed>(done.outcome)) << what;
            EXPECT_EQ(std::get<Failed>(done.outcome).message, save_over_log_message(kind, "altro.adi")) << what;
            EXPECT_TRUE(read_file(other) == log_bytes) << what;
        }
    }
}

// The screenshot's picture, with the log b.adi among the logs it guards:
// the same, with the screenshot's words.
TEST(WriteOverLog, TheScreenshotIsNeverWrittenOverALogPutAtItsName) {
    const RgbaImage image{2, 1, {10, 20, 30, 0, 40, 50, 60, 128}};
    const std::string log_bytes = small_adif("IK0B", 3);
    for (Moment moment : kMoments) {
        for (const Case& c : kCases) {
            const std::string what = std::string(c.what) + moment_name(moment);
            TempDir dir;
            const fs::path log = dir.path() / "b.adi", target = dir.path() / "finestra.png";
            write_file(log, log_bytes);
            if (c.earlier) write_file(target, kEarlier);
            const std::vector<LogFile> logs = log_files_now(std::vector<fs::path>{log});
            std::error_code step_error;
            StepAt step(moment, [&] { step_error = take_step(c, log, target); });
            const std::optional<std::string> failure = save_screenshot(target, image, logs);
            EXPECT_EQ(step.taken(), 1) << what;
            ASSERT_FALSE(step_error) << what << ": " << step_error.message();
            EXPECT_EQ(failure, screenshot_over_log_message("b.adi")) << what;
            EXPECT_TRUE(read_file(log_after(c, log, target)) == log_bytes) << what;
        }
    }
}

}  // namespace
}  // namespace vel
