// CPU cost of capturing system audio and the microphone together on the PulseAudio backend:
// process CPU time over wall time while both streams run for a while (60 s unless told). Tones
// are played into both devices by paplay child processes, whose CPU time is not counted.
//
//   source scripts/test-env.sh && build/bench/capture/capture_bench [seconds] [output-sink]
//   [mic-feed-sink]
//
// The sinks default to the test environment's velkin_speaker and velkin_mic_feed.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture/capture_service.h"
#include "platform/linux/pulse_audio_backend.h"

// environ is handed to posix_spawnp so each paplay child gets this process's environment,
// including whatever was sourced into the shell before the benchmark started.
extern char** environ;

namespace {

using namespace velkin;

// Counts what capture delivers and nothing else, indexed by the AudioStream value cast to size_t;
// main reports index 0 as the microphone and index 1 as system audio. The counters are atomic
// because main reads them while captured audio is still being pushed.
class CountingSink final : public audio::AudioSampleSink {
  public:
    std::atomic<std::uint64_t> bytes[2]{0, 0};
    std::atomic<std::uint64_t> pushes[2]{0, 0};
    std::uint64_t session_generation() const override { return 1; }
    // Sample rate and timestamp are ignored; each call adds the chunk's byte length and one push
    // to its stream's slot.
    void push_captured_audio(audio::AudioStream stream, std::span<const std::uint8_t> data,
                             std::uint32_t, std::uint64_t) override {
        auto i = static_cast<std::size_t>(stream);
        bytes[i] += data.size();
        pushes[i] += 1;
    }
};

// CLOCK_PROCESS_CPUTIME_ID sums the CPU time of every thread of this process, so capture threads
// count but the paplay children do not. For example, 1 s plus 500000000 ns returns 1.5.
double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Writes raw interleaved stereo s16le at 0.4 of full scale, each sample written twice (left and
// right). For 62 s at 48000 Hz that is 2,976,000 frames of 4 bytes, 11,904,000 bytes. The file
// name uses the integer frequency, so the 1000 Hz and 440 Hz tones get separate files.
std::filesystem::path write_tone(const std::filesystem::path& dir, double freq, double seconds,
                                 int rate) {
    auto path = dir / ("tone_" + std::to_string(int(freq)) + ".raw");
    std::ofstream f(path, std::ios::binary);
    for (long i = 0; i < long(seconds * rate); ++i) {
        auto v = static_cast<std::int16_t>(
            std::lround(0.4 * 32767 * std::sin(2 * std::numbers::pi * freq * double(i) / rate)));
        f.write(reinterpret_cast<const char*>(&v), sizeof v);
        f.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return path;
}

// The flags must match write_tone's layout (raw, s16le, two channels, same rate). It returns 0
// when the spawn fails, and main skips any player whose pid is not positive.
pid_t spawn_paplay(const std::string& sink, const std::filesystem::path& file, int rate) {
    std::vector<std::string> args = {"paplay",
                                     "--raw",
                                     "--format=s16le",
                                     "--channels=2",
                                     "--rate=" + std::to_string(rate),
                                     "--device=" + sink,
                                     "--latency-msec=20",
                                     file.string()};
    std::vector<char*> argv;
    // The argv pointers point into the strings in args, which stay alive until posix_spawnp
    // returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "paplay", nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    // atof gives 0 for a non-numeric argument.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string output_sink = argc > 2 ? argv[2] : "velkin_speaker";
    const std::string mic_feed = argc > 3 ? argv[3] : "velkin_mic_feed";

    // The pid in the folder name keeps concurrent runs from sharing tone files.
    auto dir = std::filesystem::temp_directory_path() /
               ("velkin-capture-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Each tone lasts two seconds longer than the measured span, so playback continues past the
    // wait for first data.
    auto speaker_tone = write_tone(dir, 1000.0, seconds + 2, 48000);
    auto mic_tone = write_tone(dir, 440.0, seconds + 2, 48000);

    auto sink = std::make_shared<CountingSink>();
    // Normal output is dropped. Error lines go to log_err unless they begin with the given prefix.
    audio::CaptureLog quiet;
    quiet.out = [](std::string_view) {};
    quiet.err = [](std::string_view l) {
        if (!l.starts_with("[windows audio] System audio: ")) log_err(l);
    };
    audio::CaptureService service(
        std::make_shared<platform::pulse::PulseAudioBackend>("velkin-bench"), sink,
        SystemClock::instance(), quiet);

    // Players start before capture, so both devices already carry sound when the streams open.
    pid_t players[2] = {spawn_paplay(output_sink, speaker_tone, 48000),
                        spawn_paplay(mic_feed, mic_tone, 48000)};

    auto system = service.run_start_all_audio_capture();
    auto mic = service.run_start_mic_capture();
    if (!system.ok() || !mic.ok()) {
        std::fprintf(stderr, "capture did not start: %s / %s\n",
                     system.ok() ? "ok" : system.error().c_str(),
                     mic.ok() ? "ok" : mic.error().c_str());
        return 1;
    }
    // Measure the steady state: from the moment both streams deliver. (A null sink of a fresh
    // PulseAudio server that was idle starts its monitor only after its long idle block, up to
    // two seconds.)
    const auto wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends once both streams have delivered at least one byte, or after 10 s. On timeout the
    // measurement still runs, possibly with one stream silent.
    while ((sink->bytes[0] == 0 || sink->bytes[1] == 0) &&
           std::chrono::steady_clock::now() < wait_until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Baselines taken here make the printed counts cover only the measured span, not the start-up.
    const std::uint64_t bytes0[2] = {sink->bytes[0].load(), sink->bytes[1].load()};
    const std::uint64_t pushes0[2] = {sink->pushes[0].load(), sink->pushes[1].load()};
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    // The main thread sleeps and uses no CPU, so cpu is essentially the capture work of the other
    // threads.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = process_cpu_seconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const std::uint64_t bytes1[2] = {sink->bytes[0].load(), sink->bytes[1].load()};
    const std::uint64_t pushes1[2] = {sink->pushes[0].load(), sink->pushes[1].load()};
    // Capture stops before the players are killed.
    service.run_stop_audio_capture(std::nullopt);
    service.run_stop_mic_capture(std::nullopt);

    // Each live player gets SIGTERM and is then reaped with waitpid, so no zombie is left behind.
    for (pid_t p : players) {
        if (p > 0) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
    std::filesystem::remove_all(dir);

    std::printf("capture of both streams on PulseAudio for %.1f s (microphone: %s)\n", wall,
                mic->device_name.c_str());
    std::printf("process CPU time:   %.3f s\n", cpu);
    // The share of one core: 0.6 s of CPU over 60 s of wall time prints 1.000 %.
    std::printf("CPU / wall time:    %.3f %%\n", 100.0 * cpu / wall);
    const char* names[2] = {"input (microphone)", "output (system audio)"};
    for (int i = 0; i < 2; ++i) {
        // Bytes become seconds at 2 bytes per sample and 16000 samples per second. For example,
        // 1,920,000 bytes prints 60.00 s.
        std::printf("%-22s %llu pushes, %.2f s of 16 kHz audio\n", names[i],
                    static_cast<unsigned long long>(pushes1[i] - pushes0[i]),
                    double(bytes1[i] - bytes0[i]) / 2 / 16000);
    }
    return 0;
}
