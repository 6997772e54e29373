// Cursor tracking for the overlay: a thread polls the cursor every 16 ms and sends "cursor-move"
// when it moved and the overlay window exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/event_sink.h"
#include "platform/cursor_position.h"

namespace velkin::shell {

inline constexpr int kCursorPollIntervalMs = 16;

class CursorTracking {
  public:
    using SourceFactory = std::function<std::unique_ptr<platform::CursorPositionSource>()>;
    using OverlayExists = std::function<bool()>;

    CursorTracking(std::shared_ptr<EventSink> events, SourceFactory make_source,
                   OverlayExists overlay_exists);
    // Ends a running loop at its next pass.
    ~CursorTracking() { disable(); }

    // Starts one detached polling thread unless tracking is already on.
    void start();
    // Switches tracking off; the running loop ends at its next pass.
    void disable() { state_->enabled.store(false); }

    bool enabled() const { return state_->enabled.load(); }
    std::uint64_t generation() const { return state_->generation.load(); }

  private:
    // Shared with the detached loop, which may outlive this object by one pass.
    struct State {
        std::shared_ptr<EventSink> events;
        SourceFactory make_source;
        OverlayExists overlay_exists;
        std::atomic<bool> enabled{false};
        std::atomic<std::uint64_t> generation{0};
    };
    static void loop(std::shared_ptr<State> state, std::uint64_t generation);

    std::shared_ptr<State> state_;
};

}  // namespace velkin::shell
