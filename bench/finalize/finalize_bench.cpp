// Benchmark of finalize_recording_ogg on a generated session of two streams (100 ms chunks,
// speech-like signal with pauses), beside two references doing the same job: a plain libopus
// encode loop over the mixed mono signal held in memory (the floor), and ffmpeg mixing the two
// raw streams and encoding them to Ogg Opus. Each contender runs in its own child process, so
// its CPU time and peak resident memory are its own.
//
//   finalize_bench [--minutes N] [--dir PATH] [--keep]
#include <opus/opus.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/finalize/finalize_ogg.h"
#include "audio/finalize/session_merge.h"
#include "audio/pipeline/session_format.h"

// environ is passed to posix_spawn and posix_spawnp so the children inherit this process's
// environment.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 16000;
// 1600 samples at 16 kHz give 100 ms, so each chunk is 3200 bytes in the file.
constexpr std::size_t kChunkSamples = 1600;  // 100 ms

// A voiced signal: harmonics of a gliding pitch under a syllable envelope, pauses included.
std::vector<std::int16_t> speech_like(std::size_t samples, double base_pitch, double syllable_hz) {
    const double pi = 3.14159265358979323846;
    std::vector<std::int16_t> out(samples);
    double phase = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2 * pi * (base_pitch + 30 * std::sin(2 * pi * 0.6 * t)) / kRate;
        const double v = std::sin(phase) + 0.6 * std::sin(2 * phase) + 0.35 * std::sin(3 * phase) +
                         0.2 * std::sin(4 * phase);
        double envelope = 0.5 - 0.5 * std::cos(2 * pi * syllable_hz * t);
        if (std::fmod(t, 4.0) > 3.3) envelope = 0;
        out[i] = static_cast<std::int16_t>(std::lround(5000 * envelope * v));
    }
    return out;
}

// Totals reported back: bytes per stream file and manifest line count.
struct Session {
    fs::path folder;
    std::uint64_t input_bytes = 0, output_bytes = 0, lines = 0;
};

// The session folder as the writer lays it out. The microphone pauses for 20 s every 10 minutes,
// system audio for 60 s in the middle; both streams' chunks are listed in time order.
Session generate_session(const fs::path& folder, int minutes) {
    fs::create_directories(folder);
    const auto mic_clip = speech_like(kRate * 47, 150, 3.3);
    const auto sys_clip = speech_like(kRate * 53, 110, 2.7);
    std::ofstream input(folder / "input.pcm", std::ios::binary);
    std::ofstream output(folder / "output.pcm", std::ios::binary);
    std::ofstream manifest(folder / "chunks.ndjson", std::ios::binary);
    Session s{folder};
    const std::uint64_t total_ms = static_cast<std::uint64_t>(minutes) * 60000;
    std::uint64_t mic_pos = 0, sys_pos = 0;
    std::vector<std::int16_t> chunk(kChunkSamples);
    // pos advances through the looped clip. offset and s.lines are updated by reference, so the
    // manifest offsets match what was written to each file.
    auto write_chunk = [&](std::ofstream& file, const std::vector<std::int16_t>& clip,
                           std::uint64_t& pos, velkin::audio::AudioStream stream,
                           std::uint64_t& offset, std::uint64_t ms) {
        for (std::size_t i = 0; i < kChunkSamples; ++i) chunk[i] = clip[(pos + i) % clip.size()];
        pos += kChunkSamples;
        file.write(reinterpret_cast<const char*>(chunk.data()), kChunkSamples * 2);
        manifest << velkin::audio::format_manifest_line(stream, offset, kChunkSamples * 2, kRate,
                                                        ms)
                 << '\n';
        offset += kChunkSamples * 2;
        ++s.lines;
    };
    for (std::uint64_t ms = 0; ms < total_ms; ms += 100) {
        // The microphone pauses for the last 20 s of every 10-minute block (ms 580000 to 599900
        // within each block).
        const bool mic_paused = ms % 600000 >= 580000;
        // For 60 minutes this covers ms 1,800,000 to 1,859,900. For 1 minute it starts at 30000
        // and lasts past the end, so system audio fills only the first half. A 60-minute session
        // gives 34,800 input chunks and 35,400 output chunks, 70,200 lines and input.pcm of 111.4
        // MB.
        const bool sys_paused = ms >= total_ms / 2 && ms < total_ms / 2 + 60000;
        if (!mic_paused)
            write_chunk(input, mic_clip, mic_pos, velkin::audio::AudioStream::Input, s.input_bytes,
                        ms);
        if (!sys_paused)
            write_chunk(output, sys_clip, sys_pos, velkin::audio::AudioStream::Output,
                        s.output_bytes, ms);
    }
    return s;
}

