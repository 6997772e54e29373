// A wx icon from the configuration's RGBA window icon.
#pragma once

#include <wx/icon.h>
#include <wx/image.h>

#include "framework/app_context.h"

namespace velkin {

// An empty icon is returned when the buffer is not exactly width*height*4 bytes; a 16x16 icon
// needs 1024.
inline wxIcon icon_from(const WindowIcon& icon) {
    wxIcon out;
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return out;
    wxImage image(static_cast<int>(icon.width), static_cast<int>(icon.height));
    image.InitAlpha();
    // Pixels are row-major: index i is column i % width and row i / width.
    for (std::uint32_t i = 0; i < icon.width * icon.height; ++i) {
        const std::uint8_t* p = &icon.rgba[i * 4];
        int x = static_cast<int>(i % icon.width), y = static_cast<int>(i / icon.width);
        image.SetRGB(x, y, p[0], p[1], p[2]);
        image.SetAlpha(x, y, p[3]);
    }
    out.CopyFromBitmap(wxBitmap(image));
    return out;
}

}  // namespace velkin
