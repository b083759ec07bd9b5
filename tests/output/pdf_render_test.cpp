// The PDF looks like the pages it was made from: a few pages rendered by
// pdftoppm are compared with the same display lists drawn by cairo.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/painter.h"
#include "log/demo.h"
#include "log/filter.h"
#include "log/log.h"
#include "output/pdf.h"
#include "seal/seal.h"
#include "settings/settings.h"
#include "support/files.h"
#include "util/unicode.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

struct Rgb8Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows from the top
};

// A binary PPM (P6, maxval 255) as pdftoppm writes it.
bool read_ppm(const fs::path& path, Rgb8Image& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    // A file that cannot be opened ends here too: nothing is extracted, magic stays empty and the
    // sizes stay 0.
    if (magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0) return false;
    // Exactly one whitespace byte stands between the maxval and the pixels. Skipping all
    // whitespace instead could swallow pixel bytes that happen to have the value of a space or a
    // newline.
    in.get();
    out.rgb.resize(size_t(out.width) * size_t(out.height) * 3);
    // A file shorter than its header promises makes the read fail, and with it the function.
    return bool(in.read(reinterpret_cast<char*>(out.rgb.data()), std::streamsize(out.rgb.size())));
}

// The display list drawn by cairo on white, the way a reader shows the PDF:
// glyphs by the set's lookup rule at the set's advances, lines, rectangles
// and images.
class CairoPage {
public:
    explicit CairoPage(const FontSet& fonts) : fonts_(fonts) { FT_Init_FreeType(&lib_); }
    ~CairoPage() {
        for (auto& [face, cf] : faces_) cairo_font_face_destroy(cf);
        for (FT_Face f : ft_faces_) FT_Done_Face(f);
        FT_Done_FreeType(lib_);
    }

    // Width and height are in pixels, scale is in pixels per point. Items are painted in list
    // order, so a later one covers an earlier one, as on the PDF page.
    Rgb8Image draw(const DrawList& items, int width, int height, double scale) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // From here on all coordinates and line widths are in points; the white background was
        // painted first and covers the whole surface at any scale.
        cairo_scale(cr, scale, scale);
        cairo_font_options_t* opt = cairo_font_options_create();
        // Hinting would move outlines and round advances to the pixel grid, and the glyphs would
        // drift away from the unhinted positions the display list asks for.
        cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, opt);
        // The context keeps its own copy of the options, so they can be released at once.
        cairo_font_options_destroy(opt);
        // The overload of paint is chosen by the type the item holds; a new kind of item needs its
        // own overload before this compiles.
        for (const DrawItem& item : items) std::visit([&](const auto& v) { paint(cr, v); }, item);
        cairo_destroy(cr);
        // Cairo may hold back drawing; the flush has to come before the pixels are read directly.
        cairo_surface_flush(s);
        Rgb8Image out;
        out.width = width;
        out.height = height;
        out.rgb.resize(size_t(width) * size_t(height) * 3);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by the surface's stride, which cairo chooses, and not by a width
            // worked out here.
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &out.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                // A pixel is one 32-bit number with red in bits 16 to 23, green in 8 to 15 and
                // blue in 0 to 7, so 0x00C81E0A becomes 200, 30, 10. Shifting the number instead
                // of picking bytes keeps this right for either byte order.
                p[0] = uint8_t(row[x] >> 16);
                p[1] = uint8_t(row[x] >> 8);
                p[2] = uint8_t(row[x]);
            }
        }
        cairo_surface_destroy(s);
        return out;
    }

