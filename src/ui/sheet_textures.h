// UI textures made from straight RGBA pixels, and the preview's cache of
// image textures by (image hash, size level). A texture dropped from the
// cache may still be used by the draw data of the frame that dropped it, so
// it is deleted only at the start of a later frame, after that frame was
// rendered.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "seal/image_ops.h"

namespace vel {

// Makes and deletes the toolkit's textures (OpenGL in the window; the tests
// give their own).
struct TextureMaker {
    std::function<ImTextureID(const RgbaImage&)> make;
    std::function<void(ImTextureID)> destroy;
};

// An OpenGL texture with linear filtering and edges clamped, from straight
// RGBA pixels; needs a current GL context.
ImTextureID make_gl_texture(const RgbaImage& image);
void delete_gl_texture(ImTextureID texture);
TextureMaker gl_texture_maker();

class SheetTextures {
public:
    explicit SheetTextures(TextureMaker maker = gl_texture_maker()) : maker_(std::move(maker)) {}
    ~SheetTextures();
    SheetTextures(const SheetTextures&) = delete;
    SheetTextures& operator=(const SheetTextures&) = delete;

    // Deletes what was dropped in earlier frames; call at the start of a
    // frame's drawing.
    void begin_frame();
    // The texture of the image at that level, made by `make_pixels` when
    // absent; pixels larger than max_side() on a side are fitted into it first.
    ImTextureID get(uint64_t hash, uint32_t level, const std::function<RgbaImage()>& make_pixels);
    size_t size() const { return textures_.size(); }
    // The largest texture side the GPU takes (the window's GL_MAX_TEXTURE_SIZE).
    int max_side() const { return max_side_; }
    void set_max_side(int px) { max_side_ = px; }
    // Drops every texture (deleted at a later frame's start).
    void clear();

private:
    TextureMaker maker_;
    std::map<std::pair<uint64_t, uint32_t>, ImTextureID> textures_;
    std::vector<ImTextureID> retired_;
    int max_side_ = 8192;  // what every OpenGL 3 device takes in practice, until the window tells
};

}  // namespace vel
