// Tones for the PulseAudio end-to-end tests: playing a sine into a sink with pacat, and finding
// and measuring it in captured 16 kHz samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace velkin::audio::testing {

// Plays a sine into `sink_name` through pacat and returns once pacat has drained it.
inline bool play_tone(const std::string& sink_name, double freq, double amplitude, double seconds,
                      int rate, int channels) {
    std::string cmd = "pacat --raw --device=" + sink_name +
                      " --format=s16le --rate=" + std::to_string(rate) +
                      " --channels=" + std::to_string(channels) + " --latency-msec=250";
    FILE* pipe = popen(cmd.c_str(), "w");
    if (!pipe) return false;
    const int frames = int(seconds * rate);
    std::vector<std::int16_t> data;
    data.reserve(std::size_t(frames * channels));
    for (int i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * freq * i / rate)));
        for (int c = 0; c < channels; ++c) data.push_back(v);
    }
    std::size_t written = std::fwrite(data.data(), sizeof(std::int16_t), data.size(), pipe);
    return pclose(pipe) == 0 && written == data.size();
}

struct ToneCheck {
    double seconds = 0;       // length of the stretch that carries the tone
    double frequency = 0;     // from rising zero crossings
    double worst_rms_db = 0;  // the 20 ms window furthest from the expected level, in dB
};

// Finds the stretch of `samples` above a tenth of the expected peak and measures it.
inline ToneCheck measure(const std::vector<std::int16_t>& samples, double amplitude) {
    ToneCheck check;
    const double threshold = 0.1 * amplitude * 32767;
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > threshold) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first >= last) return check;
    check.seconds = double(last - first) / 16000.0;
    // Leave out 50 ms at each end, where the tone fades in and out through the filters.
    std::size_t begin = first + 800, end = last > 800 ? last - 800 : first;
    int crossings = 0;
    std::size_t first_cross = 0, last_cross = 0;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first_cross = i;
            last_cross = i;
            ++crossings;
        }
    }
    if (crossings > 1)
        check.frequency = (crossings - 1) * 16000.0 / double(last_cross - first_cross);
    const double expected_rms = amplitude * 32767 / std::sqrt(2.0);
    for (std::size_t w = begin; w + 320 <= end; w += 320) {
        double sum = 0;
        for (std::size_t i = w; i < w + 320; ++i) sum += double(samples[i]) * samples[i];
        double db = 20 * std::log10(std::sqrt(sum / 320) / expected_rms);
        if (std::abs(db) > std::abs(check.worst_rms_db)) check.worst_rms_db = db;
    }
    return check;
}

}  // namespace velkin::audio::testing
