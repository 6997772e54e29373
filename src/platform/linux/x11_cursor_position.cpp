// Cursor position from X11: XQueryPointer on the default screen's root window. The display
// connection is this object's own, used only by the tracking thread that owns the object.
#include <X11/Xlib.h>

#include "platform/cursor_position.h"

namespace velkin::platform {
namespace {

class X11CursorSource final : public CursorPositionSource {
  public:
    explicit X11CursorSource(Display* display) : display_(display) {}
    ~X11CursorSource() override { XCloseDisplay(display_); }

    std::optional<CursorPoint> cursor_position() override {
        Window root_return, child_return;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child_return,
                           &root_x, &root_y, &win_x, &win_y, &mask))
            return std::nullopt;
        return CursorPoint{root_x, root_y};
    }

  private:
    Display* display_;
};

}  // namespace

std::unique_ptr<CursorPositionSource> make_x11_cursor_source() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::make_unique<X11CursorSource>(display);
}

}  // namespace velkin::platform
