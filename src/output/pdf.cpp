#include "output/pdf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/painter.h"
#include "output/pdf_fonts.h"
#include "output/pdf_syntax.h"
#include "seal/seal.h"
#include "util/fatal.h"
#include "util/unicode.h"

namespace vel {

namespace {

using pdf::put_fixed;
using pdf::put_hex4;
using pdf::put_uint;

constexpr const char* kComposeFailed = "Non sono riuscito a comporre il PDF.";

// Objects of the file: the first four are fixed, then two per page (the page
// and its contents), then the fonts (kFontObjectCount each) and the images
// (image_object_count each).
constexpr uint32_t kCatalogObject = 1;
constexpr uint32_t kPagesObject = 2;
constexpr uint32_t kInfoObject = 3;
constexpr uint32_t kResourcesObject = 4;
constexpr uint32_t kFirstPageObject = 5;

constexpr size_t kGlyphWords = 65536 / 64;

// --- the document's faces -----------------------------------------------------

// One distinct face of the set as the PDF sees it: which character each
// glyph stands for, and its advance. Made the first time a page uses the
// face (the fallback face may never be needed).
struct FaceSlot {
    const FontFace* face = nullptr;
    std::once_flag once;
    std::vector<char32_t> unicode;  // by glyph id: the lowest code point mapped to it, 0 none

    void prepare() {
        std::call_once(once, [this] {
            uint16_t last = 0;
            for (const GlyphEntry& e : face->table) last = std::max(last, e.glyph_id);
            unicode.assign(size_t(last) + 1, 0);
            for (char32_t c = 1; c < kGlyphTableSize; ++c) {
                const uint16_t g = face->table[c].glyph_id;
                if (g != 0 && unicode[g] == 0) unicode[g] = c;
            }
        });
    }
    char32_t unicode_of(uint16_t g) const { return g < unicode.size() ? unicode[g] : 0; }
    // Glyph 0 only ever stands for a missing character, at 0.5 em.
    float advance_of(uint16_t g) const {
        const char32_t c = unicode_of(g);
        return c ? face->table[c].advance : 0.5f;
    }
};

// The three slots of a set: regular, bold (the regular slot again when both
// weights are one face) and fallback.
struct DocumentFaces {
    std::array<FaceSlot, 3> slots;
    std::array<uint8_t, 3> slot_of_tag{0, 1, 2};
    std::once_flag fallback_once;
    const FontSet& fonts;

    explicit DocumentFaces(const FontSet& set) : fonts(set) {
        slots[0].face = set.regular.get();
        slots[1].face = set.bold.get();
        if (set.bold.get() == set.regular.get()) slot_of_tag[1] = 0;
    }

    // The slot of a face tag; the fallback face is loaded by the lookup that
    // gave the tag, so asking for it here costs nothing.
    FaceSlot* slot(uint8_t tag) {
        if (tag > 2) return nullptr;
        FaceSlot& s = slots[slot_of_tag[tag]];
        if (tag == kFaceFallback)
            std::call_once(fallback_once, [this, &s] { s.face = fonts.fallback.get(); });
        if (!s.face) return nullptr;
        s.prepare();
        return &s;
    }
};

// --- one page -----------------------------------------------------------------

// What one worker thread gathers over the pages it writes: the glyphs used
// in each slot and the images placed. Unions and maps by content hash, so
// the result does not depend on which thread wrote which page.
struct WorkerUse {
    std::array<std::vector<uint64_t>, 3> glyphs;
    std::map<uint64_t, std::shared_ptr<const SealImage>> images;
    WorkerUse() {
        for (auto& g : glyphs) g.assign(kGlyphWords, 0);
    }
};

void put_image_name(std::string& out, uint64_t hash) {
    out += "/I";
    for (int shift = 48; shift >= 0; shift -= 16) put_hex4(out, uint32_t(hash >> shift) & 0xFFFF);
}

bool finite_all(std::initializer_list<float> vs) {
    for (float v : vs)
        if (!std::isfinite(v)) return false;
    return true;
}

// Writes the content stream of one page from its display list.
class PageWriter {
public:
    PageWriter(DocumentFaces& faces, WorkerUse& use, double page_height, std::string& out)
        : faces_(faces), use_(use), h_(page_height), out_(out) {}

