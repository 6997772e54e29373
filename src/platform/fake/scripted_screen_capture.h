// A screen-capture facility with scripted displays; it remembers every area asked for.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "platform/screen_capture.h"

namespace velkin::platform {

class ScriptedScreenCapture final : public ScreenCapture {
  public:
    // The arguments of one capture_area call; equality lets a test compare captured against an
    // expected list.
    struct Area {
        std::size_t index;
        std::int32_t x, y, width, height;
        bool operator==(const Area&) const = default;
    };

    // Defaults to one display; a test may assign an error so that list_displays fails.
    Result<std::vector<DisplayInfo>> displays = std::vector<DisplayInfo>{{1920, 1080, 1.0f}};
    std::optional<std::string> capture_error;  // set: every capture fails with it

    Result<std::vector<DisplayInfo>> list_displays() override {
        std::lock_guard lock(mutex_);
        ++list_calls;
        return displays;
    }
    Status capture_area(std::size_t index, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) override {
        std::lock_guard lock(mutex_);
        // The area is recorded before the error check, so failed captures also appear in captured.
        captured.push_back({index, x, y, width, height});
        if (capture_error) return Error{*capture_error};
        return {};
    }

    int list_calls = 0;
    std::vector<Area> captured;

  private:
    std::mutex mutex_;
};

}  // namespace velkin::platform
