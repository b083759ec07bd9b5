/*
 * Checks what render_seal hands back and when it hands back the same picture again. Two kinds of
 * comparison run through the tests: equal addresses mean the picture came from the cache, while
 * equal content_hash values with different addresses mean it was rebuilt from the same inputs.
 * SealCacheTest::render supplies a fixed call, date and font set, so a test changes one Settings
 * field at a time and looks at the effect. The cache outlives each test, so a test first renders
 * its own baseline instead of counting on an empty cache. SealImageFile adds a temporary folder
 * for seals that are read from a signature file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "fixtures.h"
#include "fonts/font_face.h"
#include "seal/seal.h"
#include "seal/signature.h"
#include "settings/settings.h"
#include "support/child.h"

namespace vel {
namespace {

// The constant pins the hash of one exact 1 x 1 picture, so a change to the hash function or to
// what is fed into it fails here even if different pictures still get different hashes.
TEST(SealImage, ContentHash) {
    RgbaImage img;
    img.width = 1;
    img.height = 1;
    img.pixels = {1, 2, 3, 4};
    const auto seal = make_seal_image(img);
    EXPECT_EQ(seal->content_hash, 0xc3036c19d779872dULL);
    EXPECT_EQ(seal->width, 1u);
    EXPECT_EQ(seal->pixels, img.pixels);
    // Width and height are part of the identity, not only the bytes.
    RgbaImage wide;
    wide.width = 2;
    wide.height = 1;
    wide.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    // The copy keeps the same eight bytes, and both shapes hold two pixels of four bytes, so only
    // the dimensions can make the two hashes differ.
    RgbaImage tall = wide;
    tall.width = 1;
    tall.height = 2;
    EXPECT_NE(make_seal_image(wide)->content_hash, make_seal_image(tall)->content_hash);
}

TEST(SealImage, NonEmptyTexts) {
    EXPECT_EQ(non_empty_texts("", "A"), (std::vector<std::string>{"A"}));
    // A lone space counts as text here: the function drops only strings of length zero and trims
    // nothing, and the order of the arguments is kept.
    EXPECT_EQ(non_empty_texts(" ", ""), (std::vector<std::string>{" "}));
    EXPECT_TRUE(non_empty_texts("", "").empty());
    EXPECT_EQ(non_empty_texts("a", "b"), (std::vector<std::string>{"a", "b"}));
}

// The stamp call is left empty on purpose: render_seal then falls back on the call passed as its
// argument, so tests can choose the call through render.
Settings stamp_settings() {
    Settings s;
    s.seal = SealKind::Stamp;
    s.stamp_call = "";
    return s;
}

// The cache is one per process; every test below sets it up as it needs.
class SealCacheTest : public ::testing::Test {
protected:
    const FontSet& fonts() { return *test::builtin_fonts(); }
    // Both defaults are constants, so two calls that pass only settings have identical inputs. A
    // date taken from the clock could change between two renders.
    SealResult render(const Settings& s, std::string_view call = "IZ0ABC",
                      std::string_view date = "15/12/2026") {
        return render_seal(s, call, date, fonts());
    }
};

TEST_F(SealCacheTest, NoSealIsNothing) {
    Settings s;
    s.seal = SealKind::None;
    EXPECT_TRUE(render(s).is_none());
    // The image kind without a path counts as no seal at all, not as an error: there is neither a
    // picture nor a message.
    s.seal = SealKind::Image;
    s.seal_image.reset();
    EXPECT_TRUE(render(s).is_none());
}

TEST_F(SealCacheTest, StampNeedsACall) {
    Settings s = stamp_settings();
    // Spaces alone count as an empty call. The fallback passed to render is empty as well, so
    // nothing is left to draw and the user gets a message instead.
    s.stamp_call = "   ";
    const SealResult r = render(s, "");
    EXPECT_FALSE(r.has_image());
    EXPECT_EQ(r.message, "Scrivi il nominativo da mettere nel timbro.");
}

// The result a keeps its picture alive for the whole test. A rebuilt picture therefore can't land
// at the same address by chance, and equal pointers do prove a cache hit.
TEST_F(SealCacheTest, SameInputsGiveTheSamePicture) {
    Settings s = stamp_settings();
    const SealResult a = render(s);
    ASSERT_TRUE(a.has_image()) << a.message;
    EXPECT_FALSE(a.has_message());
    EXPECT_EQ(a.image->width, 1000u);
    const SealResult b = render(s);
    EXPECT_EQ(a.image.get(), b.image.get());

    // The call as used: typed in lower case with spaces, or the default call.
    s.stamp_call = "  iz0abc ";
    // Passing K1ABC shows that the call in the settings wins over the default one. After trimming
    // and upper-casing it is IZ0ABC, the call of the first render, so the entry still matches.
    EXPECT_EQ(render(s, "K1ABC").image.get(), a.image.get());
    s.stamp_call = "";
    EXPECT_EQ(render(s, "iz0abc").image.get(), a.image.get());

    // Settings that do not reach the picture.
    s.seal_mm = 55;
    s.seal_every = true;
    EXPECT_EQ(render(s).image.get(), a.image.get());
    // Nothing or a message leaves the entry alone.
    Settings none;
    // This relies on default-constructed Settings having no seal. If that default changes, this
    // line fails rather than the cache checks around it.
    EXPECT_TRUE(render(none).is_none());
    Settings nocall = stamp_settings();
    EXPECT_TRUE(render(nocall, "").has_message());
    EXPECT_EQ(render(s).image.get(), a.image.get());
}

// Going A, B, A needs three builds because rendering B replaces the entry for A. The third picture
// equals the first in content but is a new object, and holding first keeps the two addresses
// comparable.
TEST_F(SealCacheTest, ChangingTiltAndBackRebuildsWithTheSameHash) {
    Settings s = stamp_settings();
    const auto first = render(s).image;
    s.stamp_tilt = !s.stamp_tilt;
    const auto other = render(s).image;
    s.stamp_tilt = !s.stamp_tilt;
    const auto again = render(s).image;
    ASSERT_TRUE(first && other && again);
    EXPECT_NE(first.get(), other.get());
    EXPECT_NE(first.get(), again.get());
    EXPECT_EQ(first->content_hash, again->content_hash);
    EXPECT_NE(first->content_hash, other->content_hash);
    // The holder of the old picture keeps it intact.
    EXPECT_EQ(first->pixels.size(), size_t(first->width) * first->height * 4);
}

TEST_F(SealCacheTest, DateMattersOnlyWhenShown) {
    Settings s = stamp_settings();
    s.stamp_date = true;
    const auto today = render(s, "IZ0ABC", "15/12/2026").image;
    const auto tomorrow = render(s, "IZ0ABC", "16/12/2026").image;
    EXPECT_NE(today->content_hash, tomorrow->content_hash);
    s.stamp_date = false;
    // With the date hidden the test asks for the same object, not just the same hash: the date
    // must stay out of the cache comparison, or the seal would be rebuilt each day for nothing.
    const auto a = render(s, "IZ0ABC", "15/12/2026").image;
    const auto b = render(s, "IZ0ABC", "16/12/2026").image;
    EXPECT_EQ(a.get(), b.get());
}

// Each step starts again from a fresh copy of s, so exactly one aspect differs from base and a
// failure points at the input that was left out of the comparison.
TEST_F(SealCacheTest, OtherStampInputsRebuild) {
    Settings s = stamp_settings();
    const auto base = render(s).image;
    Settings t = s;
    t.stamp_color = Rgb{1, 2, 3};
    EXPECT_NE(render(t).image->content_hash, base->content_hash);
    t = s;
    // The tilt is set along with the shape because the pinned height of 430 is for an untilted
    // rectangle.
    t.stamp_shape = StampShape::Rect;
    t.stamp_tilt = false;
    EXPECT_EQ(render(t).image->height, 430u);
    t = s;
    t.stamp_text = "Controllato";
    EXPECT_NE(render(t).image->content_hash, base->content_hash);
    t = s;
    t.stamp_note = "QRP";
    EXPECT_NE(render(t).image->content_hash, base->content_hash);
    t = s;
    // This input shows only because the default call IZ0ABC contains a zero. With a call that has
    // none, the picture might not change.
    t.slashed_zero = !s.slashed_zero;
    EXPECT_NE(render(t).image->content_hash, base->content_hash);
}

class SealImageFile : public SealCacheTest {
protected:
    void SetUp() override { dir_ = test::temp_folder("sealfile"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(SealImageFile, SignatureIsCachedUntilTheFileChanges) {
    // A black stroke on white paper.
    RgbaImage img;
    img.width = 30;
    img.height = 20;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 30; ++x) {
            // The stroke covers x 5 to 24 in row 10, which is 20 pixels by 1. That is the size
            // expected once cleaning has cropped the paper away.
            const uint8_t v = (y == 10 && x >= 5 && x < 25) ? 0 : 255;
            img.pixels.insert(img.pixels.end(), {v, v, v, 255});
        }
    const auto path = dir_ / "firma.png";
    test::write_bytes(path, test::png_rgba(img));

    Settings s;
    s.seal = SealKind::Image;
    s.seal_image = path.string();
    s.seal_clean = true;
    const SealResult a = render(s);
    ASSERT_TRUE(a.has_image()) << a.message;
    EXPECT_EQ(a.image->width, 20u);
    EXPECT_EQ(a.image->height, 1u);
    EXPECT_EQ(render(s).image.get(), a.image.get());

    // The clean flag belongs to the cached inputs. With it off, the picture must be the file's 30
    // x 20 pixels byte for byte.
    s.seal_clean = false;
    const SealResult raw = render(s);
    ASSERT_TRUE(raw.has_image());
    EXPECT_EQ(raw.image->width, 30u);
    EXPECT_EQ(raw.image->pixels, img.pixels);
    // The entry now holds the raw picture, so the next render builds the cleaned one anew. The
    // later comparisons therefore use b and not a.
    s.seal_clean = true;

    // Touching the file: same picture content, rebuilt.
    const SealResult b = render(s);
    // Setting the time explicitly avoids depending on the resolution of file times: a rewrite
    // moments later could carry the same stamp. The bytes don't change, which is why the hash must
    // stay equal.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    const SealResult c = render(s);
    ASSERT_TRUE(c.has_image());
    EXPECT_NE(c.image.get(), b.image.get());
    EXPECT_EQ(c.image->content_hash, b.image->content_hash);

    // A damaged file is reported, and the cache keeps its old entry.
    test::write_bytes(path, test::Bytes{'n', 'o'});
    // Writing the file set its time to now. Ten seconds more put it clearly past the earlier time
    // plus five, so the change can't be missed.
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    EXPECT_EQ(render(s).message, "Non riesco a leggere quell'immagine: usa un file PNG o JPG.");
    // A deleted file is reported too, not served from the cache.
    std::filesystem::remove(path);
    const SealResult gone = render(s);
    EXPECT_FALSE(gone.has_image());
    EXPECT_EQ(gone.message, "Non trovo più l'immagine della firma: sceglila di nuovo.");
}

// A stored signature larger than any import now stores (an older build kept
// 800 x 1601 or 2 x 40,000 as they came) is fitted when it is read; one
// that fits is used as it is.
TEST_F(SealImageFile, AStoredSignatureTooLargeIsFittedWhenRead) {
    // The stored size is w x h and the size expected after fitting is fw x fh.
    struct Case {
        uint32_t w, h, fw, fh;
    };
    // The longer side is brought to 1600 and the other follows in proportion. 800 x 1600 / 1601 is
    // 799.5, expected as 800; 2 x 1600 / 40000 is 0.08, which must become 1 and not 0. The last
    // case sits exactly on the limit and isn't scaled.
    const Case cases[] = {{800, 1601, 800, 1600}, {2, 40000, 1, 1600}, {40000, 3, 1600, 1}, {1600, 1600, 1600, 1600}};
    for (const Case& c : cases) {
        for (bool clean : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (clean ? ", cleaned" : ""));
            // A grey stroke across white paper, top to bottom.
            RgbaImage img;
            img.width = c.w;
            img.height = c.h;
            img.pixels.assign(size_t(c.w) * c.h * 4, 255);
            // The two conditions pick the single column w / 2: for w = 800 only x = 400 passes,
            // for w = 2 only x = 1. Three bytes are filled, so alpha stays 255.
            for (uint32_t y = 0; y < c.h; ++y)
                for (uint32_t x = 0; x < c.w; ++x)
                    if (x * 2 + 1 >= c.w && x * 2 <= c.w) std::fill_n(&img.pixels[(size_t(y) * c.w + x) * 4], 3, 40);
            const auto path = dir_ / ("firma-" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
            test::write_bytes(path, test::png_rgba(img));
            Settings s;
            s.seal = SealKind::Image;
            s.seal_image = path.string();
            s.seal_clean = clean;
            const SealResult r = render(s);
            ASSERT_TRUE(r.has_image()) << r.message;
            EXPECT_LE(r.image->width, kMaxSignatureSide);
            EXPECT_LE(r.image->height, kMaxSignatureSide);
            // With cleaning on, the crop around the stroke decides the size, so only the upper
            // limit is checked there. Without it the exact size is known.
            if (!clean) {
                EXPECT_EQ(r.image->width, c.fw);
                EXPECT_EQ(r.image->height, c.fh);
                if (c.fw == c.w && c.fh == c.h) {
                    EXPECT_EQ(r.image->pixels, img.pixels);
                }
            }
        }
    }
}

// A pipe named as the signature: the seal fails at once with the decoding
// message, and the next seal is made as usual.
TEST_F(SealImageFile, APipeAsTheSignatureFailsWithoutWaiting) {
    // Opening a pipe for reading normally blocks until some program opens it for writing, and here
    // none ever does.
    const auto path = dir_ / "firma.png";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The render runs in a child process so that a blocked open ends only the child and not the
    // whole test run. Exit code 1 means the pipe gave the wrong result, 2 means the stamp rendered
    // after it failed.
    test::ChildEnd end = test::run_in_child(
        [&] {
            Settings s;
            s.seal = SealKind::Image;
            s.seal_image = path.string();
            const SealResult r = render(s);
            if (r.has_image() || r.message != kSignatureUnreadableMessage) return 1;
            return render(stamp_settings()).has_image() ? 0 : 2;
        },
        10);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal << " (it waited for a writer)";
    EXPECT_EQ(end.code, 0);
}

TEST_F(SealImageFile, FailedLoadKeepsTheOldEntry) {
    Settings st = stamp_settings();
    const auto stamp = render(st).image;
    Settings s;
    s.seal = SealKind::Image;
    s.seal_image = (dir_ / "manca.png").string();
    EXPECT_TRUE(render(s).has_message());
    EXPECT_EQ(render(st).image.get(), stamp.get());
}

TEST_F(SealCacheTest, ConcurrentCallersShareOnePicture) {
    Settings s = stamp_settings();
    // No other test here uses this call, so the picture isn't cached yet and the threads really
    // compete to build it.
    s.stamp_call = "IU8CONC";
    std::vector<std::shared_ptr<const SealImage>> got(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the vector is never resized, so the results need no
    // lock. They are compared after the joins.
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = render(s).image; });
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());
}

}  // namespace
}  // namespace vel
