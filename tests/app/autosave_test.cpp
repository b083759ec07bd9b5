// Autosave on a manual clock, the exit write, and the screenshot writer.
#include "app/autosave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/app_fixture.h"
#include "app/app_test_util.h"
#include "app/screenshot.h"
#include "layout/document.h"
#include "layout/geometry.h"
#include "settings/settings_file.h"
#include "support/child.h"
#include "support/held_lock.h"
#include "support/sanitizers.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_app;

struct Autosave : ::testing::Test {
    TempDir dir;
    AppHarness h;
    App& app = *h.app;
    int writes = 0;
    fs::path file() { return dir.path() / "cfg" / "scelte.json"; }
    void SetUp() override { app.settings_dir = dir.path() / "cfg"; }
    // Runs the autosave step of frames every `step` until `until`, each
    // save job done before the next frame; counts the writes (by the file's
    // contents changing).
    void frames_until(std::chrono::milliseconds until, std::chrono::milliseconds step = 10ms,
                      const std::function<void(std::chrono::milliseconds)>& at = {}) {
        std::string before = read_file(file());
        for (auto t = 0ms; t <= until; t += step) {
            if (at) at(t);
            (void)autosave_step(app);
            h.settle();
            std::string now = read_file(file());
            if (now != before) {
                ++writes;
                times.push_back(t);
                before = now;
            }
            h.clock.advance(step);
        }
    }
    std::vector<std::chrono::milliseconds> times;
};

TEST_F(Autosave, OneChangeIsWrittenOnceAfterMoreThan800ms) {
    app.saved.settings.landscape = true;
    std::optional<Duration> first = autosave_step(app);
    EXPECT_EQ(first, std::chrono::duration_cast<Duration>(900ms));  // the wait is driven by repaints
    frames_until(2000ms);
    ASSERT_EQ(writes, 1);
    EXPECT_GT(times[0], 790ms);  // 0.8 s after the first change (one frame already ran)
    EXPECT_LE(times[0], 900ms);
    EXPECT_TRUE(read_saved_text(read_file(file()))->settings.landscape);
    EXPECT_FALSE(app.autosave_since);
}

TEST_F(Autosave, AChangeUndoneWithinTheWaitWritesNothing) {
    frames_until(1500ms, 10ms, [&](std::chrono::milliseconds t) {
        if (t == 0ms) app.saved.printer = "HP";
        if (t == 500ms) app.saved.printer.clear();
    });
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Autosave, TenChangesTwoTenthsApartGiveTwoWrites) {
    frames_until(4000ms, 10ms, [&](std::chrono::milliseconds t) {
        if (t % 200ms == 0ms && t < 2000ms) app.saved.settings.size = 10.0f + float(t.count()) / 1000;
    });
    ASSERT_EQ(writes, 2);  // the first holds the changes up to 0.8 s, the second the rest
    EXPECT_GT(times[0], 790ms);
    EXPECT_LE(times[0], 900ms);
    EXPECT_FLOAT_EQ(read_saved_text(read_file(file()))->settings.size, 10.0f + 1.8f);
}

TEST_F(Autosave, AnUnwritableFolderGivesOneToastPerBurst) {
    write_file(dir.path() / "cfg", "a file where the folder should be");
    app.saved.settings.zebra = false;
    int toasts = 0;
    std::string last;
    for (int i = 0; i < 300; ++i) {
        (void)autosave_step(app);
        h.settle();
        if (app.status && app.status->text != last) {
            ++toasts;
            last = app.status->text;
        }
        if (app.status) app.status.reset(), last.clear();
        h.clock.advance(10ms);
    }
    EXPECT_EQ(toasts, 1);
    app.saved.settings.zebra = true;  // a new burst tries again
    for (int i = 0; i < 100; ++i) {
        (void)autosave_step(app);
        h.settle();
        h.clock.advance(10ms);
    }
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text,
              "Non riesco a salvare le tue scelte sul disco: resteranno solo fino alla chiusura.");
    EXPECT_TRUE(app.status->is_error);
}

TEST_F(Autosave, NothingIsWrittenWithoutChangesOrWithoutAFolder) {
    frames_until(2000ms);
    EXPECT_FALSE(fs::exists(file()));
    app.settings_dir.reset();
    app.saved.settings.zebra = false;
    EXPECT_FALSE(autosave_step(app));
    app_on_exit(app);
    EXPECT_FALSE(fs::exists(dir.path() / "cfg"));
}