    bool write(const DrawList& items) {
        out_ += "1 j\n";  // every line has round joins (the miter limit stays 10)
        for (const DrawItem& item : items) {
            bool ok = std::visit([this](const auto& v) { return draw(v); }, item);
            if (!ok) return false;
        }
        end_text();
        return true;
    }

private:
    void num(double v) {
        put_fixed(out_, v);
        out_ += ' ';
    }
    void color(const Rgb& c, const char* op) {
        put_fixed(out_, c.r / 255.0);
        out_ += ' ';
        put_fixed(out_, c.g / 255.0);
        out_ += ' ';
        put_fixed(out_, c.b / 255.0);
        out_ += op;
    }
    void fill_color(const Rgb& c) {
        if (has_fill_ && c == fill_) return;
        color(c, " rg\n");
        fill_ = c;
        has_fill_ = true;
    }
    void stroke_color(const Rgb& c) {
        if (has_stroke_ && c == stroke_) return;
        color(c, " RG\n");
        stroke_ = c;
        has_stroke_ = true;
    }

    // A glyph id as two bytes of a literal string.
    void put_glyph(uint16_t g) {
        for (uint8_t b : {uint8_t(g >> 8), uint8_t(g & 0xFF)}) {
            if (b == '(' || b == ')' || b == '\\') {
                out_ += '\\';
                out_ += char(b);
            } else if (b == '\r') {
                out_ += "\\r";
            } else {
                out_ += char(b);
            }
        }
    }

    // Thousandths of a point, the precision of every position written.
    static int64_t milli(double v) {
        double m = std::round(v * 1000.0);
        return std::fabs(m) < 1e15 ? int64_t(m) : 0;
    }
    void put_milli(int64_t v) {
        put_fixed(out_, double(v) / 1000.0);
        out_ += ' ';
    }

    void end_text() {
        if (!in_text_) return;
        out_ += "ET\n";
        in_text_ = false;
    }

    bool draw(const DrawText& t) {
        if (t.text.empty()) return true;
        if (!finite_all({t.x, t.y, t.size}) || t.size <= 0) return true;
        fill_color(t.color);
        std::string_view text = t.text;
        const double y = h_ - double(t.y);
        double pen = t.x;
        size_t pos = 0;
        while (pos < text.size()) {
            // One run: the characters that take their glyph from one face.
            size_t run_start = pos;
            uint8_t tag = 0;
            float advance_sum = 0;
            bool first = true;
            while (pos < text.size()) {
                size_t at = pos;
                char32_t c = next_utf8(text, pos);
                GlyphLookup g = lookup_glyph(faces_.fonts, c, t.bold);
                if (!first && g.face_tag != tag) {
                    pos = at;
                    break;
                }
                tag = g.face_tag;
                first = false;
                advance_sum += g.advance;
            }
            FaceSlot* slot = faces_.slot(tag);
            if (!slot) return false;  // a text with missing glyphs is no PDF to save
            const uint8_t index = faces_.slot_of_tag[tag];
            // Consecutive texts share one text object; each run starts at its
            // pen position, moved to from the previous run's start.
            const int64_t x = milli(pen), ym = milli(y);
            if (!in_text_) {
                out_ += "BT\n";
                in_text_ = true;
                line_x_ = line_y_ = 0;
            }
            if (index != font_ || t.size != font_size_) {
                out_ += "/F";
                put_uint(out_, index);
                out_ += ' ';
                num(t.size);
                out_ += "Tf\n";
                font_ = index;
                font_size_ = t.size;
            }
            put_milli(x - line_x_);
            put_milli(ym - line_y_);
            out_ += "Td(";
            line_x_ = x;
            line_y_ = ym;
            std::vector<uint64_t>& used = use_.glyphs[index];
            size_t p = run_start;
            while (p < pos) {
                char32_t c = next_utf8(text, p);
                GlyphLookup g = lookup_glyph(faces_.fonts, c, t.bold);
                used[g.glyph_id >> 6] |= uint64_t(1) << (g.glyph_id & 63);
                if (slot->unicode_of(g.glyph_id) == c) {
                    put_glyph(g.glyph_id);
                    continue;
                }
                // A glyph that stands for another character ('?' or glyph 0
                // for one no face has, a glyph shared by several characters):
                // the character goes with it as its text.
                out_ += ")Tj\n/Span<</ActualText<FEFF";
                pdf::put_utf16_hex(out_, c);
                out_ += ">>>BDC\n(";
                put_glyph(g.glyph_id);
                out_ += ")Tj\nEMC\n(";
            }
            out_ += ")Tj\n";
            pen += double(advance_sum * t.size);
        }
        return true;
    }

