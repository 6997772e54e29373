/*
 * Polls the cursor on a detached thread and emits "cursor-move" with its x and y. The loop holds
 * its own reference to State and runs only while tracking is on and its generation is current, so
 * a disable followed by start ends the older loop even mid-sleep.
 */
#include "shell_services/cursor_tracking.h"

#include <chrono>
#include <limits>
#include <thread>

namespace velkin::shell {

CursorTracking::CursorTracking(std::shared_ptr<EventSink> events, SourceFactory make_source,
                               OverlayExists overlay_exists)
    : state_(std::make_shared<State>()) {
    state_->events = std::move(events);
    state_->make_source = std::move(make_source);
    state_->overlay_exists = std::move(overlay_exists);
}

void CursorTracking::start() {
    if (state_->enabled.exchange(true)) return;
    // The first start gets generation 1, since fetch_add returns the old value 0.
    std::uint64_t mine = state_->generation.fetch_add(1) + 1;
    std::thread(loop, state_, mine).detach();
}

void CursorTracking::loop(std::shared_ptr<State> state, std::uint64_t mine) {
    auto source = state->make_source ? state->make_source() : nullptr;
    // A point no cursor reaches, so the first successful poll is always delivered.
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    platform::CursorPoint last{kMin, kMin};
    while (state->enabled.load() && state->generation.load() == mine) {
        auto pos = source ? source->cursor_position() : std::nullopt;
        // last advances only on delivery, so a position seen while the overlay is missing is still
        // sent once the overlay exists.
        if (pos && !(*pos == last) && state->overlay_exists && state->overlay_exists()) {
            Json payload = {{"x", static_cast<double>(pos->x)}, {"y", static_cast<double>(pos->y)}};
            state->events->emit("cursor-move", payload);
            last = *pos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kCursorPollIntervalMs));
    }
}

}  // namespace velkin::shell
