// The system spooler on CUPS. A job's pages are drawn with cairo into one
// PDF document at a virtual 600 dpi and streamed to the destination while
// they are drawn. CUPS has no driver properties dialog: asking for it
// confirms the prepared settings as they are.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>

#include "fonts/font_face.h"
#include "output/cups_printing.h"
#include "output/printers.h"
#include "platform/cups.h"
#include "util/unicode.h"

namespace vel {
namespace {

constexpr int32_t kDpi = 600;
// The size of the fixed part of a job settings record; a driver's settings
// add its make and model, so settings of another driver are not reused.
constexpr uint32_t kSettingsBaseSize = 220;

// The papers of the job settings: their PWG names and their sizes, upright,
// in hundredths of a millimetre. The first row (A4) stands for an unknown code.
struct PaperRow {
    int16_t code;
    const char* pwg;
    int32_t width, length;
};
constexpr PaperRow kPapers[] = {
    {kPaperA4, "iso_a4_210x297mm", 21000, 29700},
    {kPaperA3, "iso_a3_297x420mm", 29700, 42000},
    {kPaperA5, "iso_a5_148x210mm", 14800, 21000},
    {kPaperLetter, "na_letter_8.5x11in", 21590, 27940},
    {kPaperLegal, "na_legal_8.5x14in", 21590, 35560},
};

const PaperRow& paper_row(int16_t paper) {
    for (const PaperRow& row : kPapers)
        if (row.code == paper) return row;
    return kPapers[0];
}

const char* pwg_media_of(int16_t paper) { return paper_row(paper).pwg; }

int16_t paper_of_pwg(const std::string& pwg) {
    if (pwg.rfind("iso_a3_", 0) == 0) return kPaperA3;
    if (pwg.rfind("iso_a5_", 0) == 0) return kPaperA5;
    if (pwg.rfind("na_letter_", 0) == 0) return kPaperLetter;
    if (pwg.rfind("na_legal_", 0) == 0) return kPaperLegal;
    return kPaperA4;
}

// A value for a CUPS option text, quoted: a printer's keyword may hold any
// character, and a space or a brace would end the value.
std::string quoted_option_value(const std::string& v) {
    std::string q = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

// A choice the program makes, and the names under which a destination's
// options may say the same: the paper's, a driver's (PPD) own.
struct SameChoice {
    const char* option;
    std::array<const char*, 3> names;
};
constexpr std::array<SameChoice, 7> kSameChoice{{
    {"media", {"media-col", "PageSize", "PageRegion"}},
    {"multiple-document-handling", {"collate", "Collate", ""}},
    {"sides", {"Duplex", "", ""}},
    {"print-color-mode", {"ColorModel", "", ""}},
    {"print-quality", {"cupsPrintQuality", "", ""}},
    {"media-source", {"InputSlot", "", ""}},
    {"media-type", {"MediaType", "", ""}},
}};
// Whether a destination option only describes the printer (its state, its
// address, its supplies) rather than being a default for its jobs.
bool describes_printer(const std::string& name) {
    if (name.rfind("marker-", 0) == 0) return true;
    if (name.rfind("printer-", 0) == 0) return name != "printer-resolution";
    return name == "auth-info-required" || name == "device-uri" || name == "media-supported";
}

// The sheets' orientation and which sheets print are always the program's:
// the pages it sends are those sheets, upright as they are meant.
constexpr std::array<std::string_view, 3> kProgramsOwn{"orientation-requested", "landscape", "page-ranges"};

// A print server that answers a job's state within this is asked it at
// every sheet, to stop a job cancelled in the queue at once.
constexpr std::chrono::milliseconds kQuickAnswer{100};

int32_t hundredths_mm_to_px(int32_t v) { return int32_t(std::lround(double(v) * kDpi / 2540.0)); }

class CupsPrinterHandle final : public PrinterHandle {
public:
    CupsPrinterHandle(std::string name, cups::DestinationInfo info) : name_(std::move(name)), info_(std::move(info)) {}

    int32_t settings_size() override { return int32_t(kSettingsBaseSize + info_.make_and_model.size()); }

    int32_t default_settings(JobSettings& out) override {
        out = JobSettings{};
        out.size = uint32_t(settings_size());
        out.fields = kFieldOrientation | kFieldPaperSize | kFieldCopies | kFieldCollate;
        out.orientation = kOrientPortrait;
        out.paper_size = paper_of_pwg(info_.default_media);
        out.copies = 1;
        out.collate = 1;
        // No choice of sides: a job without one prints as the printer and
        // the user's own defaults have it.
        return int32_t(out.size);
    }

    DialogAnswer merge_settings(const JobSettings& in, JobSettings& out, bool) override {
        out = in;
        return DialogAnswer::Ok;
    }

private:
    std::string name_;
    cups::DestinationInfo info_;
};

// One FreeType library for the whole process, never closed. Cairo keeps the
// faces a job made in its font caches after the job has ended, keyed by the
// FT_Face, and closes each one only when it drops it: closing a library with
// its device would free faces that cairo still holds, and a later job's face
// could then land at the same address. FreeType wants the faces of one
// library made and closed one at a time; cairo may close a face on any
// thread, hence the lock.
struct FreeType {
    std::mutex mutex;
    FT_Library library = nullptr;
};

FreeType& freetype() {
    static FreeType* ft = [] {
        auto* f = new FreeType;
        if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
        return f;
    }();
    return *ft;
}

struct FtFaceHolder {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

void close_face(FtFaceHolder* holder) {
    {
        std::lock_guard lock(freetype().mutex);
        FT_Done_Face(holder->face);
    }
    delete holder;
}

class CupsDevice final : public DeviceContext {
public:
    CupsDevice(std::string printer, cups::DestinationList destinations, JobSettings settings, const FontSet* fonts)
        : printer_(std::move(printer)),
          destinations_(std::move(destinations)),
          settings_(std::move(settings)),
          fonts_(fonts) {
        sheet_ = job_sheet(settings_.paper_size,
                           cups::media_size(destinations_, printer_, pwg_media_of(settings_.paper_size)));
        caps_.dpi_x = caps_.dpi_y = kDpi;
        int32_t w = hundredths_mm_to_px(sheet_.width), h = hundredths_mm_to_px(sheet_.length);
        int32_t ox = hundredths_mm_to_px(sheet_.left), oy = hundredths_mm_to_px(sheet_.top);
        if (settings_.orientation == kOrientLandscape) {
            std::swap(w, h);
            std::swap(ox, oy);
        }
        caps_.physical_width = w;
        caps_.physical_height = h;
        caps_.physical_offset_x = ox;
        caps_.physical_offset_y = oy;
    }

    ~CupsDevice() override {
        if (job_) job_->cancel();
        destroy_surface();
        // Cairo may keep the faces longer; each closes its FreeType face when dropped.
        for (auto& [tag, face] : cairo_faces_) cairo_font_face_destroy(face);
        cairo_faces_.clear();
    }

    DeviceCaps caps() override { return caps_; }

    int32_t start_doc(const std::string& document_name, const std::optional<std::string>& output_file) override {
        output_file_ = output_file;
        if (!output_file_) {
            cups::JobStart started =
                cups::Job::start(destinations_, printer_, document_name, [this](const cups::Options& own) {
                    return cups_job_options(settings_, sheet_, own);
                });
            job_ = std::move(started.job);
            if (!job_) {
                last_error_ = start_error(started.failure);
                return 0;
            }
        }
        const double w = double(caps_.physical_width) * 72.0 / kDpi;
        const double h = double(caps_.physical_height) * 72.0 / kDpi;
        surface_ = cairo_pdf_surface_create_for_stream(&CupsDevice::write_stream, this, w, h);
        cr_ = cairo_create(surface_);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
            last_error_ = 1;
            return 0;
        }
        return 1;
    }

    int32_t start_page() override {
        if (!cr_ || !job_goes_on()) return 0;
        cairo_identity_matrix(cr_);
        cairo_scale(cr_, 72.0 / kDpi, 72.0 / kDpi);
        cairo_translate(cr_, caps_.physical_offset_x, caps_.physical_offset_y);
        return 1;
    }

    int32_t end_page() override {
        if (!cr_) return 0;
        cairo_show_page(cr_);
        if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS || write_failed_) {
            if (job_goes_on(true)) last_error_ = 1;
            return 0;
        }
        return job_goes_on() ? 1 : 0;
    }

    int32_t end_doc() override {
        if (!surface_) return 0;
        cairo_destroy(cr_);
        cr_ = nullptr;
        cairo_surface_finish(surface_);
        const bool ok = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && !write_failed_;
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        if (output_file_) {
            if (!ok) return 0;
            std::ofstream f(*output_file_, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(file_bytes_.data()), std::streamsize(file_bytes_.size()));
            f.close();
            return f ? 1 : 0;
        }
        const bool finished = ok && job_->finish();
        if (!finished && job_goes_on(true)) last_error_ = 1;
        // The print server takes the end of a job cancelled in the queue
        // meanwhile without a word of it: asked once more, such a job ends
        // as cancelled, not as sent.
        const bool sent = finished && job_goes_on(true);
        // A document that was ended is the server's now; one cut off is
        // cancelled with the device.
        if (ok) job_.reset();
        return sent ? 1 : 0;
    }

    void abort_doc() override {
        if (job_) {
            job_->cancel();
            job_.reset();
        }
        destroy_surface();
    }

    uint32_t last_error() override { return last_error_; }

    void set_transparent_background() override {}
    void set_baseline_alignment() override {}

    int create_font(const DeviceFont& font) override {
        fonts_made_.emplace(++next_handle_, font);
        return next_handle_;
    }
    int select_font(int font) override { return std::exchange(font_, font); }
    void delete_font(int font) override { fonts_made_.erase(font); }
    void set_text_color(uint8_t r, uint8_t g, uint8_t b) override { text_color_ = {r, g, b}; }

    void text_out(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& spacing) override {
        if (!cr_ || !fonts_) return;
        auto f = fonts_made_.find(font_);
        if (f == fonts_made_.end()) return;
        const bool bold = f->second.weight >= 700;
        const double px = std::abs(double(f->second.height));
        cairo_set_source_rgb(cr_, text_color_[0] / 255.0, text_color_[1] / 255.0, text_color_[2] / 255.0);
        double pen = x;
        std::vector<cairo_glyph_t> run;
        uint8_t run_tag = 0xFF;
        auto flush = [&] {
            if (run.empty()) return;
            if (cairo_font_face_t* face = cairo_face_for(run_tag)) {
                cairo_set_font_face(cr_, face);
                cairo_set_font_size(cr_, px);
                cairo_show_glyphs(cr_, run.data(), int(run.size()));
            }
            run.clear();
        };
        for (size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            double advance = i < spacing.size() ? spacing[i] : 0;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
                ++i;
                if (i < spacing.size()) advance += spacing[i];
            }
            GlyphLookup g = lookup_glyph(*fonts_, c, bold);
            if (g.face_tag != run_tag) {
                flush();
                run_tag = g.face_tag;
            }
            run.push_back(cairo_glyph_t{g.glyph_id, pen, double(y)});
            pen += advance;
        }
        flush();
    }