private:
    // Opens each face once per CairoPage and finds it again by address, so a set whose regular and
    // bold are the same object uses a single cairo face.
    cairo_font_face_t* face_for(const FontFace* face) {
        auto it = faces_.find(face);
        if (it != faces_.end()) return it->second;
        FT_Face ft = nullptr;
        // FreeType reads from these bytes for as long as the face is open and makes no copy, so
        // the FontSet that holds them must outlive the drawing.
        FT_New_Memory_Face(lib_, face->font_bytes->data(), FT_Long(face->font_bytes->size()),
                           FT_Long(face->face_index), &ft);
        ft_faces_.push_back(ft);
        cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
        faces_[face] = cf;
        return cf;
    }
    static void color(cairo_t* cr, const Rgb& c) {
        cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    }
    void paint(cairo_t* cr, const DrawText& t) {
        std::string_view text = t.text;
        double pen = t.x;
        size_t pos = 0;
        color(cr, t.color);
        while (pos < text.size()) {
            std::vector<cairo_glyph_t> glyphs;
            uint8_t tag = 0;
            float sum = 0;
            double x = pen;
            while (pos < text.size()) {
                // next_utf8 moves pos past the character, so its start is kept: a character that
                // turns out to belong to another face is given back and looked up again as the
                // first of the next run.
                size_t at = pos;
                GlyphLookup g = lookup_glyph(fonts_, next_utf8(text, pos), t.bold);
                // The first glyph of a run is taken whatever its face, so each run consumes at
                // least one character and the outer loop comes to an end.
                if (!glyphs.empty() && g.face_tag != tag) {
                    pos = at;
                    break;
                }
                tag = g.face_tag;
                glyphs.push_back({g.glyph_id, x, t.y});
                sum += g.advance;
                // Advances are fractions of the font size: 0.5 at 18 points moves the pen by 9
                // points. The glyph is placed at x before x moves on.
                x += double(g.advance) * t.size;
            }
            cairo_set_font_face(cr, face_for(fonts_.face_of_tag(tag)));
            cairo_set_font_size(cr, t.size);
            cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
            // The next run starts after the summed advances of this one, so a change of face
            // leaves no gap or overlap.
            pen += double(sum * t.size);
        }
    }
    // Needs at least one point, since the path starts at points[0].
    void paint(cairo_t* cr, const DrawPolyline& p) {
        cairo_new_path(cr);
        cairo_move_to(cr, p.points[0].x, p.points[0].y);
        for (size_t i = 1; i < p.points.size(); ++i) cairo_line_to(cr, p.points[i].x, p.points[i].y);
        color(cr, p.color);
        cairo_set_line_width(cr, p.width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // A line of two points ends exactly at its points, while one with more, such as a tick
        // mark, gets round ends. The PDF makes the same choice, as the line cap test in
        // pdf_test.cpp checks; the two must change together.
        cairo_set_line_cap(cr, p.points.size() > 2 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
    }
    void paint(cairo_t* cr, const DrawRect& r) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        color(cr, r.color);
        cairo_fill(cr);
    }
    // Copies the picture into a cairo surface, then lets a transform stretch it to the size in
    // points that the item asks for.
    void paint(cairo_t* cr, const DrawImage& d) {
        const SealImage& img = *d.image;
        cairo_surface_t* s =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img.width), int(img.height));
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const uint8_t* src = img.pixels.data();
        for (uint32_t y = 0; y < img.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (uint32_t x = 0; x < img.width; ++x, src += 4) {
                uint32_t a = src[3];
                // Cairo wants colours already multiplied by alpha, while the seal's pixels are
                // not. Adding 127 rounds the division to the nearest level: 200 at alpha 128 gives
                // 25727 / 255 = 100. Alpha 255 returns the colour unchanged and alpha 0 gives 0.
                auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
                row[x] = (a << 24) | (pm(src[0]) << 16) | (pm(src[1]) << 8) | pm(src[2]);
            }
        }
        // The pixels were written behind cairo's back, so it has to be told before it uses the
        // surface as a source.
        cairo_surface_mark_dirty(s);
        // The move and the scaling below apply to this image only; without the restore they would
        // displace all later items.
        cairo_save(cr);
        cairo_translate(cr, d.x, d.y);
        // After this one unit is one image pixel, so the whole width of the picture covers d.width
        // points. The source is set afterwards because it is placed by the transform in force at
        // that moment.
        cairo_scale(cr, d.width / img.width, d.height / img.height);
        cairo_set_source_surface(cr, s, 0, 0);
        // The filter belongs to the pattern that was just made the source, so it can only be set
        // after it.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Outside the picture the source is transparent, so painting everything touches only the
        // image's own rectangle.
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(s);
    }

    const FontSet& fonts_;
    FT_Library lib_ = nullptr;
    std::vector<FT_Face> ft_faces_;
    std::map<const FontFace*, cairo_font_face_t*> faces_;
};

// How far apart two renderings are, seen as 8 x 8 pixel blocks (about two
// points at 100 dpi): the two renderers smooth the edges of glyphs and
// rectangles differently, which moves single pixels a lot and block averages
// little, while a missing, wrong or misplaced item moves whole blocks.
// `worst` is the largest difference of a block average in one channel,
// `share` the share of blocks that differ by more than 24 levels.
struct Difference {
    double worst = 0;
    double share = 0;
};

