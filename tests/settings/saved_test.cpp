#include "settings/saved.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "settings/settings_file.h"
#include "support/child.h"
#include "support/held_lock.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// --- Path equality ---------------------------------------------------------------

TEST(PathsEqual, WindowsWayComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        // Linux paths.
        {"/home/a/x.adi", "/home/a/x.adi", true},
        {"/home/a/x.adi", "/home/a/X.adi", false},
        {"/home//a/x.adi/", "/home/a/x.adi", true},
        {"/home/./a/x.adi", "/home/a/x.adi", true},
        {"/home/a/../a/x.adi", "/home/a/x.adi", false},
        {"/a", "a", false},
        {"./x", "x", false},
        {"./x", "././x", true},
        {"x/.", "x", true},
        {"", "", true},
        {"", ".", false},
        // Drives.
        {"C:\\Log\\x.adi", "c:/Log/x.adi", true},
        {"C:\\Log\\x.adi", "C:\\log\\x.adi", false},
        {"C:\\Log\\\\x.adi\\", "C:\\Log\\x.adi", true},
        {"C:\\Log\\.\\x.adi", "C:/Log/x.adi", true},
        {"C:x.adi", "C:\\x.adi", false},
        {"C:x.adi", "c:x.adi", true},
        {"C:.\\x", "C:x", false},
        {"C:\\x", "D:\\x", false},
        {"C:\\x", "\\x", false},
        // Shares and devices.
        {"\\\\srv\\share\\x", "//srv/share/x", true},
        {"\\\\srv\\share\\x", "\\\\SRV\\share\\x", false},
        {"\\\\srv\\share\\x", "\\\\srv\\Share\\x", false},
        {"\\\\srv\\share", "\\\\srv\\share\\", true},
        {"\\\\srv\\share\\.\\x", "\\\\srv\\share\\x", true},
        {"\\\\.\\COM1", "//./COM1", true},
        {"\\\\.\\COM1", "\\\\.\\com1", false},
        // Verbatim prefixes: only '\' separates, "." counts, the drive still
        // compares without case.
        {"\\\\?\\C:\\x", "\\\\?\\c:\\x", true},
        {"\\\\?\\C:\\x", "C:\\x", false},
        {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},
        {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b", false},
        {"\\\\?\\C:\\a\\\\b\\", "\\\\?\\C:\\a\\b", true},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x", true},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\srv\\share\\x", false},
        {"\\\\?\\UNC\\srv\\share\\x", "\\\\?\\UNC\\Srv\\share\\x", false},
        {"\\\\?\\pipe\\x", "\\\\?\\pipe\\x", true},
        {"\\\\?\\pipe\\x", "\\\\?\\Pipe\\x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " | " << c.a;
    }
}

// --- Recent files and models ---------------------------------------------------------

TEST(PushRecentFile, FrontRemovalAndLimit) {
    Saved s = saved_default();
    for (int i = 1; i <= 8; ++i) push_recent_file(s, "C:\\Log\\f" + std::to_string(i) + ".adi");
    ASSERT_EQ(s.recent.size(), 8u);
    EXPECT_EQ(s.recent.front(), "C:\\Log\\f8.adi");

    Saved same = s;
    push_recent_file(same, "C:\\Log\\f8.adi");
    EXPECT_EQ(same.recent, s.recent);

    Saved ninth = s;
    push_recent_file(ninth, "C:\\Log\\f9.adi");
    ASSERT_EQ(ninth.recent.size(), 8u);
    EXPECT_EQ(ninth.recent.front(), "C:\\Log\\f9.adi");
    EXPECT_EQ(ninth.recent.back(), "C:\\Log\\f2.adi");

    // The fifth entry is f4; the same path with a lower-case drive and
    // forward slashes replaces it at the front.
    ASSERT_EQ(s.recent[4], "C:\\Log\\f4.adi");
    Saved variant = s;
    push_recent_file(variant, "c:/Log/f4.adi");
    ASSERT_EQ(variant.recent.size(), 8u);
    EXPECT_EQ(variant.recent.front(), "c:/Log/f4.adi");
    EXPECT_EQ(std::count(variant.recent.begin(), variant.recent.end(), "C:\\Log\\f4.adi"), 0);
    EXPECT_EQ(variant.recent[1], "C:\\Log\\f8.adi");
    EXPECT_EQ(variant.recent[7], "C:\\Log\\f1.adi");

    // A name differing in case is another file.
    Saved other = s;
    push_recent_file(other, "C:\\Log\\F4.adi");
    EXPECT_EQ(other.recent[5], "C:\\Log\\f4.adi");

    Saved fresh = saved_default();
    push_recent_file(fresh, "/home/a/x.adi");
    EXPECT_EQ(fresh.recent, std::vector<std::string>{"/home/a/x.adi"});
}