    bool draw(const DrawPolyline& p) {
        if (p.points.size() < 2 || !std::isfinite(p.width) || p.width < 0) return true;
        for (const DrawPoint& pt : p.points)
            if (!finite_all({pt.x, pt.y})) return true;
        end_text();
        stroke_color(p.color);
        if (p.width != line_width_) {
            num(p.width);
            out_ += "w\n";
            line_width_ = p.width;
        }
        const int cap = p.points.size() > 2 ? 1 : 0;
        if (cap != cap_) {
            out_ += cap ? "1 J\n" : "0 J\n";
            cap_ = cap;
        }
        num(p.points[0].x);
        num(h_ - double(p.points[0].y));
        out_ += "m\n";
        for (size_t i = 1; i < p.points.size(); ++i) {
            num(p.points[i].x);
            num(h_ - double(p.points[i].y));
            out_ += "l\n";
        }
        out_ += "S\n";
        return true;
    }

    bool draw(const DrawRect& r) {
        if (!finite_all({r.x, r.y, r.width, r.height}) || r.width < 0 || r.height < 0) return true;
        end_text();
        fill_color(r.color);
        num(r.x);
        num(h_ - double(r.y) - double(r.height));
        num(r.width);
        num(r.height);
        out_ += "re f\n";
        return true;
    }

    bool draw(const DrawImage& d) {
        if (!d.image) return true;
        const SealImage& img = *d.image;
        if (img.width > 0 && img.height > 0 &&
            (img.width > 32767 || img.height > 32767 ||
             img.pixels.size() < size_t(img.width) * img.height * 4))
            return false;
        if (!finite_all({d.x, d.y, d.width, d.height}) || !(d.width > 0) || !(d.height > 0))
            return true;
        if (img.width == 0 || img.height == 0) return true;
        use_.images.try_emplace(img.content_hash, d.image);
        end_text();
        out_ += "q\n";
        num(d.width);
        out_ += "0 0 ";
        num(d.height);
        num(d.x);
        num(h_ - double(d.y) - double(d.height));
        out_ += "cm\n";
        put_image_name(out_, img.content_hash);
        out_ += " Do\nQ\n";
        return true;
    }

