/*
 * Composes small display lists into PDF bytes and checks them from outside: the bytes go to a
 * temporary folder, and qpdf, pdfinfo, pdftotext, pdffonts or pdfimages report what a reader finds
 * there. Failures and repeatability are checked directly on the result, its message and the page
 * counter. Most tests go through a helper that asks for the pages in their own order; those about
 * page order, threads or a failing painter call the composer themselves. The last test runs the
 * whole way from an ADIF log through the layout to the PDF. Tests that need a font file from the
 * system skip when they find it missing, where they check for it.
 */
#include "output/pdf.h"

// g++ 12 sees the inactive members of a moved std::variant as possibly
// uninitialised in these test bodies; the warning is spurious.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "log/filter.h"
#include "log/log.h"
#include "platform/child_process.h"
#include "seal/seal.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/pdf_fonts.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// A new face object of the built-in font on every call.
std::shared_ptr<const FontFace> builtin_face() {
    std::string_view b = builtin_font_bytes();
    return build_font_face(std::vector<uint8_t>(b.begin(), b.end()));
}

// Gives null when the file is missing, which lets a test skip on a machine without that font.
std::shared_ptr<const FontFace> face_from_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return build_font_face(std::move(bytes));
}

// Each call builds new face objects, so two sets have equal contents at different addresses. The
// fallback is empty unless asked for, and also when the DejaVu file is not installed.
FontSet test_fonts(bool with_fallback = false) {
    FontSet set;
    set.family = "Ubuntu";
    set.regular = builtin_face();
    set.bold = builtin_face();  // a distinct face object: two embedded fonts
    if (with_fallback) set.fallback = face_from_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return set;
}

// x and y are in points from the top left corner of the sheet, with y at the baseline.
DrawText text(std::string t, float x, float y, float size = 10, bool bold = false) {
    return DrawText{std::move(t), x, y, size, bold, Rgb{28, 32, 30}};
}

// Between them the two pages use the regular and the bold face, characters outside ASCII, a
// rectangle and a line of three points, so one composition passes through the common kinds of
// item.
std::vector<DrawList> sample_pages() {
    DrawList p0;
    p0.push_back(text("Log di stazione \xC2\xB7 IZ0ABC", 40, 60, 22, true));
    p0.push_back(text("Citt\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9 \xC2\xB7 M\xC3\xBCller", 40, 90));
    p0.push_back(DrawRect{40, 100, 500, 1.6f, Rgb{30, 94, 70}});
    DrawPolyline tick;
    tick.points = {{50, 120}, {52, 123}, {56, 117}};
    tick.width = 1.3f;
    tick.color = Rgb{30, 94, 70};
    p0.push_back(tick);
    DrawList p1;
    p1.push_back(text("Pagina 2 di 2", 40, 60));
    return {p0, p1};
}

// Asks for the pages 0 to n - 1 in order and leaves the number of threads at its default. The
// painter returns a copy of each list, and pages stays alive until the call is over.
PdfResult compose(const FontSet& fonts, const std::vector<DrawList>& pages, PdfSheet sheet,
                  PageCounter& counter) {
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < pages.size(); ++i) idx.push_back(i);
    return compose_pdf_lists(fonts, sheet, idx, [&](uint32_t i) { return pages[i]; }, counter);
}

PdfSheet a4(std::string title = "IZ0ABC \xC2\xB7 Log di stazione \xC2\xB7 Log completo") {
    // 210 x 297 mm in points: 210 / 25.4 * 72 = 595.2756 and 297 / 25.4 * 72 = 841.8898.
    return PdfSheet{595.2756f, 841.8898f, std::move(title)};
}

class PdfTest : public ::testing::Test {
protected:
    TempDir dir;
    // Writes into the fixture's own folder and returns the path. Saving twice under the same name
    // replaces the first file, so a test that needs both must name them.
    fs::path save(const std::string& bytes, const std::string& name = "out.pdf") {
        fs::path p = dir.path() / name;
        write_file(p, bytes);
        return p;
    }
};