TEST(SavedModelsEqual, NamesAndSettings) {
    std::vector<SavedModel> a{{"A", settings_default()}, {"B", settings_default()}};
    auto b = a;
    EXPECT_TRUE(saved_models_equal(a, b));
    b[1].name = "b";
    EXPECT_FALSE(saved_models_equal(a, b));
    b = a;
    b[0].settings.size = 10;
    EXPECT_FALSE(saved_models_equal(a, b));
    b = a;
    b.pop_back();
    EXPECT_FALSE(saved_models_equal(a, b));
    EXPECT_TRUE(saved_models_equal({}, {}));
}

// --- Files ---------------------------------------------------------------------------

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vel_saved_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write(const fs::path& p, std::string_view text) {
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    fs::path dir_;
};

using SettingsFolderTest = TempDir;

TEST_F(SettingsFolderTest, TakesOverTheOlderFileOnce) {
    write(dir_ / "Quilvesta" / "scelte.json", "{\"printer\": \"old\"}");
    fs::path folder = settings_folder_under(dir_);
    EXPECT_EQ(folder, dir_ / "Velmorandist");
    EXPECT_EQ(read(folder / "scelte.json"), "{\"printer\": \"old\"}");
    EXPECT_TRUE(fs::exists(dir_ / "Quilvesta" / "scelte.json"));
    // Nothing else of the old folder is copied.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Next start: the new file exists, the old one is not looked at.
    write(dir_ / "Quilvesta" / "scelte.json", "{\"printer\": \"changed\"}");
    settings_folder_under(dir_);
    EXPECT_EQ(read(folder / "scelte.json"), "{\"printer\": \"old\"}");
}

TEST_F(SettingsFolderTest, NothingIsCreatedWithoutAnOlderFile) {
    fs::path folder = settings_folder_under(dir_);
    EXPECT_EQ(folder, dir_ / "Velmorandist");
    EXPECT_FALSE(fs::exists(folder));
    // An older folder without the file does not count either.
    fs::create_directories(dir_ / "Quilvesta");
    settings_folder_under(dir_);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SettingsFolderTest, FailuresOfTheTakeOverAreIgnored) {
    write(dir_ / "Quilvesta" / "scelte.json", "{}");
    write(dir_ / "Velmorandist", "a regular file where the folder should be");
    EXPECT_EQ(settings_folder_under(dir_), dir_ / "Velmorandist");
}

TEST_F(SettingsFolderTest, FromTheEnvironment) {
    const char* old = std::getenv("APPDATA");
    std::string saved_value = old ? old : "";
    ::setenv("APPDATA", dir_.c_str(), 1);
    write(dir_ / "Quilvesta" / "scelte.json", "{}");
    auto folder = settings_folder();
    if (old) ::setenv("APPDATA", saved_value.c_str(), 1);
    else ::unsetenv("APPDATA");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir_ / "Velmorandist");
    EXPECT_TRUE(fs::exists(dir_ / "Velmorandist" / "scelte.json"));
}

using SaveTest = TempDir;