TEST_F(Autosave, ExitWritesAChangeThatIsStillWaiting) {
    app.saved.settings.title = "Registro";
    (void)autosave_step(app);
    h.clock.advance(500ms);
    (void)autosave_step(app);
    ASSERT_FALSE(fs::exists(file()));
    app.services.run_job = spawn_detached;
    app_on_exit(app);
    EXPECT_EQ(read_saved_text(read_file(file()))->settings.title, "Registro");
}

// The window closes after «Sposta giù» on «Nome» and an untick of its
// «Auto», before the layout of the move has landed: the exit lays the
// settings out itself, and the file has «Nome»'s own width there, not the
// width the old layout has at its new place.
TEST_F(Autosave, ExitGivesAWaitingUntickTheWidthOfTheSettingsAsTheyAre) {
    app.relayout_step();
    h.settle();
    ASSERT_TRUE(app.document);
    std::vector<Column>& columns = app.saved.settings.columns;
    ASSERT_EQ(columns.at(4).id, "NAME");
    const float stale = std::round(app.document->column_widths.at(5) / kPointsPerMm);
    std::swap(columns[4], columns[5]);
    ASSERT_TRUE(app.relayout_step());  // queued, never run
    toggle_auto(columns, app.columns_tab.waiting_widths, 5, false);
    app.settle_waiting_widths_step();
    ASSERT_EQ(columns[5].width, std::nullopt);
    const auto moved = layout_document(app.log, app.saved.settings, app.filter, app.fonts);
    const float want = std::round(moved->column_widths.at(5) / kPointsPerMm);
    ASSERT_NE(want, stale) << "the fixture shows no stale width";

    app.services.run_job = spawn_detached;
    app_on_exit(app);
    std::optional<Saved> saved = read_saved_text(read_file(file()));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->settings.columns.at(5).id, "NAME");
    EXPECT_EQ(saved->settings.columns[5].width, want);
}

// The same close with its layout late (the first job the close starts,
// never run here): the close waits for it only so long, and the file has
// the move and «Nome» at its width in the last layout, by its key.
TEST_F(Autosave, ExitSavesAWaitingUntickAtTheLastLayoutsWidthWhenItsOwnIsLate) {
    app.relayout_step();
    h.settle();
    ASSERT_TRUE(app.document);
    std::vector<Column>& columns = app.saved.settings.columns;
    ASSERT_EQ(columns.at(4).id, "NAME");
    const float last = std::round(app.document->column_widths.at(4) / kPointsPerMm);
    std::swap(columns[4], columns[5]);
    ASSERT_TRUE(app.relayout_step());  // queued, never run
    toggle_auto(columns, app.columns_tab.waiting_widths, 5, false);
    app.settle_waiting_widths_step();
    ASSERT_EQ(columns[5].width, std::nullopt);

    std::vector<std::function<void()>> kept;
    app.services.run_job = [&kept](std::function<void()> job) {
        if (kept.empty()) kept.push_back(std::move(job));
        else spawn_detached(std::move(job));
    };
    app_on_exit(app, exit_save_wait, 50ms);
    ASSERT_EQ(kept.size(), 1u) << "the close made no layout";
    std::optional<Saved> saved = read_saved_text(read_file(file()));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->settings.columns.at(5).id, "NAME");
    EXPECT_EQ(saved->settings.columns[5].width, last);
}

using test::HeldLock;

// Frames on real job threads (results taken at the start of each, as the
// window does) until `done`, or false after 20 s of real time.
bool frames_on_threads_until(AppHarness& h, const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
        h.drain();
        (void)autosave_step(*h.app);
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
        h.clock.advance(10ms);
    }
    return false;
}

TEST_F(Autosave, AHeldLockKeepsFramesGoingAndTheSaveLandsOnceItIsFree) {
    app.services.run_job = spawn_detached;
    HeldLock held(*app.settings_dir);
    app.saved.settings.title = "Registro";
    (void)autosave_step(app);
    h.clock.advance(850ms);
    (void)autosave_step(app);  // starts the save and returns: the lock is still held
    ASSERT_TRUE(app.settings_saves.running);
    EXPECT_FALSE(fs::exists(file()));

    // The save gives up on the lock; the change stays unsaved, with no toast.
    ASSERT_TRUE(frames_on_threads_until(h, [&] { return !app.settings_saves.running; }));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(saved_changed(app.saved, app.saved_written));
    EXPECT_FALSE(app.status);

    // The next autosave tries again, and once the lock is free it lands.
    ASSERT_TRUE(frames_on_threads_until(h, [&] { return app.settings_saves.running.has_value(); }));
    held.release();
    auto written = [&] { return !saved_changed(app.saved, app.saved_written); };
    ASSERT_TRUE(frames_on_threads_until(h, written));
    EXPECT_EQ(read_saved_text(read_file(file()))->settings.title, "Registro");
    EXPECT_FALSE(app.status);
}