struct Figures {
    double wall_s = 0;
    double cpu_s = 0;
    double peak_rss_mb = 0;
    // 127 means the spawn failed; 128 plus the signal number means the child was killed by a
    // signal.
    int exit_code = 0;
    double extra = 0;  // a figure the child reports (bytes written)
};

// User plus system time. The microsecond parts are summed before dividing, so a total above one
// second is still counted correctly.
double cpu_seconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// wait4 returns the usage of this one child. ru_maxrss is in kilobytes on Linux, so dividing by
// 1024 gives MB. Wall time includes process start-up.
Figures wait_child(pid_t pid, Clock::time_point started) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Figures f;
    f.wall_s = std::chrono::duration<double>(Clock::now() - started).count();
    f.cpu_s = cpu_seconds(usage);
    f.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
}

// Runs this program again with `args` as a fresh process (so the parent's memory does not count
// towards the child's peak) and reads back the section timings it writes to `report`.
Figures run_child(const std::vector<std::string>& args, const fs::path& report) {
    std::vector<const char*> argv = {"/proc/self/exe"};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto started = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv.data()),
                      environ) != 0)
        return Figures{0, 0, 0, 127};
    Figures f = wait_child(pid, started);
    std::ifstream in(report);
    double wall = 0, cpu = 0;
    if (in >> wall >> cpu >> f.extra) {
        f.wall_s = wall;
        f.cpu_s = cpu;
    }
    return f;
}

// In the child: times `section` alone and writes wall time, CPU time and one extra figure.
int timed_section(const fs::path& report, const std::function<int(double& extra)>& section) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto t0 = Clock::now();
    double extra = 0;
    const int code = section(extra);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    ::getrusage(RUSAGE_SELF, &after);
    std::ofstream(report) << wall << ' ' << cpu_seconds(after) - cpu_seconds(before) << ' ' << extra
                          << '\n';
    return code;
}

// Treats everything after byte 44, the size of a canonical WAV header, as 16-bit samples.
std::vector<std::int16_t> read_wav_samples(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    in.seekg(44);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The real-time factor is audio seconds over wall seconds: 3600 s of audio finalized in 12 s
// prints 300x.
void print(const char* name, const Figures& f, double audio_s) {
    std::printf("%-34s wall %7.2f s  cpu %7.2f s  peak RSS %7.1f MB  (%.0fx real time)%s\n", name,
                f.wall_s, f.cpu_s, f.peak_rss_mb, audio_s / f.wall_s,
                f.exit_code ? "  FAILED" : "");
}

// Decimal megabytes, 1e6 bytes each.
double mb(std::uintmax_t bytes) {
    return static_cast<double>(bytes) / 1e6;
}

}  // namespace

