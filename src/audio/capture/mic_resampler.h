// Resampling of microphone audio to 16 kHz. A band-limited resampler (libsoxr) that keeps its
// filter state and position from one buffer to the next, so consecutive buffers join without
// lost fractions of a sample, clicks or aliasing. (Interpolating each buffer on its own, from its
// own first sample, drops the fraction of an output interval at every buffer's end; over a
// recording those losses add up to whole samples, which later show as gaps in the timeline.)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/result.h"

struct soxr;

namespace velkin::audio {

class MicResampler {
  public:
    static constexpr std::uint32_t kOutputRate = 16000;

    // Fails for rates the resampler cannot take (0, absurd values).
    static Result<std::unique_ptr<MicResampler>> create(std::uint32_t input_rate);
    ~MicResampler();
    MicResampler(const MicResampler&) = delete;
    MicResampler& operator=(const MicResampler&) = delete;

    // Mono samples at the input rate in, the 16 kHz samples that are ready out. The filter's
    // delay means the first buffers give fewer samples than their length alone would.
    std::vector<float> process(std::span<const float> mono);

  private:
    MicResampler(soxr* s, double ratio) : soxr_(s), ratio_(ratio) {}
    soxr* soxr_;
    double ratio_;  // output / input
};

}  // namespace velkin::audio
