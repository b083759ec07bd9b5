/*
 * Checks which font file locate_font_file returns for a Windows font file name, either from a
 * folder below WINDIR or through fontconfig. The process environment is the shared state: each
 * test sets variables there and then asks for names, so the variables must be in place before the
 * first lookup. The fixture clears what the machine has set, writes private fontconfig files into
 * a temporary folder, and puts the environment back afterwards. Expected files belong to installed
 * font packages, so tests that need a missing package are skipped rather than failed.
 */
#include "platform/font_locator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>

namespace vel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLiberation2 = "/usr/share/fonts/truetype/liberation2";
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation";
constexpr const char* kCarlito = "/usr/share/fonts/truetype/crosextra";
constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";

// Saves one environment variable on construction and puts it back on destruction. An unset
// variable is told apart from one set to an empty string, so the first is unset again and the
// second becomes empty again.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        const char* v = std::getenv(name);
        had_ = v != nullptr;
        if (v) value_ = v;
    }
    ~EnvGuard() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // The pointer is kept, not the text, so the name must outlive the guard; the callers pass
    // string literals.
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// A temporary folder; the fontconfig tests write a private configuration
// there that lists only the font folders a test chooses.
class FontLocator : public ::testing::Test {
protected:
    // The guard members are constructed before this runs, so they hold the original values by the
    // time the variables are cleared here. FONTCONFIG_FILE stays as it was until use_font_dirs
    // sets it.
    void SetUp() override {
        std::random_device rd;
        // A random number and the process id together keep test processes running side by side out
        // of each other's folders.
        root_ = fs::temp_directory_path() /
                ("vel-locator-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
        fs::create_directories(root_);
        unsetenv("WINDIR");
        unsetenv("FONTCONFIG_PATH");
        unsetenv("FONTCONFIG_SYSROOT");
    }
    void TearDown() override {
        std::error_code ec;
        // The error code overload keeps a failed clean-up from throwing out of the tear-down.
        fs::remove_all(root_, ec);
    }

    // Points fontconfig at a configuration listing only `dirs`; skips the
    // test when one of them is not installed.
    bool use_font_dirs(std::initializer_list<const char*> dirs) {
        // Counts across all tests of the process, so a second call gets a new file name instead of
        // rewriting a configuration already in use.
        static int serial = 0;
        const fs::path conf = root_ / ("fonts-" + std::to_string(++serial) + ".conf");
        std::ofstream out(conf);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
        for (const char* d : dirs) {
            // Leaves before FONTCONFIG_FILE is set, so a false return changes nothing in the
            // environment; the caller does the skipping.
            if (!fs::is_directory(d)) return false;
            out << "  <dir>" << d << "</dir>\n";
        }
        // A cache below the temporary folder keeps the test from writing to the user's font cache,
        // and goes away with the folder.
        out << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        // Closing flushes the text, so the file is complete before the variable points to it.
        out.close();
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        return true;
    }

    // Gives the bare file name, or "(none)" when nothing is found, so that both outcomes compare
    // as strings and print readably on failure.
    static std::string found_name(std::string_view windows_name) {
        auto p = locate_font_file(windows_name);
        return p ? p->filename().string() : std::string("(none)");
    }

    // Members are destroyed after TearDown, in reverse order, so the variables get their old
    // values back once the folder is gone.
    EnvGuard windir_{"WINDIR"};
    EnvGuard fc_file_{"FONTCONFIG_FILE"};
    EnvGuard fc_path_{"FONTCONFIG_PATH"};
    EnvGuard fc_sysroot_{"FONTCONFIG_SYSROOT"};
    fs::path root_;
};

TEST_F(FontLocator, WindirFolderIgnoresAsciiCase) {
    fs::create_directories(root_ / "Fonts");
    std::ofstream(root_ / "Fonts" / "arialn.ttf") << "x";
    std::ofstream(root_ / "Fonts" / "Segoeui.TTF") << "x";
    fs::create_directories(root_ / "Fonts" / "times.ttf");  // a folder is not a file
    setenv("WINDIR", root_.c_str(), 1);
    // The name asked for is in capitals, and the path returned has the spelling found on disk.
    EXPECT_EQ(locate_font_file("ARIALN.TTF"), root_ / "Fonts" / "arialn.ttf");
    EXPECT_EQ(found_name("segoeui.ttf"), "Segoeui.TTF");
    EXPECT_EQ(found_name("times.ttf"), "(none)");
    EXPECT_EQ(found_name("arialnb.ttf"), "(none)");
    // Joined to the Fonts folder this path would reach an existing file, yet a name with folder
    // parts must find nothing.
    EXPECT_EQ(found_name("../Fonts/arialn.ttf"), "(none)");
}

TEST_F(FontLocator, WindirWinsOverFontconfig) {
    ASSERT_TRUE(use_font_dirs({kLiberation2}));
    fs::create_directories(root_ / "win" / "Fonts");
    setenv("WINDIR", (root_ / "win").c_str(), 1);
    // The Fonts folder is empty while fontconfig could offer Liberation Sans: with WINDIR set
    // there is no falling back to fontconfig.
    EXPECT_EQ(found_name("arial.ttf"), "(none)");
    unsetenv("WINDIR");
    // The same name now gives another answer within one process, so the earlier miss must not be
    // remembered.
    EXPECT_EQ(found_name("arial.ttf"), "LiberationSans-Regular.ttf");
}

TEST_F(FontLocator, ArialIsLiberationSansByWeight) {
    if (!use_font_dirs({kLiberation2, kDejaVu})) GTEST_SKIP() << "fonts-liberation2 missing";
    EXPECT_EQ(found_name("arial.ttf"), "LiberationSans-Regular.ttf");
    EXPECT_EQ(found_name("arialbd.ttf"), "LiberationSans-Bold.ttf");
    EXPECT_EQ(found_name("ARIAL.TTF"), "LiberationSans-Regular.ttf");
    EXPECT_EQ(found_name("times.ttf"), "LiberationSerif-Regular.ttf");
    EXPECT_EQ(found_name("timesbd.ttf"), "LiberationSerif-Bold.ttf");
}

TEST_F(FontLocator, FamiliesWithoutSubstituteAreNotFound) {
    if (!use_font_dirs({kLiberation2, kLiberation, kCarlito, kWqy, kDejaVu}))
        GTEST_SKIP() << "fonts missing";
    // Fontconfig proposes a nearest font even for a family it lacks, so these names show that a
    // match of another family is refused.
    for (const char* f : {"segoeui.ttf", "segoeuib.ttf", "seguisb.ttf", "verdana.ttf",
                          "verdanab.ttf", "georgia.ttf", "georgiab.ttf", "consola.ttf",
                          "consolab.ttf", "unknown.ttf"}) {
        EXPECT_EQ(found_name(f), "(none)") << f;
    }
}

TEST_F(FontLocator, NarrowAndCalibriSubstitutes) {
    if (!use_font_dirs({kLiberation, kCarlito})) GTEST_SKIP() << "fonts missing";
    EXPECT_EQ(found_name("ARIALN.TTF"), "LiberationSansNarrow-Regular.ttf");
    EXPECT_EQ(found_name("ARIALNB.TTF"), "LiberationSansNarrow-Bold.ttf");
    EXPECT_EQ(found_name("calibri.ttf"), "Carlito-Regular.ttf");
    EXPECT_EQ(found_name("calibrib.ttf"), "Carlito-Bold.ttf");
}

TEST_F(FontLocator, NarrowNeedsTheOlderPackage) {
    if (!use_font_dirs({kLiberation2})) GTEST_SKIP() << "fonts-liberation2 missing";
    // The liberation2 folder has no narrow faces, and the ordinary Liberation Sans must not stand
    // in for them.
    EXPECT_EQ(found_name("ARIALN.TTF"), "(none)");
    EXPECT_EQ(found_name("ARIALNB.TTF"), "(none)");
    EXPECT_EQ(found_name("calibri.ttf"), "(none)");
}

TEST_F(FontLocator, BoldIsNotTakenFromTheRegularFile) {
    // Only the regular Carlito in the folder: fontconfig's nearest match for
    // bold is the regular file, which must not count as the bold file.
    fs::create_directories(root_ / "only-regular");
    const fs::path src = fs::path(kCarlito) / "Carlito-Regular.ttf";
    if (!fs::exists(src)) GTEST_SKIP() << "fonts-crosextra-carlito missing";
    fs::copy_file(src, root_ / "only-regular" / "Carlito-Regular.ttf");
    // The string has to be a named variable, because the list passed on holds just a pointer to
    // its characters.
    const std::string dir = (root_ / "only-regular").string();
    ASSERT_TRUE(use_font_dirs({dir.c_str()}));
    EXPECT_EQ(found_name("calibri.ttf"), "Carlito-Regular.ttf");
    EXPECT_EQ(found_name("calibrib.ttf"), "(none)");
}

TEST_F(FontLocator, FallbackFilesMapToACjkFont) {
    if (!use_font_dirs({kWqy, kLiberation2})) GTEST_SKIP() << "fonts-wqy-microhei missing";
    for (const char* f : {"YuGothM.ttc", "msgothic.ttc", "msyh.ttc", "ARIALUNI.TTF"}) {
        EXPECT_EQ(found_name(f), "wqy-microhei.ttc") << f;
    }
}

TEST_F(FontLocator, NoFontsNothingFound) {
    // With no folders listed none can be missing, so a false return here is a failure and not a
    // reason to skip.
    ASSERT_TRUE(use_font_dirs({}));
    for (const char* f : {"arial.ttf", "arialbd.ttf", "calibri.ttf", "msyh.ttc"}) {
        EXPECT_EQ(found_name(f), "(none)") << f;
    }
}

TEST(FontLocatorSystem, ArialOnThisMachine) {
    // The machine's own configuration, as set up by scripts/setup-deps.sh.
    EnvGuard windir("WINDIR");
    EnvGuard fc("FONTCONFIG_FILE");
    unsetenv("WINDIR");
    unsetenv("FONTCONFIG_FILE");
    if (!fs::exists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
        GTEST_SKIP() << "fonts-liberation2 not installed";
    auto arial = locate_font_file("arial.ttf");
    ASSERT_TRUE(arial);
    EXPECT_NE(arial->filename().string().find("LiberationSans-Regular"), std::string::npos)
        << *arial;
    EXPECT_FALSE(locate_font_file("segoeui.ttf"));
}

}  // namespace
}  // namespace vel