// Changes made while a save runs wait for it and are written next; an
// older save that comes late never replaces the exit's newer one.
TEST_F(Autosave, TheNewestStateWinsWhenSavesFollowEachOther) {
    app.saved.printer = "A";
    (void)autosave_step(app);
    h.clock.advance(850ms);
    (void)autosave_step(app);
    ASSERT_EQ(h.queue.jobs.size(), 1u);  // A's save, not yet run
    app.saved.printer = "B";
    for (int i = 0; i < 200; ++i) {
        (void)autosave_step(app);
        h.clock.advance(10ms);
    }
    EXPECT_EQ(h.queue.jobs.size(), 1u) << "a second save started while the first ran";
    h.settle();
    EXPECT_EQ(read_saved_text(read_file(file()))->printer, "A");
    frames_until(1000ms);
    EXPECT_EQ(read_saved_text(read_file(file()))->printer, "B");

    // C's save is left waiting; the exit writes D, and C comes too late.
    app.saved.printer = "C";
    (void)autosave_step(app);
    h.clock.advance(850ms);
    (void)autosave_step(app);
    ASSERT_EQ(h.queue.jobs.size(), 1u);
    app.saved.printer = "D";
    app.services.run_job = spawn_detached;
    app_on_exit(app);
    h.settle();
    EXPECT_EQ(read_saved_text(read_file(file()))->printer, "D");
}

TEST_F(Autosave, TheExitSaveWaitsForTheLockOnlyUpToItsBound) {
    struct Case {
        std::optional<std::chrono::milliseconds> freed_after;  // none: held throughout
        bool written;
    };
    const Case cases[] = {{std::nullopt, false}, {100ms, true}};
    app.services.run_job = spawn_detached;
    for (const Case& c : cases) {
        fs::remove(file());
        HeldLock held(*app.settings_dir);
        app.saved.settings.title = c.written ? "Liberato" : "Bloccato";
        std::thread freer([&] {
            if (!c.freed_after) return;
            std::this_thread::sleep_for(*c.freed_after);
            held.release();
        });
        ::testing::internal::CaptureStderr();
        app_on_exit(app, 1000ms);
        std::string said = ::testing::internal::GetCapturedStderr();
        freer.join();
        if (c.written) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(read_saved_text(read_file(file()))->settings.title, "Liberato");
        } else {
            EXPECT_EQ(said, std::string(kExitSaveLateMessage) + "\n");
            EXPECT_FALSE(fs::exists(file()));
        }
    }
}

