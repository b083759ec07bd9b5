// Our printing layer: a spooler that knows the printers and prepares their
// job settings, and a device context that a print job draws pages on. The
// print code is written against these interfaces; the real implementation
// talks to CUPS, the tests use a recording fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel {

// Bits of JobSettings::fields: which values the settings carry.
inline constexpr uint32_t kFieldOrientation = 0x1;
inline constexpr uint32_t kFieldPaperSize = 0x2;
inline constexpr uint32_t kFieldPaperLength = 0x4;
inline constexpr uint32_t kFieldPaperWidth = 0x8;
inline constexpr uint32_t kFieldFormName = 0x10000;
inline constexpr uint32_t kFieldCopies = 0x100;
inline constexpr uint32_t kFieldDuplex = 0x1000;
inline constexpr uint32_t kFieldCollate = 0x8000;

// Paper codes and orientations as the job settings hold them.
inline constexpr int16_t kPaperLetter = 1;
inline constexpr int16_t kPaperLegal = 5;
inline constexpr int16_t kPaperA3 = 8;
inline constexpr int16_t kPaperA4 = 9;
inline constexpr int16_t kPaperA5 = 11;
inline constexpr int16_t kOrientPortrait = 1;
inline constexpr int16_t kOrientLandscape = 2;

// The error value a device reports when the user or the queue cancelled the job.
inline constexpr uint32_t kErrorCancelled = 1223;
// The error value a device reports when the print service stopped answering.
inline constexpr uint32_t kErrorNoAnswer = 1460;
// The error value a device reports when its printer is no longer there.
inline constexpr uint32_t kErrorPrinterGone = 1801;

// One printer's job settings. `size` is the size the printer's driver gives
// its settings; settings saved for a driver of another size are not reused.
struct JobSettings {
    uint32_t size = 0;
    uint32_t fields = 0;
    int16_t orientation = kOrientPortrait;
    int16_t paper_size = kPaperA4;
    int16_t copies = 1;
    int16_t collate = 0;   // 1 when copies are collated
    int16_t duplex = 0;    // 1 one-sided, 2 two-sided long edge, 3 two-sided short edge
    // Further settings of the driver, kept as it gave them.
    std::vector<std::pair<std::string, std::string>> driver_options;

    // Words of the zero-filled buffer a driver of this size needs.
    uint32_t words() const { return size / 8 + 1; }
    bool operator==(const JobSettings&) const = default;
};

enum class DialogAnswer { Ok, Cancel, Failed };

class PrinterHandle {
public:
    virtual ~PrinterHandle() = default;
    // Size of the driver's settings in bytes; below 1 on failure.
    virtual int32_t settings_size() = 0;
    // The driver's defaults; a negative result on failure.
    virtual int32_t default_settings(JobSettings& out) = 0;
    // The driver checks and completes the settings, showing its own
    // properties dialog first when prompt is set.
    virtual DialogAnswer merge_settings(const JobSettings& in, JobSettings& out, bool prompt) = 0;
};

struct DeviceCaps {
    int32_t dpi_x = 600, dpi_y = 600;
    int32_t physical_offset_x = 0, physical_offset_y = 0;  // device pixels
    int32_t physical_width = 0, physical_height = 0;        // device pixels
};

struct DeviceFont {
    int32_t height = 0;  // negative: character height in pixels
    int32_t weight = 400;
    std::u16string face_name;  // at most 31 units
};

struct DevicePen {
    bool flat_caps = false;  // otherwise round caps and joins
    int32_t width = 1;       // device pixels
    uint8_t r = 0, g = 0, b = 0;
};

struct DevicePoint {
    int32_t x = 0, y = 0;
};

// A device context of one print job. Positions are device pixels from the
// printable area's top-left corner. Handles are small integers; 0 is none.
class DeviceContext {
public:
    virtual ~DeviceContext() = default;
    virtual DeviceCaps caps() = 0;
    virtual int32_t start_doc(const std::string& document_name, const std::optional<std::string>& output_file) = 0;
    virtual int32_t start_page() = 0;
    virtual int32_t end_page() = 0;
    virtual int32_t end_doc() = 0;
    virtual void abort_doc() = 0;
    virtual uint32_t last_error() = 0;

    virtual void set_transparent_background() = 0;
    virtual void set_baseline_alignment() = 0;
    virtual int create_font(const DeviceFont& font) = 0;
    virtual int select_font(int font) = 0;  // gives the previously selected font
    virtual void delete_font(int font) = 0;
    virtual void set_text_color(uint8_t r, uint8_t g, uint8_t b) = 0;
    // Draws UTF-16 text with its origin on the baseline at (x, y); each unit
    // advances the pen by its entry of spacing.
    virtual void text_out(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& spacing) = 0;
    virtual int create_pen(const DevicePen& pen) = 0;
    virtual int select_pen(int pen) = 0;
    virtual void delete_pen(int pen) = 0;
    virtual void polyline(const std::vector<DevicePoint>& points) = 0;
    virtual void fill_rect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t r, uint8_t g, uint8_t b) = 0;
    // 32-bit blue, green, red, 0 pixels, rows from the top, stretched into the
    // destination rectangle.
    virtual void stretch_bitmap(int32_t left, int32_t top, int32_t width, int32_t height,
                                const std::vector<uint8_t>& bgr0, uint32_t bitmap_width, uint32_t bitmap_height) = 0;
};

struct FontSet;

// What a spooler keeps for a stretch of calls; dropping it ends the stretch.
class SpoolerHold {
public:
    virtual ~SpoolerHold() = default;
};

class Spooler {
public:
    virtual ~Spooler() = default;
    // The printers in the spooler's order; nullopt when the spooler fails.
    virtual std::optional<std::vector<std::string>> printers() = 0;
    // The default printer, or nullopt when there is none.
    virtual std::optional<std::string> default_printer() = 0;
    virtual std::unique_ptr<PrinterHandle> open_printer(const std::string& name) = 0;
    // How many copies the device makes by itself (below 2: none).
    virtual int32_t device_copies(const std::string& name) = 0;
    // A device context for printing on the printer with these settings; the
    // font set gives the glyphs of every text drawn. Null on failure.
    virtual std::unique_ptr<DeviceContext> create_device(const std::string& name, const JobSettings& settings,
                                                         const FontSet* fonts) = 0;
    // Whether the last call of this thread failed because the print service
    // did not answer in time.
    virtual bool last_call_unanswered() { return false; }
    // Until the hold is dropped, the calls of this thread may take the
    // printers as the spooler first listed or found them in it, instead of
    // asking for them again at each call (printers() still asks afresh):
    // one print or one printer list asks once. Null when nothing is kept.
    virtual std::unique_ptr<SpoolerHold> hold_destinations() { return nullptr; }
};

}  // namespace vel
