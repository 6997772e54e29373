// Where each manifest chunk of one stream lands on the session timeline (16000 samples per
// second). Chunks follow each other without gaps unless a chunk's own time lies more than
// 250 ms past the end of the previous one; overlapping audio is laid behind, never mixed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/finalize/manifest_reader.h"

namespace velkin::finalize {

inline constexpr std::uint32_t kSessionSampleRate = 16000;
inline constexpr std::int64_t kPlacementGapToleranceSamples = 4000;

struct ChunkPlacement {
    std::int64_t startSample = 0;   // never negative
    std::uint64_t sampleCount = 0;  // never 0
    std::uint64_t byteOffset = 0;
    bool operator==(const ChunkPlacement&) const = default;
};

// The timeline sample a chunk's time asks for: round(max(ms, 0) * 16000 / 1000), halves away
// from zero, NaN as 0, saturating at the largest signed 64-bit value.
std::int64_t target_sample_for(double timeline_start_ms);

// The placements of `stream`'s chunks, in placement order; each starts at or after the end of
// the previous one.
std::vector<ChunkPlacement> place_chunks(std::span<const ManifestChunk> chunks,
                                         audio::AudioStream stream);

// startSample + sampleCount, saturating.
std::int64_t placement_end(const ChunkPlacement& p);

}  // namespace velkin::finalize
