// A spooler and device context that record every call, with failures that a
// test can inject.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace vel::testing {

// The fake handle and device keep a reference to this script and read it at the moment of each
// call, so a test may change a field between two calls and the next call sees it, even on a device
// that already exists.
struct FakeSpoolerScript {
    // The printer the tests print on is listed.
    std::optional<std::vector<std::string>> printers = std::vector<std::string>{"Ufficio"};
    std::optional<std::string> default_printer;
    bool open_fails = false;
    int32_t settings_size = 1000;
    int32_t defaults_result = 1;
    JobSettings defaults;
    DialogAnswer merge_answer = DialogAnswer::Ok;
    int32_t device_copies = 1;
    bool create_device_fails = false;
    DeviceCaps caps{600, 600, 0, 0, 4961, 7016};
    int32_t start_doc_result = 1;
    // Compared with the count before the call is added: 0 fails the first page, 1 the second. The
    // default of -1 matches no call, because the count starts at 0. The count lives in the log, so
    // it runs on across all devices of one spooler.
    int start_page_fail_at = -1;  // 0-based count of start_page calls
    int end_page_fail_at = -1;
    uint32_t error_code = 0;
    int32_t end_doc_result = 1;
    bool last_call_unanswered = false;  // the print service left the last call unanswered
};

// Everything the fakes were asked to do. It belongs to the spooler and not to the handle or
// device, so a test can still read it after the code under test has destroyed those.
struct FakeLog {
    std::vector<std::string> calls;
    // Raised when a handle is built and lowered when it is destroyed; a test that expects no
    // leaked handle wants 0 here at the end, with closes equal to the number of successful opens.
    int open_handles = 0;
    int closes = 0;
    // Holds the input of the latest merge only; an earlier one is overwritten.
    std::optional<JobSettings> merge_input;
    bool merge_prompt = false;
    std::optional<JobSettings> device_settings;
    std::vector<int16_t> device_copies;  // the copies of each device made, in order
    std::string document_name;
    std::vector<DeviceFont> fonts_created;
    int fonts_deleted = 0;
    std::vector<DevicePen> pens;
    int pens_deleted = 0;
    struct Text {
        int32_t x, y;
        std::u16string text;
        std::vector<int32_t> spacing;
        // The number of the font selected at the time of the call. Numbers from create_font start
        // at 1, so its description is fonts_created[font - 1]; 0 means that no font had been
        // selected yet.
        int font;
    };
    std::vector<Text> texts;
    std::vector<std::vector<DevicePoint>> polylines;
    struct Rect {
        int32_t l, t, r, b;
    };
    std::vector<Rect> rects;
    struct Bitmap {
        int32_t left, top, width, height;
        std::vector<uint8_t> bgr0;
        uint32_t bw, bh;
    };
    std::vector<Bitmap> bitmaps;
    int pages_started = 0;
    int pages_ended = 0;
    bool aborted = false;
    bool ended = false;
};

