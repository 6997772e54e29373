// Sample conversions and the microphone resampler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "audio/capture/mic_resampler.h"
#include "audio/capture/sample_conversion.h"

namespace velkin::audio {
namespace {

std::int16_t pcm_at(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

TEST(SampleConversion, FloatToPcm16ClampsTruncatesAndWritesLittleEndian) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {{1.0f, 32767},   {-1.0f, -32767},
                          {0.5f, 16383},   {1.5f, 32767},
                          {-1.5f, -32767}, {0.0f, 0},
                          {-0.5f, -16383}, {std::numeric_limits<float>::quiet_NaN(), 0},
                          {1e-6f, 0}};
    std::vector<float> in;
    for (const auto& c : cases) in.push_back(c.in);
    auto bytes = samples_to_pcm16_bytes(in);
    ASSERT_EQ(bytes.size(), in.size() * 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pcm_at(bytes, i), cases[i].out) << "input " << cases[i].in;
    }
    // Little-endian byte order: 16383 = 0x3FFF.
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 0x3F);
    EXPECT_TRUE(samples_to_pcm16_bytes({}).empty());
}

TEST(SampleConversion, IntegerFormatsToFloat) {
    std::vector<std::int16_t> i16{-32768, 32767, 0};
    auto f16 = i16_to_float(i16);
    EXPECT_EQ(f16[0], -1.0f);
    EXPECT_NEAR(f16[1], 0.999969f, 1e-6);
    EXPECT_EQ(f16[2], 0.0f);
    // -32768 reaches the PCM output as -32767.
    EXPECT_EQ(pcm_at(samples_to_pcm16_bytes(f16), 0), -32767);

    std::vector<std::uint16_t> u16{0, 65535, 32768};
    auto fu = u16_to_float(u16);
    EXPECT_EQ(fu[0], -1.0f);
    EXPECT_EQ(fu[1], 1.0f);
    EXPECT_NEAR(fu[2], 0.0000153f, 1e-6);

    std::vector<std::int32_t> i32{std::numeric_limits<std::int32_t>::min(), 1 << 30};
    auto f32 = i32_to_float(i32);
    EXPECT_EQ(f32[0], -1.0f);
    EXPECT_EQ(f32[1], 0.5f);
}

TEST(SampleConversion, DownmixAveragesFramesAndDropsIncompleteOnes) {
    std::vector<float> stereo{1.0f, 0.0f, 0.5f, 0.5f, -1.0f};
    EXPECT_EQ(downmix_to_mono(stereo, 2), (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(downmix_to_mono(stereo, 1), stereo);
    EXPECT_EQ(downmix_to_mono(stereo, 0), stereo);
    EXPECT_TRUE(downmix_to_mono(std::vector<float>{0.1f, 0.2f}, 3).empty());
    std::vector<float> six(6, 0.3f);
    auto mono = downmix_to_mono(six, 6);
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_NEAR(mono[0], 0.3f, 1e-6);
}

// Feeds a sine at `rate` through the resampler in buffers of `buffer` samples and returns the
// 16 kHz output.
std::vector<float> resample_tone(std::uint32_t rate, double freq, double seconds,
                                 std::size_t buffer, float amplitude = 0.5f) {
    auto r = MicResampler::create(rate);
    EXPECT_TRUE(r.ok());
    std::vector<float> out;
    const std::size_t total = static_cast<std::size_t>(rate * seconds);
    std::vector<float> chunk;
    for (std::size_t start = 0; start < total; start += buffer) {
        chunk.clear();
        for (std::size_t i = start; i < std::min(total, start + buffer); ++i) {
            chunk.push_back(amplitude *
                            float(std::sin(2 * std::numbers::pi * freq * double(i) / rate)));
        }
        auto part = (*r)->process(chunk);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

double rms(std::span<const float> s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// Buffers of 448 samples at 44.1 kHz end on a fraction of a 16 kHz sample. Those fractions
// must not be lost: after a minute the output falls short of the input's length only by what the
// filter holds (its delay plus one block, under 120 ms, about the same after 5 s), and the tone
// stays continuous across every buffer boundary. Resampling every buffer from scratch would have
// lost 200 ms by then.
TEST(MicResampler, KeepsTimingAndContinuityAcrossBuffers) {
    for (std::uint32_t rate : {44100u, 48000u, 22050u, 8000u}) {
        SCOPED_TRACE(rate);
        auto out = resample_tone(rate, 440.0, 60.0, 448);
        const double short_60s = 60.0 * 16000 - double(out.size());
        const double short_5s = 5.0 * 16000 - double(resample_tone(rate, 440.0, 5.0, 448).size());
        EXPECT_GE(short_60s, 0);
        EXPECT_LT(short_60s, 16000 * 0.12);
        EXPECT_NEAR(short_60s, short_5s, 16000 * 0.03);  // it does not grow
        // Continuity: a 440 Hz sine of amplitude 0.5 moves at most 2*pi*440*0.5/16000 per
        // sample; a seam or a dropped sample shows as a larger step.
        const double max_step = 2 * std::numbers::pi * 440 * 0.5 / 16000 * 1.05;
        std::size_t skip = 1600;  // the filter's start-up
        for (std::size_t i = skip + 1; i < out.size(); ++i) {
            ASSERT_LE(std::abs(out[i] - out[i - 1]), max_step) << "at output sample " << i;
        }
        EXPECT_NEAR(rms(std::span(out).subspan(skip)), 0.5 / std::sqrt(2.0), 0.01);
    }
}

// A tone above 8 kHz cannot exist at 16 kHz; a band-limited resampler removes it instead of
// folding it back into the audible band.
TEST(MicResampler, RemovesContentAboveTheOutputBandInsteadOfAliasing) {
    auto out = resample_tone(48000, 11000.0, 2.0, 480);
    ASSERT_GT(out.size(), 16000u);
    EXPECT_LT(rms(std::span(out).subspan(1600)), 0.005);  // below -40 dB of the 0.35 input
}

TEST(MicResampler, RejectsRateZero) {
    EXPECT_FALSE(MicResampler::create(0).ok());
}

}  // namespace
}  // namespace velkin::audio