    int create_pen(const DevicePen& pen) override {
        pens_.emplace(++next_handle_, pen);
        return next_handle_;
    }
    int select_pen(int pen) override { return std::exchange(pen_, pen); }
    void delete_pen(int pen) override { pens_.erase(pen); }

    void polyline(const std::vector<DevicePoint>& points) override {
        auto p = pens_.find(pen_);
        if (!cr_ || p == pens_.end() || points.size() < 2) return;
        cairo_new_path(cr_);
        cairo_move_to(cr_, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
        cairo_set_line_width(cr_, p->second.width);
        cairo_set_line_cap(cr_, p->second.flat_caps ? CAIRO_LINE_CAP_BUTT : CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_source_rgb(cr_, p->second.r / 255.0, p->second.g / 255.0, p->second.b / 255.0);
        cairo_stroke(cr_);
    }

    void fill_rect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t r, uint8_t g, uint8_t b) override {
        if (!cr_) return;
        cairo_new_path(cr_);
        cairo_rectangle(cr_, left, top, double(right) - left, double(bottom) - top);
        cairo_set_source_rgb(cr_, r / 255.0, g / 255.0, b / 255.0);
        cairo_fill(cr_);
    }

    void stretch_bitmap(int32_t left, int32_t top, int32_t width, int32_t height, const std::vector<uint8_t>& bgr0,
                        uint32_t bw, uint32_t bh) override {
        if (!cr_ || width <= 0 || height <= 0 || bw == 0 || bh == 0 || bgr0.size() < size_t(bw) * bh * 4) return;
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(bw), int(bh));
        if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(img);
            return;
        }
        cairo_surface_flush(img);
        unsigned char* data = cairo_image_surface_get_data(img);
        const int stride = cairo_image_surface_get_stride(img);
        for (uint32_t row = 0; row < bh; ++row) {
            for (uint32_t col = 0; col < bw; ++col) {
                const uint8_t* s = &bgr0[(size_t(row) * bw + col) * 4];
                uint32_t v = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
                std::memcpy(data + size_t(row) * stride + col * 4, &v, 4);
            }
        }
        cairo_surface_mark_dirty(img);
        cairo_save(cr_);
        cairo_translate(cr_, left, top);
        cairo_scale(cr_, double(width) / bw, double(height) / bh);
        cairo_set_source_surface(cr_, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(img);
    }

private:
    static uint32_t start_error(cups::JobStartFailure failure) {
        switch (failure) {
            case cups::JobStartFailure::NoAnswer: return kErrorNoAnswer;
            case cups::JobStartFailure::NoDestination: return kErrorPrinterGone;
            case cups::JobStartFailure::Closing: return kErrorCancelled;
            default: return 1;
        }
    }

