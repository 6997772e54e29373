// Where the mouse cursor is, in physical screen pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace velkin::platform {

struct CursorPoint {
    std::int32_t x, y;
    bool operator==(const CursorPoint&) const = default;
};

class CursorPositionSource {
  public:
    virtual ~CursorPositionSource() = default;
    // Nothing when the query fails (no display, pointer on another screen).
    virtual std::optional<CursorPoint> cursor_position() = 0;
};

// XQueryPointer on the root window of $DISPLAY; nullptr when no X display can be opened
// (a Wayland-only session has none).
std::unique_ptr<CursorPositionSource> make_x11_cursor_source();

}  // namespace velkin::platform