// Both images must have the same size, because b is indexed with a's width. CairoPage is given the
// size of the PDF's rendering for this reason.
Difference compare(const Rgb8Image& a, const Rgb8Image& b) {
    constexpr int kBlock = 8;
    Difference d;
    size_t over = 0, total = 0;
    // Only whole blocks count. A width of 827 has 103 of them, so the last 3 pixel columns are not
    // compared, and the same holds for leftover rows.
    for (int by = 0; by + kBlock <= a.height; by += kBlock) {
        for (int bx = 0; bx + kBlock <= a.width; bx += kBlock) {
            ++total;
            double block = 0;
            // Channels are judged one by one and the worst one counts, so a wrong colour of equal
            // brightness is not averaged away.
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int y = by; y < by + kBlock; ++y)
                    for (int x = bx; x < bx + kBlock; ++x) {
                        size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3 + size_t(c);
                        sa += a.rgb[i];
                        sb += b.rgb[i];
                    }
                // The sums are compared, not the single pixels: one pixel off by the full 255
                // counts as only 255 / 64, about 4 levels, and errors of opposite sign within a
                // block cancel out.
                block = std::max(block, std::abs(sa - sb) / double(kBlock * kBlock));
            }
            d.worst = std::max(d.worst, block);
            if (block > 24) ++over;
        }
    }
    // An image too small for a single block counts as completely different, so an empty rendering
    // cannot pass.
    d.share = total ? double(over) / double(total) : 1;
    return d;
}

// The tests make a Document or a bare display list, turn it into two images with render() and
// judge them with compare(); expect_same_look() does this for one page of a document.
class PdfRender : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell prints the tool's path when it is there and nothing otherwise. A skip in SetUp
        // keeps the test body from running as well.
        if (test::run_command("command -v pdftoppm").empty()) GTEST_SKIP() << "pdftoppm missing";
    }

    static std::shared_ptr<const Document> document(const std::string& adif, Settings settings) {
        Expected<Log> log = load_adif_log("log", adif);
        EXPECT_TRUE(log.ok()) << log.message();
        return layout_document(std::make_shared<const Log>(std::move(log.value())), settings,
                               QsoFilter{}, load_font_set(settings.font));
    }

    // The page rendered from the PDF and by cairo from the same list.
    std::pair<Rgb8Image, Rgb8Image> render(const Document& doc, const DrawList& list) {
        return render(*doc.font_set, doc.page_width, doc.page_height, list);
    }
    std::pair<Rgb8Image, Rgb8Image> render(const FontSet& fonts, float width, float height,
                                           const DrawList& list) {
        // A sheet of one page without a title; the painter ignores the index it is given, as there
        // is just one list to return.
        PdfSheet sheet{width, height, ""};
        PageCounter counter{0};
        const uint32_t index = 0;
        PdfResult pdf = compose_pdf_lists(fonts, sheet, {&index, 1},
                                          [&](uint32_t) { return list; }, counter);
        EXPECT_TRUE(pdf.ok()) << pdf.message();
        fs::path p = dir_.path() / "page.pdf";
        // After a failed composition an empty file is written, so the test goes on to report an
        // unreadable rendering and never reads a missing result.
        test::write_file(p, pdf.ok() ? *pdf : std::string());
        fs::path prefix = dir_.path() / "page";
        // With -singlefile the output is named page.ppm, without a page number that would depend
        // on the document.
        test::run_command("pdftoppm -r 100 -singlefile '" + p.string() + "' '" + prefix.string() + "'");
        Rgb8Image from_pdf;
        EXPECT_TRUE(read_ppm(prefix.string() + ".ppm", from_pdf));
        CairoPage cairo(fonts);
        // pdftoppm decides the size in whole pixels, and cairo draws at that size. The scale is
        // taken from the resulting width and not from the nominal 100 dpi, so the rounding shifts
        // nothing.
        Rgb8Image drawn = cairo.draw(list, from_pdf.width, from_pdf.height,
                                     double(from_pdf.width) / width);
        return {std::move(from_pdf), std::move(drawn)};
    }

    // Asks for both limits on one page. The control renders the PDF a second time, so a test that
    // has already run it on another page can turn it off.
    void expect_same_look(const Document& doc, size_t page, bool with_control = true) {
        SCOPED_TRACE("page " + std::to_string(page));
        DrawList list = paint_page(doc, page);
        auto [pdf, cairo] = render(doc, list);
        Difference d = compare(pdf, cairo);
        // VEL_RENDER_DUMP=folder keeps both renderings as PPM files, to look
        // at when the comparison fails.
        if (const char* dump = std::getenv("VEL_RENDER_DUMP")) {
            // The pairs hold pointers, so the images are not copied for the dump.
            for (auto [img, name] : {std::pair{&pdf, "pdf"}, std::pair{&cairo, "cairo"}}) {
                std::ofstream o(std::string(dump) + "/" + name + std::to_string(page) + ".ppm",
                                std::ios::binary);
                o << "P6\n" << img->width << " " << img->height << "\n255\n";
                o.write(reinterpret_cast<const char*>(img->rgb.data()), std::streamsize(img->rgb.size()));
            }
        }
        EXPECT_LT(d.worst, 48) << "share " << d.share;
        // An image of 827 x 1170 pixels has 103 x 146 = 15038 blocks, so up to 75 of them may
        // differ by more than 24 levels.
        EXPECT_LT(d.share, 0.005) << "worst " << d.worst;
        if (!with_control) return;
        // The measure sees a real fault: the same page with its largest text
        // two points to the right is outside the tolerance.
        DrawText* largest = nullptr;
        // The pointer refers into list itself, which is not resized afterwards. Of several texts
        // of the same size the first is kept.
        for (DrawItem& item : list) {
            if (auto* t = std::get_if<DrawText>(&item); t && (!largest || t->size > largest->size))
                largest = t;
        }
        ASSERT_TRUE(largest);
        // Two points are about 2.8 pixels at 100 dpi, a small part of a block.
        largest->x += 2;
        // Only the PDF side of the moved list is used; it is held against the cairo drawing of the
        // list before the move.
        auto [moved, unused] = render(doc, list);
        Difference m = compare(moved, cairo);
        // The exact opposite of the two limits above: breaking either is enough. If those are
        // loosened, these must follow.
        EXPECT_TRUE(m.worst >= 48 || m.share >= 0.005) << m.worst << " " << m.share;
    }

    // Each render() overwrites the same page.pdf and page.ppm, which is fine because the images
    // are returned in memory.
    test::TempDir dir_;
};

