#include "log/adif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>

#include "util/fatal.h"
#include "util/unicode.h"

namespace vel {

namespace {

// ---------------------------------------------------------------- decoding

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves
// unassigned read as a space.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0020, 0x017D, 0x0020,  // 88-8F
    0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,  // 98-9F
};

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    const size_t count = bytes.size() / 2;  // an odd last byte is dropped
    std::u16string units(count, u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < count; ++i) {
        unsigned a = p[2 * i], b = p[2 * i + 1];
        units[i] = char16_t(little_endian ? (a | b << 8) : (a << 8 | b));
    }
    return utf16_to_utf8(units.data(), units.size());
}

// The UTF-8 form of every Windows-1252 byte: length, then up to 3 bytes.
struct Cp1252Utf8 {
    std::array<std::array<char, 4>, 256> form{};
};

Cp1252Utf8 make_cp1252_table() {
    Cp1252Utf8 t;
    for (unsigned b = 0; b < 256; ++b) {
        char32_t c = b < 0x80 ? b : b < 0xA0 ? char32_t(kCp1252High[b - 0x80]) : b;
        std::string u;
        append_utf8(u, c);
        t.form[b][0] = char(u.size());
        for (size_t k = 0; k < u.size(); ++k) t.form[b][k + 1] = u[k];
    }
    return t;
}

const Cp1252Utf8& cp1252_table() {
    static const Cp1252Utf8 table = make_cp1252_table();
    return table;
}

// Writes every byte as one Windows-1252 character.
void write_cp1252(std::string_view bytes, char*& w) {
    const Cp1252Utf8& table = cp1252_table();
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            *w++ = char(b);
        } else {
            const auto& f = table.form[b];
            for (int k = 0; k < f[0]; ++k) *w++ = f[size_t(k) + 1];
        }
    }
}

// Writes every well-formed UTF-8 sequence as it stands, and every byte that
// is part of none as one Windows-1252 character.
void write_utf8_with_stray_bytes(std::string_view bytes, char*& w) {
    const Cp1252Utf8& table = cp1252_table();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const size_t run = next_non_ascii(bytes, i);
        std::memcpy(w, p + i, run - i);
        w += run - i;
        i = run;
        if (i >= n) break;
        const size_t len = utf8_sequence_length(bytes, i);
        if (len > 0) {
            std::memcpy(w, p + i, len);
            w += len;
            i += len;
        } else {
            const auto& f = table.form[p[i]];
            for (int k = 0; k < f[0]; ++k) *w++ = f[size_t(k) + 1];
            ++i;
        }
    }
}

// The two-byte sequences that Windows-1252 text makes by chance: an accented
// capital that ends a word (lead bytes Æ Ç È É Ê Ì Í Ñ Ò Ó Ô Õ Ö Ø Ù Ú Ü ß)
// followed at once by a punctuation mark (… ‘ ’ “ ” – — no-break space « »),
// as in "PERCHÉ”" (C9 94) or "FORLÌ–CESENA" (CC 96); and Â before one of
// the bytes 80 to 9F, a C1 control in UTF-8, which no text holds.
constexpr uint32_t kChanceLeads =  // bit b - 0xC0
    1u << 0x06 | 1u << 0x07 | 1u << 0x08 | 1u << 0x09 | 1u << 0x0A | 1u << 0x0C | 1u << 0x0D |
    1u << 0x11 | 1u << 0x12 | 1u << 0x13 | 1u << 0x14 | 1u << 0x15 | 1u << 0x16 | 1u << 0x18 |
    1u << 0x19 | 1u << 0x1A | 1u << 0x1C | 1u << 0x1F;
constexpr uint64_t kChanceTrails =  // bit b - 0x80
    1ull << 0x05 | 1ull << 0x11 | 1ull << 0x12 | 1ull << 0x13 | 1ull << 0x14 | 1ull << 0x16 |
    1ull << 0x17 | 1ull << 0x20 | 1ull << 0x2B | 1ull << 0x3B;