// The child processes: "--run <job> <report> <paths...>".
int run_job(const std::string& job, const fs::path& report, char** paths) {
    if (job == "finalize_ogg") {
        return timed_section(report, [&](double& extra) {
            auto r = velkin::finalize::finalize_ogg(paths[0], paths[1]);
            if (!r) std::fprintf(stderr, "finalize_ogg: %s\n", r.error().c_str());
            extra = r ? static_cast<double>(r->size) : 0;
            // A result that fell back instead of producing Opus counts as a failure.
            return r && !r->opusFallback ? 0 : 1;
        });
    }
    if (job == "finalize_wav") {
        return timed_section(report, [&](double& extra) {
            auto r = velkin::finalize::finalize_wav(paths[0], paths[1]);
            extra = r ? static_cast<double>(r->size) : 0;
            return r ? 0 : 1;
        });
    }
    if (job == "floor") {
        // Not timed: the mixed mono signal is put in memory first.
        auto stereo = read_wav_samples(paths[0]);
        // Averages each left/right pair. The sum is done in int, so two full-scale samples do not
        // overflow before the halving.
        std::vector<std::int16_t> mono(stereo.size() / 2);
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] = static_cast<std::int16_t>((stereo[2 * i] + stereo[2 * i + 1]) / 2);
        stereo = {};
        return timed_section(report, [&](double& extra) {
            int error = 0;
            OpusEncoder* enc = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
            if (!enc) return 1;
            opus_encoder_ctl(enc, OPUS_SET_BITRATE(48000));
            unsigned char packet[4000];
            // 320 samples are 20 ms at 16 kHz. A trailing partial frame is not encoded. extra sums
            // the packet bytes, which are never written anywhere.
            for (std::size_t at = 0; at + 320 <= mono.size(); at += 320) {
                const int n = opus_encode(enc, mono.data() + at, 320, packet, sizeof packet);
                if (n < 0) return 1;
                extra += n;
            }
            opus_encoder_destroy(enc);
            return 0;
        });
    }
    return 2;
}

