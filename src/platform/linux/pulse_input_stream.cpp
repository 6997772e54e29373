// Microphone streams on PulseAudio: a record stream on a source in the source's own sample spec,
// connected corked (built) and uncorked by play(). The read callback runs on the stream's own
// loop thread and hands whole frames of interleaved samples to the data callback; a partial
// frame at the end of a fragment is kept for the next one, and a hole is delivered as silence.
// Destroying the stream disconnects it and joins its loop thread.
#include <cstring>

#include "platform/linux/pulse_audio_backend.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_input_device.h"

namespace velkin::platform::pulse {
namespace {

// The fragment size asked of the server, so the read callback comes about every 10 ms; 48000 Hz
// stereo float gives 48000 × 0.01 × 8 = 3840 bytes.
constexpr pa_usec_t kFragmentUsec = 10'000;

// Maps to native-endian server formats; a nullopt makes build_input_stream reject the config as
// not supported.
std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::I16:
            return PA_SAMPLE_S16NE;
        case SampleFormat::I32:
            return PA_SAMPLE_S32NE;
        case SampleFormat::F32:
            return PA_SAMPLE_FLOAT32NE;
        default:
            return std::nullopt;  // the server has no unsigned 16-bit samples
    }
}

class PulseInputStream final : public InputStream {
  public:
    PulseInputStream(std::unique_ptr<PulseConnection> connection, SampleFormat format,
                     InputDataCallback on_data, InputErrorCallback on_error)
        : connection_(std::move(connection)),
          format_(format),
          on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    // closing_ is set under the lock, so a state change during the disconnect cannot report the
    // device as gone; both callbacks are cleared before the stream is released.
    ~PulseInputStream() override {
        if (stream_) {
            PulseConnection::Lock lock(*connection_);
            closing_ = true;
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        connection_.reset();  // joins the loop thread, so no callback runs after this
    }

    Status connect(const std::string& source, const pa_sample_spec& spec) {
        PulseConnection::Lock lock(*connection_);
        // Bytes per frame, which take_fragments needs; 16-bit stereo gives 4. It is set before any
        // read callback can run.
        frame_bytes_ = pa_frame_size(&spec);
        stream_ = pa_stream_new(connection_->context(), "Velkin microphone", &spec, nullptr);
        if (!stream_) return Error{failure_text()};
        pa_stream_set_state_callback(
            stream_,
            [](pa_stream*, void* self) { static_cast<PulseInputStream*>(self)->on_state(); }, this);
        pa_stream_set_read_callback(
            stream_,
            [](pa_stream* s, std::size_t, void* self) {
                static_cast<PulseInputStream*>(self)->take_fragments(s);
            },
            this);
        pa_buffer_attr attr;
        // Every field becomes (uint32_t)-1, which lets the server pick its default; only fragsize
        // is then set.
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        // START_CORKED holds the data back until play(); ADJUST_LATENCY makes the server use
        // fragsize as the latency target; DONT_MOVE keeps the stream on this source, so the stream
        // fails when the source goes away and on_state reports it.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                                    PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
            return Error{failure_text()};
        }
        // ready_ is set only once the stream is ready, so failures during connection come back
        // from here and never go to on_error_.
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) {
                ready_ = true;
                return {};
            }
            if (!PA_STREAM_IS_GOOD(state)) return Error{failure_text()};
            pa_threaded_mainloop_wait(connection_->loop());
        }
    }

    Status play() override {
        PulseConnection::Lock lock(*connection_);
        // A stream that failed after it was connected is reported as gone before the server is
        // asked anything.
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return Error{kStreamDeviceGoneText};
        struct Outcome {
            pa_threaded_mainloop* loop;
            int success = 0;
        } outcome{connection_->loop()};
        pa_operation* op = pa_stream_cork(
            stream_, 0,
            [](pa_stream*, int success, void* data) {
                auto* o = static_cast<Outcome*>(data);
                o->success = success;
                pa_threaded_mainloop_signal(o->loop, 0);
            },
            &outcome);
        // A stream that died during the uncork is reported as gone; any other failure carries the
        // server's error text.
        if (!connection_->wait_for(op) || !outcome.success) {
            if (pa_stream_get_state(stream_) != PA_STREAM_READY)
                return Error{kStreamDeviceGoneText};
            return Error{backend_specific_error(describe_pulse_error(connection_->last_error()))};
        }
        return {};
    }

  private:
    // NOENTITY (no source of that name) means the device is gone; INVALID or NOTSUPPORTED means
    // the sample spec or flags were refused; other codes keep the server's text.
    std::string failure_text() const {
        int code = connection_->last_error();
        if (code == PA_ERR_NOENTITY) return kDeviceGoneText;
        if (code == PA_ERR_INVALID || code == PA_ERR_NOTSUPPORTED) {
            return kStreamConfigNotSupportedText;
        }
        return backend_specific_error(describe_pulse_error(code));
    }

    void on_state() {
        // Signals first so that connect's wait loop wakes on each state change.
        pa_threaded_mainloop_signal(connection_->loop(), 0);
        // ready_ is cleared before on_error_, so a later change such as FAILED to TERMINATED does
        // not report a second time.
        if (ready_ && !closing_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
            ready_ = false;
            on_error_(kDeviceGoneText);  // the source went away under the stream
        }
    }

    void take_fragments(pa_stream* s) {
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // An empty buffer gives zero bytes and must not be dropped, so the loop stops there.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            const auto* p = static_cast<const std::uint8_t*>(data);
            if (p) {
                carry_.insert(carry_.end(), p, p + bytes);
            } else {
                // A null pointer with a nonzero size marks a hole in the stream; it is filled with
                // zero bytes, which is silence.
                carry_.insert(carry_.end(), bytes, 0);
            }
            pa_stream_drop(s);
        }
        // Rounds down to whole frames: 1003 bytes with 8-byte frames deliver 1000 and keep 3 for
        // the next fragment.
        std::size_t whole = carry_.size() / frame_bytes_ * frame_bytes_;
        if (whole == 0) return;
        switch (format_) {
            case SampleFormat::I16:
                deliver<std::int16_t>(whole);
                break;
            case SampleFormat::I32:
                deliver<std::int32_t>(whole);
                break;
            // Only F32 arrives here, because pulse_format turns away every format other than I16,
            // I32 and F32.
            default:
                deliver<float>(whole);
                break;
        }
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(whole));
    }

    template <class T>
    void deliver(std::size_t bytes) {
        // The bytes are copied into a vector of T instead of reading the byte buffer as T; the
        // span only lives for the length of the callback.
        std::vector<T> typed(bytes / sizeof(T));
        std::memcpy(typed.data(), carry_.data(), typed.size() * sizeof(T));
        on_data_(InputBuffer{std::span<const T>(typed)});
    }

    std::unique_ptr<PulseConnection> connection_;
    SampleFormat format_;
    InputDataCallback on_data_;
    InputErrorCallback on_error_;
    pa_stream* stream_ = nullptr;
    // Starts at 1, so the division in take_fragments can never be by zero.
    std::size_t frame_bytes_ = 1;
    std::vector<std::uint8_t> carry_;
    bool ready_ = false;
    bool closing_ = false;
};

}  // namespace

