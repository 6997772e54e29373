/*
 * Creates a 200x100 top-level window on the default display, gives it a UTF-8 _NET_WM_NAME title
 * and this process's id as _NET_WM_PID, and maps it only when asked. It then syncs, so the server
 * holds all of this before create returns. The destructor destroys the window and closes the
 * display connection that the object owns.
 */
#include "x11_test_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace velkin::meetings::testing {

std::unique_ptr<X11TestWindow> X11TestWindow::create(const std::string& title, bool mapped) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::unique_ptr<X11TestWindow> w(new X11TestWindow);
    w->display_ = d;
    w->window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w->window_, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    // Xlib passes format-32 property data as an array of long, so the pid is widened to long here
    // rather than passed as pid_t.
    const long pid = getpid();
    XChangeProperty(d, w->window_, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    if (mapped) XMapWindow(d, w->window_);
    XSync(d, False);
    return w;
}

X11TestWindow::~X11TestWindow() {
    auto* d = static_cast<Display*>(display_);
    XDestroyWindow(d, window_);
    XCloseDisplay(d);
}

}  // namespace velkin::meetings::testing