    DocumentFaces& faces_;
    WorkerUse& use_;
    double h_;
    std::string& out_;
    Rgb fill_{}, stroke_{};
    bool has_fill_ = false, has_stroke_ = false;
    float line_width_ = -1;
    int cap_ = -1;
    int font_ = -1;
    float font_size_ = -1;
    bool in_text_ = false;
    int64_t line_x_ = 0, line_y_ = 0;  // start of the last run, thousandths
};

// --- threads ------------------------------------------------------------------

unsigned pool_size(size_t tasks, unsigned wanted) {
    unsigned n = wanted;
    if (n == 0) {
        n = std::thread::hardware_concurrency();
        if (n == 0) n = 1;
        n = std::min(n, 8u);
    }
    return unsigned(std::max<size_t>(1, std::min<size_t>(n, tasks)));
}

// Runs task(i, worker) for every i below count on `threads` threads (the
// calling one among them); stops handing out work once a task fails. False
// when any task failed or threw.
template <class Task>
bool run_parallel(size_t count, unsigned threads, Task&& task) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](unsigned worker) {
        try {
            for (;;) {
                if (failed.load(std::memory_order_relaxed)) return;
                size_t i = next.fetch_add(1);
                if (i >= count) return;
                if (!task(i, worker)) {
                    failed.store(true);
                    return;
                }
            }
        } catch (...) {
            failed.store(true);
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned w = 1; w < threads; ++w) pool.emplace_back(work, w);
    } catch (...) {
        failed.store(true);  // no thread: what was started still finishes
    }
    work(0);
    for (std::thread& t : pool) t.join();
    return !failed.load();
}

// --- images -------------------------------------------------------------------

// How many objects append_image_objects writes for the image: the image,
// and its soft mask when some pixel is not opaque.
uint32_t image_object_count(const SealImage& img) {
    const size_t n = size_t(img.width) * img.height;
    for (size_t i = 0; i < n; ++i)
        if (img.pixels[4 * i + 3] != 255) return 2;
    return 1;
}

// The `count` objects of the image (image_object_count): the image, then its
// soft mask when there are two.
bool append_image_objects(const SealImage& img, uint32_t number, uint32_t count,
                          pdf::Deflater& deflater, std::string& out, std::vector<size_t>& starts) {
    const bool opaque = count == 1;
    const size_t n = size_t(img.width) * img.height;
    std::string rgb(n * 3, '\0'), alpha(opaque ? 0 : n, '\0');
    const uint8_t* src = img.pixels.data();
    for (size_t i = 0; i < n; ++i, src += 4) {
        rgb[3 * i] = char(src[0]);
        rgb[3 * i + 1] = char(src[1]);
        rgb[3 * i + 2] = char(src[2]);
        if (!opaque) alpha[i] = char(src[3]);
    }
    auto dict = [&img](const char* space) {
        std::string d = "/Type/XObject/Subtype/Image/Width ";
        put_uint(d, img.width);
        d += "/Height ";
        put_uint(d, img.height);
        d += "/ColorSpace/";
        d += space;
        d += "/BitsPerComponent 8/Interpolate true";
        return d;
    };
    std::string packed;
    std::string d = dict("DeviceRGB");
    if (!opaque) {
        d += "/SMask ";
        put_uint(d, number + 1);
        d += " 0 R";
    }
    if (!deflater.compress(rgb, packed)) return false;
    starts.push_back(out.size());
    pdf::put_stream_object(out, number, d, packed);
    if (!opaque) {
        if (!deflater.compress(alpha, packed)) return false;
        starts.push_back(out.size());
        pdf::put_stream_object(out, number + 1, dict("DeviceGray"), packed);
    }
    return true;
}

// --- the file -----------------------------------------------------------------

// Objects written apart from the file: their bytes and where each of them
// begins in those bytes, the first numbered `number`, the others after it.
// For a font or an image, `count` is how many numbers it was given.
struct WrittenObjects {
    uint32_t number = 0;
    uint32_t count = 0;
    std::string bytes;
    std::vector<size_t> starts;
};

// A font subset (by slot) or an image, written after the pages.
struct Resource {
    int slot = -1;  // a font, else an image
    std::shared_ptr<const SealImage> image;
    WrittenObjects objects;
};

// What the pages used: the glyphs of each slot, ascending, and the images
// by content hash.
struct PagesUse {
    std::array<std::vector<uint16_t>, 3> glyphs;
    std::map<uint64_t, std::shared_ptr<const SealImage>> images;
};