Saved sample_saved() {
    Saved s = saved_default();
    s.settings.size = 11.5f;
    s.models.push_back({"Mio", settings_default()});
    s.recent = {"/home/a/x.adi"};
    s.printer = "Laser";
    return s;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string text_of(const Saved& s) {
    std::string out, error;
    EXPECT_TRUE(serialize_saved(s, out, error));
    return out;
}

TEST_F(SaveTest, WritesTheFileThroughTheTemporaryName) {
    fs::path folder = dir_ / "a" / "b" / "Velmorandist";
    SaveResult r = save_saved_state(sample_saved(), folder);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(read(folder / "scelte.json"), text_of(sample_saved()));
    EXPECT_FALSE(fs::exists(folder / "scelte.nuovo"));

    // A second save replaces the file whole.
    Saved next = sample_saved();
    next.printer = "Inkjet";
    ASSERT_TRUE(save_saved_state(next, folder).ok);
    EXPECT_EQ(read(folder / "scelte.json"), text_of(next));
    EXPECT_EQ(load_saved_state(folder).printer, "Inkjet");
}

// A save keeps scelte.json what it is: another name of it (a hard link in
// a folder where the user keeps configuration files) sees the new state,
// and a user's file stays theirs when root saves over it.
TEST_F(SaveTest, ASaveKeepsTheFilesOtherNamesAndOwner) {
    const fs::path folder = dir_ / "Velmorandist";
    const fs::path file = folder / "scelte.json";
    ASSERT_TRUE(save_saved_state(saved_default(), folder).ok);
    fs::create_hard_link(file, dir_ / "copia-scelte.json");
    ASSERT_TRUE(save_saved_state(sample_saved(), folder).ok);
    EXPECT_TRUE(read(dir_ / "copia-scelte.json") == text_of(sample_saved()))
        << "the other name keeps the old state";
    EXPECT_TRUE(read(file) == text_of(sample_saved()));

    if (!test::running_as_root()) GTEST_SKIP() << "giving the file to another user needs root";
    fs::remove(dir_ / "copia-scelte.json");
    ASSERT_EQ(::chown(file.c_str(), test::kOtherUser, test::kOtherGroup), 0);
    Saved next = sample_saved();
    next.printer = "Inkjet";
    ASSERT_TRUE(save_saved_state(next, folder).ok);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, test::kOtherUser);
    EXPECT_EQ(st.st_gid, test::kOtherGroup);
    EXPECT_TRUE(read(file) == text_of(next));
}

TEST_F(SaveTest, FolderThatCannotBeCreated) {
    write(dir_ / "blocker", "x");
    SaveResult r = save_saved_state(sample_saved(), dir_ / "blocker" / "Velmorandist");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(SaveTest, TemporaryFileThatCannotBeWrittenLeavesTheFileAlone) {
    fs::path folder = dir_ / "Velmorandist";
    write(folder / "scelte.json", "previous");
    // A disk that is full after 1000 bytes, in a process of its own.
    test::ChildEnd end = test::run_in_child([&] {
        test::limit_file_size(1000, false);
        SaveResult r = save_saved_state(sample_saved(), folder);
        return !r.ok && r.error == std::strerror(EFBIG) ? 0 : 1;
    });
    EXPECT_TRUE(end.exited && end.code == 0) << "the save must fail with the system's text";
    EXPECT_EQ(read(folder / "scelte.json"), "previous");
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"scelte.json", "scelte.lock"}));
}

