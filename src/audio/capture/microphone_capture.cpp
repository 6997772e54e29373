/*
 * Chooses a microphone, builds a stream whose data callback feeds a MicBufferProcessor, and lists
 * input devices for the interface. start_mic_stream stops any running stream, lists and resolves
 * devices, reads the device's default config, builds the processor with the sink generation read
 * at that moment, then builds and plays the stream and stores it under state_mutex_. The processor
 * is shared with the data callback; each buffer is converted to float, downmixed, resampled unless
 * already 16 kHz, packed to PCM16 and pushed as the Input stream.
 */
#include "audio/capture/microphone_capture.h"
#include "common/text_forms.h"

#include <algorithm>

#include "audio/capture/device_ids.h"
#include "audio/capture/sample_conversion.h"
#include "platform/unicode_case.h"

namespace velkin::audio {
namespace {

constexpr std::uint32_t kMicOutputRate = 16000;

// Case-insensitive substring test: "BlackHole 2ch" lowers to "blackhole 2ch" and matches.
bool is_virtual_device_name(std::string_view name) {
    std::string lower = platform::lower_unicode(name);
    for (std::string_view word : {"blackhole", "soundflower", "voicemeeter"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

Json write_mic_device(const MicDevice& device) {
    Json j = Json::object();
    j["id"] = device.id;
    j["name"] = device.name;
    j["isDefault"] = device.is_default;
    return j;
}

Result<std::unique_ptr<MicBufferProcessor>> MicBufferProcessor::create(
    std::shared_ptr<AudioSampleSink> sink, std::uint64_t channels, std::uint32_t sample_rate,
    std::uint64_t generation) {
    std::unique_ptr<MicBufferProcessor> p(new MicBufferProcessor);
    p->sink_ = std::move(sink);
    p->channels_ = channels;
    p->sample_rate_ = sample_rate;
    p->generation_ = generation;
    // Only rates other than 16000 get a resampler; if none can be made, e.g. for rate 0, the whole
    // create fails.
    if (sample_rate != kMicOutputRate) {
        auto resampler = MicResampler::create(sample_rate);
        if (!resampler) return std::move(resampler).take_error();
        p->resampler_ = std::move(*resampler);
    }
    return p;
}

void MicBufferProcessor::process(const platform::InputBuffer& buffer) {
    // Dispatches on the span's element type; the last branch takes whatever type the first three
    // did not match and treats it as unsigned 16-bit.
    std::visit(
        [this](auto samples) {
            using T = typename decltype(samples)::element_type;
            if constexpr (std::is_same_v<T, const float>) {
                process_mic_samples(samples);
            } else if constexpr (std::is_same_v<T, const std::int16_t>) {
                process_mic_samples(i16_to_float(samples));
            } else if constexpr (std::is_same_v<T, const std::int32_t>) {
                process_mic_samples(i32_to_float(samples));
            } else {
                process_mic_samples(u16_to_float(samples));
            }
        },
        buffer);
}

void MicBufferProcessor::process_mic_samples(std::span<const float> samples) {
    // Interleaved frames are folded to one channel using the channel count from the device config.
    std::vector<float> mono = downmix_to_mono(samples, channels_);
    std::vector<float> resampled;
    std::span<const float> out = mono;
    if (resampler_) {
        resampled = resampler_->process(mono);
        out = resampled;
    }
    // Nothing ready (an empty buffer, or samples the resampler keeps for its next output):
    // nothing to push.
    if (out.empty()) return;
    auto pcm = samples_to_pcm16_bytes(out);
    // The rate is always 16000 here, since the samples were either resampled or already at that
    // rate.
    sink_->push_captured_audio(AudioStream::Input, pcm, kMicOutputRate, generation_);
}

MicrophoneCapture::MicrophoneCapture(std::shared_ptr<platform::AudioBackend> backend,
                                     std::shared_ptr<AudioSampleSink> sink, const Clock& clock,
                                     CaptureLog log)
    : backend_(std::move(backend)), sink_(std::move(sink)), clock_(clock), log_(std::move(log)) {}

MicrophoneCapture::~MicrophoneCapture() {
    // Releases the stream under the lock without the log line that stop_mic_stream writes.
    std::lock_guard lock(state_mutex_);
    stream_.reset();
}

bool MicrophoneCapture::is_capturing() {
    std::lock_guard lock(state_mutex_);
    return stream_ != nullptr;
}

Result<MicStreamStart> MicrophoneCapture::start_mic_stream(
    const std::optional<std::string>& device_id) {
    const std::int64_t started = clock_.monotonic_ms();
    // The check happens under the lock, but the stop happens outside it, because stop_mic_stream
    // takes the same non-recursive mutex.
    bool running = false;
    {
        std::lock_guard lock(state_mutex_);
        running = stream_ != nullptr;
    }
    if (running) stop_mic_stream();

    std::vector<platform::InputDevicePtr> devices;
    // A failed listing leaves the list empty, so only an absent id or a fallback to the default
    // can still find a device.
    if (auto listed = backend_->input_devices()) devices = std::move(*listed);
    std::vector<std::string> names;
    for (const auto& d : devices) {
        // Unnamed devices are skipped here, so names can be shorter than devices; names only feed
        // log lines.
        if (auto n = d->name()) names.push_back(*n);
    }
    log_.out("[MicCapture] Available input devices: " + debug_list(names));

    Resolution chosen = resolve(device_id, devices, names);
    // Only reached when the default input device was needed and the backend has none.
    if (!chosen.device) return Error{"No microphone device available"};
    std::string name = "unknown";
    if (auto n = chosen.device->name()) name = *n;
    if (chosen.used_fallback) {
        log_.err("[MicCapture] Using fallback device: '" + name + "' (requested: Some(" +
                 debug_quoted(device_id.value_or("")) + "))");
    }

    auto config = chosen.device->default_input_config();
    if (!config) return Error{"Failed to get mic config for '" + name + "': " + config.error()};
    if (config->format == platform::SampleFormat::Other) {
        return Error{"Unsupported microphone sample format"};
    }

    // Read once: every buffer of this stream carries this generation even if the sink's generation
    // changes later.
    const std::uint64_t generation = sink_->session_generation();
    auto processor =
        MicBufferProcessor::create(sink_, config->channels, config->sample_rate, generation);
    // The resampler's own error text is dropped; the failure is reported as an unsupported stream
    // config.
    if (!processor) {
        return Error{std::string("Failed to build stream: ") +
                     platform::kStreamConfigNotSupportedText};
    }
    std::shared_ptr<MicBufferProcessor> context = std::move(*processor);
    // The error callback captures this, so the stream must be released before this object goes,
    // which the destructor does.
    auto built = backend_->build_input_stream(
        *chosen.device, *config,
        [context](const platform::InputBuffer& buffer) { context->process(buffer); },
        [this](const std::string& description) { on_mic_stream_error(description); });
    if (!built) return Error{"Failed to build stream: " + built.error()};
    std::unique_ptr<platform::InputStream> stream = std::move(*built);
    // On a play failure the stream is released and nothing is stored, so is_capturing stays false.
    if (auto played = stream->play(); !played) {
        stream.reset();
        return Error{"Failed to start mic stream: " + played.error()};
    }
    {
        std::lock_guard lock(state_mutex_);
        stream_.reset();  // none expected: the running stream was stopped above
        stream_ = std::move(stream);
    }
    log_.out("[MicCapture] Mic capture started on '" + name + "' in " +
             std::to_string(clock_.monotonic_ms() - started) + " ms" +
             (chosen.used_fallback ? " (FALLBACK)" : ""));
    // Voice processing is always reported off on this path.
    return MicStreamStart{name, chosen.used_fallback, false};
}

MicrophoneCapture::Resolution MicrophoneCapture::resolve(
    const std::optional<std::string>& id, const std::vector<platform::InputDevicePtr>& devices,
    const std::vector<std::string>& readable_names) {
    // Falling back marks used_fallback; the no-id case below uses the same default device but does
    // not.
    auto fallback = [&] { return Resolution{backend_->default_input_device(), true}; };
    if (!id) {
        log_.out("[MicCapture] No device ID specified, using default input device");
        return {backend_->default_input_device(), false};
    }
    std::string_view text = *id;
    if (text.starts_with(kMicNamePrefix)) {
        std::string_view wanted = text.substr(kMicNamePrefix.size());
        for (const auto& d : devices) {
            auto n = d->name();
            // Exact byte comparison; with duplicate names the first in backend order wins.
            if (n && *n == wanted) {
                log_.out("[MicCapture] Found device by name: '" + std::string(wanted) + "'");
                return {d, false};
            }
        }
        log_.err("[MicCapture] Device '" + std::string(wanted) + "' not found! Available: " +
                 debug_list(readable_names) + ". Falling back to default.");
        return fallback();
    }
    // Must come after the name check, since "windows_mic_name:" also starts with "windows_mic_"
    // and would otherwise be parsed as a bad index.
    if (text.starts_with(kMicLegacyPrefix)) {
        auto index = parse_unsigned_index(text.substr(kMicLegacyPrefix.size()));
        // Indexes the full device list, unnamed devices included: with three devices
        // "windows_mic_2" picks the third and "windows_mic_3" falls back.
        if (index && *index < devices.size()) {
            const auto& d = devices[*index];
            auto n = d->name();
            log_.out("[MicCapture] Found device by legacy index: '" + (n ? *n : std::string()) +
                     "'");
            return {d, false};
        }
        log_.err("[MicCapture] Legacy device ID '" + *id + "' not found. Falling back to default.");
        return fallback();
    }
    // Any other id, including an empty one, falls back to the default device.
    log_.err("[MicCapture] Unknown device ID format: '" + *id + "'. Falling back to default.");
    return fallback();
}

void MicrophoneCapture::stop_mic_stream() {
    // Resetting under the lock means is_capturing and start's check see either the old stream or
    // none.
    std::lock_guard lock(state_mutex_);
    stream_.reset();  // stops the stream and joins its thread
    log_.out("[windows audio] Microphone capture stopped");
}

void MicrophoneCapture::on_mic_stream_error(const std::string& description) {
    log_.err("[MicCapture] stream error: " + description);
}

std::vector<MicDevice> MicrophoneCapture::list_input_devices() {
    std::string default_name;
    if (auto d = backend_->default_input_device()) {
        if (auto n = d->name()) default_name = *n;
    }
    std::vector<MicDevice> list;
    auto devices = backend_->input_devices();
    // A listing failure yields an empty list, not an error.
    if (!devices) return list;
    for (const auto& d : *devices) {
        auto n = d->name();
        if (!n) continue;
        if (is_virtual_device_name(*n)) {
            log_.out("[MicCapture] Filtering virtual device from list: " + *n);
            continue;
        }
        // The id is built from the name, and isDefault compares names, so every device sharing the
        // default's name is flagged.
        list.push_back({mic_device_id(*n), *n, *n == default_name});
    }
    return list;
}

}  // namespace velkin::audio
