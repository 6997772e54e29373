// A top-level X11 window made with Xlib for the window-listing test. Kept apart from the test
// file because Xlib's macros (Status, None, Bool) clash with C++ names.
#pragma once

#include <memory>
#include <string>

namespace velkin::meetings::testing {

class X11TestWindow {
  public:
    // Opens DISPLAY; nullptr when no X server answers.
    static std::unique_ptr<X11TestWindow> create(const std::string& title, bool mapped);
    ~X11TestWindow();

  private:
    X11TestWindow() = default;
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

}  // namespace velkin::meetings::testing
