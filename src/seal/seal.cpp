/*
 * Builds the picture for the end of the log and keeps the latest one for later calls. render_seal
 * hashes the inputs of the picture into a key, then, under the lock of the one cache, returns the
 * cached picture when its key is the same. On a miss it loads and shrinks the signature file or
 * draws the stamp, and make_seal_image wraps the pixels with their own hash. The key tells
 * requests apart, while content_hash tells pictures apart. A returned picture is shared, so a
 * caller may keep it after the cache has moved on to another.
 */
#include "seal/seal.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "fonts/font_face.h"
#include "seal/signature.h"
#include "seal/stamp.h"
#include "settings/settings.h"
#include "util/hash.h"
#include "util/unicode.h"

namespace vel {

uint64_t seal_content_hash(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
    SipHasher13 h;
    h.write_u32_le(width);
    h.write_u32_le(height);
    h.write_u64_le(pixels.size());
    h.write(pixels.data(), pixels.size());
    return h.finish();
}

std::shared_ptr<const SealImage> make_seal_image(RgbaImage image) {
    auto seal = std::make_shared<SealImage>();
    seal->width = image.width;
    seal->height = image.height;
    seal->pixels = std::move(image.pixels);
    seal->content_hash = seal_content_hash(seal->width, seal->height, seal->pixels);
    return seal;
}

std::vector<std::string> non_empty_texts(std::string_view a, std::string_view b) {
    std::vector<std::string> out;
    if (!a.empty()) out.emplace_back(a);
    if (!b.empty()) out.emplace_back(b);
    return out;
}

namespace {

struct SealCache {
    std::mutex lock;
    uint64_t key = 0;
    std::shared_ptr<const SealImage> image;
};

SealCache& seal_cache() {
    static SealCache cache;
    return cache;
}

// The closing 0xFF, a byte that UTF-8 text cannot contain, marks where a text ends. Without it the
// texts "ab", "c" and "a", "bc" would feed the same bytes and share one key.
void feed_text(SipHasher13& h, std::string_view s) {
    h.write(s);
    h.write_u8(0xFF);
}

// Puts the file's time in the key, so that a picture changed under the same path is loaded again.
// A leading 0 or 1 keeps a time that cannot be read apart from a real one.
void feed_modification_time(SipHasher13& h, const std::string& path) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) {
        h.write_u64_le(0);
        return;
    }
    h.write_u64_le(1);
    h.write_u64_le(uint64_t(time.time_since_epoch().count()));
}

}  // namespace

SealResult render_seal(const Settings& settings, std::string_view default_call,
                       std::string_view date_text, const FontSet& fonts) {
    std::string call(trim_white(settings.stamp_call));
    if (call.empty()) call = default_call;
    call = unicode_upper(call);
    const std::string_view date = settings.stamp_date ? date_text : std::string_view();

    SipHasher13 h;
    switch (settings.seal) {
        case SealKind::None: return {};
        case SealKind::Image:
            if (!settings.seal_image) return {};
            feed_text(h, *settings.seal_image);
            feed_modification_time(h, *settings.seal_image);
            h.write_u8(settings.seal_clean ? 1 : 0);
            break;
        case SealKind::Stamp:
            if (call.empty()) return {nullptr, "Scrivi il nominativo da mettere nel timbro."};
            feed_text(h, settings.stamp_text);
            feed_text(h, settings.stamp_note);
            feed_text(h, call);
            feed_text(h, date);
            h.write_u8(uint8_t(settings.stamp_shape));
            h.write_u8(settings.stamp_tilt ? 1 : 0);
            h.write_u64_le(3);
            h.write_u8(settings.stamp_color.r);
            h.write_u8(settings.stamp_color.g);
            h.write_u8(settings.stamp_color.b);
            h.write_u8(settings.slashed_zero ? 1 : 0);
            feed_text(h, fonts.family);
            break;
    }
    const uint64_t key = h.finish();
    // Checked before the lock: what cannot be an image file fails here, and
    // a path that makes the system wait holds up no other caller.
    if (settings.seal == SealKind::Image) {
        if (auto refusal = signature_file_refusal(*settings.seal_image))
            return {nullptr, std::string(*refusal)};
    }

    SealCache& cache = seal_cache();
    std::lock_guard guard(cache.lock);
    // The picture is tested too, because the key starts at 0 and would match a hash of 0 before
    // anything is stored.
    if (cache.image && cache.key == key) return {cache.image, {}};

    RgbaImage rgba;
    if (settings.seal == SealKind::Image) {
        SignatureLoad loaded = load_signature_image(*settings.seal_image);
        if (!loaded.image) return {nullptr, std::move(loaded.message)};
        rgba = to_rgba(*loaded.image);
        // The decoded samples are released before the shrinking, so they do not stay in memory
        // beside their RGBA copy.
        loaded.image.reset();
        // A file stored by an older build, or one used from where it lies,
        // may be larger than any import stores.
        rgba = fit_signature(std::move(rgba));
        if (settings.seal_clean) rgba = clean_signature(std::move(rgba));
    } else {
        rgba = draw_stamp(settings.stamp_shape, settings.stamp_tilt, settings.stamp_color,
                          settings.stamp_text, settings.stamp_note, call, date,
                          settings.slashed_zero, fonts);
    }
    std::shared_ptr<const SealImage> image = make_seal_image(std::move(rgba));
    // Reached only with a finished picture: a failed load returns earlier, leaves the previous
    // entry in place and is tried again by the next call.
    cache.key = key;
    cache.image = image;
    return {image, {}};
}

}  // namespace vel
