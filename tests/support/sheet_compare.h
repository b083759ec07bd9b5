// Comparing what the preview drew of a sheet with the PDF page of the same
// Document: the words of the page with their boxes (poppler's pdftotext),
// the page rendered to the sheet's size on screen (pdftoppm), and for each
// word whether the screen shows the same ink in the same place.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "seal/image_ops.h"
#include "support/png.h"

namespace vel::test {

struct PdfWord {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points from the page's top-left corner
    std::string text;
};

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

inline float attribute(const std::string& tag, const std::string& name) {
    size_t at = tag.find(name + "=\"");
    return at == std::string::npos ? -1 : std::strtof(tag.c_str() + at + name.size() + 2, nullptr);
}

// The words of one page (1-based), in reading order.
inline std::vector<PdfWord> pdf_words(const std::filesystem::path& pdf, int page) {
    const std::string n = std::to_string(page);
    ChildOutput out = run_and_read({"pdftotext", "-bbox", "-f", n, "-l", n, pdf.string(), "-"});
    std::vector<PdfWord> words;
    for (size_t at = out.out.find("<word "); at != std::string::npos; at = out.out.find("<word ", at + 1)) {
        size_t close = out.out.find('>', at), end = out.out.find("</word>", at);
        if (close == std::string::npos || end == std::string::npos) break;
        std::string tag = out.out.substr(at, close - at);
        words.push_back({attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                         attribute(tag, "yMax"), out.out.substr(close + 1, end - close - 1)});
    }
    return words;
}

// One page rendered to exactly w x h pixels.
inline std::optional<RgbaImage> render_pdf_page(const std::filesystem::path& pdf, int page, int w, int h,
                                                const std::filesystem::path& scratch) {
    const std::string n = std::to_string(page);
    const std::filesystem::path prefix = scratch / ("page" + n);
    ChildOutput out = run_and_read({"pdftoppm", "-f", n, "-l", n, "-scale-to-x", std::to_string(w), "-scale-to-y",
                                    std::to_string(h), "-png", "-singlefile", pdf.string(), prefix.string()});
    if (out.exit_status != 0) return std::nullopt;
    return read_png_image(prefix.string() + ".png");
}

inline int luminance(const RgbaImage& im, int x, int y) {
    x = std::clamp(x, 0, int(im.width) - 1);
    y = std::clamp(y, 0, int(im.height) - 1);
    const uint8_t* p = &im.pixels[(size_t(y) * im.width + size_t(x)) * 4];
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
}

inline bool is_rgb(const RgbaImage& im, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t* p = &im.pixels[(size_t(y) * im.width + size_t(x)) * 4];
    return p[0] == r && p[1] == g && p[2] == b;
}

// The sheets the preview shows across the row y of the screen, which must
// cross their white side margins: from a white pixel after the central
// area's grey to the last white one before the grey comes back, each with
// its height found upwards and downwards from y (clipped to the screen).
inline std::vector<ScreenRect> find_sheets(const RgbaImage& im, int x_from, int y) {
    std::vector<ScreenRect> out;
    for (int x = x_from; x < int(im.width); ++x) {
        if (!is_rgb(im, x, y, 255, 255, 255)) continue;
        int grey = x;
        while (grey < int(im.width) && !is_rgb(im, grey, y, 0xBE, 0xC8, 0xC3)) ++grey;
        // The sheet's shadow lies between its white right margin and the grey.
        int x1 = grey;
        while (x1 > x && !is_rgb(im, x1 - 1, y, 255, 255, 255)) --x1;
        int top = y, bottom = y;
        while (top > 0 && is_rgb(im, x + 3, top - 1, 255, 255, 255)) --top;
        while (bottom + 1 < int(im.height) && is_rgb(im, x + 3, bottom + 1, 255, 255, 255)) ++bottom;
        if (x1 - x > 50) out.push_back({x, top, x1 - x, bottom + 1 - top});
        x = grey;
    }
    return out;
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n < 2) return 0;
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= double(n), mb /= double(n);
    double cov = 0, va = 0, vb = 0;
    for (size_t i = 0; i < n; ++i) {
        cov += (a[i] - ma) * (b[i] - mb);
        va += (a[i] - ma) * (a[i] - ma);
        vb += (b[i] - mb) * (b[i] - mb);
    }
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// A word's box in pixels of a sheet shown w px wide, with a pixel to spare
// on each side.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline PixelBox word_box(const PdfWord& w, float px_per_pt) {
    return {int(std::floor(w.x0 * px_per_pt)) - 1, int(std::floor(w.y0 * px_per_pt)) - 1,
            int(std::ceil(w.x1 * px_per_pt)) + 2, int(std::ceil(w.y1 * px_per_pt)) + 2};
}