    // Whether the job may go on; when it may not, last_error_ says why: it
    // was cancelled in the queue, its printer is gone (deleting a queue
    // removes its jobs), or the print server stopped answering. A server
    // that answers within kQuickAnswer is asked at every call; a slower one
    // again only once four times as long as its last answer took has
    // passed (at_once: now, after a failed write), so that its answers take
    // a fifth of the job's time at most rather than one for every sheet.
    bool job_goes_on(bool at_once = false) {
        if (!job_) return true;
        const auto asked = std::chrono::steady_clock::now();
        if (!at_once && asked < next_state_ask_) return true;
        const cups::JobState state = job_->state();
        const auto answered = std::chrono::steady_clock::now();
        if (answered - asked >= kQuickAnswer) next_state_ask_ = answered + 4 * (answered - asked);
        switch (state) {
            case cups::JobState::NoAnswer: last_error_ = kErrorNoAnswer; return false;
            case cups::JobState::Cancelled:
            case cups::JobState::Aborted:
            case cups::JobState::Gone:
                if (cups::destination_exists(printer_)) {
                    last_error_ = kErrorCancelled;
                } else {
                    last_error_ = cups::last_call_unanswered() ? kErrorNoAnswer : kErrorPrinterGone;
                }
                return false;
            default: return true;
        }
    }