// Two windows of the program saving at the same moment, over and over: the
// file is always one whole state, and no temporary file stays behind.
TEST_F(SaveTest, TwoProgramsSavingAtOnceAlwaysLeaveAReadableFile) {
    fs::path folder = dir_ / "Velmorandist";
    Saved big = sample_saved();
    for (int i = 0; i < 30; ++i) big.models.push_back({"Modello " + std::to_string(i), settings_default()});
    Saved small = saved_default();
    small.printer = "Piccola";
    ASSERT_TRUE(save_saved_state(small, folder).ok);
    // A save that finds the lock kept past its wait writes nothing and is
    // simply made again, as the program's next autosave does.
    auto saver = [&](const Saved& s) {
        return [&folder, &s] {
            for (int i = 0; i < 150; ++i) {
                SaveResult r = save_saved_state(s, folder);
                if (r.busy) --i;
                else if (!r.ok) return 1;
            }
            return 0;
        };
    };
    pid_t children[2] = {test::start_child(saver(big), 120), test::start_child(saver(small), 120)};
    int running = 2, reads = 0, broken = 0;
    int status[2] = {-1, -1};
    while (running > 0) {
        std::string text = read(folder / "scelte.json");
        ++reads;
        if (!read_saved_text(text)) ++broken;
        for (int k = 0; k < 2; ++k) {
            if (children[k] > 0 && ::waitpid(children[k], &status[k], WNOHANG) == children[k]) {
                children[k] = 0;
                --running;
            }
        }
    }
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(WIFEXITED(status[k]) && WEXITSTATUS(status[k]) == 0) << k;
    EXPECT_EQ(broken, 0) << "of " << reads << " reads";
    std::string last = read(folder / "scelte.json");
    EXPECT_TRUE(last == text_of(big) || last == text_of(small));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"scelte.json", "scelte.lock"}));
}

using test::HeldLock;

// A save waits for a lock that another process holds only up to its bound,
// then gives up without touching the file; a lock given back within the
// bound lets the save through.
TEST_F(SaveTest, ALockHeldElsewhereIsWaitedForOnlyUpToTheBound) {
    fs::path folder = dir_ / "Velmorandist";
    write(folder / "scelte.json", "previous");
    HeldLock held(folder);
    test::ChildEnd end = test::run_in_child(
        [&] {
            SaveResult r = save_saved_state(sample_saved(), folder, std::chrono::milliseconds(50));
            return r.busy && !r.ok && !r.error.empty() ? 0 : 1;
        },
        10);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for the lock)";
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(read(folder / "scelte.json"), "previous");

    std::thread freer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.release();
    });
    SaveResult r = save_saved_state(sample_saved(), folder, std::chrono::seconds(10));
    freer.join();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.busy);
    EXPECT_EQ(read(folder / "scelte.json"), text_of(sample_saved()));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"scelte.json", "scelte.lock"}));
}

// Saves numbered by the program: one numbered below a save that has
// written is skipped, whatever order they come in.
TEST_F(SaveTest, AnOlderSaveNeverReplacesANewerOne) {
    fs::path folder = dir_ / "Velmorandist";
    Saved older = sample_saved();
    Saved newer = sample_saved();
    newer.printer = "Nuova";
    SaveSequence sequence;
    const auto wait = std::chrono::milliseconds(500);
    ASSERT_TRUE(sequence.write(2, text_of(newer), folder, wait).ok);
    SaveResult late = sequence.write(1, text_of(older), folder, wait);
    EXPECT_TRUE(late.ok);
    EXPECT_EQ(read(folder / "scelte.json"), text_of(newer));
    ASSERT_TRUE(sequence.write(3, text_of(older), folder, wait).ok);
    EXPECT_EQ(read(folder / "scelte.json"), text_of(older));
}

// A pipe in place of scelte.json (or named by it) is never opened: the
// save fails at once instead of waiting for a reader with the lock held.
TEST_F(SaveTest, APipeInPlaceOfTheFileFailsTheSaveWithoutWaiting) {
    for (bool linked : {false, true}) {
        fs::path folder = dir_ / (linked ? "linked" : "plain");
        fs::create_directories(folder);
        fs::path fifo = linked ? dir_ / ("coda-" + folder.filename().string()) : folder / "scelte.json";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (linked) fs::create_symlink(fifo, folder / "scelte.json");
        test::ChildEnd end = test::run_in_child(
            [&] {
                SaveResult first = save_saved_state(sample_saved(), folder);
                SaveResult second = save_saved_state(sample_saved(), folder);
                return !first.ok && !first.error.empty() && !second.ok ? 0 : 1;
            },
            5);
        EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for a reader)";
        EXPECT_EQ(end.code, 0) << linked;
        EXPECT_EQ(fs::symlink_status(folder / "scelte.json").type(),
                  linked ? fs::file_type::symlink : fs::file_type::fifo);
        EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"scelte.json", "scelte.lock"}));
    }
}

