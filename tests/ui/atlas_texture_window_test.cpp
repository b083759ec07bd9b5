// The real program on the test display, with a GL that refuses the storage
// of the first atlas texture the window asks for (a preloaded stand-in for
// glTexImage2D and glGetError): the atlas drawn until then and its texture
// stay, and the window goes on drawing with them. Skips without the test
// display.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "support/files.h"
#include "support/png.h"
#include "support/program_env.h"
#include "util/unicode.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Rgb8 {
    uint8_t r, g, b;
};

double share(const RgbaImage& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb8 c) {
    size_t n = 0, hit = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x, ++n) {
            const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            hit += p[0] == c.r && p[1] == c.g && p[2] == c.b;
        }
    return n ? double(hit) / double(n) : 0;
}

// A log whose names hold characters beyond the atlas's fixed ranges: the
// window builds a second atlas for them once the sheet shows.
std::string log_with_ideographs() {
    std::string adif = "<EOH>\n";
    for (char32_t c = 0x4E00; c < 0x4E00 + 120; c += 4) {
        std::string name;
        for (char32_t k = 0; k < 4; ++k) append_utf8(name, c + k);
        adif += "<CALL:5>BY1AA<QSO_DATE:8>20240301<TIME_ON:4>1200<BAND:3>20m<MODE:3>SSB<NAME:" +
                std::to_string(name.size()) + ">" + name + "<EOR>\n";
    }
    return adif;
}

TEST(AtlasTexture, ThatTheGlRefusesLeavesTheAtlasDrawnUntilThen) {
    const char* display = getenv("VEL_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display (VEL_TEST_DISPLAY)";
    // The document's fallback face, for the ideographs: the free CJK face,
    // under a name the fonts folder is searched for.
    const fs::path cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    if (!fs::exists(cjk)) GTEST_SKIP() << "no CJK face (fonts-wqy-microhei)";
    test::TempDir dir;
    test::ProgramEnvironment env(display, dir.path());
    fs::copy_file(cjk, dir.path() / "win" / "Fonts" / "msyh.ttc");
    for (const auto& [name, value] : test::preload_variables(VEL_GL_FAULT_LIBRARY)) env.set(name, value);
    env.set("VEL_GL_FAIL_TEXTURES", "1");
    test::write_file(dir.path() / "cjk.adi", log_with_ideographs());
    const fs::path png = dir.path() / "s.png";
    std::optional<pid_t> pid = start_child(
        {std::string(VEL_BINARY_DIR) + "/velmorandist", "--screenshot", png.string(), (dir.path() / "cjk.adi").string()});
    ASSERT_TRUE(pid);
    EXPECT_EQ(wait_child(*pid), 0);
    std::optional<RgbaImage> img = test::read_png_image(png);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 1360u);
    // The panels keep their colours: nothing is drawn with a texture that
    // has no storage (which shows black).
    EXPECT_LT(share(*img, 0, 0, 1360, 860, Rgb8{0, 0, 0}), 0.05);
    EXPECT_GT(share(*img, 0, 0, 1360, 60, Rgb8{0x15, 0x32, 0x29}), 0.7);
    EXPECT_GT(share(*img, 0, 100, 372, 800, Rgb8{0xF6, 0xF8, 0xF6}), 0.6);
    EXPECT_GT(share(*img, 420, 100, 1300, 800, Rgb8{0xFF, 0xFF, 0xFF}), 0.5);
    // The texts the first atlas holds are written.
    size_t ink = 0;
    for (uint32_t y = 100; y < 800; ++y)
        for (uint32_t x = 0; x < 372; ++x) {
            const uint8_t* p = &img->pixels[(size_t(y) * img->width + x) * 4];
            ink += p[0] < 128 && p[1] < 128 && p[2] < 128;
        }
    EXPECT_GT(ink, 500u);
}

}  // namespace
}  // namespace vel