// Whether the well-formed pair lead, trail is one of those.
constexpr bool is_chance_pair(unsigned char lead, unsigned char trail) {
    if (lead == 0xC2) return trail < 0xA0;
    return (kChanceLeads >> (lead - 0xC0) & 1) != 0 && (kChanceTrails >> (trail - 0x80) & 1) != 0;
}

// Whether the bytes of one value hold UTF-8 that Windows-1252 text does not
// make by chance: a sequence of three or four bytes, a pair beside another
// sequence, or a pair that is not a chance pair. Windows-1252 text makes the
// first only with a small accented letter before two or three punctuation
// bytes ("è’’") and the second only with two accented capitals, each before
// a punctuation byte, one after the other. UTF-8 text makes one of the three
// with every character from U+0800 up, with any two characters beyond ASCII
// side by side, and with every other character alone except the 180 whose
// pairs are chance pairs. So a value whose only UTF-8 is one of those alone,
// such as the ʻokina (CA BB) or Ơ (C6 A0), reads as Windows-1252; and
// Windows-1252 text with Ã, Ä or Å before a punctuation mark ("IRMÃ”") reads
// as UTF-8, since the pairs of à, ą, ő and Š share those lead bytes.
bool has_utf8_evidence(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = next_non_ascii(bytes, 0); i < n; i = next_non_ascii(bytes, i)) {
        const size_t len = utf8_sequence_length(bytes, i);
        if (len == 0) {
            ++i;
            continue;
        }
        if (len > 2 || !is_chance_pair(p[i], p[i + 1])) return true;
        i += len;
        if (i < n && p[i] >= 0x80 && utf8_sequence_length(bytes, i) > 0) return true;
    }
    return false;
}

// At least the size of the bytes read as Windows-1252: one for an ASCII
// byte, two from 0xA0 up, three from 0x80 to 0x9F (where some take fewer).
// Eight bytes at a time: each byte of a word from 0x80 up, and again each
// from 0x80 to 0x9F, is marked by a one in its lowest bit, and the
// multiplication sums the marks into the top byte.
size_t cp1252_size_bound(std::string_view bytes) {
    constexpr uint64_t kHigh = 0x8080808080808080ULL, kOnes = 0x0101010101010101ULL;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t size = n, i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t high = w & kHigh;
        if (high == 0) continue;
        const uint64_t c1 = high & ~(w << 1) & ~(w << 2);
        size += size_t(((high >> 7) + (c1 >> 7)) * kOnes >> 56);
    }
    for (; i < n; ++i) size += p[i] < 0x80 ? 0 : p[i] < 0xA0 ? 2 : 1;
    return size;
}

// Bytes that are neither UTF-8 nor UTF-16, decided value by value: a log may
// join the exports of two programs, or hold a few values typed in another
// code page. Each run of bytes up to the next '<' that holds evidence of
// UTF-8 keeps its sequences and reads only its stray bytes as Windows-1252;
// every other run is Windows-1252, byte for byte.
std::string decode_by_value(std::string_view bytes) {
    const size_t n = bytes.size();
    // A sequence kept as UTF-8 is never longer than its bytes read as
    // Windows-1252 (a lead byte alone takes two), so this size is enough.
    std::string out(cp1252_size_bound(bytes), '\0');
    char* w = out.data();
    size_t done = 0;
    for (size_t i = next_non_ascii(bytes, 0); i < n; i = next_non_ascii(bytes, done)) {
        // The ASCII bytes in front of i read the same either way; the run's
        // other bytes lie between i and the next '<'.
        const void* lt = std::memchr(bytes.data() + i, '<', n - i);
        const size_t end = lt ? size_t(static_cast<const char*>(lt) - bytes.data()) : n;
        std::memcpy(w, bytes.data() + done, i - done);
        w += i - done;
        const std::string_view run = bytes.substr(i, end - i);
        if (has_utf8_evidence(run)) {
            write_utf8_with_stray_bytes(run, w);
        } else {
            write_cp1252(run, w);
        }
        done = end;
    }
    std::memcpy(w, bytes.data() + done, n - done);
    w += n - done;
    out.resize(size_t(w - out.data()));
    return out;
}

