// Screen capture through Xlib: the displays are the X screens of the server named by DISPLAY
// (each with scale factor 1, X reports real pixels), an area is captured with XGetImage on the
// screen's root window. Each call opens its own short connection.
//
// Xlib reports protocol errors through a process-wide handler whose default ends the process, so
// the area is checked against the screen's size before the request is sent: a request inside
// the root window cannot raise an error.
#include <cstdlib>
#include <memory>

#include "platform/screen_capture.h"

// Xlib defines Status as a macro; ours is the result type, so it is undefined after the include.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace velkin::platform {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

Result<DisplayPtr> open_display() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return Error{"no X display (DISPLAY is not set)"};
    Display* display = XOpenDisplay(name);
    if (!display) return Error{std::string("cannot open X display ") + name};
    return DisplayPtr(display);
}

class X11ScreenCapture final : public ScreenCapture {
  public:
    Result<std::vector<DisplayInfo>> list_displays() override {
        auto display = open_display();
        if (!display) return std::move(display).take_error();
        std::vector<DisplayInfo> displays;
        for (int i = 0; i < ScreenCount(display->get()); ++i) {
            Screen* screen = ScreenOfDisplay(display->get(), i);
            displays.push_back({static_cast<std::uint32_t>(WidthOfScreen(screen)),
                                static_cast<std::uint32_t>(HeightOfScreen(screen)), 1.0f});
        }
        return displays;
    }

    Status capture_area(std::size_t index, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) override {
        auto display = open_display();
        if (!display) return std::move(display).take_error();
        Display* d = display->get();
        if (index >= static_cast<std::size_t>(ScreenCount(d))) return Error{"no such display"};
        Screen* screen = ScreenOfDisplay(d, static_cast<int>(index));
        const std::int64_t right = std::int64_t{x} + width;
        const std::int64_t bottom = std::int64_t{y} + height;
        if (x < 0 || y < 0 || width <= 0 || height <= 0 || right > WidthOfScreen(screen) ||
            bottom > HeightOfScreen(screen))
            return Error{"capture area lies outside the display"};
        XImage* image = XGetImage(d, RootWindowOfScreen(screen), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return Error{"the X server returned no image"};
        XDestroyImage(image);
        return {};
    }
};

}  // namespace

std::shared_ptr<ScreenCapture> make_x11_screen_capture() {
    return std::make_shared<X11ScreenCapture>();
}

}  // namespace velkin::platform
