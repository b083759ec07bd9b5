// The real program on the virtual display that the test script starts:
// the screenshot mode, and one interactive run driven with xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/app_test_util.h"
#include "support/png.h"
#include "support/widget_dump.h"
#include "support/window_close.h"
#include "util/unicode.h"

extern char** environ;

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace testing_app;
using namespace std::chrono_literals;

std::string test_display() {
    if (const char* d = std::getenv("VEL_TEST_DISPLAY"); d && *d) return d;
    return {};
}

const std::string kProgram = std::string(VEL_BINARY_DIR) + "/velmorandist";

// How long a run may take to get somewhere: the program runs with a software
// GL (in one build under the sanitizers) on a machine that may be loaded,
// where the 120 frames of a screenshot run have taken near a minute.
constexpr std::chrono::seconds kBound = 180s;

// A child with its own environment additions.
struct Child {
    pid_t pid = -1;
    // The exit status, or -1 when it had to be killed after the timeout.
    int wait(std::chrono::seconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

Child start(const std::vector<std::string>& args, const std::vector<std::string>& env_add,
            const fs::path& err_file) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& add : env_add) {
        std::string key = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        env.push_back(add);
    }
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{kProgram};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    if (posix_spawn(&c.pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

struct Rgb8 {
    uint8_t r, g, b;
};
constexpr Rgb8 kTop{0x15, 0x32, 0x29}, kSide{0xF6, 0xF8, 0xF6}, kBanner{0xFD, 0xF0, 0xD7},
    kCentre{0xBE, 0xC8, 0xC3};

struct Picture {
    RgbaImage image;
    bool is(uint32_t x, uint32_t y, Rgb8 c) const {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return p[0] == c.r && p[1] == c.g && p[2] == c.b;
    }
    // The share of the rectangle's pixels that have the colour.
    double share(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb8 c) const {
        size_t n = 0, hit = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x, ++n) hit += is(x, y, c);
        return n ? double(hit) / double(n) : 0;
    }
};

std::optional<Picture> read_png(const fs::path& p) {
    std::optional<RgbaImage> image = test::read_png_image(p);
    if (!image) return std::nullopt;
    return Picture{std::move(*image)};
}

struct WindowRun : ::testing::Test {
    TempDir dir;
    std::string display;
    void SetUp() override {
        display = test_display();
        if (display.empty()) GTEST_SKIP() << "no virtual display (VEL_TEST_DISPLAY): run scripts/test.sh";
        fs::create_directories(dir.path() / "app");
    }
    int screenshot(const fs::path& png, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--screenshot", png.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Child c = start(args, {"DISPLAY=" + display, "APPDATA=" + (dir.path() / "app").string(),
                               "LIBGL_ALWAYS_SOFTWARE=1"},
                        dir.path() / "err.txt");
        return c.wait(kBound);
    }
};

TEST_F(WindowRun, ScreenshotShowsTheFiveAreasOverTheSampleLog) {
    fs::path png = dir.path() / "new" / "s.png";
    ASSERT_EQ(screenshot(png), 0) << read_file(dir.path() / "err.txt");
    std::optional<Picture> pic = read_png(png);
    ASSERT_TRUE(pic);
    ASSERT_EQ(pic->image.width, 1360u);
    ASSERT_EQ(pic->image.height, 860u);
    for (size_t i = 3; i < pic->image.pixels.size(); i += 4) ASSERT_EQ(pic->image.pixels[i], 255);
    EXPECT_GT(pic->share(0, 0, 1360, 60, kTop), 0.8);
    EXPECT_GT(pic->share(0, 100, 372, 800, kSide), 0.6);
    EXPECT_GT(pic->share(0, 60, 1360, 100, kBanner), 0.2);
    // The central grey shows beside the preview's sheet.
    EXPECT_GT(pic->share(374, 300, 396, 600, kCentre), 0.05);
    // Nothing was read from or written to the settings folder.
    EXPECT_TRUE(fs::is_empty(dir.path() / "app"));
}

TEST_F(WindowRun, ARealLogRemovesTheBanner) {
    write_file(dir.path() / "small.adi", small_adif("IK1ZZZ", 3));
    fs::path png = dir.path() / "s.png";
    ASSERT_EQ(screenshot(png, {(dir.path() / "small.adi").string()}), 0);
    std::optional<Picture> pic = read_png(png);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->share(0, 60, 1360, 120, kBanner), 0.0);
    EXPECT_GT(pic->share(0, 70, 372, 800, kSide), 0.6);  // the side panel starts below the top bar
    EXPECT_TRUE(fs::is_empty(dir.path() / "app"));
}

