#include "output/pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/painter.h"
#include "seal/seal.h"
#include "util/unicode.h"

namespace vel {

namespace {

constexpr const char* kComposeFailed = "Non sono riuscito a comporre il PDF.";

// --- fonts -------------------------------------------------------------------

// One FreeType library per PDF, released when the last face made from it is.
struct FtLibrary {
    FT_Library lib = nullptr;
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

// What a cairo font face made from font bytes needs to stay valid: the
// FreeType face and the bytes under it. cairo may keep the font face in its
// caches after the PDF is done, so this lives until cairo lets it go.
struct FaceKeeper {
    std::shared_ptr<FtLibrary> library;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    FT_Face face = nullptr;
};

cairo_user_data_key_t g_keeper_key;

void destroy_keeper(void* data) {
    auto* keeper = static_cast<FaceKeeper*>(data);
    if (keeper->face) FT_Done_Face(keeper->face);
    delete keeper;
}

// A cairo font face for the face's bytes, or null.
cairo_font_face_t* make_cairo_face(const std::shared_ptr<FtLibrary>& library,
                                   const FontFace& face) {
    if (!library->lib || !face.font_bytes || face.font_bytes->empty()) return nullptr;
    auto keeper = std::make_unique<FaceKeeper>();
    keeper->library = library;
    keeper->bytes = face.font_bytes;
    if (FT_New_Memory_Face(library->lib, keeper->bytes->data(), FT_Long(keeper->bytes->size()),
                           FT_Long(face.face_index), &keeper->face) != 0) {
        return nullptr;
    }
    cairo_font_face_t* cf =
        cairo_ft_font_face_create_for_ft_face(keeper->face, FT_LOAD_NO_HINTING);
    if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cf);
        destroy_keeper(keeper.release());
        return nullptr;
    }
    if (cairo_font_face_set_user_data(cf, &g_keeper_key, keeper.get(), destroy_keeper) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(cf);
        destroy_keeper(keeper.release());
        return nullptr;
    }
    keeper.release();  // owned by the font face now
    return cf;
}

// --- the writer's state for one PDF -----------------------------------------

struct ImageSurface {
    cairo_surface_t* surface = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

class PdfComposer {
public:
    PdfComposer(const FontSet& fonts) : fonts_(fonts) {}
    ~PdfComposer() {
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
        for (auto& [face, cf] : faces_)
            if (cf) cairo_font_face_destroy(cf);
        for (auto& [hash, img] : images_)
            if (img.surface) cairo_surface_destroy(img.surface);
        if (options_) cairo_font_options_destroy(options_);
    }

    bool begin(float width, float height) {
        library_ = std::make_shared<FtLibrary>();
        if (FT_Init_FreeType(&library_->lib) != 0) {
            library_->lib = nullptr;
            return false;
        }
        surface_ = cairo_pdf_surface_create_for_stream(write_bytes, &out_, width, height);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
        cr_ = cairo_create(surface_);
        if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return false;
        options_ = cairo_font_options_create();
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr_, options_);
        // The regular and the bold face are made at once; the fallback face
        // when a text first needs it.
        return font_for_tag(kFaceRegular) && font_for_tag(kFaceBold);
    }

    void set_metadata(const std::string& title) {
        if (!title.empty()) cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE,
                                                           title.c_str());
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "Velmorandist");
        // cairo dates every file with the current time unless it is told a
        // date it cannot read: then it writes none, and two runs give the
        // same bytes.
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, "");
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_MOD_DATE, "");
    }

    bool paint(const DrawList& items) {
        for (const DrawItem& item : items) {
            bool ok = std::visit([this](const auto& v) { return draw(v); }, item);
            if (!ok) return false;
        }
        return true;
    }

    bool finish_page() {
        cairo_show_page(cr_);
        return cairo_status(cr_) == CAIRO_STATUS_SUCCESS &&
               cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    }

    // Ends the document; the bytes on success.
    std::optional<std::string> finish() {
        cairo_destroy(cr_);
        cr_ = nullptr;
        cairo_surface_finish(surface_);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || write_failed_)
            return std::nullopt;
        return std::move(out_);
    }