// The user's message when no file can be made of these, else nothing. The
// regular and the bold face must both be usable before any page is written;
// the fallback face is looked at when a page first needs it.
const char* compose_refusal(const FontSet& fonts, const PdfSheet& sheet, size_t page_count) {
    if (page_count > 0 && (!std::isfinite(sheet.width) || !std::isfinite(sheet.height) ||
                           !(sheet.width > 0) || !(sheet.height > 0)))
        return "Formato del foglio non valido.";
    if (!fonts.regular || !fonts.bold || !pdf::face_is_embeddable(*fonts.regular) ||
        (fonts.bold != fonts.regular && !pdf::face_is_embeddable(*fonts.bold)))
        return kComposeFailed;
    return nullptr;
}

std::string media_box(const PdfSheet& sheet) {
    std::string media;
    media += "/MediaBox[0 0 ";
    put_fixed(media, sheet.width);
    media += ' ';
    put_fixed(media, sheet.height);
    media += ']';
    return media;
}

// The page object and its contents stream, numbered page.number and the next.
void write_page_objects(WrittenObjects& page, std::string_view media, std::string_view packed) {
    std::string& out = page.bytes;
    out.reserve(packed.size() + 200);
    page.starts.push_back(out.size());
    put_uint(out, page.number);
    out += " 0 obj\n<</Type/Page/Parent 2 0 R";
    out += media;
    out += "/Resources 4 0 R/Contents ";
    put_uint(out, page.number + 1);
    out += " 0 R>>\nendobj\n";
    page.starts.push_back(out.size());
    pdf::put_stream_object(out, page.number + 1, "", packed);
}

// Paints, writes and compresses the pages on the pool, each into its own
// slot of `objects`, so the file is the same whatever thread wrote which
// page; then gathers what they used over the workers.
bool write_pages(DocumentFaces& faces, const PdfSheet& sheet, std::span<const uint32_t> pages,
                 const std::function<DrawList(uint32_t)>& paint, PageCounter& counter,
                 unsigned threads, std::vector<WrittenObjects>& objects, PagesUse& used) {
    struct Worker {
        WorkerUse use;
        pdf::Deflater deflater;
        std::string content, packed;
    };
    std::vector<std::unique_ptr<Worker>> workers(pool_size(pages.size(), threads));
    for (auto& w : workers) w = std::make_unique<Worker>();
    const std::string media = media_box(sheet);
    const double height = sheet.height;
    objects.assign(pages.size(), WrittenObjects{});
    bool ok = run_parallel(pages.size(), unsigned(workers.size()), [&](size_t i, unsigned w) {
        Worker& worker = *workers[w];
        const DrawList items = paint(pages[i]);
        worker.content.clear();
        PageWriter writer(faces, worker.use, height, worker.content);
        if (!writer.write(items)) return false;
        if (!worker.deflater.compress(worker.content, worker.packed)) return false;
        objects[i].number = kFirstPageObject + 2 * uint32_t(i);
        write_page_objects(objects[i], media, worker.packed);
        counter.fetch_add(1);
        return true;
    });
    if (!ok) return false;

    for (size_t s = 0; s < 3; ++s) {
        for (size_t word = 0; word < kGlyphWords; ++word) {
            uint64_t bits = 0;
            for (auto& w : workers) bits |= w->use.glyphs[s][word];
            for (; bits; bits &= bits - 1)
                used.glyphs[s].push_back(uint16_t(word * 64 + size_t(__builtin_ctzll(bits))));
        }
    }
    for (auto& w : workers) used.images.insert(w->use.images.begin(), w->use.images.end());
    return true;
}

// The fonts that have glyphs (by slot), then the images (by content hash),
// numbered from `next` on; `next` ends after the last of them.
std::vector<Resource> number_resources(const PagesUse& used, uint32_t& next) {
    std::vector<Resource> resources;
    for (int s = 0; s < 3; ++s) {
        if (used.glyphs[size_t(s)].empty()) continue;
        resources.push_back({s, nullptr, {next, pdf::kFontObjectCount, {}, {}}});
        next += pdf::kFontObjectCount;
    }
    for (const auto& [hash, img] : used.images) {
        const uint32_t count = image_object_count(*img);
        resources.push_back({-1, img, {next, count, {}, {}}});
        next += count;
    }
    return resources;
}