int main(int argc, char** argv) {
    // Child mode: "--run job report paths..." goes straight to run_job without parsing the other
    // options.
    if (argc >= 4 && std::string(argv[1]) == "--run") return run_job(argv[2], argv[3], argv + 4);
    int minutes = 60;
    fs::path dir;
    bool keep = false;
    // Any unrecognised argument, or an option missing its value, prints usage and exits with 2.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--minutes" && i + 1 < argc)
            minutes = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: finalize_bench [--minutes N] [--dir PATH] [--keep]\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "velkin-finalize-bench-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the directory it created.
        if (!::mkdtemp(pattern.data())) return 1;
        dir = pattern;
    }
    const double audio_s = minutes * 60.0;

    auto t0 = Clock::now();
    Session session = generate_session(dir / "active_recordings" / "bench", minutes);
    const double generated_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf(
        "session: %d min, 2 streams, 100 ms chunks, %llu manifest lines, input.pcm %.1f MB, "
        "output.pcm %.1f MB (generated in %.1f s) in %s\n",
        minutes, static_cast<unsigned long long>(session.lines), mb(session.input_bytes),
        mb(session.output_bytes), generated_s, dir.c_str());

    // finalize_recording_ogg as the command runs it; a merge to WAV of its own, timed separately,
    // is the file I/O share.
    const fs::path report = dir / "report.txt";
    const fs::path ogg = dir / "local_recordings" / "bench.ogg";
    const fs::path wav = dir / "local_recordings" / "bench.wav";
    // Order matters: the floor job reads the WAV that the finalize_wav run writes, so the merge
    // must run before it. All three runs write to the same report file in turn.
    Figures finalize = run_child(
        {"--run", "finalize_ogg", report.string(), session.folder.string(), ogg.string()}, report);
    Figures merge = run_child(
        {"--run", "finalize_wav", report.string(), session.folder.string(), wav.string()}, report);
    // The floor: libopus on the mixed mono signal, from memory, nothing written.
    Figures floor = run_child({"--run", "floor", report.string(), wav.string()}, report);

    // ffmpeg mixing the two raw streams into Ogg Opus with the same encoder settings.
    const fs::path ffmpeg_ogg = dir / "local_recordings" / "ffmpeg.ogg";
    const std::string in_pcm = (session.folder / "input.pcm").string();
    const std::string out_pcm = (session.folder / "output.pcm").string();
    const std::string out_ogg = ffmpeg_ogg.string();
    // Two mono 16 kHz raw inputs are mixed by amix with duration=longest, then encoded as libopus
    // at 48k, voip, 20 ms frames: the same rate, mode and frame size as the floor's encoder.
    std::vector<const char*> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostdin",
                                     "-y",
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     "16000",
                                     "-ac",
                                     "1",
                                     "-i",
                                     in_pcm.c_str(),
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     "16000",
                                     "-ac",
                                     "1",
                                     "-i",
                                     out_pcm.c_str(),
                                     "-filter_complex",
                                     "[0:a][1:a]amix=inputs=2:duration=longest[m]",
                                     "-map",
                                     "[m]",
                                     "-c:a",
                                     "libopus",
                                     "-b:a",
                                     "48k",
                                     "-application",
                                     "voip",
                                     "-frame_duration",
                                     "20",
                                     out_ogg.c_str(),
                                     nullptr};
    std::fflush(stdout);
    const auto ffmpeg_started = Clock::now();
    pid_t ffmpeg_pid = 0;
    Figures ffmpeg;
    if (::posix_spawnp(&ffmpeg_pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(args.data()),
                       environ) == 0) {
        // No report is written here, so ffmpeg's wall and CPU figures cover the whole process.
        ffmpeg = wait_child(ffmpeg_pid, ffmpeg_started);
    } else {
        ffmpeg.exit_code = 127;
    }

    // Memory must not grow with the recording: the same job on a session a sixth as long.
    const int short_minutes = std::max(1, minutes / 6);
    Session short_session = generate_session(dir / "active_recordings" / "short", short_minutes);
    Figures short_finalize =
        run_child({"--run", "finalize_ogg", report.string(), short_session.folder.string(),
                   (dir / "local_recordings" / "short.ogg").string()},
                  report);

    // ec makes file_size and remove_all report errors through it instead of throwing.
    std::error_code ec;
    std::printf("\n");
    print("finalize_recording_ogg", finalize, audio_s);
    print("  of which the merge to WAV alone", merge, audio_s);
    print("libopus floor (mono, from memory)", floor, audio_s);
    print("ffmpeg (two raw streams)", ffmpeg, audio_s);
    std::printf(
        "\nbytes written: finalize %.1f MB Ogg + %.1f MB temporary WAV; floor %.1f MB of "
        "packets; ffmpeg %.1f MB Ogg\n",
        mb(static_cast<std::uintmax_t>(finalize.extra)), mb(fs::file_size(wav, ec)),
        mb(static_cast<std::uintmax_t>(floor.extra)), mb(fs::file_size(ffmpeg_ogg, ec)));
    // For example, a floor of 8 s and a merge of 2 s give a budget of 11 s.
    const double budget = 1.1 * (floor.wall_s + merge.wall_s);
    std::printf("finalize wall %.2f s vs 1.1 x (floor %.2f s + merge I/O %.2f s) = %.2f s: %s\n",
                finalize.wall_s, floor.wall_s, merge.wall_s, budget,
                finalize.wall_s <= budget ? "within" : "OVER");
    std::printf("finalize vs ffmpeg: %.2fx the wall time, %.2fx the CPU time\n",
                finalize.wall_s / ffmpeg.wall_s, finalize.cpu_s / ffmpeg.cpu_s);
    std::printf("peak RSS of finalize: %.1f MB for %d min, %.1f MB for %d min (budget 32 MB)\n",
                finalize.peak_rss_mb, minutes, short_finalize.peak_rss_mb, short_minutes);

    if (!keep) fs::remove_all(dir, ec);
    // Only the finalize, merge and floor runs decide the exit status; the ffmpeg and short runs
    // are printed but not checked.
    return finalize.exit_code || merge.exit_code || floor.exit_code ? 1 : 0;
}
