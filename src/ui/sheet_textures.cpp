/*
 * Turns RGBA images into OpenGL textures and keeps them for reuse by image hash and size level. A
 * lookup that misses makes the pixels, shrinks them if they pass the side limit, uploads them and
 * stores the handle. Clearing only moves handles to a retired list, which the next begin_frame()
 * deletes.
 */
#include "ui/sheet_textures.h"

#include <GL/gl.h>

#include <cstdint>

#include "app/preview_rules.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace vel {

ImTextureID make_gl_texture(const RgbaImage& image) {
    GLuint id = 0;
    glGenTextures(1, &id);
    // The binding in force is put back after the upload, so a caller in the middle of its own
    // drawing does not find its texture replaced.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id));
}

void delete_gl_texture(ImTextureID texture) {
    const GLuint id = GLuint(reinterpret_cast<intptr_t>(texture));
    if (id) glDeleteTextures(1, &id);
}

TextureMaker gl_texture_maker() { return TextureMaker{make_gl_texture, delete_gl_texture}; }

SheetTextures::~SheetTextures() {
    clear();
    // clear() only retires the handles, so this second step is what frees them. With the OpenGL
    // maker the context must still be current here.
    begin_frame();
}

void SheetTextures::begin_frame() {
    if (maker_.destroy)
        for (ImTextureID t : retired_) maker_.destroy(t);
    retired_.clear();
}

ImTextureID SheetTextures::get(uint64_t hash, uint32_t level, const std::function<RgbaImage()>& make_pixels) {
    auto key = std::make_pair(hash, level);
    auto it = textures_.find(key);
    if (it != textures_.end()) return it->second;
    ImTextureID t{};
    if (maker_.make) {
        RgbaImage pixels = make_pixels();
        const auto [w, h] = image_texture_size(pixels.width, pixels.height, 0, max_side_);
        if (w != pixels.width || h != pixels.height) pixels = downscale_rgba(std::move(pixels), w, h);
        t = maker_.make(pixels);
    }
    // Without a maker the empty handle is stored too, and later calls return it.
    textures_.emplace(key, t);
    return t;
}

void SheetTextures::clear() {
    for (auto& [key, t] : textures_) retired_.push_back(t);
    textures_.clear();
}

}  // namespace vel