// A log whose names hold 8,000 distinct ideographs: the window draws its
// sheet with its text (the atlas keeps within the GL's texture size), and
// does not abort.
TEST_F(WindowRun, ALogOfEightThousandIdeographsIsDrawn) {
    std::string adif = "<EOH>\n";
    for (char32_t c = 0x4E00; c < 0x4E00 + 8000; c += 4) {
        std::string name;
        for (char32_t k = 0; k < 4; ++k) append_utf8(name, c + k);
        adif += "<CALL:5>BY1AA<QSO_DATE:8>20240301<TIME_ON:4>1200<BAND:3>20m<MODE:3>SSB<NAME:" +
                std::to_string(name.size()) + ">" + name + "<EOR>\n";
    }
    write_file(dir.path() / "cjk.adi", adif);
    fs::path png = dir.path() / "s.png";
    ASSERT_EQ(screenshot(png, {(dir.path() / "cjk.adi").string()}), 0) << read_file(dir.path() / "err.txt");
    std::optional<Picture> pic = read_png(png);
    ASSERT_TRUE(pic);
    EXPECT_LT(pic->share(0, 0, 1360, 860, Rgb8{0, 0, 0}), 0.05);
    EXPECT_GT(pic->share(0, 0, 1360, 60, kTop), 0.8);
    EXPECT_GT(pic->share(0, 100, 372, 800, kSide), 0.6);
    // The sheet is white, with ink on it.
    const Rgb8 white{0xFF, 0xFF, 0xFF};
    EXPECT_GT(pic->share(420, 100, 1300, 800, white), 0.5);
    size_t ink = 0;
    for (uint32_t y = 100; y < 800; ++y)
        for (uint32_t x = 420; x < 1300; ++x) {
            const uint8_t* p = &pic->image.pixels[(size_t(y) * pic->image.width + x) * 4];
            ink += p[0] < 128 && p[1] < 128 && p[2] < 128;
        }
    EXPECT_GT(ink, 2000u);
}

TEST_F(WindowRun, AScreenshotThatCannotBeWrittenEndsWithStatusOne) {
    write_file(dir.path() / "file", "x");
    EXPECT_EQ(screenshot(dir.path() / "file" / "s.png"), 1);
    std::string err = read_file(dir.path() / "err.txt");
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
}

// ---- Interactive ---------------------------------------------------------------------

std::string shell_out(const std::string& cmd) {
    int status = 0;
    std::string out = run_command(cmd, &status);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST_F(WindowRun, CtrlSSavesThePdfAndClosingKeepsTheChoices) {
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::create_directories(dir.path() / "out");
    write_script(bin / "zenity", "echo '" + (dir.path() / "out" / "registro").string() + "'\n");
    write_file(dir.path() / "small.adi", small_adif("IK1ZZZ", 3));
    std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    const fs::path dump = dir.path() / "widgets.json";
    Child c = start({(dir.path() / "small.adi").string()},
                    {"DISPLAY=" + display, "APPDATA=" + (dir.path() / "app").string(), "PATH=" + path,
                     "LIBGL_ALWAYS_SOFTWARE=1", "VEL_WIDGET_DUMP=" + dump.string()},
                    dir.path() / "err.txt");
    ASSERT_GT(c.pid, 0);
    const std::string env = "DISPLAY='" + display + "' ";
    const std::string bound = std::to_string(kBound.count());
    std::string wid = shell_out(env + "timeout " + bound +
                                " xdotool search --sync --name '^Velmorandist$' 2>/dev/null | head -1");
    ASSERT_FALSE(wid.empty()) << read_file(dir.path() / "err.txt");
    // Ctrl+S saves once the log is read («Aggiungi…» usable: no job holds
    // the outputs) and a sheet is shown, and reaches the window once it has
    // the keyboard: one Ctrl+S then.
    ASSERT_TRUE(test::wait_for(kBound, [&] {
        const std::string widgets = read_file(dump);
        const std::optional<test::Box> merge = test::find_in_dump(widgets, "button", "Aggiungi\xE2\x80\xA6");
        return merge && merge->enabled && test::find_in_dump(widgets, "arrow", "Foglio successivo");
    })) << read_file(dump);
    shell_out(env + "timeout " + bound + " xdotool windowfocus --sync " + wid + " mousemove --window " + wid +
              " 700 400 key ctrl+s 2>/dev/null");
    const fs::path pdf = dir.path() / "out" / "registro.pdf";
    const auto give_up = std::chrono::steady_clock::now() + kBound;
    ASSERT_TRUE(test::wait_for(kBound, [&] { return fs::exists(pdf); }));
    // The PDF may still be being written: wait until it is whole.
    while (read_file(pdf).find("%%EOF") == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");
    ASSERT_TRUE(test::send_close(display, std::stoul(wid)));
    EXPECT_EQ(c.wait(kBound), 0) << read_file(dir.path() / "err.txt");
    std::string saved = read_file(dir.path() / "app" / "Velmorandist" / "scelte.json");
    EXPECT_NE(saved.find("small.adi"), std::string::npos) << saved;
}

}  // namespace
}  // namespace vel
