/*
 * Keeps one live channel per audio stream in two slots guarded by one mutex, each slot holding the
 * token of the registration that filled it. register_channel and unregister_channel swap channels
 * under the lock. forward copies the channel pointer under the lock, then builds and sends the
 * frame outside it, so a slow send never holds the lock.
 */
#include "audio/pipeline/live_channels.h"

#include <cstring>
#include <string>

#include "common/log.h"

namespace velkin::audio {

namespace {
void put_u32_le(std::uint8_t* out, std::uint32_t value) {
    // Writes the lowest byte first: 48000 (0x0000BB80) becomes the bytes 80 BB 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::size_t slot_index(AudioStream stream) {
    return static_cast<std::size_t>(stream);
}
}  // namespace

std::vector<std::uint8_t> build_live_audio_frame(std::uint32_t sample_rate,
                                                 std::span<const std::uint8_t> pcm) {
    std::vector<std::uint8_t> frame(8 + pcm.size());
    put_u32_le(frame.data(), sample_rate);
    put_u32_le(frame.data() + 4, 0);
    if (!pcm.empty()) std::memcpy(frame.data() + 8, pcm.data(), pcm.size());
    return frame;
}

std::uint64_t LiveChannelRegistry::register_channel(AudioStream stream, ByteChannelPtr channel) {
    // fetch_add returns the old value, so the first registration gets token 1; the counter is
    // shared by both streams and is never reset.
    const std::uint64_t token = token_counter_.fetch_add(1) + 1;
    ByteChannelPtr previous;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[slot_index(stream)];
        // The replaced channel moves into `previous` and is released only when the function
        // returns, after the lock is dropped.
        previous = std::move(slot.channel);
        slot.channel = std::move(channel);
        slot.token = token;
    }
    return token;
}

void LiveChannelRegistry::unregister_channel(AudioStream stream,
                                             std::optional<std::uint64_t> token) {
    ByteChannelPtr released;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[slot_index(stream)];
        if (!slot.channel) return;
        if (token && *token != slot.token) {
            log_out("[audio pipeline] Ignoring stale unregister for '" +
                    std::string(stream_name(stream)) + "' (token " + std::to_string(*token) +
                    " != current " + std::to_string(slot.token) + ")");
            return;
        }
        released = std::move(slot.channel);
    }
}

void LiveChannelRegistry::forward(AudioStream stream, std::span<const std::uint8_t> pcm,
                                  std::uint32_t sample_rate) {
    ByteChannelPtr channel;
    {
        std::lock_guard lock(mutex_);
        channel = slots_[slot_index(stream)].channel;
    }
    if (!channel) return;
    auto frame = build_live_audio_frame(sample_rate, pcm);
    (void)channel->send(frame);
}

}  // namespace velkin::audio
