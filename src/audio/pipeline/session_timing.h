// The timing record of the current session and the placement of a batch on its timeline.
//
// Timeline times come from the monotonic clock, anchored once when the session starts: a step of
// the wall clock (a time sync, the user changing the time) neither inserts hours of silence nor
// moves batches back. The only wall-clock input is the caller's start time, whose distance to the
// core's own clock at the start is taken once and bounded.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velkin::audio {

// The most that the caller's start time may lie before the core's start of the session: the start
// itself may first wait up to 10 s for an earlier session's writer.
inline constexpr std::int64_t kMaxStartOffsetMs = 15000;

struct SessionTiming {
    std::uint64_t generation = 0;
    std::uint64_t started_at_ms = 0;    // the caller's start, milliseconds since 1970
    std::int64_t anchor_mono_ms = 0;    // the monotonic clock at the start
    std::uint64_t start_offset_ms = 0;  // the timeline time at the anchor
    std::optional<std::int64_t> pause_started_mono_ms;  // present while paused
    std::uint64_t paused_total_ms = 0;                  // finished pauses
};

inline SessionTiming begin_session_timing(std::uint64_t generation, std::uint64_t started_at_ms,
                                          std::int64_t wall_now_ms, std::int64_t mono_now_ms) {
    SessionTiming t;
    t.generation = generation;
    t.started_at_ms = started_at_ms;
    t.anchor_mono_ms = mono_now_ms;
    // A start time later than the core's clock puts the anchor at 0 on the timeline.
    const std::int64_t offset =
        wall_now_ms - static_cast<std::int64_t>(std::min<std::uint64_t>(started_at_ms, INT64_MAX));
    t.start_offset_ms =
        static_cast<std::uint64_t>(std::clamp<std::int64_t>(offset, 0, kMaxStartOffsetMs));
    return t;
}

// The time on the session's timeline of audio captured at `captured_mono_ms`: time since the
// start less the finished pauses, never below 0.
inline std::uint64_t timeline_start_ms(const SessionTiming& t, std::int64_t captured_mono_ms) {
    const std::uint64_t since_anchor =
        captured_mono_ms > t.anchor_mono_ms
            ? static_cast<std::uint64_t>(captured_mono_ms - t.anchor_mono_ms)
            : 0;
    const std::uint64_t elapsed = t.start_offset_ms + since_anchor;
    return elapsed > t.paused_total_ms ? elapsed - t.paused_total_ms : 0;
}

// Starts a pause unless one is running (the first pause's start stands).
inline void pause_timing(SessionTiming& t, std::int64_t mono_now_ms) {
    if (!t.pause_started_mono_ms) t.pause_started_mono_ms = mono_now_ms;
}

// Ends a running pause and adds its span to the paused total.
inline void resume_timing(SessionTiming& t, std::int64_t mono_now_ms) {
    if (!t.pause_started_mono_ms) return;
    if (mono_now_ms > *t.pause_started_mono_ms)
        t.paused_total_ms += static_cast<std::uint64_t>(mono_now_ms - *t.pause_started_mono_ms);
    t.pause_started_mono_ms.reset();
}

}  // namespace velkin::audio
