// The picture of a window on an X display, as the program drew it there.
// Xlib is opened at run time so that the test programs need no X library to
// link.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <optional>
#include <string>

#include "seal/image_ops.h"

namespace vel::test {

inline std::optional<RgbaImage> capture_window(const std::string& display, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return std::nullopt;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto attributes = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(
        dlsym(x11, "XGetWindowAttributes"));
    auto get = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        dlsym(x11, "XGetImage"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    using Handler = int (*)(Display*, XErrorEvent*);
    auto on_error = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetErrorHandler"));
    if (!open || !attributes || !get || !close || !on_error) return std::nullopt;
    Display* dpy = open(display.c_str());
    if (!dpy) return std::nullopt;
    // A window gone or off the screen is an error the default handler would
    // end the test program for: here it only means no picture.
    Handler previous = on_error([](Display*, XErrorEvent*) { return 0; });
    std::optional<RgbaImage> out;
    XWindowAttributes wa{};
    if (attributes(dpy, window, &wa) && wa.width > 0 && wa.height > 0) {
        XImage* im = get(dpy, window, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
        // The virtual display's true-colour visual: 32 bits a pixel, red in
        // the high byte of 24.
        if (im && im->bits_per_pixel == 32 && im->red_mask == 0xFF0000 && im->blue_mask == 0xFF) {
            RgbaImage r;
            r.width = uint32_t(im->width);
            r.height = uint32_t(im->height);
            r.pixels.resize(size_t(r.width) * r.height * 4);
            for (int y = 0; y < im->height; ++y) {
                const auto* row = reinterpret_cast<const uint32_t*>(im->data + size_t(y) * im->bytes_per_line);
                for (int x = 0; x < im->width; ++x) {
                    uint8_t* p = &r.pixels[(size_t(y) * r.width + size_t(x)) * 4];
                    p[0] = uint8_t(row[x] >> 16), p[1] = uint8_t(row[x] >> 8), p[2] = uint8_t(row[x]), p[3] = 255;
                }
            }
            out = std::move(r);
        }
        if (im) im->f.destroy_image(im);
    }
    close(dpy);
    on_error(previous);
    return out;
}

}  // namespace vel::test