Result<std::string> PulseInputDevice::name() const {
    if (!description_) return Error{describe_pulse_error(PA_ERR_NODATA)};
    return *description_;
}

// Devices whose own sample format is none of 16/32-bit integer or float (24-bit, 8-bit, A-law)
// are opened as float: the server converts, as a shared-mode mix format would.
Result<InputConfig> PulseInputDevice::default_input_config() const {
    // Opens a fresh connection and searches the sources by name on every call, so the config
    // reflects the source as it is now.
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return Error{backend_specific_error(connection.error())};
    auto sources = (*connection)->sources();
    if (!sources) return Error{backend_specific_error(sources.error())};
    for (const auto& source : *sources) {
        if (source.name != source_name_) continue;
        // A monitor source is never treated as a capture device, even when asked for by name.
        if (source.is_monitor) return Error{kStreamTypeNotSupportedText};
        InputConfig config;
        config.channels = source.spec.channels;
        config.sample_rate = source.spec.rate;
        switch (source.spec.format) {
            case PA_SAMPLE_S16NE:
                config.format = SampleFormat::I16;
                break;
            case PA_SAMPLE_S32NE:
                config.format = SampleFormat::I32;
                break;
            default:
                config.format = SampleFormat::F32;
                break;
        }
        return config;
    }
    // No source matched the name, so the device has gone away since it was listed.
    return Error{kDeviceGoneText};
}

Result<std::unique_ptr<InputStream>> PulseAudioBackend::build_input_stream(
    const InputDevice& device, const InputConfig& config, InputDataCallback on_data,
    InputErrorCallback on_error) {
    const auto* pulse_device = dynamic_cast<const PulseInputDevice*>(&device);
    // Rejects devices that were not made by this backend.
    if (!pulse_device) return Error{kStreamTypeNotSupportedText};
    auto format = pulse_format(config.format);
    if (!format) return Error{kStreamConfigNotSupportedText};
    pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    // The check uses config.channels and not spec.channels, since the cast to uint8 wraps: 300
    // channels would become 44 and pass.
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
        return Error{kStreamConfigNotSupportedText};
    }
    // Each stream owns its own connection and loop thread, so destroying one stream joins only its
    // own thread.
    auto connection = PulseConnection::open(client_name_);
    if (!connection) return Error{backend_specific_error(connection.error())};
    auto stream = std::make_unique<PulseInputStream>(std::move(*connection), config.format,
                                                     std::move(on_data), std::move(on_error));
    if (auto st = stream->connect(pulse_device->source_name(), spec); !st) {
        // On failure the stream is destroyed here; its destructor disconnects any stream that was
        // created and joins the loop thread.
        return std::move(st).take_error();
    }
    return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace velkin::platform::pulse