// The objects of one font subset or image, exactly as many as numbered.
bool write_resource(Resource& r, DocumentFaces& faces, const PagesUse& used) {
    WrittenObjects& o = r.objects;
    pdf::Deflater deflater;
    if (r.slot < 0) return append_image_objects(*r.image, o.number, o.count, deflater, o.bytes, o.starts);
    FaceSlot& slot = faces.slots[size_t(r.slot)];
    const std::vector<uint16_t>& glyphs = used.glyphs[size_t(r.slot)];
    std::vector<float> advances;
    std::vector<char32_t> unicode;
    for (uint16_t g : glyphs) {
        advances.push_back(slot.advance_of(g));
        unicode.push_back(slot.unicode_of(g));
    }
    pdf::FontUse use{glyphs, advances, unicode};
    return pdf::append_font_objects(*slot.face, use, o.number, deflater, o.bytes, o.starts);
}

// Writes the objects of every font subset and image, on the pool.
bool write_resources(std::vector<Resource>& resources, DocumentFaces& faces, const PagesUse& used,
                     unsigned threads) {
    return run_parallel(resources.size(), pool_size(resources.size(), threads), [&](size_t i, unsigned) {
        Resource& r = resources[i];
        if (!write_resource(r, faces, used)) return false;
        // The cross-reference table has room for the numbered objects only.
        if (r.objects.starts.size() != r.objects.count)
            fatal("a font or image wrote another number of objects than it was given");
        return true;
    });
}

// The resources every page shares: the fonts as /F<slot>, the images by name.
void put_resource_dict(std::string& out, const std::vector<Resource>& resources) {
    out += "<</ProcSet[/PDF/Text/ImageB/ImageC]";
    bool any_font = false, any_image = false;
    for (const Resource& r : resources) {
        if (r.slot >= 0) {
            out += any_font ? "" : "/Font<<";
            any_font = true;
            out += "/F";
            put_uint(out, uint32_t(r.slot));
            out += ' ';
            put_uint(out, r.objects.number);
            out += " 0 R";
        }
    }
    if (any_font) out += ">>";
    for (const Resource& r : resources) {
        if (r.slot < 0) {
            out += any_image ? "" : "/XObject<<";
            any_image = true;
            put_image_name(out, r.image->content_hash);
            out += ' ';
            put_uint(out, r.objects.number);
            out += " 0 R";
        }
    }
    if (any_image) out += ">>";
    out += ">>";
}

// The four fixed objects: catalog, page tree, document information and
// resources.
void write_fixed_objects(std::string& out, std::vector<size_t>& offsets, const PdfSheet& sheet,
                         size_t page_count, const std::vector<Resource>& resources) {
    auto begin = [&](uint32_t n) {
        offsets[n] = out.size();
        put_uint(out, n);
        out += " 0 obj\n";
    };
    begin(kCatalogObject);
    out += "<</Type/Catalog/Pages 2 0 R/Lang(it)>>\nendobj\n";
    begin(kPagesObject);
    out += "<</Type/Pages/Kids[";
    for (size_t i = 0; i < page_count; ++i) {
        if (i) out += ' ';
        put_uint(out, kFirstPageObject + 2 * uint32_t(i));
        out += " 0 R";
    }
    out += "]/Count ";
    put_uint(out, page_count);
    out += ">>\nendobj\n";
    begin(kInfoObject);
    out += "<<";
    if (!sheet.title.empty()) out += "/Title" + pdf::utf16_hex_string(sheet.title);
    out += "/Creator(Velmorandist)>>\nendobj\n";
    begin(kResourcesObject);
    put_resource_dict(out, resources);
    out += "\nendobj\n";
}