    static cairo_status_t write_stream(void* closure, const unsigned char* data, unsigned int length) {
        auto* self = static_cast<CupsDevice*>(closure);
        if (self->output_file_) {
            self->file_bytes_.insert(self->file_bytes_.end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        }
        if (!self->job_ || !self->job_->write(data, length)) {
            self->write_failed_ = true;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        return CAIRO_STATUS_SUCCESS;
    }

    cairo_font_face_t* cairo_face_for(uint8_t tag) {
        auto it = cairo_faces_.find(tag);
        if (it != cairo_faces_.end()) return it->second;
        cairo_font_face_t* result = nullptr;
        const FontFace* face = fonts_->face_of_tag(tag);
        FreeType& ft = freetype();
        if (face && face->font_bytes && ft.library) {
            auto* holder = new FtFaceHolder{nullptr, face->font_bytes};
            FT_Error opened = 0;
            {
                std::lock_guard lock(ft.mutex);
                opened = FT_New_Memory_Face(ft.library, holder->bytes->data(), FT_Long(holder->bytes->size()),
                                            FT_Long(face->face_index), &holder->face);
            }
            if (opened == 0) {
                result = cairo_ft_font_face_create_for_ft_face(holder->face, 0);
                static cairo_user_data_key_t key;
                if (cairo_font_face_set_user_data(result, &key, holder,
                                                  [](void* p) { close_face(static_cast<FtFaceHolder*>(p)); }) !=
                    CAIRO_STATUS_SUCCESS) {
                    cairo_font_face_destroy(result);
                    close_face(holder);
                    result = nullptr;
                }
            } else {
                delete holder;
            }
        }
        cairo_faces_.emplace(tag, result);
        return result;
    }

    void destroy_surface() {
        if (cr_) cairo_destroy(cr_);
        cr_ = nullptr;
        if (surface_) {
            // Nothing more may reach the job while the surface is finished.
            output_file_.reset();
            write_failed_ = true;
            cairo_surface_destroy(surface_);
        }
        surface_ = nullptr;
    }

    std::string printer_;
    cups::DestinationList destinations_;  // as the print found them
    JobSettings settings_;
    const FontSet* fonts_;
    DeviceCaps caps_;
    cups::MediaSize sheet_;  // the paper, upright, in hundredths of a millimetre
    std::map<uint8_t, cairo_font_face_t*> cairo_faces_;
    std::unique_ptr<cups::Job> job_;
    std::optional<std::string> output_file_;
    std::vector<uint8_t> file_bytes_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool write_failed_ = false;
    std::chrono::steady_clock::time_point next_state_ask_{};
    uint32_t last_error_ = 0;
    int next_handle_ = 0;
    int font_ = 0, pen_ = 0;
    std::map<int, DeviceFont> fonts_made_;
    std::map<int, DevicePen> pens_;
    std::array<uint8_t, 3> text_color_{0, 0, 0};
};

// The destination list is asked once for a stretch of calls that holds it
// (a print, the printer list): every later question about a printer takes
// the printer from the list it has. printers() asks for the list afresh all
// the same, and the questions that tell whether a printer is still there
// ask the printer itself.
class CupsSpooler final : public Spooler {
public:
    std::optional<std::vector<std::string>> printers() override {
        std::optional<cups::DestinationList> list = cups::DestinationList::fetch();
        if (!list) return std::nullopt;
        if (held) held->list = list;
        return list->names();
    }
    // Taken from the list, as the printer's options are: the default and
    // the instance that a print on it takes agree.
    std::optional<std::string> default_printer() override {
        std::optional<cups::DestinationList> list = destinations();
        if (!list) return std::nullopt;
        return list->default_name();
    }
    std::unique_ptr<PrinterHandle> open_printer(const std::string& name) override {
        std::optional<cups::DestinationList> list = destinations();
        if (!list) return nullptr;
        auto info = cups::destination_info(*list, name);
        if (!info) return nullptr;
        return std::make_unique<CupsPrinterHandle>(name, std::move(*info));
    }
    int32_t device_copies(const std::string& name) override {
        std::optional<cups::DestinationList> list = destinations();
        if (!list) return 0;
        auto info = cups::destination_info(*list, name);
        return info ? info->max_copies : 0;
    }
    std::unique_ptr<DeviceContext> create_device(const std::string& name, const JobSettings& settings,
                                                 const FontSet* fonts) override {
        std::optional<cups::DestinationList> list = destinations();
        if (!list || !list->has(name)) return nullptr;
        auto device = std::make_unique<CupsDevice>(name, std::move(*list), settings, fonts);
        // The paper's size went unanswered: the job would wait as long once more.
        if (cups::last_call_unanswered()) return nullptr;
        return device;
    }
    bool last_call_unanswered() override { return cups::last_call_unanswered(); }
    std::unique_ptr<SpoolerHold> hold_destinations() override { return std::make_unique<Hold>(); }

private:
    // The list kept for this thread's calls while the hold lives.
    struct Hold final : SpoolerHold {
        Hold() : outer(held) { held = this; }
        ~Hold() override { held = outer; }
        Hold* outer;
        std::optional<cups::DestinationList> list;
    };
    static thread_local Hold* held;

    // The list the calls of this thread hold, asked for at the first of
    // them; without a hold, asked for now.
    static std::optional<cups::DestinationList> destinations() {
        if (held && held->list) return held->list;
        std::optional<cups::DestinationList> list = cups::DestinationList::fetch();
        if (held) held->list = list;
        return list;
    }
};

thread_local CupsSpooler::Hold* CupsSpooler::held = nullptr;

}  // namespace

cups::MediaSize job_sheet(int16_t paper, const std::optional<cups::MediaSize>& from_printer) {
    if (from_printer) return *from_printer;
    const PaperRow& row = paper_row(paper);
    return cups::MediaSize{row.width, row.length, 0, 0, 0, 0};
}

cups::Options cups_job_options(const JobSettings& settings, const cups::MediaSize& sheet,
                               const cups::Options& destination_options) {
    cups::Options o = settings.driver_options;
    auto has = [&o](const std::string& k) {
        return std::any_of(o.begin(), o.end(), [&k](const auto& kv) { return kv.first == k; });
    };
    auto set = [&o](const std::string& k, std::string v) {
        for (auto& kv : o)
            if (kv.first == k) {
                kv.second = std::move(v);
                return;
            }
        o.emplace_back(k, std::move(v));
    };
    if (settings.fields & kFieldPaperSize) set("media", pwg_media_of(settings.paper_size));
    if (settings.fields & kFieldCopies) set("copies", std::to_string(std::max<int>(settings.copies, 1)));
    if (settings.fields & kFieldCollate)
        set("multiple-document-handling", settings.collate == 1 ? "separate-documents-collated-copies"
                                                                : "separate-documents-uncollated-copies");
    if (settings.fields & kFieldDuplex) {
        switch (settings.duplex) {
            case 1: set("sides", "one-sided"); break;
            case 2: set("sides", "two-sided-long-edge"); break;
            case 3: set("sides", "two-sided-short-edge"); break;
            default: break;
        }
    }
    // The destination's options fill in what the settings leave to the
    // printer, as `lp` sends them; what the settings choose replaces them.
    for (const auto& [k, v] : destination_options) {
        if (has(k) || describes_printer(k) ||
            std::find(kProgramsOwn.begin(), kProgramsOwn.end(), k) != kProgramsOwn.end())
            continue;
        const bool said = std::any_of(kSameChoice.begin(), kSameChoice.end(), [&](const SameChoice& c) {
            return has(c.option) && std::find(c.names.begin(), c.names.end(), k) != c.names.end();
        });
        if (!said) o.emplace_back(k, v);
    }
    // The print system reads a tray and a paper type only inside media-col,
    // where they go with the paper's size; as options of their own they
    // reach no driver. media-col then stands for media as well.
    auto take = [&o](const std::string& k) {
        std::string v;
        for (auto it = o.begin(); it != o.end();)
            if (it->first == k) {
                v = std::move(it->second);
                it = o.erase(it);
            } else {
                ++it;
            }
        return v;
    };
    const std::string source = take("media-source"), type = take("media-type");
    if (!source.empty() || !type.empty()) {
        take("media");
        std::string col = "{media-size={x-dimension=" + std::to_string(sheet.width) +
                          " y-dimension=" + std::to_string(sheet.length) + "}";
        if (!source.empty()) col += " media-source=" + quoted_option_value(source);
        if (!type.empty()) col += " media-type=" + quoted_option_value(type);
        col += "}";
        set("media-col", std::move(col));
    }
    return o;
}

Spooler& system_spooler() {
    static CupsSpooler spooler;
    return spooler;
}

}  // namespace vel
