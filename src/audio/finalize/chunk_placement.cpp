/*
 * Computes where one stream's manifest chunks sit on the 16 kHz session timeline. place_chunks
 * filters chunks by stream, orders them by requested time and walks them with a running end
 * sample; target_sample_for turns each chunk's milliseconds into a sample index, and
 * saturating_add keeps the running end from overflowing.
 */
#include "audio/finalize/chunk_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkin::finalize {
namespace {
constexpr std::int64_t kMaxSample = std::numeric_limits<std::int64_t>::max();

std::int64_t saturating_add(std::int64_t a, std::uint64_t b) {
    // For example a = max - 10 and b = 20 give max instead of wrapping.
    if (b > static_cast<std::uint64_t>(kMaxSample - a)) return kMaxSample;
    return a + static_cast<std::int64_t>(b);
}
}  // namespace

std::int64_t target_sample_for(double timeline_start_ms) {
    if (!(timeline_start_ms > 0)) return 0;  // negative, zero and NaN
    // For example 1000.03 ms gives 16000.48, which rounds to 16000.
    double target = std::round(timeline_start_ms * 16000.0 / 1000.0);
    // 2^63 is the first double above the largest signed 64-bit value.
    if (target >= 9223372036854775808.0) return kMaxSample;
    return static_cast<std::int64_t>(target);
}

std::int64_t placement_end(const ChunkPlacement& p) {
    return saturating_add(p.startSample, p.sampleCount);
}

std::vector<ChunkPlacement> place_chunks(std::span<const ManifestChunk> chunks,
                                         audio::AudioStream stream) {
    std::vector<const ManifestChunk*> mine;
    for (const auto& c : chunks)
        if (c.stream == stream) mine.push_back(&c);
    // NaN compares as neither less nor greater, so it keeps its place among equals.
    std::stable_sort(mine.begin(), mine.end(), [](const ManifestChunk* a, const ManifestChunk* b) {
        return a->timelineStartMs < b->timelineStartMs;
    });

    std::vector<ChunkPlacement> placements;
    placements.reserve(mine.size());
    std::int64_t running = 0;
    for (const ManifestChunk* c : mine) {
        // Chunks at another rate or under two bytes get no placement; an odd length loses its last
        // byte, so 5 bytes give 2 samples.
        if (c->sampleRate != kSessionSampleRate || c->byteLength < 2) continue;
        const std::uint64_t count = c->byteLength / 2;
        const std::int64_t target = target_sample_for(c->timelineStartMs);
        std::int64_t start;
        if (placements.empty()) {
            // The first chunk goes to its own target rather than to zero.
            start = target;
        } else {
            // Both are non-negative, so the difference cannot overflow.
            const std::int64_t gap = target > running ? target - running : running - target;
            // With running at 16000: a target of 19000 is 3000 away and is appended at 16000;
            // 21000 is 5000 away and starts at 21000; 10000 is 6000 behind, and max keeps it at
            // 16000.
            start = gap > kPlacementGapToleranceSamples ? std::max(target, running) : running;
        }
        placements.push_back(ChunkPlacement{start, count, c->byteOffset});
        running = saturating_add(start, count);
    }
    return placements;
}

}  // namespace velkin::finalize