// Appends objects written apart, noting where each of them begins in the
// file, and lets go of their bytes.
void place_objects(std::string& out, std::vector<size_t>& offsets, WrittenObjects& objects) {
    for (size_t k = 0; k < objects.starts.size(); ++k)
        offsets[objects.number + k] = out.size() + objects.starts[k];
    out += objects.bytes;
    std::string().swap(objects.bytes);
}

// The cross-reference table of objects 0 to offsets.size() - 1, the trailer
// and the end of the file.
void write_xref_and_trailer(std::string& out, const std::vector<size_t>& offsets) {
    const size_t xref_at = out.size();
    out += "xref\n0 ";
    put_uint(out, offsets.size());
    out += "\n0000000000 65535 f \n";
    for (size_t n = 1; n < offsets.size(); ++n) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, offsets[n]);
        out.append(10 - std::min<size_t>(10, size_t(r.ptr - buf)), '0');
        out.append(buf, r.ptr);
        out += " 00000 n \n";
    }
    out += "trailer\n<</Size ";
    put_uint(out, offsets.size());
    out += "/Root 1 0 R/Info 3 0 R>>\nstartxref\n";
    put_uint(out, xref_at);
    out += "\n%%EOF\n";
}

// The file, objects in number order: the fixed ones, the pages, the fonts
// and the images; `object_count` counts object 0 too.
std::string assemble_file(const PdfSheet& sheet, std::vector<WrittenObjects>& pages,
                          std::vector<Resource>& resources, uint32_t object_count) {
    size_t total = 1024;
    for (const WrittenObjects& p : pages) total += p.bytes.size() + 20;
    for (const Resource& r : resources) total += r.objects.bytes.size() + 64;
    std::string out;
    out.reserve(total);
    std::vector<size_t> offsets(object_count, 0);
    out += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    write_fixed_objects(out, offsets, sheet, pages.size(), resources);
    for (WrittenObjects& p : pages) place_objects(out, offsets, p);
    for (Resource& r : resources) place_objects(out, offsets, r.objects);
    write_xref_and_trailer(out, offsets);
    return out;
}

}  // namespace

std::string pdf_document_title(std::string_view heading_call, std::string_view title,
                               std::string_view period_text) {
    std::string out;
    for (std::string_view part : {heading_call, trim_white(title), period_text}) {
        if (part.empty()) continue;
        if (!out.empty()) out += " \xC2\xB7 ";
        out += part;
    }
    return out;
}


PdfResult compose_pdf_lists(const FontSet& fonts, const PdfSheet& sheet,
                            std::span<const uint32_t> pages,
                            const std::function<DrawList(uint32_t)>& paint, PageCounter& counter,
                            unsigned threads) {
    if (const char* refusal = compose_refusal(fonts, sheet, pages.size())) return Failure{refusal};
    DocumentFaces faces(fonts);
    std::vector<WrittenObjects> page_objects;
    PagesUse used;
    if (!write_pages(faces, sheet, pages, paint, counter, threads, page_objects, used))
        return Failure{kComposeFailed};
    uint32_t object_count = kFirstPageObject + 2 * uint32_t(pages.size());
    std::vector<Resource> resources = number_resources(used, object_count);
    if (!write_resources(resources, faces, used, threads)) return Failure{kComposeFailed};
    return assemble_file(sheet, page_objects, resources, object_count);
}

PdfResult compose_pdf(const Document& document, std::span<const uint32_t> pages,
                      PageCounter& counter, unsigned threads) {
    PdfSheet sheet;
    sheet.width = document.page_width;
    sheet.height = document.page_height;
    sheet.title = pdf_document_title(document.heading_call, document.settings.title,
                                     document.period_text);
    return compose_pdf_lists(
        *document.font_set, sheet, pages,
        [&document](uint32_t index) { return paint_page(document, index); }, counter, threads);
}

}  // namespace vel
