// Reading a scanned or photographed signature: decoding with the file's
// recorded orientation, conversion to RGBA and removal of the paper.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "seal/image_ops.h"

namespace vel {

inline constexpr std::string_view kSignatureMissingMessage =
    "Non trovo più l'immagine della firma: sceglila di nuovo.";
inline constexpr std::string_view kSignatureUnreadableMessage =
    "Non riesco a leggere quell'immagine: usa un file PNG o JPG.";

// The largest image accepted, in pixels: a bigger one is refused with the
// decoding message before any memory is taken for its pixels.
inline constexpr uint64_t kMaxSignaturePixels = 50'000'000;
// The most scans a JPEG may have: a progressive file of more is refused with
// the decoding message (each scan costs a pass over the whole image), as
// libjpeg-turbo's own tools do.
inline constexpr int kMaxJpegScans = 500;
// The largest image file read whole (room for the largest image above, its
// samples stored uncompressed); a larger one gets the decoding message.
inline constexpr uint64_t kMaxSignatureFileBytes = uint64_t(512) << 20;

// The image as the decoder delivers it: 1 (grey), 2 (grey, alpha), 3 (RGB)
// or 4 (RGBA) channels of 8 or 16 bits, rows from the top. 8-bit samples are
// in samples8, 16-bit ones in samples16.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t channels = 4;
    uint8_t bits = 8;
    std::vector<uint8_t> samples8;
    std::vector<uint16_t> samples16;
};

// The decoded image, or the message for the user.
struct SignatureLoad {
    std::optional<DecodedImage> image;
    std::string message;
};

enum class ImageFormat { Unknown, Png, Jpeg, Bmp, Gif, Webp };

// The format told by the first bytes of a file, Unknown when none matches.
ImageFormat image_format_from_bytes(std::span<const uint8_t> bytes);
// The format named by a path's extension (case ignored), Unknown otherwise.
ImageFormat image_format_from_extension(std::string_view path);

// The EXIF orientation (1 to 8) recorded in the file, or none when there is
// none or it cannot be read.
std::optional<int> read_exif_orientation(ImageFormat format, std::span<const uint8_t> bytes);
// The orientation (1 to 8) recorded in a TIFF block (an EXIF payload).
std::optional<int> exif_orientation_from_tiff(std::span<const uint8_t> tiff);

// Decodes image file bytes of that format, orientation not applied; none
// when the decoder refuses them, when the file ends before its image does
// (or its data before the rows its header promises), when the image is
// larger than kMaxSignaturePixels, or when a JPEG has more than
// kMaxJpegScans scans. JPEG through
// libjpeg-turbo, PNG through libpng, GIF through giflib (its first image),
// WebP through libwebp (its first frame), BMP through a bounded reader of
// our own.
std::optional<DecodedImage> decode_image_bytes(ImageFormat format, std::span<const uint8_t> bytes);

// Turns the stored pixels upright for an EXIF orientation (1 to 8; anything
// else leaves them as stored), in place.
void apply_orientation(DecodedImage& image, int orientation);

// Reads, decodes and turns upright an image file. Only a regular file is
// read, and its open never waits: a pipe or a device gets the decoding
// message at once.
[[nodiscard]]
SignatureLoad load_signature_image(const std::string& path);
// The message for a path that names no regular file (missing or a folder:
// kSignatureMissingMessage; a pipe or a device: kSignatureUnreadableMessage),
// found without opening it; none for a regular file.
std::optional<std::string_view> signature_file_refusal(const std::string& path);
// The same from bytes already read; `path` gives the extension.
[[nodiscard]]
SignatureLoad load_signature_bytes(std::span<const uint8_t> bytes, std::string_view path);

RgbaImage to_rgba(const DecodedImage& image);

// The longest side of a signature in use: a larger image is fitted into a
// square of this side, as it is stored and as it is read back.
inline constexpr uint32_t kMaxSignatureSide = 1600;
// The image fitted into kMaxSignatureSide x kMaxSignatureSide keeping its
// proportions (fit_within); unchanged when it fits.
RgbaImage fit_signature(RgbaImage image);

// Makes the paper transparent (unless the image carries its own
// transparency) and trims the empty border.
RgbaImage clean_signature(RgbaImage image);

float luminance(const uint8_t* pixel);
// The value at position floor(9 (n - 1) / 10) of the ordered list; 255 for
// an empty list. Reorders the list.
float percentile_90(std::vector<float>& values);

}  // namespace vel
