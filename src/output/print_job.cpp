/*
 * Prints a document by replaying its pages' draw items on a device context, once for each job that
 * the copies need. print_document prepares the settings and the copy plan; for each job it then
 * opens a device, starts the document and lets a new PageReplayer turn the items into device
 * calls. The page's geometry has to be set before its items are replayed, since positions, font
 * sizes and pen widths depend on it. A failed device call ends the whole print, and the device's
 * last error decides between PrintCancelled and a PrintError with its message.
 */
#include "output/print_job.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "fonts/font_face.h"
#include "layout/document.h"
#include "layout/draw_item.h"
#include "layout/painter.h"
#include "seal/image_ops.h"
#include "seal/seal.h"
#include "util/unicode.h"

namespace vel {
namespace {

int32_t round_to_i32(float v) {
    // Converting NaN or an out-of-range float to int32_t is undefined, so these cases leave before
    // the cast. As a float 2147483647 becomes 2^31, which is why the comparison includes equality.
    if (std::isnan(v)) return 0;
    float r = std::round(v);  // halves away from zero
    if (r >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

// Serves one job. It owns the fonts it creates on the device context and deletes them at its end,
// so the context must outlive it.
class PageReplayer {
public:
    PageReplayer(DeviceContext& dc, const FontSet& fonts) : dc_(dc), fonts_(fonts) {}
    ~PageReplayer() {
        for (auto& [key, font] : font_cache_) dc_.delete_font(font);
    }

    // Fonts cached for earlier pages stay valid after a change of geometry, because their key is
    // the size in device pixels and not in points.
    void set_geometry(const PageGeometry& g) { g_ = g; }

    void replay(const DrawItem& item) {
        // The item's type picks the draw overload at compile time; a new kind of DrawItem does not
        // build until it has one.
        std::visit([this](const auto& it) { draw(it); }, item);
    }

private:
    int32_t dev_x(float v) const { return device_position(v, g_.scale, g_.ox, g_.dpi_x, g_.offset_x); }
    int32_t dev_y(float v) const { return device_position(v, g_.scale, g_.oy, g_.dpi_y, g_.offset_y); }

    int font_for(float size, bool bold) {
        const float px = g_.scale * size * g_.dpi_y / 72.0f;
        // Sizes are told apart to a hundredth of a pixel: 10 points at scale 1 and 600 dpi are
        // 83.33 pixels, so the key is 8333 and the height -83.
        const auto key = std::make_pair(int32_t(px * 100.0f), bold);
        auto it = font_cache_.find(key);
        if (it != font_cache_.end()) return it->second;
        DeviceFont f;
        f.height = -std::max<int32_t>(round_to_i32(px), 1);
        f.weight = bold ? 700 : 400;
        std::u16string face = utf8_to_utf16(fonts_.family);
        if (face.size() > 31) face.resize(31);
        f.face_name = face;
        int handle = dc_.create_font(f);
        font_cache_.emplace(key, handle);
        return handle;
    }

    void draw(const DrawText& t) {
        int font = font_for(t.size, t.bold);
        int previous = dc_.select_font(font);
        dc_.set_text_color(t.color.r, t.color.g, t.color.b);
        std::u16string units;
        std::vector<int32_t> spacing;
        units.reserve(t.text.size());
        spacing.reserve(t.text.size());
        // Running width of the text in unrounded device pixels, from which each character's step
        // is taken.
        float a = 0;
        for (size_t i = 0; i < t.text.size();) {
            char32_t c = next_utf8(t.text, i);
            const float before = a;
            a += lookup_glyph(fonts_, c, t.bold).advance * t.size * g_.scale * g_.dpi_x / 72.0f;
            // Taking the difference of rounded totals keeps rounding errors from adding up. Four
            // advances of 10.4 pixels give steps of 10, 11, 10 and 11, together 42 for a true
            // width of 41.6; rounding each one alone would give 40.
            const int32_t step = round_to_i32(a) - round_to_i32(before);
            if (c >= 0x10000) {
                char32_t v = c - 0x10000;
                units.push_back(char16_t(0xD800 + (v >> 10)));
                units.push_back(char16_t(0xDC00 + (v & 0x3FF)));
                // The whole step goes to the first half of the surrogate pair and 0 to the second,
                // so that spacing keeps one entry for each UTF-16 unit.
                spacing.push_back(step);
                spacing.push_back(0);
            } else {
                units.push_back(char16_t(c));
                spacing.push_back(step);
            }
        }
        dc_.text_out(dev_x(t.x), dev_y(t.y), units, spacing);
        dc_.select_font(previous);
    }

    void draw(const DrawPolyline& p) {
        DevicePen pen;
        // Only a plain line of two points (or fewer) gets flat caps; longer polylines do not.
        pen.flat_caps = p.points.size() < 3;
        // At least one pixel, so that thin lines do not vanish: 0.25 points at 72 dpi and scale 1
        // would round to 0.
        pen.width = std::max<int32_t>(round_to_i32(g_.scale * p.width * g_.dpi_x / 72.0f), 1);
        pen.r = p.color.r;
        pen.g = p.color.g;
        pen.b = p.color.b;
        int handle = dc_.create_pen(pen);
        int previous = dc_.select_pen(handle);
        std::vector<DevicePoint> pts;
        pts.reserve(p.points.size());
        for (const auto& pt : p.points) pts.push_back({dev_x(pt.x), dev_y(pt.y)});
        dc_.polyline(pts);
        // The former pen goes back in before this one is deleted, so the device never keeps a
        // deleted pen selected.
        dc_.select_pen(previous);
        dc_.delete_pen(handle);
    }

    void draw(const DrawRect& r) {
        // The far edges are converted as positions of their own, not as a rounded width added to
        // the near edge, so rectangles that share an edge coordinate meet on the same pixel.
        dc_.fill_rect(dev_x(r.x), dev_y(r.y), dev_x(r.x + r.width), dev_y(r.y + r.height), r.color.r, r.color.g,
                      r.color.b);
    }

    void draw(const DrawImage& im) {
        if (!im.image) return;
        const int32_t left = dev_x(im.x), top = dev_y(im.y);
        const int32_t right = dev_x(im.x + im.width), bottom = dev_y(im.y + im.height);
        // Taken in 64 bits because the edges may be saturated at opposite ends of the 32-bit
        // range, where their difference would overflow.
        const int64_t w = int64_t(right) - left, h = int64_t(bottom) - top;
        // The scaling target is at least one pixel each way, even when the image's edges round to
        // the same pixel.
        const uint32_t tw = uint32_t(std::clamp<int64_t>(w, 1, std::numeric_limits<uint32_t>::max()));
        const uint32_t th = uint32_t(std::clamp<int64_t>(h, 1, std::numeric_limits<uint32_t>::max()));
        RgbaImage small = downscale_rgba(im.image->pixels, im.image->width, im.image->height, tw, th);
        dc_.stretch_bitmap(left, top, int32_t(w), int32_t(h), rgba_to_bgr0_over_white(small.pixels), small.width,
                           small.height);
    }

    DeviceContext& dc_;
    const FontSet& fonts_;
    PageGeometry g_;
    std::map<std::pair<int32_t, bool>, int> font_cache_;
};

// Ends a job that failed in the middle of its pages. The sheet named in the message is the page's
// place in the document, not in the request: index 4 is reported as sheet 5.
PrintOutcome abort_job(Spooler& spooler, const std::string& printer, DeviceContext& dc, uint64_t page_index) {
    // Read before abort_doc, which is itself a device call and could replace the error.
    const uint32_t err = dc.last_error();
    dc.abort_doc();
    if (err == kErrorCancelled) return PrintCancelled{};
    const std::string sheet = std::to_string(page_index + 1);
    if (err == kErrorNoAnswer)
        return PrintError{"Il servizio di stampa non risponde: la stampa si \xC3\xA8 fermata al foglio " + sheet + "."};
    if (err == kErrorPrinterGone) return PrintError{printer_unreachable_message(spooler, printer)};
    return PrintError{"La stampa si \xC3\xA8 fermata al foglio " + sheet + "."};
}

}  // namespace

// For 250 copies on a printer that takes 99, per_job is 99, jobs is (250 + 98) / 99 = 3 and last
// is 250 - 198 = 52. A request for 0 copies counts as 1 on either path; the limit of 999 holds
// only where the printer makes the copies.
CopyPlan copy_plan(uint64_t copies, int32_t device_copies) {
    if (device_copies < 2) return CopyPlan{std::max<uint64_t>(copies, 1), 1, 1};
    const uint64_t wanted = std::clamp<uint64_t>(copies, 1, 999);
    const uint64_t per_job = std::min<uint64_t>(wanted, uint64_t(device_copies));
    const uint64_t jobs = (wanted + per_job - 1) / per_job;
    return CopyPlan{jobs, int32_t(per_job), int32_t(wanted - per_job * (jobs - 1))};
}

int32_t device_position(float v, float scale, float o, float dpi, float physical_offset) {
    // Page points are scaled and centred, turned into pixels, then moved by the physical offset.
    // At scale 1, no centring, 600 dpi and an offset of 100, the coordinate 72 lands on pixel 500.
    return round_to_i32((v * scale + o) * dpi / 72.0f - physical_offset);
}

PageGeometry page_geometry(const DeviceCaps& caps, float page_width, float page_height) {
    PageGeometry g;
    g.dpi_x = float(caps.dpi_x);
    g.dpi_y = float(caps.dpi_y);
    g.offset_x = float(caps.physical_offset_x);
    g.offset_y = float(caps.physical_offset_y);
    // The sheet's size in points; a resolution of zero gives 0 here instead of a division by zero.
    const float pw = caps.dpi_x > 0 ? float(caps.physical_width) * 72.0f / g.dpi_x : 0.0f;
    const float ph = caps.dpi_y > 0 ? float(caps.physical_height) * 72.0f / g.dpi_y : 0.0f;
    if (pw <= 0) return g;
    // A sheet within 8 points of the page on both axes is printed at scale 1 without centring, so
    // small differences in paper size do not alter the scale.
    if (std::fabs(pw - page_width) < 8.0f && std::fabs(ph - page_height) < 8.0f) return g;
    // The tighter axis decides, so the whole page fits. A 600 x 800 page on a 300 x 500 sheet gets
    // scale 0.5, ox 0 and oy (500 - 400) / 2 = 50.
    g.scale = std::min(pw / page_width, ph / page_height);
    g.ox = (pw - g.scale * page_width) / 2.0f;
    g.oy = (ph - g.scale * page_height) / 2.0f;
    return g;
}

std::vector<uint8_t> rgba_to_bgr0_over_white(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        // Integer division rounds down: black at alpha 128 becomes 127 * 255 / 255 = 127, and
        // alpha 0 gives pure white.
        auto over_white = [a](unsigned c) { return uint8_t((c * a + (255 - a) * 255) / 255); };
        out[i + 0] = over_white(rgba[i + 2]);
        out[i + 1] = over_white(rgba[i + 1]);
        out[i + 2] = over_white(rgba[i + 0]);
        out[i + 3] = 0;
    }
    return out;
}

PrintOutcome print_document(Spooler& spooler, const Document& document, const PrintRequest& request,
                            std::atomic<uint64_t>& pages_printed) {
    return print_document(spooler, document, request, pages_printed,
                          [](const Document& d, size_t page) { return paint_page(d, page); });
}

PrintOutcome print_document(Spooler& spooler, const Document& document, const PrintRequest& request,
                            std::atomic<uint64_t>& pages_printed, const PageDrawing& painter) {
    // The printer as the print finds it at its start serves every job of its copies.
    const std::unique_ptr<SpoolerHold> hold = spooler.hold_destinations();
    DevmodeResult prepared =
        prepare_printer_devmode(spooler, request.printer, request.saved_settings, document.settings.landscape,
                                document.settings.paper, PrintOptions{request.copies, request.duplex}, false);
    if (auto* e = std::get_if<DevmodeError>(&prepared)) return PrintError{e->message};
    if (std::holds_alternative<DevmodeCancelled>(prepared)) return PrintError{"Stampa annullata."};
    const JobSettings& settings = std::get<JobSettings>(prepared);

    std::string name(trim_white(document.settings.title));
    name += ' ';
    name += document.period_text;

    const int32_t device_copies = spooler.device_copies(request.printer);
    // Asks about the call just made, so no other spooler call may come between the two.
    if (spooler.last_call_unanswered()) return PrintError{printer_no_answer_message(request.printer)};
    const CopyPlan plan = copy_plan(request.copies, device_copies);
    for (uint64_t job = 0; job < plan.jobs; ++job) {
        JobSettings job_settings = settings;
        // Fits in 16 bits, because copy_plan keeps the copies of one job at 999 or fewer.
        job_settings.copies = int16_t(job + 1 == plan.jobs ? plan.last : plan.per_job);
        std::unique_ptr<DeviceContext> dc =
            spooler.create_device(request.printer, job_settings, document.font_set.get());
        if (!dc) return PrintError{printer_unreachable_message(spooler, request.printer)};
        if (dc->start_doc(name, request.output_file) <= 0) {
            switch (dc->last_error()) {
                case kErrorCancelled: return PrintCancelled{};
                case kErrorNoAnswer: return PrintError{printer_no_answer_message(request.printer)};
                case kErrorPrinterGone: return PrintError{printer_unreachable_message(spooler, request.printer)};
                default: return PrintError{"La stampante non ha accettato il lavoro."};
            }
        }
        // Declared after dc and so destroyed before it, on early returns too: the fonts are
        // deleted while their context still exists.
        PageReplayer replayer(*dc, *document.font_set);
        for (uint64_t index : request.pages) {
            if (dc->start_page() <= 0) return abort_job(spooler, request.printer, *dc, index);
            DrawList items = painter(document, size_t(index));
            // The capabilities are read anew for each page, once the page has started.
            replayer.set_geometry(page_geometry(dc->caps(), document.page_width, document.page_height));
            dc->set_transparent_background();
            dc->set_baseline_alignment();
            for (const DrawItem& item : items) replayer.replay(item);
            if (dc->end_page() <= 0) return abort_job(spooler, request.printer, *dc, index);
            // Counted only when end_page succeeds; pages of a job aborted later stay in the count.
            pages_printed.fetch_add(1);
        }
        // By now every page of the job has been handed over, so without an answer the message can
        // only say that the outcome is unknown. Jobs ended earlier are not taken back.
        if (dc->end_doc() <= 0) {
            switch (dc->last_error()) {
                case kErrorCancelled: return PrintCancelled{};
                case kErrorNoAnswer:
                    return PrintError{"Il servizio di stampa non risponde: non so se il lavoro sar\xC3\xA0 stampato."};
                case kErrorPrinterGone: return PrintError{printer_unreachable_message(spooler, request.printer)};
                default: return PrintError{"La stampante non ha completato il lavoro."};
            }
        }
    }
    return PrintDone{};
}

PrintOutcome print_document(const Document& document, const PrintRequest& request,
                            std::atomic<uint64_t>& pages_printed) {
    return print_document(system_spooler(), document, request, pages_printed);
}

}  // namespace vel
