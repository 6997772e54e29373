// Screen capture as far as the permission check needs it: list the displays and capture one area
// of a display once. The image itself is thrown away.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/result.h"

namespace velkin::platform {

struct DisplayInfo {
    std::uint32_t width = 0;    // pixels as reported
    std::uint32_t height = 0;   // pixels as reported
    float scale_factor = 1.0f;  // desktop resolution / reported resolution
};

class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;
    // The displays in the order the system enumerates them.
    virtual Result<std::vector<DisplayInfo>> list_displays() = 0;
    // Captures the area of display `index` with its top-left corner at (x, y).
    virtual Status capture_area(std::size_t index, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height) = 0;
};

// The X server named by DISPLAY (linux/x11_screen_capture.cpp).
std::shared_ptr<ScreenCapture> make_x11_screen_capture();

}  // namespace velkin::platform
