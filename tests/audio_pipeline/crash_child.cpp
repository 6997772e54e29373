// The process that the crash test kills: it records synthetic ramps into a file-backed session as
// fast as it can and reports on standard output each time a flush has put everything pushed so
// far on disk ("flushed <packets>"). Sample i of stream s holds (2i + s) mod 65536.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/pipeline/recording_pipeline.h"

namespace {

void say(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

std::vector<std::uint8_t> ramp_packet(int stream, std::uint64_t first_sample, std::size_t samples) {
    std::vector<std::uint8_t> out(samples * 2);
    for (std::size_t k = 0; k < samples; ++k) {
        auto value = static_cast<std::uint16_t>(2 * (first_sample + k) + stream);
        out[2 * k] = static_cast<std::uint8_t>(value & 0xFF);
        out[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkin::audio;
    if (argc != 3) return 2;
    const std::filesystem::path data_dir = argv[1];
    const std::string session_id = argv[2];

    PipelineDependencies deps;
    deps.events = std::make_shared<velkin::NullEventSink>();
    deps.app_data_dir = [data_dir]() -> velkin::Result<std::filesystem::path> { return data_dir; };
    RecordingPipeline pipeline(std::move(deps));
    if (auto st = pipeline.start_session(session_id, velkin::SystemClock::instance().wall_ms());
        !st) {
        std::fprintf(stderr, "start failed: %s\n", st.error().c_str());
        return 1;
    }
    say("started");

    constexpr std::size_t kSamplesPerPacket = 160;  // 10 ms at 16 kHz
    const auto generation = pipeline.session_generation();
    for (std::uint64_t packet = 0;; ++packet) {
        const std::uint64_t first = packet * kSamplesPerPacket;
        pipeline.push_captured_audio(AudioStream::Input, ramp_packet(0, first, kSamplesPerPacket),
                                     16000, generation);
        pipeline.push_captured_audio(AudioStream::Output, ramp_packet(1, first, kSamplesPerPacket),
                                     16000, generation);
        if ((packet + 1) % 25 == 0) {
            pipeline.flush_active_session();
            say("flushed " + std::to_string(packet + 1));
        }
    }
}