TEST_F(SaveTest, RenameThatFailsLeavesTheOldState) {
    fs::path folder = dir_ / "Velmorandist";
    write(folder / "scelte.json" / "inside", "x");  // scelte.json is a non-empty folder
    SaveResult r = save_saved_state(sample_saved(), folder);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(fs::is_directory(folder / "scelte.json"));
    EXPECT_EQ(read(folder / "scelte.json" / "inside"), "x");
}

TEST_F(SaveTest, InvalidUtf8PathWritesNothing) {
    fs::path folder = dir_ / "Velmorandist";
    write(folder / "scelte.json", "previous");
    Saved s = sample_saved();
    s.recent.push_back("/home/a/\xff.adi");
    SaveResult r = save_saved_state(s, folder);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "path contains invalid UTF-8 characters");
    EXPECT_FALSE(fs::exists(folder / "scelte.nuovo"));
    EXPECT_EQ(read(folder / "scelte.json"), "previous");
}

using LoadTest = TempDir;

TEST_F(LoadTest, MissingFileGivesTheDefault) {
    Saved s = load_saved_state(dir_ / "Velmorandist");
    Saved d = saved_default();
    EXPECT_TRUE(settings_equal(s.settings, d.settings));
    EXPECT_TRUE(s.models.empty());
    EXPECT_FALSE(fs::exists(dir_ / "Velmorandist"));
}

TEST_F(LoadTest, ValuesAreClampedAfterASuccessfulRead) {
    write(dir_ / "scelte.json",
          "{\"settings\": {\"size\": 40, \"columns\": [], \"shaded_rows\": 0, \"margins\": [-5, 60, 0, 1e39]},"
          " \"models\": [[\"M\", {\"size\": 40, \"seal_mm\": 100, \"columns\": [{\"id\": \"CALL\", \"width\": 500}]}]]}");
    Saved s = load_saved_state(dir_);
    EXPECT_EQ(s.settings.size, 16.0f);
    EXPECT_EQ(s.settings.columns.size(), 9u);
    EXPECT_EQ(s.settings.shaded_rows, 1u);
    EXPECT_EQ(s.settings.margins, (std::array<float, 4>{0, 50, 0, 50}));
    ASSERT_EQ(s.models.size(), 1u);
    EXPECT_EQ(s.models[0].settings.size, 16.0f);
    EXPECT_EQ(s.models[0].settings.seal_mm, 70.0f);
    ASSERT_EQ(s.models[0].settings.columns.size(), 1u);
    EXPECT_EQ(s.models[0].settings.columns[0].width, std::optional<float>(500.0f));
    EXPECT_FALSE(fs::exists(dir_ / "scelte.guasto"));
}

TEST_F(LoadTest, BrokenFileGivesTheDefaultAndIsKeptBeforeTheNextSave) {
    const std::string broken =
        "{\"settings\": {\"size\": 12}, \"models\": [[\"Prezioso\", {\"size\": 11}]], \"printer\": null}";
    write(dir_ / "scelte.json", broken);
    Saved s = load_saved_state(dir_);
    EXPECT_TRUE(settings_equal(s.settings, settings_default()));
    EXPECT_TRUE(s.models.empty());
    EXPECT_EQ(s.printer, "");
    // The file itself is left as it was, and a copy is kept.
    EXPECT_EQ(read(dir_ / "scelte.json"), broken);
    EXPECT_EQ(read(dir_ / "scelte.guasto"), broken);

    // The save that follows replaces scelte.json; the copy stays.
    ASSERT_TRUE(save_saved_state(s, dir_).ok);
    EXPECT_EQ(read(dir_ / "scelte.json"), text_of(s));
    EXPECT_EQ(read(dir_ / "scelte.guasto"), broken);

    // A good file makes no copy: the kept one is not touched.
    load_saved_state(dir_);
    EXPECT_EQ(read(dir_ / "scelte.guasto"), broken);
}

