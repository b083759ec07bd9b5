/*
 * Appends PDF syntax to strings the caller owns, and turns bytes into zlib streams.
 * put_stream_object writes the FlateDecode entry itself, so its bytes must already have been
 * through Deflater.
 */
#include "output/pdf_syntax.h"

#include "util/unicode.h"

namespace vel::pdf {

void put_utf16_hex(std::string& out, char32_t c) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
        // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
        // DE00.
        const uint32_t v = uint32_t(c) - 0x10000;
        put_hex4(out, 0xD800 + (v >> 10));
        put_hex4(out, 0xDC00 + (v & 0x3FF));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        put_hex4(out, 0xFFFD);
    } else {
        put_hex4(out, uint32_t(c));
    }
}

std::string utf16_hex_string(std::string_view utf8) {
    std::string out = "<FEFF";
    size_t pos = 0;
    while (pos < utf8.size()) put_utf16_hex(out, next_utf8(utf8, pos));
    out += '>';
    return out;
}

void put_stream_object(std::string& out, uint32_t number, std::string_view dict,
                       std::string_view compressed) {
    put_uint(out, number);
    out += " 0 obj\n<<";
    out += dict;
    out += "/Length ";
    // Counts the compressed bytes alone; the line break before endstream is not part of the
    // length.
    put_uint(out, compressed.size());
    out += "/Filter/FlateDecode>>\nstream\n";
    out += compressed;
    out += "\nendstream\nendobj\n";
}

Deflater::Deflater(int level) {
    ready_ = deflateInit(&z_, level) == Z_OK;
}

Deflater::~Deflater() {
    if (ready_) deflateEnd(&z_);
}

bool Deflater::compress(std::string_view in, std::string& out) {
    out.clear();
    if (!ready_ || deflateReset(&z_) != Z_OK) return false;
    // With deflateBound's room, one Z_FINISH call can end the stream; the unused tail is cut off
    // afterwards.
    out.resize(deflateBound(&z_, uLong(in.size())));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = uInt(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = uInt(out.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(out.size() - z_.avail_out);
    return true;
}

}  // namespace vel::pdf