// Keeps no record of its own beyond the selected font and pen; the rest goes to the shared log. It
// refers to the spooler's script and log, so it must not outlive the spooler.
class FakeDevice final : public DeviceContext {
public:
    FakeDevice(FakeSpoolerScript& s, FakeLog& log) : s_(s), log_(log) {}
    DeviceCaps caps() override { return s_.caps; }
    int32_t start_doc(const std::string& name, const std::optional<std::string>&) override {
        log_.document_name = name;
        log_.calls.push_back("start_doc");
        return s_.start_doc_result;
    }
    int32_t start_page() override {
        log_.calls.push_back("start_page");
        // The failing call is counted and logged too, so after a failure at 1 pages_started is 2.
        if (log_.pages_started++ == s_.start_page_fail_at) return 0;
        return 1;
    }
    int32_t end_page() override {
        log_.calls.push_back("end_page");
        if (log_.pages_ended++ == s_.end_page_fail_at) return 0;
        return 1;
    }
    int32_t end_doc() override {
        log_.calls.push_back("end_doc");
        log_.ended = true;
        return s_.end_doc_result;
    }
    void abort_doc() override {
        log_.calls.push_back("abort_doc");
        log_.aborted = true;
    }
    uint32_t last_error() override { return s_.error_code; }
    void set_transparent_background() override {}
    void set_baseline_alignment() override {}
    int create_font(const DeviceFont& f) override {
        log_.fonts_created.push_back(f);
        // The size after the push serves as the number: 1 for the first font, 2 for the second,
        // which keeps 0 free for the initial selection.
        return int(log_.fonts_created.size());
    }
    // Gives back the earlier selection, so the caller can put it back before it deletes its font;
    // the first call returns 0.
    int select_font(int f) override { return std::exchange(font_, f); }
    void delete_font(int) override { ++log_.fonts_deleted; }
    void set_text_color(uint8_t, uint8_t, uint8_t) override {}
    void text_out(int32_t x, int32_t y, const std::u16string& t, const std::vector<int32_t>& sp) override {
        log_.texts.push_back({x, y, t, sp, font_});
    }
    int create_pen(const DevicePen& p) override {
        log_.pens.push_back(p);
        return int(log_.pens.size());
    }
    int select_pen(int p) override { return std::exchange(pen_, p); }
    void delete_pen(int) override { ++log_.pens_deleted; }
    void polyline(const std::vector<DevicePoint>& pts) override { log_.polylines.push_back(pts); }
    void fill_rect(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t, uint8_t, uint8_t) override {
        log_.rects.push_back({l, t, r, b});
    }
    void stretch_bitmap(int32_t left, int32_t top, int32_t w, int32_t h, const std::vector<uint8_t>& bits, uint32_t bw,
                        uint32_t bh) override {
        log_.bitmaps.push_back({left, top, w, h, bits, bw, bh});
    }

private:
    FakeSpoolerScript& s_;
    FakeLog& log_;
    int font_ = 0, pen_ = 0;
};

// Its lifetime stands for the open printer: the constructor counts the opening and the destructor
// the closing.
class FakeHandle final : public PrinterHandle {
public:
    FakeHandle(FakeSpoolerScript& s, FakeLog& log) : s_(s), log_(log) { ++log_.open_handles; }
    ~FakeHandle() override {
        --log_.open_handles;
        ++log_.closes;
    }
    int32_t settings_size() override { return s_.settings_size; }
    int32_t default_settings(JobSettings& out) override {
        // The settings are written whatever result the script gives, so a caller that ignores the
        // result still gets values.
        out = s_.defaults;
        return s_.defaults_result;
    }
    DialogAnswer merge_settings(const JobSettings& in, JobSettings& out, bool prompt) override {
        log_.merge_input = in;
        log_.merge_prompt = prompt;
        // The input comes back unchanged for every answer, so a test sees exactly what was passed
        // in.
        out = in;
        return s_.merge_answer;
    }

private:
    FakeSpoolerScript& s_;
    FakeLog& log_;
};

// Owns the script and the log that its handles and devices refer to, so it has to stay alive and
// in place while any of them exists.
class FakeSpooler final : public Spooler {
public:
    FakeSpoolerScript script;
    FakeLog log;
    std::optional<std::vector<std::string>> printers() override { return script.printers; }
    std::optional<std::string> default_printer() override { return script.default_printer; }
    std::unique_ptr<PrinterHandle> open_printer(const std::string&) override {
        // Refused before a handle is built, so a failed open changes neither open_handles nor
        // closes.
        if (script.open_fails) return nullptr;
        return std::make_unique<FakeHandle>(script, log);
    }
    int32_t device_copies(const std::string&) override { return script.device_copies; }
    bool last_call_unanswered() override { return script.last_call_unanswered; }
    std::unique_ptr<DeviceContext> create_device(const std::string&, const JobSettings& s, const FontSet*) override {
        // Logged before the failure check, so an attempt that returns no device also leaves its
        // settings and one entry in device_copies.
        log.device_settings = s;
        log.device_copies.push_back(s.copies);
        if (script.create_device_fails) return nullptr;
        return std::make_unique<FakeDevice>(script, log);
    }
};

}  // namespace vel::testing