// ---------------------------------------------------------------- tags

constexpr bool is_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '/';
}

constexpr std::array<bool, 256> kNameChar = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[size_t(c)] = is_name_char(static_cast<unsigned char>(c));
    return table;
}();

bool is_valid_name(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!is_name_char(c)) return false;
    return true;
}

// Unicode white-space trim with an ASCII fast path.
std::string_view trim_fast(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b) {
        unsigned char c = static_cast<unsigned char>(s[a]);
        if (c < 0x80) {
            if (!is_white_space(c)) break;
            ++a;
        } else {
            size_t j = a;
            if (!is_white_space(next_utf8(s, j))) break;
            a = j;
        }
    }
    while (b > a) {
        unsigned char c = static_cast<unsigned char>(s[b - 1]);
        if (c < 0x80) {
            if (!is_white_space(c)) break;
            --b;
        } else {
            // Back to the first byte of the last character.
            size_t start = b - 1;
            while (start > a && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && b - start < 4) --start;
            size_t j = start;
            char32_t ch = next_utf8(s, j);
            if (j != b || !is_white_space(ch)) break;
            b = start;
        }
    }
    return s.substr(a, b - a);
}

bool parse_length(std::string_view s, uint64_t& out) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        uint64_t d = uint64_t(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// ---------------------------------------------------------------- scanning

// Upper-cases ASCII letters a to z only.
void ascii_upper_into(std::string_view s, std::string& out) {
    out.assign(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

// The reader's state over one text. Every forward search is bounded or
// remembered, so the whole read stays linear in the size of the text.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // The tag at pos (a '<'), remembering the last one asked for: the
    // value-end rules look at the tag after a value, and the main scan then
    // asks for the same one.
    const AdifTag& tag_at(size_t pos) {
        if (pos != cached_pos_) {
            cached_tag_ = parse_adif_tag(text_, pos);
            cached_pos_ = pos;
        }
        return cached_tag_;
    }

    bool starts_tag(size_t pos) { return text_[pos] == '<' && tag_at(pos).kind != AdifTagKind::NotTag; }

    // First position at or after pos that is not ASCII white space.
    size_t skip_ascii_white(size_t pos) {
        const size_t n = text_.size();
        // Short runs directly.
        for (int k = 0; k < 64; ++k) {
            if (pos >= n || !is_ascii_white(static_cast<unsigned char>(text_[pos]))) return pos;
            ++pos;
        }
        // Long runs through the remembered runs, each byte walked once.
        auto it = white_runs_.upper_bound(pos);
        if (it != white_runs_.begin()) {
            auto prev = std::prev(it);
            if (prev->first <= pos && pos < prev->second) return prev->second;
        }
        size_t start = pos;
        size_t limit = it == white_runs_.end() ? n : it->first;
        while (pos < limit && is_ascii_white(static_cast<unsigned char>(text_[pos]))) ++pos;
        if (pos == limit && it != white_runs_.end()) {
            pos = it->second;
            it = white_runs_.erase(it);
        }
        if (pos > start) white_runs_.emplace_hint(it, start, pos);
        return pos;
    }

    // From pos only ASCII white space before the end or the start of a tag.
    bool white_then_tag_or_end(size_t pos) {
        size_t q = skip_ascii_white(pos);
        return q >= text_.size() || starts_tag(q);
    }

    // First position at or after pos where a tag starts, or the end.
    size_t next_tag(size_t pos) {
        if (next_tag_from_ <= pos && pos <= next_tag_at_) return next_tag_at_;
        size_t q = pos;
        const size_t n = text_.size();
        while (q < n) {
            const void* hit = std::memchr(text_.data() + q, '<', n - q);
            if (!hit) {
                q = n;
                break;
            }
            q = size_t(static_cast<const char*>(hit) - text_.data());
            if (tag_at(q).kind != AdifTagKind::NotTag) break;
            ++q;
        }
        next_tag_from_ = pos;
        next_tag_at_ = q;
        return q;
    }

    // Position after n characters counted from l, or none when fewer than n
    // characters follow l.
    std::optional<size_t> after_chars(size_t l, uint64_t n) {
        const size_t n_bytes = text_.size();
        if (n > n_bytes - l) return std::nullopt;  // each character is one byte at least
        if (n <= 256) {
            size_t pos = l;
            for (uint64_t k = 0; k < n; ++k) {
                if (pos >= n_bytes) return std::nullopt;
                pos += char_len(pos);
            }
            return pos;
        }
        build_char_index();
        const uint64_t target = chars_before(l) + n;  // index of the character that starts at c
        if (target > total_chars_) return std::nullopt;
        if (target == total_chars_) return n_bytes;
        // The last block whose first character index is at most target.
        auto it = std::upper_bound(block_chars_.begin(), block_chars_.end(), target);
        size_t block = size_t(it - block_chars_.begin()) - 1;
        size_t pos = block * kBlock;
        uint64_t count = block_chars_[block];
        for (;; ++pos) {
            if (!is_continuation(pos)) {
                if (count == target) return pos;
                ++count;
            }
        }
    }

    size_t size() const { return text_.size(); }
    std::string_view text() const { return text_; }

private:
    static constexpr size_t kBlock = 64;

    bool is_continuation(size_t pos) const {
        return (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80;
    }

    // Bytes of the character at pos (the text is valid UTF-8).
    size_t char_len(size_t pos) const {
        unsigned char b = static_cast<unsigned char>(text_[pos]);
        if (b < 0x80) return 1;
        size_t len = utf8_sequence_length(text_, pos);
        return len ? len : 1;
    }

    void build_char_index() {
        if (!block_chars_.empty()) return;
        const size_t n = text_.size();
        block_chars_.reserve(n / kBlock + 2);
        uint64_t count = 0;
        for (size_t pos = 0; pos < n; ++pos) {
            if (pos % kBlock == 0) block_chars_.push_back(count);
            if (!is_continuation(pos)) ++count;
        }
        if (block_chars_.empty()) block_chars_.push_back(0);
        total_chars_ = count;
    }

    uint64_t chars_before(size_t pos) const {
        size_t block = pos / kBlock;
        uint64_t count = block_chars_[block];
        for (size_t q = block * kBlock; q < pos; ++q)
            if (!is_continuation(q)) ++count;
        return count;
    }

    std::string_view text_;
    size_t cached_pos_ = std::numeric_limits<size_t>::max();
    AdifTag cached_tag_;
    std::map<size_t, size_t> white_runs_;  // long runs of ASCII white space [first, second)
    size_t next_tag_from_ = 1, next_tag_at_ = 0;  // empty range
    std::vector<uint64_t> block_chars_;            // characters before each block
    uint64_t total_chars_ = 0;
};

// The record being read: values are collected once and the record is built
// at its end, so a field given again only marks its earlier value as gone.
class RecordBuilder {
public:
    // Values are kept as places in text (or in the builder's own buffer for
    // values it rewrote) and copied once, when the record is taken.
    explicit RecordBuilder(std::string_view text) : text_(text), slot_(size_t(kLastFieldId) + 1, -1) {}

    // A value that lies in the text.
    void set(FieldId id, std::string_view value) {
        add(id, size_t(value.data() - text_.data()), value.size(), false);
    }

    // Appends words joined by one space as the value of id.
    void set_words(FieldId id, std::string_view raw) {
        size_t begin = buffer_.size();
        bool first = true;
        for (std::string_view w : split_words(raw)) {
            if (!first) buffer_.push_back(' ');
            buffer_.append(w);
            first = false;
        }
        add(id, begin, buffer_.size() - begin, true);
    }

    bool empty() const { return live_items_ == 0; }
    bool has(FieldId id) const { return slot_[id] >= 0; }

    // The record at its exact size; the builder starts over.
    Qso take() {
        if (live_bytes_ > std::numeric_limits<uint32_t>::max()) fatal("a record's text reaches 4 GiB");
        Qso q;
        q.text.resize(live_bytes_);
        q.items.resize(live_items_);
        char* w = q.text.data();
        size_t k = 0;
        uint32_t end = 0;
        for (const Item& it : items_) {
            slot_[it.id] = -1;
            if (!it.alive) continue;
            const char* from = (it.in_buffer ? buffer_.data() : text_.data()) + it.begin;
            if (it.length) std::memcpy(w, from, it.length);
            w += it.length;
            end += uint32_t(it.length);
            q.items[k++] = {it.id, end};
        }
        items_.clear();
        buffer_.clear();
        live_bytes_ = 0;
        live_items_ = 0;
        return q;
    }

private:
    void add(FieldId id, size_t begin, size_t length, bool in_buffer) {
        int32_t& slot = slot_[id];
        if (slot >= 0) {
            live_bytes_ -= items_[size_t(slot)].length;
            items_[size_t(slot)].alive = false;
            --live_items_;
        }
        if (items_.size() >= size_t(std::numeric_limits<int32_t>::max())) fatal("record with too many fields");
        slot = int32_t(items_.size());
        items_.push_back({begin, length, id, true, in_buffer});
        live_bytes_ += length;
        ++live_items_;
    }

    struct Item {
        size_t begin;
        size_t length;
        FieldId id;
        bool alive;
        bool in_buffer;
    };
    std::string_view text_;
    std::vector<int32_t> slot_;  // per id: the live item, or -1
    std::vector<Item> items_;
    std::string buffer_;
    size_t live_bytes_ = 0;
    size_t live_items_ = 0;
};

// Remembers the ids of the names seen so far as written, in a small
// direct-mapped table: a log repeats a few dozen names over and over, so most
// names skip upper-casing and the dictionary's hash map.
class NameCache {
public:
    explicit NameCache(FieldDictionary& dictionary) : dictionary_(dictionary) {}

    FieldId id_of(std::string_view written) {
        // First guess: the name that followed the previous one last time.
        if (previous_ < kSlots) {
            size_t guess = slots_[previous_].next;
            if (guess < kSlots && slots_[guess].used && slots_[guess].written == written) {
                previous_ = guess;
                return slots_[guess].id;
            }
        }
        size_t found = find(written);
        if (previous_ < kSlots) slots_[previous_].next = found;
        previous_ = found;
        return slots_[found].id;
    }

private:
    size_t find(std::string_view written) {
        const size_t first = slot_of(written);
        size_t free_slot = kSlots;
        for (size_t k = 0; k < kProbes; ++k) {
            size_t i = (first + k) % kSlots;
            Slot& s = slots_[i];
            if (!s.used) {
                if (free_slot == kSlots) free_slot = i;
                continue;
            }
            if (s.written == written) return i;
        }
        ascii_upper_into(written, upper_);
        FieldId id = dictionary_.intern(upper_);
        size_t i = free_slot < kSlots ? free_slot : first;
        Slot& s = slots_[i];
        s.written.assign(written);
        s.id = id;
        s.used = true;
        s.next = kSlots;
        return i;
    }


    static constexpr size_t kSlots = 512;
    static constexpr size_t kProbes = 4;
    static size_t slot_of(std::string_view w) {
        uint32_t h = uint32_t(w.size()) * 0x9E3779B1u;
        for (unsigned char c : w) h = (h ^ c) * 0x01000193u;
        return (h ^ (h >> 15)) % kSlots;
    }
    struct Slot {
        std::string written;
        FieldId id = 0;
        bool used = false;
        size_t next = kSlots;  // the slot of the name seen after this one
    };
    FieldDictionary& dictionary_;
    size_t previous_ = kSlots;
    std::array<Slot, kSlots> slots_{};
    std::string upper_;
};

bool contains_line_break_or_tab(std::string_view v) {
    for (char c : v)
        if (c == '\r' || c == '\n' || c == '\t') return true;
    return false;
}

}  // namespace

std::string_view decode_adif_text_view(std::string_view bytes, std::string& storage) {
    storage.clear();
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.size() >= 2) {
        unsigned char a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
            storage = decode_utf16(bytes.substr(2), a == 0xFF);
            return storage;
        }
    }
    if (is_valid_utf8(bytes)) return bytes;
    storage = decode_by_value(bytes);
    return storage;
}