// A settings file that is there but that this user cannot read is never
// written over in that run: the window starts on the defaults with the
// toast of a failed save, and neither the autosave of a changed choice or
// of a saved model nor the exit writes it. Root reads every file, so the
// program runs in a child as another user.
TEST(UnreadableSettingsFile, IsNeverSavedOver) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to run the program as another user";
    const std::string_view toast =
        "Non riesco a salvare le tue scelte sul disco: resteranno solo fino alla chiusura.";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"the user's own file of mode 200", test::kOtherUser, 0200},
        {"root's file of mode 622 in the user's folder", 0, 0622},
        {"root's file of mode 600 in the user's folder", 0, 0600},
    };
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir.path() / "Velmorandist";
    const fs::path file = folder / "scelte.json";
    Saved kept = saved_default();
    kept.printer = "Prezioso";
    kept.models.push_back({"Il mio", settings_default()});
    std::string before, error;
    ASSERT_TRUE(serialize_saved(kept, before, error));
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), test::kOtherUser, test::kOtherGroup), 0);
        write_file(file, before);
        ASSERT_EQ(::chown(file.c_str(), c.owner, test::kOtherGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);

        // The child's answer: a bit for each thing that went wrong.
        test::ChildEnd end = test::run_in_child([&] {
            if (!test::become_user(test::kOtherUser, test::kOtherGroup)) return 255;
            int wrong = 0;
            StartOptions options;
            options.settings_dir = folder;
            AppHarness h(std::move(options));
            App& app = *h.app;
            auto toast_shown = [&] {
                const bool shown = app.status && app.status->text == toast && app.status->is_error;
                app.status.reset();
                return shown;
            };
            // The frame that puts the toast up asks for the next one, which
            // shows it.
            auto frames = [&] {
                for (int i = 0; i < 150; ++i) {
                    const bool toast_before = app.status.has_value();
                    std::optional<Duration> again = autosave_step(app);
                    if (!toast_before && app.status && again != Duration::zero()) wrong |= 16;
                    h.settle();
                    h.clock.advance(10ms);
                }
            };
            if (!toast_shown()) wrong |= 1;
            if (!app.saved.models.empty() || !app.saved.printer.empty()) wrong |= 2;
            app.saved.settings.landscape = true;  // a choice
            frames();
            if (!toast_shown()) wrong |= 4;
            app.saved.models.push_back({"Nuovo", app.saved.settings});  // a saved model
            frames();
            if (!toast_shown()) wrong |= 8;
            app.saved.printer = "Laser";  // a choice made just before closing
            app.services.run_job = spawn_detached;
            app_on_exit(app);
            return wrong;
        });
        ASSERT_TRUE(end.exited) << c.what;
        EXPECT_EQ(end.code, 0) << c.what << ": 1 no toast at start, 2 not the defaults, "
                               << "4 no toast after a choice, 8 no toast after a model, 16 no repaint for it";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_uid, c.owner) << c.what;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
        EXPECT_TRUE(read_file(file) == before) << c.what << ": the file was written over";
    }
}

TEST(SavedChanged, EachPartInTurn) {
    Saved a = saved_default();
    EXPECT_FALSE(saved_changed(a, Saved(a)));
    Saved b = a;
    b.models.push_back(SavedModel{"Mio", settings_default()});
    EXPECT_TRUE(saved_changed(b, a));
    Saved c = b;
    c.models[0].settings.zebra = false;
    EXPECT_TRUE(saved_changed(c, b));
    Saved d = a;
    d.recent = {"/a/b.adi"};
    Saved e = a;
    e.recent = {"/a//b.adi"};  // the same path
    EXPECT_FALSE(saved_changed(d, e));
    e.recent = {"/a/c.adi"};
    EXPECT_TRUE(saved_changed(d, e));
    Saved f = a;
    f.printer = "HP";
    EXPECT_TRUE(saved_changed(f, a));
}

// ---- The screenshot writer ------------------------------------------------------------

RgbaImage tiny_image() {
    return RgbaImage{2, 1, {10, 20, 30, 0, 40, 50, 60, 128}};
}

TEST(Screenshot, WritesAnOpaquePngAndCreatesItsFolder) {
    TempDir dir;
    fs::path p = dir.path() / "new" / "dir" / "s.png";
    EXPECT_FALSE(save_screenshot(p, tiny_image()));
    std::string png = read_file(p);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(Screenshot, EndsTheProcessWithItsStatus) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    EXPECT_EXIT(save_screenshot_and_exit(dir.path() / "ok.png", tiny_image()),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(save_screenshot_and_exit(dir.path() / "file" / "s.png", tiny_image()),
                ::testing::ExitedWithCode(1), ".+");
}

// The process ends without its exit hooks, the sanitizer's leak check among
// them: under AddressSanitizer the end checks for leaks itself, and memory
// that nothing points to any more ends the process with a failure.
TEST(Screenshot, TheEndOfTheProcessChecksForLeaksUnderAddressSanitizer) {
#ifndef VEL_ADDRESS_SANITIZER
    GTEST_SKIP() << "not built with AddressSanitizer";
#else
    const char* options = std::getenv("ASAN_OPTIONS");
    if (options && std::string_view(options).find("detect_leaks=0") != std::string_view::npos)
        GTEST_SKIP() << "leak detection is off";
    auto failed = [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; };
    EXPECT_EXIT(
        {
            // Pointed to only from a stack that is gone.
            std::thread([] { static_cast<void>(new std::string(4000, 'x')); }).join();
            end_process(0);
        },
        failed, "LeakSanitizer: detected memory leaks");
#endif
}

}  // namespace
}  // namespace vel