TEST_F(PdfTest, WellFormedWithMetadataLanguageAndA4) {
    FontSet fonts = test_fonts();
    PageCounter counter{0};
    PdfResult r = compose(fonts, sample_pages(), a4(), counter);
    ASSERT_TRUE(r.ok()) << r.message();
    // The counter ends at the number of pages written; callers start it at 0.
    EXPECT_EQ(counter.load(), 2u);
    fs::path p = save(*r);
    int status = -1;
    // Messages on the error stream are joined to the output, so that a warning can be searched for
    // below and shown when the test fails.
    std::string check = test::run_command("qpdf --check '" + p.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;

    std::string info = test::run_command("pdfinfo '" + p.string() + "' 2>&1");
    EXPECT_NE(info.find("Title:           IZ0ABC \xC2\xB7 Log di stazione \xC2\xB7 Log completo\n"),
              std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         Velmorandist\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // A date in the file would make its bytes depend on when it was composed, against the promise
    // of equal bytes for equal input.
    EXPECT_EQ(info.find("CreationDate"), std::string::npos) << info;
    EXPECT_EQ(info.find("ModDate"), std::string::npos) << info;

    // The catalog, as the reader sees it after the update, carries the language.
    fs::path q = dir.path() / "qdf.pdf";
    // The rewritten file has its streams uncompressed and its objects outside object streams, so
    // the catalog can be found by a plain text search.
    test::run_command("qpdf --qdf --object-streams=disable '" + p.string() + "' '" + q.string() + "'");
    std::ifstream in(q, std::ios::binary);
    std::string qdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    // The pattern stops at the first '>', so it finds the catalog only while no nested dictionary
    // or hex string stands inside it.
    ASSERT_TRUE(std::regex_search(qdf, m, std::regex("<<[^>]*/Type /Catalog[^>]*>>")));
    EXPECT_NE(m.str().find("/Lang (it)"), std::string::npos) << m.str();
    EXPECT_NE(m.str().find("/Pages"), std::string::npos) << m.str();
}

TEST_F(PdfTest, SameBytesOnEveryRun) {
    FontSet fonts = test_fonts();
    PageCounter c1{0}, c2{0};
    PdfResult a = compose(fonts, sample_pages(), a4(), c1);
    // The second run gets its own faces at other addresses, so an order of fonts or glyphs that
    // followed pointers could show up as a difference.
    PdfResult b = compose(test_fonts(), sample_pages(), a4(), c2);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);
}

TEST_F(PdfTest, TextComesBackExactlyAndFontsAreEmbeddedSubsets) {
    FontSet fonts = test_fonts();
    PageCounter counter{0};
    // U+E000 has no glyph anywhere: it is drawn as '?' but keeps its text.
    DrawList page{text("Citt\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9 \xC2\xB7 n\xC2\xB0 \xE2\x80\xA6 "
                       "a\xEE\x80\x80z ?", 40, 90),
                  text("Totale 1.000 QSO", 40, 120, 9.5f, true)};
    PdfResult r = compose(fonts, {page}, a4(""), counter);
    ASSERT_TRUE(r.ok());
    fs::path p = save(*r);
    std::string got = test::run_command("pdftotext -enc UTF-8 -layout '" + p.string() + "' - 2>&1");
    EXPECT_NE(got.find("Citt\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9 \xC2\xB7 n\xC2\xB0 \xE2\x80\xA6 "
                       "a\xEE\x80\x80z ?"),
              std::string::npos) << got;
    EXPECT_NE(got.find("Totale 1.000 QSO"), std::string::npos) << got;

    std::vector<std::string> embedded = test::pdf_font_rows(p);
    for (const std::string& row : embedded) {
        // The name of a subset font starts with a tag of six letters and a plus sign.
        EXPECT_NE(row.find('+'), std::string::npos) << "not a subset: " << row;
        EXPECT_NE(row.find(" yes yes "), std::string::npos) << "not embedded: " << row;
    }
    // Regular and bold, each in one or more subsets (cairo keeps Latin
    // glyphs and the others in separate subsets).
    EXPECT_GE(embedded.size(), 2u);

    // No title given: none in the file.
    std::string info = test::run_command("pdfinfo '" + p.string() + "' 2>&1");
    EXPECT_EQ(info.find("Title:"), std::string::npos) << info;
}

TEST_F(PdfTest, FallbackFaceRunsAndTheirText) {
    FontSet fonts = test_fonts(true);
    if (!fonts.fallback) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    // Glyph 0 means that a face lacks the character. These two checks make sure the snowman really
    // has to come from the fallback; without them the test could pass while never changing face.
    ASSERT_EQ(fonts.regular->entry(U'\u2603').glyph_id, 0) << "the built-in font has the snowman";
    ASSERT_NE(fonts.fallback->entry(U'\u2603').glyph_id, 0);
    PageCounter counter{0};
    // The text is bold, and the bold face has the same bytes as the regular one checked above. The
    // literal is split because 'c' and 'd' are hex digits and would otherwise be read as part of
    // the \x83 escape.
    DrawList page{text("ab\xE2\x98\x83" "cd", 40, 90, 12, true)};
    PdfResult r = compose(fonts, {page}, a4(""), counter);
    ASSERT_TRUE(r.ok());
    fs::path p = save(*r);
    std::string got = test::run_command("pdftotext -enc UTF-8 '" + p.string() + "' - 2>&1");
    EXPECT_NE(got.find("ab\xE2\x98\x83" "cd"), std::string::npos) << got;
    std::string fontsout = test::run_command("pdffonts '" + p.string() + "' 2>&1");
    EXPECT_NE(fontsout.find("DejaVuSans"), std::string::npos) << fontsout;
}

TEST_F(PdfTest, CffFaceIsEmbeddedAsCidType0AndItsTextComesBack) {
    auto face = face_from_file("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (!face) GTEST_SKIP() << "no CFF font installed";
    FontSet fonts;
    // One face object serves as regular and bold; only the regular one is used by the text below.
    fonts.regular = face;
    fonts.bold = face;
    PageCounter counter{0};
    DrawList page{text("Citt\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9 \xC2\xB7 \xE2\x80\xA6", 40, 90)};
    PdfResult r = compose(fonts, {page}, a4(""), counter);
    ASSERT_TRUE(r.ok());
    fs::path p = save(*r);
    int status = -1;
    std::string check = test::run_command("qpdf --check '" + p.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    std::string got = test::run_command("pdftotext -enc UTF-8 '" + p.string() + "' - 2>&1");
    EXPECT_NE(got.find("Citt\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9 \xC2\xB7 \xE2\x80\xA6"), std::string::npos) << got;
    std::string fontsout = test::run_command("pdffonts '" + p.string() + "' 2>&1");
    // This is how pdffonts names a CID font with CFF outlines; a TrueType face is listed under a
    // different type.
    EXPECT_NE(fontsout.find("CID Type 0C"), std::string::npos) << fontsout;
    EXPECT_NE(fontsout.find("+NimbusSans-Regular"), std::string::npos) << fontsout;
}

TEST_F(PdfTest, ImageStoredOnceForManyPages) {
    FontSet fonts = test_fonts();
    auto img = std::make_shared<SealImage>();
    img->width = 4;
    img->height = 2;
    for (int i = 0; i < 8; ++i) {
        // Alpha runs from 0 to 7 * 36 = 252, so no pixel is fully opaque and the picture needs a
        // soft mask.
        uint8_t a = uint8_t(i * 36);
        img->pixels.insert(img->pixels.end(), {200, 30, 30, a});
    }
    // The copies made below have the same pixels and this same hash but each its own address, so a
    // single stored object means that pictures are not told apart by pointer.
    img->content_hash = 0x1234;
    std::vector<DrawList> pages;
    for (int i = 0; i < 40; ++i) {
        // A copy of the same picture on every page, as the layout shares it.
        auto copy = std::make_shared<SealImage>(*img);
        DrawList list(1);
        list[0].emplace<DrawImage>(DrawImage{copy, 400, 700, 100, 50});
        list.push_back(text("x", 40, 60));
        pages.push_back(std::move(list));
    }
    PageCounter counter{0};
    PdfResult r = compose(fonts, pages, a4(), counter);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(counter.load(), 40u);
    fs::path p = save(*r);
    int status = -1;
    std::string check = test::run_command("qpdf --check '" + p.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    std::string images = test::run_command("pdfimages -list '" + p.string() + "' 2>&1");
    // One line per placement, but a single object number for the picture.
    std::istringstream lines(images);
    std::string line;
    std::set<std::string> objects;
    int placements = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string page, num, type, w, h, color, comp, bpc, enc, interp, object, id;
        // The columns are read by position; the object number is the eleventh. A row with fewer
        // words leaves the remaining strings empty.
        f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc >> interp >> object >> id;
        // Leaves out the heading rows and the rows of type smask, which pdfimages lists separately
        // for the transparency.
        if (type == "image") {
            ++placements;
            objects.insert(object);
        }
    }
    EXPECT_EQ(placements, 40) << images;
    EXPECT_EQ(objects.size(), 1u) << images;
}

// A line of two points must have butt caps and one of three points round caps and joins. The two
// lines go into separate files, so that finding an operator tells which line it belongs to.
TEST_F(PdfTest, LineCapsFollowThePointCount) {
    FontSet fonts = test_fonts();
    DrawPolyline rule;
    rule.points = {{10, 10}, {100, 10}};
    rule.width = 0.35f;
    DrawPolyline tick;
    tick.points = {{10, 20}, {12, 23}, {16, 17}};
    tick.width = 1.3f;
    PageCounter counter{0};
    std::vector<DrawList> rules(1), ticks(1);
    rules[0].push_back(rule);
    ticks[0].push_back(tick);
    PdfResult r1 = compose(fonts, rules, a4(), counter);
    PdfResult r2 = compose(fonts, ticks, a4(), counter);
    ASSERT_TRUE(r1.ok() && r2.ok());
    // Both calls use the same two file names; the text is returned in memory before the next call
    // overwrites them.
    auto content = [&](const std::string& bytes) {
        fs::path p = save(bytes, "c.pdf");
        fs::path q = dir.path() / "cq.pdf";
        test::run_command("qpdf --qdf --object-streams=disable '" + p.string() + "' '" + q.string() + "'");
        std::ifstream in(q, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string c1 = content(*r1), c2 = content(*r2);
    // In a PDF page "0 J" sets butt caps, "1 J" round caps and "1 j" round joins. Butt caps are
    // the initial state, but the test wants them written out.
    EXPECT_NE(c1.find("0 J"), std::string::npos);
    EXPECT_EQ(c1.find("1 J"), std::string::npos);
    EXPECT_NE(c2.find("1 J"), std::string::npos);
    EXPECT_NE(c2.find("1 j"), std::string::npos);
}

TEST_F(PdfTest, BadSheetSizeGivesItsMessage) {
    FontSet fonts = test_fonts();
    PageCounter counter{0};
    // Zero, negative, infinite and not a number. The last needs its own case because every ordered
    // comparison with NaN is false, so a check such as width <= 0 would let it pass.
    for (PdfSheet sheet : {PdfSheet{0, 841.89f, ""}, PdfSheet{595.0f, -1, ""},
                           PdfSheet{std::numeric_limits<float>::infinity(), 841.89f, ""},
                           PdfSheet{std::numeric_limits<float>::quiet_NaN(), 841.89f, ""}}) {
        PdfResult r = compose(fonts, sample_pages(), sheet, counter);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "Formato del foglio non valido.");
    }
    // One counter serves all four attempts and is still 0: the size is refused before any page is
    // counted.
    EXPECT_EQ(counter.load(), 0u);
    // Without pages the size is never looked at.
    PdfResult none = compose(fonts, {}, PdfSheet{0, 0, ""}, counter);
    EXPECT_TRUE(none.ok());
}

TEST_F(PdfTest, FaceThatCannotBeMadeFailsInsteadOfDroppingText) {
    FontSet fonts = test_fonts();
    // The copy keeps its glyph tables, so looking up characters still works; only the bytes needed
    // to embed the font are unusable. The title on the first sample page is bold, so this face is
    // really used.
    auto broken = std::make_shared<FontFace>(*fonts.bold);
    broken->font_bytes = std::make_shared<const std::vector<uint8_t>>(100, uint8_t(7));
    fonts.bold = broken;
    PageCounter counter{0};
    PdfResult r = compose(fonts, sample_pages(), a4(), counter);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Non sono riuscito a comporre il PDF.");
}

// One page with every kind of unusable item: a negative size, coordinates that are not numbers, a
// single point, a font size of 0, an image without pixels and no image at all. Composition must
// succeed, and the file must still be well formed.
TEST_F(PdfTest, ItemsThatCannotBeDrawnAreSkipped) {
    FontSet fonts = test_fonts();
    float nan = std::numeric_limits<float>::quiet_NaN();
    DrawPolyline single;
    single.points = {{1, 1}};
    DrawPolyline bad;
    bad.points = {{1, 1}, {nan, 2}};
    auto empty_img = std::make_shared<SealImage>();
    DrawList page;
    page.push_back(DrawRect{10, 10, -5, 5, Rgb{}});
    page.push_back(DrawRect{nan, 10, 5, 5, Rgb{}});
    page.push_back(single);
    page.push_back(bad);
    page.push_back(text("x", nan, 10));
    page.push_back(text("zero", 10, 10, 0));
    // Two bytes that are never valid in UTF-8. This text is not dropped: each of the bytes becomes
    // one U+FFFD, which gives the two replacement characters expected at the end.
    page.push_back(text("bad \xFF\xFE utf8", 10, 30));
    page.push_back(DrawImage{empty_img, 10, 10, 50, 50});
    page.push_back(DrawImage{nullptr, 10, 10, 50, 50});
    // Comes last, so finding it in the output shows that the bad items before it did not end the
    // page.
    page.push_back(text("ok", 10, 50));
    PageCounter counter{0};
    PdfResult r = compose(fonts, {page}, a4(), counter);
    ASSERT_TRUE(r.ok()) << r.message();
    fs::path p = save(*r);
    int status = -1;
    std::string check = test::run_command("qpdf --check '" + p.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    std::string got = test::run_command("pdftotext -enc UTF-8 '" + p.string() + "' - 2>&1");
    EXPECT_NE(got.find("ok"), std::string::npos);
    EXPECT_NE(got.find("bad \xEF\xBF\xBD\xEF\xBF\xBD utf8"), std::string::npos) << got;
}

TEST(PdfTitle, NonEmptyPartsJoined) {
    EXPECT_EQ(pdf_document_title("", "", "Log completo"), "Log completo");
    // A part made of spaces counts as empty, so it adds no separator.
    EXPECT_EQ(pdf_document_title("", "  ", ""), "");
    // Spaces around a part are trimmed before joining; those next to the middle dot belong to the
    // separator.
    EXPECT_EQ(pdf_document_title("IZ0ABC", "  Log di stazione ", "2024"),
              "IZ0ABC \xC2\xB7 Log di stazione \xC2\xB7 2024");
    EXPECT_EQ(pdf_document_title("IZ0ABC", "", "2024"), "IZ0ABC \xC2\xB7 2024");
}

TEST_F(PdfTest, SameBytesForAnyNumberOfThreads) {
    FontSet fonts = test_fonts(true);
    auto img = std::make_shared<SealImage>();
    img->width = 3;
    img->height = 3;
    for (int i = 0; i < 9; ++i) img->pixels.insert(img->pixels.end(), {10, 200, 30, uint8_t(i * 30)});
    img->content_hash = 77;
    std::vector<DrawList> pages;
    // 37 pages do not divide evenly among 2, 3 or 8 threads. Size, face, fallback text and image
    // change with different periods, so the pages need different glyphs and resources whichever
    // way the work is split.
    for (int i = 0; i < 37; ++i) {
        DrawList list;
        list.push_back(text("Pagina " + std::to_string(i + 1) + " \xC2\xB7 Citt\xC3\xA0", 40, 60,
                            9 + float(i % 3), i % 2 == 0));
        // Pages 0, 5, 10 and so on to 35 also have the snowman and a character without a glyph in
        // the built-in font.
        if (i % 5 == 0) list.push_back(text("neve \xE2\x98\x83 \xEE\x80\x80", 40, 80));
        if (i % 4 == 0) list.emplace_back(DrawImage{img, 300, 600, 60, 60});
        // The height differs on each page, so two pages that changed places would change the
        // bytes.
        list.emplace_back(DrawRect{40, 100, 500, float(i), Rgb{200, 220, 210}});
        pages.push_back(std::move(list));
    }
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < pages.size(); ++i) idx.push_back(i);
    std::string first;
    // The run on one thread comes first and is the reference for the others. A count of 0 must be
    // accepted too and give the same bytes.
    for (unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
        PageCounter counter{0};
        PdfResult r = compose_pdf_lists(fonts, a4(), idx, [&](uint32_t i) { return pages[i]; },
                                        counter, threads);
        ASSERT_TRUE(r.ok()) << threads;
        EXPECT_EQ(counter.load(), pages.size()) << threads;
        // Only the reference goes through qpdf, since the other results must equal it byte for
        // byte.
        if (first.empty()) {
            first = *r;
            fs::path p = save(first);
            int status = -1;
            std::string check = test::run_command("qpdf --check '" + p.string() + "' 2>&1", &status);
            EXPECT_EQ(status, 0) << check;
        } else {
            EXPECT_EQ(*r, first) << threads << " threads";
        }
    }
}

TEST_F(PdfTest, PagesInTheOrderAskedAndRepeatsAllowed) {
    FontSet fonts = test_fonts();
    std::vector<DrawList> pages;
    for (const char* t : {"Primo", "Secondo", "Terzo"}) pages.push_back(DrawList{text(t, 40, 60)});
    // Page 2 is asked for twice and page 1 not at all.
    const std::vector<uint32_t> order{2, 0, 2};
    PageCounter counter{0};
    PdfResult r = compose_pdf_lists(fonts, a4(), order, [&](uint32_t i) { return pages[i]; },
                                    counter, 3);
    ASSERT_TRUE(r.ok());
    // Counts pages written, not different ones: the repeated page counts twice.
    EXPECT_EQ(counter.load(), 3u);
    fs::path p = save(*r);
    // pdftotext numbers pages from 1, so its page 1 is the first entry of the order, index 2, with
    // the text "Terzo". Equal -f and -l limit the output to that one page.
    for (auto [page, want] : {std::pair{1, "Terzo"}, std::pair{2, "Primo"}, std::pair{3, "Terzo"}}) {
        std::string got = test::run_command("pdftotext -f " + std::to_string(page) + " -l " +
                                            std::to_string(page) + " '" + p.string() + "' - 2>&1");
        EXPECT_NE(got.find(want), std::string::npos) << page << ": " << got;
    }
}

TEST_F(PdfTest, FallbackFaceIsNeitherReadNorEmbeddedWhenNoTextNeedsIt) {
    FontSet fonts = test_fonts();
    // Atomic because the loader may be called from a thread of the composer.
    std::atomic<int> loads{0};
    fonts.fallback = FallbackFace::lazy([&loads] {
        ++loads;
        return face_from_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    });
    PageCounter counter{0};
    PdfResult r = compose(fonts, sample_pages(), a4(), counter);
    ASSERT_TRUE(r.ok());
    // The sample pages have accents, a dash and a middle dot, all of which the built-in font must
    // cover for the loader to stay uncalled.
    EXPECT_EQ(loads.load(), 0);
    std::string fontsout = test::run_command("pdffonts '" + save(*r).string() + "' 2>&1");
    EXPECT_EQ(fontsout.find("DejaVu"), std::string::npos) << fontsout;
}

TEST_F(PdfTest, PaintingThatFailsGivesTheMessageAndNoBytes) {
    FontSet fonts = test_fonts();
    std::vector<uint32_t> idx(20);
    for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
    PageCounter counter{0};
    PdfResult r = compose_pdf_lists(
        fonts, a4(), idx,
        [&](uint32_t i) -> DrawList {
            // The exception starts inside the painter while four threads are at work. It has to be
            // caught and turned into a failed result, since one that escapes from a thread ends
            // the whole program.
            if (i == 7) throw std::bad_alloc();
            return DrawList{text("x", 40, 60)};
        },
        counter, 4);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Non sono riuscito a comporre il PDF.");
    // Page 7 is never finished, so the count stays below 20; how far the other pages got depends
    // on the timing.
    EXPECT_LT(counter.load(), idx.size());
}

TEST_F(PdfTest, OpaqueAndTranslucentImagesBesideThreeFonts) {
    // Every object the fonts and images were numbered for is in the file,
    // and only the translucent image has a soft mask.
    FontSet fonts = test_fonts(true);
    auto image = [](uint64_t hash, uint8_t alpha) {
        auto img = std::make_shared<SealImage>();
        img->width = 3;
        img->height = 2;
        for (int i = 0; i < 6; ++i) img->pixels.insert(img->pixels.end(), {10, uint8_t(i * 40), 30, alpha});
        // The first pixel is opaque in both pictures, so a test for transparency that looked at
        // this pixel alone would take the translucent picture for an opaque one.
        img->pixels[3] = 255;
        img->content_hash = hash;
        return img;
    };
    // Different hashes keep the two pictures apart as two stored objects.
    auto opaque = image(5, 255), translucent = image(77, 128);
    std::vector<DrawList> pages;
    for (int i = 0; i < 5; ++i) {
        DrawList list;
        // Even pages are bold and odd ones regular, and the snowman comes from the fallback: three
        // fonts in all.
        list.push_back(text("Pagina \xE2\x98\x83", 40, 60, 9, i % 2 == 0));
        list.emplace_back(DrawImage{i % 2 ? translucent : opaque, 300, 600, 60, 40});
        pages.push_back(std::move(list));
    }
    PageCounter counter{0};
    PdfResult r = compose(fonts, pages, a4(), counter);
    ASSERT_TRUE(r.ok()) << r.message();
    fs::path p = save(*r);
    int status = -1;
    std::string check = test::run_command("qpdf --check '" + p.string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    std::string fontsout = test::run_command("pdffonts '" + p.string() + "' 2>&1");
    EXPECT_NE(fontsout.find("DejaVu"), std::string::npos) << fontsout;
    std::string images = test::run_command("pdfimages -list '" + p.string() + "' 2>&1");
    std::istringstream lines(images);
    std::string line;
    std::map<std::string, int> kinds;  // type and size: how many placements
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string page, num, type, w, h;
        f >> page >> num >> type >> w >> h;
        // Rows are counted by type and size, for example "image 3x2"; heading rows have another
        // word in the third column and fall away.
        if (type == "image" || type == "smask") ++kinds[type + " " + w + "x" + h];
    }
    // Five pages place one image each. The translucent one is on pages 1 and 3 only, hence two
    // soft masks.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"image 3x2", 5}, {"smask 3x2", 2}})) << images;
}

// Names whose accents the log stores as combining marks after their letters
// read back from the PDF composed, one character per accented letter.
TEST_F(PdfTest, DecomposedNamesReadComposed) {
    struct Name {
        std::string written, composed;
    };
    const Name names[] = {
        {"Jose\xCC\x81 Mun\xCC\x83oz", "Jos\xC3\xA9 Mu\xC3\xB1oz"},
        {"Nicolo\xCC\x80", "Nicol\xC3\xB2"},
        {"Zoe\xCC\x88 A\xCC\x8Angstro\xCC\x88m", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m"},
    };
    // Builds one ADIF field with its length in bytes, as the format wants it: the second name has
    // 6 letters and a mark of 2 bytes, so it gets length 8.
    auto field = [](std::string_view name, const std::string& value) {
        return "<" + std::string(name) + ":" + std::to_string(value.size()) + ">" + value;
    };
    std::string adif = "<ADIF_VER:5>3.1.4<EOH>\n";
    for (size_t i = 0; i < std::size(names); ++i)
        adif += field("CALL", "EA" + std::to_string(i) + "XYZ") + field("QSO_DATE", "20240301") +
                field("TIME_ON", "101" + std::to_string(i)) + field("NAME", names[i].written) + "<EOR>\n";
    Expected<Log> log = load_adif_log("log", adif);
    ASSERT_TRUE(log.ok()) << log.message();
    Settings settings = settings_default();
    settings.columns = {column_new("CALL"), column_new("NAME")};
    // The fallback face has the combining marks that the built-in one lacks.
    auto doc = layout_document(std::make_shared<const Log>(std::move(log.value())), settings, QsoFilter{},
                               std::make_shared<const FontSet>(test_fonts(true)), Date{2026, 12, 15});
    // Takes however many pages the layout made, so the test does not depend on all the names
    // fitting on one.
    std::vector<uint32_t> pages(doc->pages.size());
    for (uint32_t i = 0; i < pages.size(); ++i) pages[i] = i;
    PageCounter counter{0};
    PdfResult r = compose_pdf(*doc, pages, counter);
    ASSERT_TRUE(r.ok()) << r.message();
    const fs::path p = save(*r);

    // The command is given as separate arguments, so the path needs no shell quoting here.
    const ChildOutput text = run_and_read({"pdftotext", "-enc", "UTF-8", p.string(), "-"});
    ASSERT_EQ(text.exit_status, 0);
    for (const Name& n : names) EXPECT_NE(text.out.find(n.composed), std::string::npos) << text.out;
    // No combining mark of those names is left on its own.
    EXPECT_EQ(text.out.find('\xCC'), std::string::npos) << text.out;
}

}  // namespace
}  // namespace vel
