// Printing chosen pages of a laid-out document on a printer: each page's
// display list replayed on the printer's device context, scaled to the sheet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "layout/draw_item.h"
#include "output/printers.h"
#include "platform/spooler.h"

namespace vel {

struct Document;

struct PrintRequest {
    std::string printer;
    std::vector<uint64_t> pages;  // 0-based sheet indices, printed in this order
    std::optional<JobSettings> saved_settings;
    std::optional<std::string> output_file;
    uint64_t copies = 1;
    uint8_t duplex = 0;  // as PrintOptions::duplex
};

struct PrintDone {
    friend bool operator==(const PrintDone&, const PrintDone&) = default;
};
struct PrintCancelled {
    friend bool operator==(const PrintCancelled&, const PrintCancelled&) = default;
};
struct PrintError {
    std::string message;
    friend bool operator==(const PrintError&, const PrintError&) = default;
};
using PrintOutcome = std::variant<PrintDone, PrintCancelled, PrintError>;

// How the copies of a request are made: `jobs` jobs of the request's
// sheets, one after the other, each asking the printer for `per_job` copies
// but the last, which asks for `last`. A printer that makes copies (2 or
// more) makes as many as it takes, up to 999 in all; the program sends
// further jobs for the rest. Without, each copy is a job of its own (at
// least one): a job begins on a sheet of its own, so on two-sided paper no
// copy begins on the back of the one before.
struct CopyPlan {
    uint64_t jobs = 1;
    int32_t per_job = 1;
    int32_t last = 1;
    friend bool operator==(const CopyPlan&, const CopyPlan&) = default;
};
CopyPlan copy_plan(uint64_t copies, int32_t device_copies);

// Prints the request's pages, adding one to `pages_printed` after every page
// sent (those of every job of the copies included).
[[nodiscard]]
PrintOutcome print_document(Spooler& spooler, const Document& document, const PrintRequest& request,
                            std::atomic<uint64_t>& pages_printed);
[[nodiscard]]
PrintOutcome print_document(const Document& document, const PrintRequest& request,
                            std::atomic<uint64_t>& pages_printed);

// The same with the page painter given (the tests draw their own pages).
using PageDrawing = std::function<DrawList(const Document&, size_t)>;
[[nodiscard]]
PrintOutcome print_document(Spooler& spooler, const Document& document, const PrintRequest& request,
                            std::atomic<uint64_t>& pages_printed, const PageDrawing& painter);

// How a page of the document sits on the device's sheet.
struct PageGeometry {
    float dpi_x = 72, dpi_y = 72;
    float offset_x = 0, offset_y = 0;  // physical offsets, device pixels
    float scale = 1;
    float ox = 0, oy = 0;  // centring, points
};

PageGeometry page_geometry(const DeviceCaps& caps, float page_width, float page_height);

// Device pixel of a display-list coordinate on one axis: rounded half away
// from zero, saturated to 32 bits, NaN as 0.
int32_t device_position(float v, float scale, float o, float dpi, float physical_offset);

// A straight-alpha RGBA pixel composited over white as blue, green, red, 0.
std::vector<uint8_t> rgba_to_bgr0_over_white(const std::vector<uint8_t>& rgba);

}  // namespace vel
