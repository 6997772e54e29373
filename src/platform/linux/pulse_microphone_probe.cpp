// Microphone probe over PulseAudio: connect to the sound server (never spawning one), open a
// record stream on the default source and close it as soon as the server accepted or refused
// it. A refusal for lack of access (sandbox, policy) means denied; a missing server or source
// means there is no input device. Every wait is bounded, so a hung server cannot hold the
// calling worker for more than a few seconds.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <chrono>
#include <string>

#include "platform/microphone_probe.h"

namespace velkin::platform {
namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(5);
constexpr int kIterationTimeoutUs = 100'000;

std::string pulse_error_text(int code) {
    return std::string(pa_strerror(code)) + " (PulseAudio error " + std::to_string(code) + ")";
}

class PulseMicrophoneProbe final : public MicrophoneProbe {
  public:
    Result<MicrophoneAccess> probe() override {
        pa_mainloop* loop = pa_mainloop_new();
        if (!loop) return Error{"No input device available: could not create a PulseAudio loop"};
        pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Velkin microphone check");
        auto result = context ? run(loop, context)
                              : Result<MicrophoneAccess>(
                                    Error{"No input device available: could not create a context"});
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_mainloop_free(loop);
        return result;
    }

  private:
    // Iterates the loop until `done` says so or the deadline passes; false on timeout.
    template <class Done>
    static bool iterate_until(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline,
                              Done done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (pa_mainloop_prepare(loop, kIterationTimeoutUs) < 0) return false;
            if (pa_mainloop_poll(loop) < 0) return false;
            if (pa_mainloop_dispatch(loop) < 0) return false;
        }
        return true;
    }

    static Result<MicrophoneAccess> run(pa_mainloop* loop, pa_context* context) {
        const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return connect_failure(pa_context_errno(context));
        bool settled = iterate_until(loop, deadline, [&] {
            auto state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled)
            return Error{"No input device available: the sound server did not answer in time"};
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            return connect_failure(pa_context_errno(context));

        // The format the recorder itself asks for: 16 kHz mono float.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
        pa_stream* stream = pa_stream_new(context, "Velkin microphone check", &spec, nullptr);
        if (!stream)
            return Error{"Failed to get audio client: " +
                         pulse_error_text(pa_context_errno(context))};
        Result<MicrophoneAccess> outcome = open_stream(loop, context, stream, deadline);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        return outcome;
    }

    static Result<MicrophoneAccess> open_stream(pa_mainloop* loop, pa_context* context,
                                                pa_stream* stream,
                                                std::chrono::steady_clock::time_point deadline) {
        // Corked: the stream is set up on the server but never delivers audio.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, nullptr, nullptr, flags) < 0)
            return stream_failure(pa_context_errno(context));
        bool settled = iterate_until(loop, deadline, [&] {
            auto state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled) return Error{"Failed to get audio client: the sound server did not answer"};
        if (pa_stream_get_state(stream) == PA_STREAM_READY) return MicrophoneAccess::Granted;
        return stream_failure(pa_context_errno(context));
    }

    static Result<MicrophoneAccess> connect_failure(int code) {
        if (code == PA_ERR_ACCESS || code == PA_ERR_AUTHKEY) return MicrophoneAccess::Denied;
        return Error{"No input device available: " + pulse_error_text(code)};
    }

    static Result<MicrophoneAccess> stream_failure(int code) {
        if (code == PA_ERR_ACCESS) return MicrophoneAccess::Denied;
        if (code == PA_ERR_NOENTITY)
            return Error{"No input device available: " + pulse_error_text(code)};
        return Error{"Failed to get audio client: " + pulse_error_text(code)};
    }
};

}  // namespace

std::shared_ptr<MicrophoneProbe> make_pulse_microphone_probe() {
    return std::make_shared<PulseMicrophoneProbe>();
}

}  // namespace velkin::platform