// Every broken file is kept, newest first, without ever replacing a kept
// copy; an empty file and a repeat of the newest copy are not kept again.
TEST_F(LoadTest, BrokenFilesAreKeptNewestFirst) {
    struct Step {
        std::string file;                    // scelte.json before the load
        std::vector<std::string> kept;       // scelte.guasto, .1, .2, ... after it
    };
    const Step steps[] = {
        {"{broken A", {"{broken A"}},
        {"{broken A", {"{broken A"}},  // the same again: no second copy
        {"[broken B", {"[broken B", "{broken A"}},
        {"", {"[broken B", "{broken A"}},  // empty: nothing kept
        {"{broken A", {"{broken A", "[broken B", "{broken A"}},  // only the newest is compared
        {"C", {"C", "{broken A", "[broken B", "{broken A"}},
        {"D", {"D", "C", "{broken A", "[broken B", "{broken A"}},
        {"E", {"E", "D", "C", "{broken A", "[broken B"}},  // the oldest falls off
    };
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        write(dir_ / "scelte.json", step.file);
        Saved s = load_saved_state(dir_);
        EXPECT_EQ(s.printer, "") << "step " << n;
        std::vector<std::string> kept;
        for (int i = 0; i < 8; ++i) {
            fs::path p = dir_ / (i == 0 ? std::string("scelte.guasto") : "scelte.guasto." + std::to_string(i));
            if (fs::exists(p)) kept.push_back(read(p));
        }
        EXPECT_EQ(kept, step.kept) << "step " << n;
    }
}

TEST_F(LoadTest, APipeInPlaceOfTheFileIsNotWaitedFor) {
    ASSERT_EQ(::mkfifo((dir_ / "scelte.json").c_str(), 0600), 0);
    test::ChildEnd end = test::run_in_child([&] { return load_saved_state(dir_).printer.empty() ? 0 : 1; }, 5);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for a writer)";
    EXPECT_EQ(end.code, 0);
    EXPECT_FALSE(fs::exists(dir_ / "scelte.guasto"));
}

TEST_F(LoadTest, AFileFarLargerThanAnySaveIsSetAsideUnread) {
    const fs::path file = dir_ / "scelte.json";
    const uint64_t size = saved_max_file_size + 1;
    write(file, "{\"printer\": \"P\"}");
    fs::resize_file(file, size);  // a valid start, then a hole of zero bytes
    Saved s = load_saved_state(dir_);
    EXPECT_EQ(s.printer, "");
    ASSERT_TRUE(fs::exists(dir_ / "scelte.guasto"));
    EXPECT_EQ(fs::file_size(dir_ / "scelte.guasto"), size);
    // Loading it again keeps no second copy.
    load_saved_state(dir_);
    EXPECT_FALSE(fs::exists(dir_ / "scelte.guasto.1"));
    // The next save replaces scelte.json; the kept copy stays.
    ASSERT_TRUE(save_saved_state(sample_saved(), dir_).ok);
    EXPECT_EQ(fs::file_size(dir_ / "scelte.guasto"), size);
    EXPECT_EQ(load_saved_state(dir_).printer, "Laser");
}

