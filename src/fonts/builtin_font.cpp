// The built-in document font (Ubuntu Light), compiled into the program from
// assets/fonts/Ubuntu-Light.ttf.
#include "fonts/font_face.h"

#ifndef VEL_ASSETS_DIR
#error "VEL_ASSETS_DIR must name the assets folder"
#endif

asm(".pushsection .rodata.vel_builtin_font, \"a\"\n"
    ".balign 16\n"
    ".type vel_builtin_font_begin, @object\n"
    "vel_builtin_font_begin:\n"
    ".incbin \"" VEL_ASSETS_DIR "/fonts/Ubuntu-Light.ttf\"\n"
    "vel_builtin_font_end:\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" __attribute__((visibility("hidden"))) const char vel_builtin_font_begin[];
extern "C" __attribute__((visibility("hidden"))) const char vel_builtin_font_end[];

namespace vel {

std::string_view builtin_font_bytes() {
    // The length comes from the labels because font data can contain zero bytes.
    return std::string_view(vel_builtin_font_begin,
                            static_cast<size_t>(vel_builtin_font_end - vel_builtin_font_begin));
}

}  // namespace vel
