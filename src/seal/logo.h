// The program's logo, drawn from vector shapes at any pixel size, its icon
// file and the artwork files written by the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seal/image_ops.h"

namespace vel {

// The logo at size x size pixels (straight RGBA). Size 0, or a size whose
// canvas cannot be made, stops the program ("misura del logo").
RgbaImage render_logo(uint32_t size);

// The sizes of the icon's images, in their order in the ICO file.
inline constexpr uint32_t kLogoIconSizes[9] = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// One image of the icon: the logo at that size.
inline RgbaImage logo_icon_frame(uint32_t size) { return render_logo(size); }

// An ICO file with the logo at every size of kLogoIconSizes, each stored as
// a PNG image.
std::vector<uint8_t> encode_logo_ico();

// Premultiplied RGBA pixels (in place) to straight RGBA.
void unpremultiply_pixels(std::vector<uint8_t>& rgba);

// What the artwork export gives: success, or the first failure.
struct ArtworkOutcome {
    bool ok = true;
    std::string error;    // what failed, for the developer; the program prints nothing
    std::string message;  // a file the guard refused: the guard's message, for the user
};

// The caller's word on an artwork file about to be written: the message
// that refuses it, or nothing when it may be written.
using ArtworkGuard = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// The caller's word on an artwork file whose write reaches an existing file
// of the own name `name` (the one the file's links lead to then, or one
// moved to its name meanwhile): the message that refuses it, and the write
// then changes nothing; or nothing when it may be replaced.
using ArtworkNameGuard =
    std::function<std::optional<std::string>(const std::filesystem::path& file, std::string_view name)>;

// The names of the artwork files, in the order they are written.
inline constexpr std::string_view kArtworkFileNames[4] = {"logo.ico", "logo.png", "logo.bmp",
                                                          "lato.bmp"};

// Writes logo.ico, logo.png, logo.bmp and lato.bmp into the folder (created
// with its missing parents; an empty path is the current folder). The
// guard, when given, is asked for the four files before any is written and
// again just before each, and `by_name` about the file each write reaches:
// a refusal ends the export with its message.
ArtworkOutcome export_logo_artwork(const std::filesystem::path& folder,
                                   const ArtworkGuard& guard = {},
                                   const ArtworkNameGuard& by_name = {});

// A width x height canvas of the background colour (bytes R, G, B, A from
// the lowest) with the logo of logo_size pixels centred horizontally at
// row `top`, written as a 24-bit BMP file, unless the guard (or `by_name`,
// about the file the write reaches) refuses it.
ArtworkOutcome write_logo_bitmap(const std::filesystem::path& folder, uint32_t width,
                                 uint32_t height, uint32_t background_rgba, uint32_t logo_size,
                                 uint32_t top, std::string_view file_name,
                                 const ArtworkGuard& guard = {},
                                 const ArtworkNameGuard& by_name = {});

// The bytes of an uncompressed 24-bit bottom-up BMP of the image's colours
// (alpha dropped).
std::vector<uint8_t> encode_bmp_rgb(const RgbaImage& image);

}  // namespace vel