// scelte.json a link to a file too large to read: the file it names is
// kept, moved unread, and the next save (which makes that file anew) leaves
// the kept file alone.
TEST_F(LoadTest, AnOversizedFileBehindALinkIsKeptThroughTheNextSave) {
    const fs::path real = dir_ / "altrove" / "vere-scelte.json";
    fs::create_directories(real.parent_path());
    write(real, "{\"printer\": \"P\"}");
    fs::resize_file(real, saved_max_file_size + 1);  // a hole of zero bytes after a valid start
    struct stat original {};
    ASSERT_EQ(::stat(real.c_str(), &original), 0);
    fs::create_symlink(real, dir_ / "scelte.json");

    EXPECT_EQ(load_saved_file(dir_).file, SavedFile::set_aside);
    const fs::path kept = dir_ / "scelte.guasto";
    EXPECT_EQ(fs::symlink_status(kept).type(), fs::file_type::regular);
    ASSERT_TRUE(save_saved_state(sample_saved(), dir_).ok);
    EXPECT_TRUE(fs::is_symlink(dir_ / "scelte.json"));
    EXPECT_EQ(load_saved_state(dir_).printer, "Laser");
    struct stat now {};
    ASSERT_EQ(::stat(kept.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, original.st_ino);
    EXPECT_EQ(uint64_t(now.st_size), saved_max_file_size + 1);
    std::ifstream in(kept, std::ios::binary);
    std::string start(16, '\0');
    in.read(start.data(), 16);
    EXPECT_EQ(start, "{\"printer\": \"P\"}");
}

// Each model holds all its settings: 10,000 of them make a file of about
// 32 MB, and the reader takes it back whole.
TEST_F(LoadTest, TenThousandModelsComeBackWhole) {
    Saved s = sample_saved();
    s.models.clear();
    for (int i = 0; i < 10'000; ++i) {
        Settings m = settings_default();
        m.size = 5.0f + float(i % 111) / 10.0f;
        m.title = "Modello n\xC2\xB0 " + std::to_string(i) + " \"\\\t";
        m.columns[size_t(i) % m.columns.size()].title = "Colonna " + std::to_string(i);
        m.shaded_rows = uint32_t(1 + i % 50);
        m.seal_image = "/home/a/firme/" + std::to_string(i) + ".png";
        s.models.push_back({"Modello " + std::to_string(i), std::move(m)});
    }
    ASSERT_TRUE(save_saved_state(s, dir_).ok);
    EXPECT_GT(fs::file_size(dir_ / "scelte.json"), uint64_t{30} << 20);
    Saved back = load_saved_state(dir_);
    ASSERT_EQ(back.models.size(), s.models.size());
    EXPECT_TRUE(saved_models_equal(back.models, s.models));
    EXPECT_TRUE(settings_equal(back.settings, s.settings));
    EXPECT_EQ(back.recent, s.recent);
    EXPECT_EQ(back.printer, s.printer);
    EXPECT_FALSE(fs::exists(dir_ / "scelte.guasto"));
}

// The writer makes no file that the reader would set aside: a text beyond
// the bound is refused before anything is done, and the last file stays.
TEST_F(SaveTest, NothingLargerThanTheReaderTakesIsWritten) {
    ASSERT_TRUE(save_saved_state(sample_saved(), dir_).ok);
    const std::string before = read(dir_ / "scelte.json");
    std::string text = text_of(sample_saved());
    text.resize(saved_max_file_size + 1, ' ');  // white space may follow the record
    SaveResult r = write_saved_text(text, dir_);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.busy);
    EXPECT_TRUE(read(dir_ / "scelte.json") == before);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"scelte.json", "scelte.lock"}));
}

