// System-audio capture on PulseAudio: a record stream on the monitor source of an output device
// (a sink), asked for as 16 kHz mono 32-bit float so that the server converts and resamples its
// mix, the way a loopback stream with format conversion behaves elsewhere. The stream's read
// callback (on the connection's loop thread) moves every fragment into a pending buffer and
// wakes the capture thread, which waits on it like on an audio event.
//
// Monitors of a suspended sink deliver nothing, so "no packets while nothing plays" holds here
// too on servers that suspend idle sinks. The stream is connected with PA_STREAM_DONT_MOVE: it
// stays on the device it opened and does not follow a new default device.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/linux/pulse_audio_backend.h"
#include "platform/linux/pulse_connection.h"

namespace velkin::platform::pulse {
namespace {

constexpr std::uint32_t kLoopbackRate = 16000;
constexpr pa_usec_t kFragmentUsec = 10'000;  // about one device period per packet

class PulseLoopbackStream final : public LoopbackStream {
  public:
    explicit PulseLoopbackStream(std::unique_ptr<PulseConnection> connection)
        : connection_(std::move(connection)) {}

    ~PulseLoopbackStream() override {
        if (stream_) {
            PulseConnection::Lock lock(*connection_);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        connection_.reset();  // joins the loop thread
    }

    Status connect(const std::string& source) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kLoopbackRate, 1};
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        PulseConnection::Lock lock(*connection_);
        stream_ = pa_stream_new(connection_->context(), "Velkin system audio", &spec, &map);
        if (!stream_) return Error{describe_pulse_error(connection_->last_error())};
        pa_stream_set_state_callback(
            stream_,
            [](pa_stream*, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            connection_->loop());
        pa_stream_set_read_callback(
            stream_,
            [](pa_stream* s, std::size_t, void* self) {
                static_cast<PulseLoopbackStream*>(self)->take_fragments(s);
            },
            this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // every field "server default"...
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
            return Error{describe_pulse_error(connection_->last_error())};
        }
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) return {};
            if (!PA_STREAM_IS_GOOD(state)) {
                return Error{describe_pulse_error(connection_->last_error())};
            }
            pa_threaded_mainloop_wait(connection_->loop());
        }
    }

    PacketWait wait_for_packet(std::uint32_t timeout_ms) override {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                     [this] { return pending_.size() >= sizeof(float) || woken_; });
        if (pending_.size() >= sizeof(float)) return PacketWait::Signalled;
        if (woken_) {
            woken_ = false;
            return PacketWait::Woken;
        }
        return PacketWait::TimedOut;
    }

    Result<std::vector<float>> read_packet() override {
        std::lock_guard lock(mutex_);
        std::size_t count = pending_.size() / sizeof(float);
        std::vector<float> samples(count);
        std::memcpy(samples.data(), pending_.data(), count * sizeof(float));
        pending_.erase(pending_.begin(),
                       pending_.begin() + static_cast<std::ptrdiff_t>(count * sizeof(float)));
        return samples;
    }

    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }

  private:
    // On the loop thread: every readable fragment into the pending buffer. A hole in the
    // stream (no data for a stretch) is filled with silence so that timing is kept.
    void take_fragments(pa_stream* s) {
        bool any = false;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            {
                std::lock_guard lock(mutex_);
                const auto* p = static_cast<const std::uint8_t*>(data);
                if (p) {
                    pending_.insert(pending_.end(), p, p + bytes);
                } else {
                    pending_.insert(pending_.end(), bytes, 0);
                }
            }
            pa_stream_drop(s);
            any = true;
        }
        if (any) cv_.notify_all();
    }

    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::uint8_t> pending_;
    bool woken_ = false;
};

}  // namespace

Result<std::unique_ptr<LoopbackStream>> PulseAudioBackend::open_loopback(
    std::optional<std::uint32_t> index) {
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return std::move(connection).take_error();
    auto sinks = (*connection)->sinks();
    if (!sinks) return std::move(sinks).take_error();

    const SinkEntry* sink = nullptr;
    if (index) {
        if (*index < sinks->size()) sink = &(*sinks)[*index];
    } else {
        auto defaults = (*connection)->server_defaults();
        if (!defaults) return std::move(defaults).take_error();
        if (defaults->default_sink) {
            auto it = std::find_if(sinks->begin(), sinks->end(), [&](const SinkEntry& e) {
                return e.name == *defaults->default_sink;
            });
            if (it != sinks->end()) sink = &*it;
        }
    }
    if (!sink || sink->monitor_source.empty()) return Error{describe_pulse_error(PA_ERR_NOENTITY)};

    auto stream = std::make_unique<PulseLoopbackStream>(std::move(*connection));
    if (auto st = stream->connect(sink->monitor_source); !st) return std::move(st).take_error();
    return std::unique_ptr<LoopbackStream>(std::move(stream));
}

}  // namespace velkin::platform::pulse