std::string decode_adif_text(std::string_view bytes) {
    std::string storage;
    std::string_view v = decode_adif_text_view(bytes, storage);
    if (v.data() == storage.data() && v.size() == storage.size()) return storage;
    return std::string(v);
}

AdifTag parse_adif_tag(std::string_view text, size_t p) {
    AdifTag none;
    if (p >= text.size() || text[p] != '<') return none;
    const size_t limit = std::min(text.size(), p + 100);
    {
        // The usual forms, <NAME:LENGTH>, <NAME:LENGTH:TYPE> and <EOR>, in one
        // pass; anything else takes the general path below.
        const char* t = text.data();
        size_t i = p + 1;
        while (i < limit && kNameChar[static_cast<unsigned char>(t[i])]) ++i;
        if (i > p + 1 && i < limit) {
            if (t[i] == ':') {
                size_t d = i + 1;
                uint64_t length = 0;
                while (d < limit && d - i <= 19 && t[d] >= '0' && t[d] <= '9') {
                    length = length * 10 + uint64_t(t[d] - '0');
                    ++d;
                }
                if (d > i + 1 && d < limit) {
                    if (t[d] == '>') return AdifTag{AdifTagKind::Field, text.substr(p + 1, i - p - 1), length, d + 1};
                    if (t[d] == ':') {
                        size_t e = d + 1;
                        while (e < limit && kNameChar[static_cast<unsigned char>(t[e])]) ++e;
                        if (e < limit && t[e] == '>')
                            return AdifTag{AdifTagKind::Field, text.substr(p + 1, i - p - 1), length, e + 1};
                    }
                }
            } else if (t[i] == '>' && i == p + 4) {
                std::string_view name = text.substr(p + 1, 3);
                if (ascii_iequals(name, "EOR")) return AdifTag{AdifTagKind::EndOfRecord, {}, 0, i + 1};
                if (ascii_iequals(name, "EOH")) return AdifTag{AdifTagKind::EndOfHeader, {}, 0, i + 1};
                return none;
            }
        }
    }
    size_t q = p + 1;
    for (; q < limit; ++q) {
        char c = text[q];
        if (c == '>') break;
        if (c == '\n' || c == '<') return none;
    }
    if (q >= limit) return none;
    std::string_view content = text.substr(p + 1, q - p - 1);
    size_t colon = content.find(':');
    if (colon != std::string_view::npos) {
        std::string_view name = trim_fast(content.substr(0, colon));
        if (!is_valid_name(name)) return none;
        std::string_view rest = content.substr(colon + 1);
        size_t colon2 = rest.find(':');
        std::string_view len_text = trim_fast(colon2 == std::string_view::npos ? rest : rest.substr(0, colon2));
        uint64_t length = 0;
        if (!parse_length(len_text, length)) return none;
        return AdifTag{AdifTagKind::Field, name, length, q + 1};
    }
    std::string_view name = trim_fast(content);
    if (!is_valid_name(name)) return none;
    if (ascii_iequals(name, "EOR")) return AdifTag{AdifTagKind::EndOfRecord, {}, 0, q + 1};
    if (ascii_iequals(name, "EOH")) return AdifTag{AdifTagKind::EndOfHeader, {}, 0, q + 1};
    return none;
}