private:
    static cairo_status_t write_bytes(void* closure, const unsigned char* data,
                                      unsigned int length) {
        auto* out = static_cast<std::string*>(closure);
        try {
            out->append(reinterpret_cast<const char*>(data), length);
        } catch (...) {
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    cairo_font_face_t* font_for_tag(uint8_t tag) {
        const FontFace* face = fonts_.face_of_tag(tag);
        if (!face) return nullptr;
        auto it = faces_.find(face);
        if (it != faces_.end()) return it->second;
        cairo_font_face_t* cf = make_cairo_face(library_, *face);
        faces_.emplace(face, cf);
        return cf;
    }

    void set_color(const Rgb& c) {
        cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    }

    bool draw(const DrawText& t) {
        if (t.text.empty()) return true;
        if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.size) || t.size <= 0)
            return true;
        std::string_view text = t.text;
        double pen = t.x;
        size_t pos = 0;
        while (pos < text.size()) {
            // One run: the characters that take their glyph from one face.
            run_text_.clear();
            glyphs_.clear();
            clusters_.clear();
            uint8_t tag = 0;
            float advance_sum = 0;
            double x = pen;
            while (pos < text.size()) {
                size_t start = pos;
                size_t len = utf8_sequence_length(text, pos);
                char32_t c = next_utf8(text, pos);
                GlyphLookup g = lookup_glyph(fonts_, c, t.bold);
                if (!glyphs_.empty() && g.face_tag != tag) {
                    pos = start;
                    break;
                }
                tag = g.face_tag;
                size_t before = run_text_.size();
                if (len > 0) {
                    run_text_.append(text.substr(start, len));
                } else {
                    append_utf8(run_text_, U'\uFFFD');  // the text must stay valid UTF-8
                }
                glyphs_.push_back({g.glyph_id, x, t.y});
                clusters_.push_back({int(run_text_.size() - before), 1});
                advance_sum += g.advance;
                x += double(g.advance) * t.size;
            }
            cairo_font_face_t* cf = font_for_tag(tag);
            if (!cf) return false;  // a text with missing glyphs is no PDF to save
            cairo_set_font_face(cr_, cf);
            cairo_set_font_size(cr_, t.size);
            set_color(t.color);
            cairo_show_text_glyphs(cr_, run_text_.data(), int(run_text_.size()), glyphs_.data(),
                                   int(glyphs_.size()), clusters_.data(), int(clusters_.size()),
                                   cairo_text_cluster_flags_t(0));
            pen += double(advance_sum * t.size);
        }
        return true;
    }

    bool draw(const DrawPolyline& p) {
        if (p.points.size() < 2 || !std::isfinite(p.width) || p.width < 0) return true;
        for (const DrawPoint& pt : p.points)
            if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) return true;
        cairo_new_path(cr_);
        cairo_move_to(cr_, p.points[0].x, p.points[0].y);
        for (size_t i = 1; i < p.points.size(); ++i)
            cairo_line_to(cr_, p.points[i].x, p.points[i].y);
        set_color(p.color);
        cairo_set_line_width(cr_, p.width);
        cairo_set_miter_limit(cr_, 10);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_, p.points.size() > 2 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr_);
        return true;
    }

    bool draw(const DrawRect& r) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
            !std::isfinite(r.height) || r.width < 0 || r.height < 0)
            return true;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
        set_color(r.color);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
        return true;
    }

    bool draw(const DrawImage& d) {
        if (!d.image) return true;
        const SealImage& img = *d.image;
        auto it = images_.find(img.content_hash);
        if (it == images_.end()) {
            ImageSurface s = make_image(img);
            if (!s.surface) return false;
            it = images_.emplace(img.content_hash, s).first;
        }
        const ImageSurface& s = it->second;
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.width) ||
            !std::isfinite(d.height) || !(d.width > 0) || !(d.height > 0))
            return true;
        if (s.width == 0 || s.height == 0) return true;
        cairo_save(cr_);
        cairo_translate(cr_, d.x, d.y);
        cairo_scale(cr_, d.width / double(s.width), d.height / double(s.height));
        cairo_set_source_surface(cr_, s.surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, 0, 0, s.width, s.height);
        cairo_fill(cr_);
        cairo_restore(cr_);
        return true;
    }

    // Straight RGBA to cairo's premultiplied native-endian ARGB32.
    static ImageSurface make_image(const SealImage& img) {
        ImageSurface out;
        out.width = img.width;
        out.height = img.height;
        if (img.width == 0 || img.height == 0) {
            out.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
            out.width = out.height = 0;  // nothing to draw
            return out;
        }
        if (img.width > 32767 || img.height > 32767 ||
            img.pixels.size() < size_t(img.width) * img.height * 4)
            return {};
        cairo_surface_t* s =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(img.width), int(img.height));
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            return {};
        }
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        const uint8_t* src = img.pixels.data();
        for (uint32_t y = 0; y < img.height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (uint32_t x = 0; x < img.width; ++x, src += 4) {
                uint32_t a = src[3];
                auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
                row[x] = (a << 24) | (pm(src[0]) << 16) | (pm(src[1]) << 8) | pm(src[2]);
            }
        }
        cairo_surface_mark_dirty(s);
        out.surface = s;
        return out;
    }

    const FontSet& fonts_;
    std::shared_ptr<FtLibrary> library_;
    std::string out_;
    bool write_failed_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    std::map<const FontFace*, cairo_font_face_t*> faces_;
    std::unordered_map<uint64_t, ImageSurface> images_;
    std::string run_text_;
    std::vector<cairo_glyph_t> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
};

