// A second connection to the X server, as another client sees the program's windows. Kept apart
// from the tests so Xlib's macros (None, Status, Bool) stay out of them.
#pragma once

#include <string>
#include <vector>

namespace velkin::testing {

class XClient {
  public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }
    bool has_shape_extension();
    int screen_width();
    // The atom names of the window's _NET_WM_STATE.
    std::vector<std::string> wm_state(unsigned long window);
    // A 32-bit CARDINAL property's values.
    std::vector<long> cardinal_property(unsigned long window, const char* name);
    // Rectangles of the window's input shape: none means every click passes through it.
    int input_rectangles(unsigned long window);
    void warp_pointer(int x, int y);
    // Bits per pixel of the window's visual: 32 when it has an alpha channel.
    int depth(unsigned long window);

  private:
    std::vector<long> property(unsigned long window, const char* name, unsigned long type);
    void* display_;
};

}  // namespace velkin::testing
