#include "x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace velkin::testing {
namespace {
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}
}  // namespace

XClient::XClient() : display_(XOpenDisplay(nullptr)) {}
XClient::~XClient() {
    if (display_) XCloseDisplay(dpy(display_));
}

bool XClient::has_shape_extension() {
    int event_base = 0, error_base = 0;
    return XShapeQueryExtension(dpy(display_), &event_base, &error_base);
}

int XClient::screen_width() {
    return DisplayWidth(dpy(display_), DefaultScreen(dpy(display_)));
}

std::vector<long> XClient::property(unsigned long window, const char* name, unsigned long type) {
    Atom actual_type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(dpy(display_), window, XInternAtom(dpy(display_), name, False), 0, 64,
                           False, type, &actual_type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        auto* longs = reinterpret_cast<long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

std::vector<std::string> XClient::wm_state(unsigned long window) {
    std::vector<std::string> names;
    for (long atom : property(window, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(dpy(display_), static_cast<Atom>(atom));
        if (name) {
            names.push_back(name);
            XFree(name);
        }
    }
    return names;
}

std::vector<long> XClient::cardinal_property(unsigned long window, const char* name) {
    return property(window, name, XA_CARDINAL);
}

int XClient::input_rectangles(unsigned long window) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy(display_), window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
}

void XClient::warp_pointer(int x, int y) {
    XWarpPointer(dpy(display_), None, DefaultRootWindow(dpy(display_)), 0, 0, 0, 0, x, y);
    XFlush(dpy(display_));
}

int XClient::depth(unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy(display_), window, &attributes)) return 0;
    return attributes.depth;
}

}  // namespace velkin::testing