// What the read found, as the start-up needs it: only where no file is may
// a save make one; a file that is there but cannot be read is left alone.
// The cases of another user run in a child as that user (root reads every
// file).
TEST_F(LoadTest, WhatTheReadFoundThere) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& folder)> make;  // gives the folder to read
        bool as_other;
        SavedFile found;
        const char* printer;
    };
    auto file = [](const fs::path& folder) { return folder / "scelte.json"; };
    auto own = [](const fs::path& p, uid_t owner, mode_t mode) {
        return ::chown(p.c_str(), owner, test::kOtherGroup) == 0 && ::chmod(p.c_str(), mode) == 0;
    };
    const Case cases[] = {
        {"no file", [](const fs::path& f) { return f; }, false, SavedFile::absent, ""},
        {"a file where the folder should be", [&](const fs::path& f) {
             write(f / "x", "x");
             return f / "x";
         },
         false, SavedFile::absent, ""},
        {"a valid file", [&](const fs::path& f) { write(file(f), "{\"printer\": \"P\"}"); return f; }, false,
         SavedFile::read, "P"},
        {"a broken file", [&](const fs::path& f) { write(file(f), "{\"printer\": "); return f; }, false,
         SavedFile::set_aside, ""},
        {"an empty file", [&](const fs::path& f) { write(file(f), ""); return f; }, false, SavedFile::set_aside, ""},
        {"a broken file that no copy can keep",
         [&](const fs::path& f) {
             write(file(f), "{\"printer\": ");
             write(f / "scelte.guasto.4" / "inside", "the oldest copy's place is taken");
             return f;
         },
         false, SavedFile::unreadable, ""},
        {"a folder", [&](const fs::path& f) { fs::create_directories(file(f)); return f; }, false,
         SavedFile::unreadable, ""},
        {"a pipe", [&](const fs::path& f) { ::mkfifo(file(f).c_str(), 0600); return f; }, false,
         SavedFile::unreadable, ""},
        {"a link in a loop", [&](const fs::path& f) { fs::create_symlink("scelte.json", file(f)); return f; }, false,
         SavedFile::unreadable, ""},
        {"the user's own file of mode 200",
         [&](const fs::path& f) {
             write(file(f), "{\"printer\": \"P\"}");
             own(file(f), test::kOtherUser, 0200);
             return f;
         },
         true, SavedFile::unreadable, ""},
        {"root's file of mode 622 in the user's folder",
         [&](const fs::path& f) {
             write(file(f), "{\"printer\": \"P\"}");
             own(file(f), 0, 0622);
             return f;
         },
         true, SavedFile::unreadable, ""},
        {"a folder the user may not enter",
         [&](const fs::path& f) {
             write(file(f), "{\"printer\": \"P\"}");
             own(f, 0, 0700);
             return f;
         },
         true, SavedFile::unreadable, ""},
    };
    ::chmod(dir_.c_str(), 0755);
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = dir_ / ("case" + std::to_string(++n)) / "Velmorandist";
        fs::create_directories(folder);
        own(folder, test::kOtherUser, 0755);
        const fs::path read_from = c.make(folder);
        if (!c.as_other) {
            SavedLoad got = load_saved_file(read_from);
            EXPECT_EQ(got.file, c.found) << c.what;
            EXPECT_EQ(got.saved.printer, c.printer) << c.what;
            continue;
        }
        if (!test::running_as_root()) continue;  // the other user needs root to set up
        test::ChildEnd end = test::run_in_child([&] {
            if (!test::become_user(test::kOtherUser, test::kOtherGroup)) return 255;
            SavedLoad got = load_saved_file(read_from);
            return int(got.file) * 2 + (got.saved.printer == c.printer ? 0 : 1);
        });
        ASSERT_TRUE(end.exited) << c.what;
        EXPECT_EQ(end.code, int(c.found) * 2) << c.what;
    }
}

TEST_F(LoadTest, UnreadableFileGivesTheDefault) {
    fs::create_directories(dir_ / "scelte.json");
    Saved s = load_saved_state(dir_);
    EXPECT_TRUE(settings_equal(s.settings, settings_default()));
}

TEST_F(LoadTest, MillionsOfBracketsInTheFile) {
    const size_t depth = 2'000'000;
    write(dir_ / "scelte.json",
          "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + ", \"printer\": \"P\"}");
    EXPECT_EQ(load_saved_state(dir_).printer, "P");
    write(dir_ / "scelte.json", "{\"settings\": {\"x\": " + std::string(depth, '['));
    EXPECT_EQ(load_saved_state(dir_).printer, "");
}

}  // namespace
}  // namespace vel
