// One page's display list: what the preview, the PDF writer and the printer
// replay. Coordinates are PDF points, origin at the top-left corner of the
// sheet, x to the right, y downwards; a text's y is its baseline.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings.h"  // Rgb

namespace vel {

struct SealImage;  // seal/seal.h

struct DrawText {
    std::string text;  // only characters the document's fonts can show
    float x = 0;       // left end of the text
    float y = 0;       // baseline
    float size = 0;    // points
    bool bold = false;
    Rgb color{};
};

struct DrawPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const DrawPoint&, const DrawPoint&) = default;
};

// An open stroked line through the points in order (at least two points).
struct DrawPolyline {
    std::vector<DrawPoint> points;
    float width = 0;  // stroke width in points
    Rgb color{};
};

// A filled rectangle without outline.
struct DrawRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    Rgb color{};
};

// The image scaled into the rectangle.
struct DrawImage {
    std::shared_ptr<const SealImage> image;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

using DrawItem = std::variant<DrawText, DrawPolyline, DrawRect, DrawImage>;
using DrawList = std::vector<DrawItem>;

}  // namespace vel
