// The PDF writer: replays each page's display list into a PDF file with the
// document's fonts embedded as subsets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "layout/draw_item.h"
#include "util/expected.h"

namespace vel {

struct Document;  // layout/document.h
struct FontSet;   // fonts/font_face.h

// Pages finished so far; read by the progress display of a running save.
using PageCounter = std::atomic<uint64_t>;

// The bytes of a PDF, or the user's message when it could not be made.
using PdfResult = Expected<std::string>;

// The requested pages of the document, in the given order, one PDF page each;
// the counter grows by one after each finished page. Pages are composed on
// up to `threads` threads (0: the machine's cores, at most 8); the bytes are
// the same for any number of threads.
PdfResult compose_pdf(const Document& document, std::span<const uint32_t> pages,
                      PageCounter& counter, unsigned threads = 0);

// What compose_pdf needs of a document, for callers that paint their own
// display lists. `paint` is called from several threads at once.
struct PdfSheet {
    float width = 0;   // points, the same for every page
    float height = 0;
    std::string title;  // empty = no title
};
PdfResult compose_pdf_lists(const FontSet& fonts, const PdfSheet& sheet,
                            std::span<const uint32_t> pages,
                            const std::function<DrawList(uint32_t)>& paint, PageCounter& counter,
                            unsigned threads = 0);

// The document title: the non-empty ones of the heading call, the trimmed
// title setting and the period text, joined with " · ".
std::string pdf_document_title(std::string_view heading_call, std::string_view title,
                               std::string_view period_text);

}  // namespace vel
