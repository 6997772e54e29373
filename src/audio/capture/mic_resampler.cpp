/*
 * Wraps one libsoxr instance for single-channel 32-bit float, from the device rate to 16 kHz at
 * high quality; process feeds each buffer in and collects whatever output is ready, the instance
 * keeping its filter state between calls.
 */
#include "audio/capture/mic_resampler.h"

#include <soxr.h>

#include <cmath>

namespace velkin::audio {

Result<std::unique_ptr<MicResampler>> MicResampler::create(std::uint32_t input_rate) {
    if (input_rate == 0) return Error{"input rate 0"};
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s =
        soxr_create(double(input_rate), double(kOutputRate), 1, &error, &io, &quality, nullptr);
    // A soxr error message becomes the error text; a null handle with no message gets a generic
    // one.
    if (error || !s) return Error{error ? error : "soxr_create failed"};
    return std::unique_ptr<MicResampler>(
        new MicResampler(s, double(kOutputRate) / double(input_rate)));
}

MicResampler::~MicResampler() {
    soxr_delete(soxr_);
}

std::vector<float> MicResampler::process(std::span<const float> mono) {
    std::vector<float> out;
    std::size_t consumed = 0;
    // Room for this buffer's share plus what the filter may still hold.
    std::size_t room = static_cast<std::size_t>(std::ceil(double(mono.size()) * ratio_)) + 64;
    while (consumed < mono.size()) {
        std::size_t start = out.size();
        out.resize(start + room);
        std::size_t in_done = 0, out_done = 0;
        soxr_error_t error = soxr_process(soxr_, mono.data() + consumed, mono.size() - consumed,
                                          &in_done, out.data() + start, room, &out_done);
        // Shrinks back to what soxr wrote, dropping the unused slots.
        out.resize(start + out_done);
        // Stops on an error or when a pass makes no progress, which keeps the loop from spinning;
        // output from earlier passes is kept.
        if (error || (in_done == 0 && out_done == 0)) break;
        consumed += in_done;
    }
    return out;
}

}  // namespace velkin::audio
