// The interface's live audio channels, one per stream, with registration tokens so that a late
// unregister of an old registration cannot remove a newer one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_interfaces.h"
#include "common/byte_channel.h"

namespace velkin::audio {

// One live message: the sample rate (32-bit little-endian), a 32-bit zero, then the PCM bytes.
std::vector<std::uint8_t> build_live_audio_frame(std::uint32_t sample_rate,
                                                 std::span<const std::uint8_t> pcm);

class LiveChannelRegistry {
  public:
    // Stores the channel for the stream, releasing the one before; returns the registration's
    // token (1, 2, 3, ... over both streams).
    std::uint64_t register_channel(AudioStream stream, ByteChannelPtr channel);
    // Removes the stream's channel unless `token` is given and is not the current one (then the
    // stale-unregister line is written and the channel stays).
    void unregister_channel(AudioStream stream, std::optional<std::uint64_t> token);
    // Sends one frame when a channel is registered; a failed send is ignored.
    void forward(AudioStream stream, std::span<const std::uint8_t> pcm, std::uint32_t sample_rate);

  private:
    struct Slot {
        ByteChannelPtr channel;
        std::uint64_t token = 0;
    };
    std::atomic<std::uint64_t> token_counter_{0};
    std::mutex mutex_;
    Slot slots_[2];
};

}  // namespace velkin::audio