std::vector<std::pair<std::string, std::string>> collect_header_fields(const Qso& record,
                                                                       const FieldDictionary& dictionary) {
    return record_field_pairs(dictionary, record, 0, record.items.size());
}

AdifContent tokenize_adif(std::string_view text, FieldDictionary& dictionary) {
    AdifContent out;
    Scanner scan(text);
    const size_t n = text.size();

    // Preamble: the trimmed text before the first tag.
    out.header.preamble = std::string(trim_fast(text.substr(0, scan.next_tag(0))));

    RecordBuilder record(text);
    NameCache names(dictionary);
    bool header_mode = true;
    bool reserved = false;

    size_t pos = 0;
    while (pos < n) {
        const void* hit = std::memchr(text.data() + pos, '<', n - pos);
        if (!hit) break;
        pos = size_t(static_cast<const char*>(hit) - text.data());
        const AdifTag tag = scan.tag_at(pos);
        switch (tag.kind) {
            case AdifTagKind::NotTag:
                ++pos;
                continue;
            case AdifTagKind::EndOfHeader:
                if (header_mode) {
                    Qso h = record.take();
                    out.header.fields = collect_header_fields(h, dictionary);
                }
                header_mode = false;
                pos = tag.end;
                continue;
            case AdifTagKind::EndOfRecord:
                if (!record.empty()) {
                    if (!reserved && out.records.size() == 16) {
                        // Guess the number of records from the first ones, so
                        // the list is not copied while it grows.
                        reserved = true;
                        uint64_t guess = uint64_t(double(n) / double(tag.end) * 17.0 * 1.15) + 16;
                        out.records.reserve(size_t(std::min<uint64_t>(guess, n / 8 + 16)));
                    }
                    out.records.push_back(record.take());
                }
                header_mode = false;
                pos = tag.end;
                continue;
            case AdifTagKind::Field:
                break;
        }

        // A field: find the end of its value.
        const size_t l = tag.end;
        const uint64_t declared = tag.length;
        const size_t t = declared > n - l ? std::numeric_limits<size_t>::max() : l + size_t(declared);
        const bool t_inside = t <= n;
        const bool t_boundary = t_inside && (t == n || (static_cast<unsigned char>(text[t]) & 0xC0) != 0x80);
        size_t e;
        bool done = false;
        if (t_boundary && scan.white_then_tag_or_end(t)) {
            e = t;
            done = true;
        }
        if (!done) {
            std::optional<size_t> c = scan.after_chars(l, declared);
            // With only one-byte characters c is t, already tried.
            if (c && *c != t && scan.white_then_tag_or_end(*c)) {
                e = *c;
                done = true;
            }
        }
        if (!done) {
            const size_t r = scan.next_tag(l);
            if (!t_inside) {
                e = r;
                if (r < n) ++out.repaired;
            } else {
                bool alnum = true;
                if (t_boundary && t < n) {
                    size_t j = t;
                    alnum = is_alphabetic_or_numeric(next_utf8(text, j));
                }
                if (t_boundary && t < n && !alnum && r >= t) {
                    e = t;
                } else {
                    e = r;
                    ++out.repaired;
                }
            }
        }

        std::string_view value = trim_fast(text.substr(l, e - l));
        if (!value.empty()) {
            FieldId id = names.id_of(tag.name);
            if (contains_line_break_or_tab(value)) {
                record.set_words(id, value);
            } else {
                record.set(id, value);
            }
        }
        pos = e;
    }

    if (record.has(fid::CALL)) out.records.push_back(record.take());
    return out;
}

}  // namespace vel
