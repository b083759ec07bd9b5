// The ADIF reader: bytes in any of the usual encodings become text, the text
// becomes a header and one Qso per record. Declared value lengths are not
// taken on trust; every value whose end had to be guessed is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/qso.h"

namespace vel {

struct AdifHeader {
    std::string preamble;  // trimmed text in front of the first tag
    std::vector<std::pair<std::string, std::string>> fields;  // upper-case names
};

enum class AdifTagKind : uint8_t { NotTag, EndOfRecord, EndOfHeader, Field };

struct AdifTag {
    AdifTagKind kind = AdifTagKind::NotTag;
    std::string_view name;  // field tags: trimmed, as written
    uint64_t length = 0;    // field tags: the declared length
    size_t end = 0;         // position after the '>'
};

struct AdifContent {
    AdifHeader header;
    std::vector<Qso> records;  // text and items filled; the rest as new
    uint64_t repaired = 0;     // values whose end had to be repaired
};

// The bytes as UTF-8 text: UTF-8 (BOM dropped), UTF-16 after FF FE / FE FF,
// or else decided value by value (each run of bytes up to the next '<'): a
// value with a UTF-8 sequence that Windows-1252 text does not make by chance
// (three or four bytes, a pair beside another sequence, or a pair other than
// an accented capital before a punctuation mark) is UTF-8 with its stray
// bytes as Windows-1252, every other value Windows-1252, every byte one
// character. Never fails.
std::string decode_adif_text(std::string_view bytes);

// Like decode_adif_text, but when the bytes are already the text (valid
// UTF-8 without a UTF-16 mark) gives a view of them and leaves storage empty;
// otherwise the decoded text is put in storage and a view of it returned.
std::string_view decode_adif_text_view(std::string_view bytes, std::string& storage);

// Recognises the tag whose '<' is at text[pos].
AdifTag parse_adif_tag(std::string_view text, size_t pos);

// Reads the header and the records, registering field names (upper-cased)
// in the dictionary, which should come from FieldDictionary::with_known_fields.
AdifContent tokenize_adif(std::string_view text, FieldDictionary& dictionary);

// (name, value) pairs of all items of a record.
std::vector<std::pair<std::string, std::string>> collect_header_fields(const Qso& record,
                                                                       const FieldDictionary& dictionary);

}  // namespace vel