// --- the document language ----------------------------------------------------

bool parse_uint(std::string_view s, size_t& pos, uint64_t& value) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + s.size(), value);
    if (ec != std::errc() || p == s.data() + pos) return false;
    pos = size_t(p - s.data());
    return true;
}

// The object reference that follows a key of the trailer ("/Root 5 0 R").
bool trailer_ref(std::string_view trailer, std::string_view key, uint64_t& num, uint64_t& gen) {
    size_t at = trailer.find(key);
    if (at == std::string_view::npos) return false;
    size_t pos = at + key.size();
    return parse_uint(trailer, pos, num) && parse_uint(trailer, pos, gen);
}

std::string pad10(uint64_t v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string digits(buf, p);
    return std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
}

std::string num(uint64_t v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, p);
}

}  // namespace

// cairo has no call for the document language: it is added with an
// incremental update, a new copy of the catalog with /Lang, its xref section
// and a trailer pointing back at cairo's own.
bool add_pdf_language(std::string& pdf, std::string_view lang) {
    std::string_view s = pdf;
    size_t sx = s.rfind("startxref");
    if (sx == std::string_view::npos) return false;
    size_t pos = sx + 9;
    uint64_t xref_at = 0;
    if (!parse_uint(s, pos, xref_at) || xref_at >= s.size()) return false;
    size_t tr = s.rfind("trailer", sx);
    if (tr == std::string_view::npos) return false;
    std::string_view trailer = s.substr(tr, sx - tr);
    uint64_t root = 0, root_gen = 0, size = 0;
    if (!trailer_ref(trailer, "/Root", root, root_gen)) return false;
    size_t sz = trailer.find("/Size");
    if (sz == std::string_view::npos) return false;
    pos = sz + 5;
    if (!parse_uint(trailer, pos, size)) return false;
    uint64_t info = 0, info_gen = 0;
    bool has_info = trailer_ref(trailer, "/Info", info, info_gen);

    // The catalog's offset from cairo's xref table.
    if (s.substr(size_t(xref_at), 4) != "xref") return false;
    pos = size_t(xref_at) + 4;
    uint64_t first = 0, count = 0;
    if (!parse_uint(s, pos, first) || !parse_uint(s, pos, count)) return false;
    if (root < first || root >= first + count) return false;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\r' || s[pos] == '\n')) ++pos;
    size_t entry = pos + size_t(root - first) * 20;
    if (entry + 20 > s.size()) return false;
    size_t epos = entry;
    uint64_t obj_at = 0;
    if (!parse_uint(s, epos, obj_at) || obj_at >= s.size()) return false;
    size_t end = s.find("endobj", size_t(obj_at));
    if (end == std::string_view::npos) return false;
    std::string_view obj = s.substr(size_t(obj_at), end - size_t(obj_at));
    size_t dict_start = obj.find("<<");
    size_t dict_end = obj.rfind(">>");
    if (dict_start == std::string_view::npos || dict_end == std::string_view::npos ||
        dict_end < dict_start)
        return false;
    std::string_view body = obj.substr(dict_start + 2, dict_end - dict_start - 2);
    if (body.find("/Lang") != std::string_view::npos) return false;

    std::string update;
    if (pdf.empty() || pdf.back() != '\n') update += '\n';
    size_t new_obj_at = pdf.size() + update.size();
    update += num(root) + " " + num(root_gen) + " obj\n<<";
    update += body;
    update += "   /Lang (";
    update += lang;
    update += ")\n>>\nendobj\n";
    size_t new_xref_at = pdf.size() + update.size();
    update += "xref\n" + num(root) + " 1\n" + pad10(new_obj_at) + " " +
              std::string(5 - std::min<size_t>(5, num(root_gen).size()), '0') + num(root_gen) +
              " n \ntrailer\n<< /Size " + num(size) + "\n   /Root " + num(root) + " " +
              num(root_gen) + " R\n";
    if (has_info) update += "   /Info " + num(info) + " " + num(info_gen) + " R\n";
    update += "   /Prev " + num(xref_at) + "\n>>\nstartxref\n" + num(new_xref_at) + "\n%%EOF\n";
    pdf += update;
    return true;
}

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
                            const std::function<DrawList(uint32_t)>& paint,
                            PageCounter& counter) {
    if (!pages.empty()) {
        if (!std::isfinite(sheet.width) || !std::isfinite(sheet.height) || !(sheet.width > 0) ||
            !(sheet.height > 0))
            return Failure{"Formato del foglio non valido."};
    }
    // cairo needs a positive size even for a document without pages.
    float w = std::isfinite(sheet.width) && sheet.width > 0 ? sheet.width : 595.2756f;
    float h = std::isfinite(sheet.height) && sheet.height > 0 ? sheet.height : 841.8898f;
    PdfComposer composer(fonts);
    if (!composer.begin(w, h)) return Failure{kComposeFailed};
    composer.set_metadata(sheet.title);
    for (uint32_t index : pages) {
        if (!composer.paint(paint(index))) return Failure{kComposeFailed};
        if (!composer.finish_page()) return Failure{kComposeFailed};
        counter.fetch_add(1);
    }
    std::optional<std::string> bytes = composer.finish();
    if (!bytes || !add_pdf_language(*bytes, "it")) return Failure{kComposeFailed};
    return std::move(*bytes);
}

PdfResult compose_pdf(const Document& document, std::span<const uint32_t> pages,
                      PageCounter& counter) {
    PdfSheet sheet;
    sheet.width = document.page_width;
    sheet.height = document.page_height;
    sheet.title = pdf_document_title(document.heading_call, document.settings.title,
                                     document.period_text);
    return compose_pdf_lists(
        *document.font_set, sheet, pages,
        [&document](uint32_t index) { return paint_page(document, index); }, counter);
}

}  // namespace vel
