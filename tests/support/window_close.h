// Closing the program's window as its close button does: the message a
// window manager sends (WM_DELETE_WINDOW), for the window tests. libX11 is
// loaded when asked, so the tests link no X library.
#pragma once

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <string>

namespace vel::test {

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
inline bool send_close(const std::string& display, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    if (!open || !atom || !send || !flush || !close) return false;
    Display* dpy = open(display.c_str());
    if (!dpy) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = atom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(atom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    Status ok = send(dpy, window, False, NoEventMask, &ev);
    flush(dpy);
    close(dpy);
    return ok != 0;
}

}  // namespace vel::test