TEST_F(PdfRender, SampleLogPagesLookAsDrawn) {
    auto doc = document(make_sample_log(), settings_default());
    ASSERT_GE(doc->pages.size(), 2u);
    // The first page is checked with the control, the last one without it.
    expect_same_look(*doc, 0);
    expect_same_look(*doc, doc->pages.size() - 1, false);
}

TEST_F(PdfRender, StampAndCjkNameLookAsDrawn) {
    std::string adif = "<ADIF_VER:5>3.1.4<EOH>\n";
    const char* names[] = {"\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", "Fran\xC3\xA7ois",
                           "M\xC3\xBCller \xE2\x80\x93 N\xC2\xB0 1"};
    for (int i = 0; i < 3; ++i) {
        std::string name = names[i];
        // ADIF lengths count bytes, not characters: the second name has 8 characters but 9 bytes
        // in UTF-8, and its field must say 9 for the reader to find the next tag.
        adif += "<CALL:5>JA1A" + std::string(1, char('A' + i)) + "<QSO_DATE:8>2024031" +
                std::to_string(i) + "<TIME_ON:4>1200<BAND:3>20m<MODE:2>CW<NAME:" +
                std::to_string(name.size()) + ">" + name + "<EOR>\n";
    }
    Settings s = settings_default();
    s.seal = SealKind::Stamp;
    s.stamp_call = "iz0abc";
    auto doc = document(adif, s);
    ASSERT_EQ(doc->pages.size(), 1u);
    ASSERT_TRUE(doc->seal);
    DrawList list = paint_page(*doc, 0);
    bool has_image = false, has_cjk = false;
    for (const DrawItem& item : list) {
        has_image = has_image || std::holds_alternative<DrawImage>(item);
        if (auto* t = std::get_if<DrawText>(&item))
            has_cjk = has_cjk || t->text.find(names[0]) != std::string::npos;
    }
    // Checked before the possible skip, so the stamp is verified also on machines without a CJK
    // font.
    EXPECT_TRUE(has_image);
    // The name appears in the list as written only if some face can draw it; otherwise there is
    // nothing to compare.
    if (!has_cjk) GTEST_SKIP() << "no face with CJK characters installed";
    expect_same_look(*doc, 0);
}

// A face with CFF outlines is embedded as a bare CFF program; its glyphs
// must still be the ones the glyph ids name.
TEST_F(PdfRender, CffFaceLooksAsDrawn) {
    const char* path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file gives no bytes and so no face, and the test is skipped.
    auto face = bytes.empty() ? nullptr : build_font_face(std::move(bytes));
    if (!face) GTEST_SKIP() << "no CFF font installed";
    FontSet fonts;
    fonts.family = "Nimbus";
    fonts.regular = face;
    fonts.bold = face;
    DrawList list;
    const char* lines[] = {"Citt\xC3\xA0 \xE2\x80\x93 perch\xC3\xA9 \xC2\xB7 M\xC3\xBCller \xE2\x80\xA6",
                           "IZ0ABC 14.074 FT8 599 579", "Qualche parola in pi\xC3\xB9, {[()]} & 100%"};
    // Baselines at 60, 100 and 140 points, all on the sheet 200 points high. The list goes
    // straight to the composer, so no layout takes part.
    for (int i = 0; i < 3; ++i)
        list.push_back(DrawText{lines[i], 30, 60 + 40.0f * float(i), 18, false, Rgb{20, 20, 20}});
    auto [pdf, cairo] = render(fonts, 420, 200, list);
    Difference d = compare(pdf, cairo);
    EXPECT_LT(d.worst, 48) << "share " << d.share;
    EXPECT_LT(d.share, 0.005) << "worst " << d.worst;
}

}  // namespace
}  // namespace vel