// The ink of each column of a box: how far its pixels are from the box's
// most common brightness (the ground the text is on), summed down the
// column and smoothed over three columns. (ox, oy) is the sheet's corner in
// the picture.
inline std::vector<double> column_ink(const RgbaImage& im, int ox, int oy, const PixelBox& box) {
    std::vector<int> all;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) all.push_back(luminance(im, ox + x, oy + y));
    std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
    const int ground = all[all.size() / 2];
    std::vector<double> raw;
    for (int x = box.x0; x < box.x1; ++x) {
        double ink = 0;
        for (int y = box.y0; y < box.y1; ++y) ink += std::abs(luminance(im, ox + x, oy + y) - ground);
        raw.push_back(ink);
    }
    std::vector<double> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        out[i] = raw[i] + (i > 0 ? raw[i - 1] : 0) + (i + 1 < raw.size() ? raw[i + 1] : 0);
    return out;
}

// How alike two column inks of one box are: their correlation, allowing
// two pixels of difference between the two rasterizers.
inline double likeness(const std::vector<double>& a, const std::vector<double>& b) {
    double best = -1;
    for (int shift = -2; shift <= 2; ++shift) {
        std::vector<double> sa(a.begin() + std::max(0, shift), a.end() + std::min(0, shift));
        std::vector<double> sb(b.begin() + std::max(0, -shift), b.end() + std::min(0, -shift));
        best = std::max(best, correlation(sa, sb));
    }
    return best;
}

// The first and last columns of a box that carry a fair part of its ink:
// a text's left and right ends. A rule across the box adds the same to every
// column and does not move them. {-1, -1} without ink.
inline std::pair<int, int> ink_ends(const std::vector<double>& ink) {
    const auto [lo, hi] = std::minmax_element(ink.begin(), ink.end());
    if (*hi - *lo <= 0) return {-1, -1};
    const double cut = *lo + 0.2 * (*hi - *lo);
    int first = -1, last = -1;
    for (size_t i = 0; i < ink.size(); ++i)
        if (ink[i] > cut) {
            if (first < 0) first = int(i);
            last = int(i);
        }
    return {first, last};
}

// The words of a page that lie wholly in the part of the sheet looked at:
// the screen rows above y_end, on the page's raster.
inline std::vector<std::pair<PdfWord, PixelBox>> words_in_view(const RgbaImage& screen, const ScreenRect& sheet,
                                                               int y_end, const RgbaImage& page,
                                                               const std::vector<PdfWord>& words, float px_per_pt) {
    std::vector<std::pair<PdfWord, PixelBox>> out;
    for (const PdfWord& w : words) {
        PixelBox b = word_box(w, px_per_pt);
        if (b.x0 < 0 || b.y0 < 0 || b.x1 > int(page.width) || b.y1 > int(page.height)) continue;
        if (sheet.y + b.y1 > y_end || sheet.x + b.x1 > int(screen.width) || b.x1 - b.x0 < 6) continue;
        out.emplace_back(w, b);
    }
    return out;
}

struct WordMatch {
    size_t compared = 0;  // words wholly inside the part looked at
    size_t matched = 0;
    std::vector<std::string> unmatched;
    double share() const { return compared ? double(matched) / double(compared) : 0; }
};

// Which words of the page show on the screen where the page has them: the
// ink of their columns alike, and their ends the same within two pixels (a
// text drawn at another size fails there).
inline WordMatch match_words(const RgbaImage& screen, const ScreenRect& sheet, int y_end, const RgbaImage& page,
                             const std::vector<PdfWord>& words, float page_width_pt) {
    WordMatch m;
    for (const auto& [w, box] : words_in_view(screen, sheet, y_end, page, words, sheet.w / page_width_pt)) {
        ++m.compared;
        const std::vector<double> drawn = column_ink(screen, sheet.x, sheet.y, box);
        const std::vector<double> printed = column_ink(page, 0, 0, box);
        const auto [a0, a1] = ink_ends(drawn);
        const auto [b0, b1] = ink_ends(printed);
        const bool same_ends = std::abs(a0 - b0) <= 2 && std::abs(a1 - b1) <= 2;
        if (same_ends && likeness(drawn, printed) >= 0.7)
            ++m.matched;
        else
            m.unmatched.push_back(w.text);
    }
    return m;
}

struct PageContest {
    size_t differing = 0;  // word boxes where the two pages differ
    size_t own_wins = 0;   // of those, the screen is more like the own page
    double share() const { return differing ? double(own_wins) / double(differing) : 0; }
};

// Neighbouring pages of a log share most of their look (the same columns,
// dates alike): where the own page and the other differ, the screen has to
// follow the own page.
inline PageContest contest_pages(const RgbaImage& screen, const ScreenRect& sheet, int y_end, const RgbaImage& own,
                                 const RgbaImage& other, const std::vector<PdfWord>& own_words,
                                 float page_width_pt) {
    PageContest c;
    for (const auto& [w, box] : words_in_view(screen, sheet, y_end, own, own_words, sheet.w / page_width_pt)) {
        if (box.x1 > int(other.width) || box.y1 > int(other.height)) continue;
        const std::vector<double> mine = column_ink(own, 0, 0, box), theirs = column_ink(other, 0, 0, box);
        if (likeness(mine, theirs) >= 0.9) continue;
        ++c.differing;
        const std::vector<double> drawn = column_ink(screen, sheet.x, sheet.y, box);
        if (likeness(drawn, mine) > likeness(drawn, theirs)) ++c.own_wins;
    }
    return c;
}

}  // namespace vel::test
