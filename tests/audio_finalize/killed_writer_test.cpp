// Finalising folders that a writer left behind when its process died: a real recording pipeline
// in a child process, killed with SIGKILL while it writes, and a hand-made folder with every
// kind of damage such a death leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "audio/finalize/finalize_ogg.h"
#include "audio/finalize/session_merge.h"
#include "audio/pipeline/recording_pipeline.h"
#include "audio/pipeline/session_format.h"
#include "session_folder_builder.h"
#include "test_support.h"

namespace velkin::finalize {
namespace {
using namespace testing;

// Sample k of a stream: never 0, so silence inserted by the merge is told apart from audio.
std::int16_t input_sample(std::uint64_t k) {
    return static_cast<std::int16_t>(k % 30000 + 1);
}
std::int16_t output_sample(std::uint64_t k) {
    return static_cast<std::int16_t>(-input_sample(k));
}

// The child: records both streams in 10 ms packets, a little faster than real time, until it is
// killed. Never returns.
[[noreturn]] void record_until_killed(const fs::path& data_dir) {
    audio::PipelineDependencies deps;
    deps.events = std::make_shared<NullEventSink>();
    deps.sleep_prevention = std::make_shared<RecordingSleepPrevention>();
    deps.app_data_dir = [data_dir]() -> Result<fs::path> { return data_dir; };
    audio::RecordingPipeline pipeline(deps);
    if (!pipeline.start_session("killed", 1700000000000).ok()) ::_exit(3);
    const std::uint64_t generation = pipeline.session_generation();
    std::vector<std::int16_t> packet(160);
    for (std::uint64_t k = 0; k < 16000 * 60; k += packet.size()) {
        for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = input_sample(k + i);
        auto bytes = le_bytes(packet);
        pipeline.push_captured_audio(audio::AudioStream::Input, bytes, 16000, generation);
        for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = output_sample(k + i);
        bytes = le_bytes(packet);
        pipeline.push_captured_audio(audio::AudioStream::Output, bytes, 16000, generation);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::_exit(4);
}

// How many samples of a stream the manifest's complete lines cover.
std::uint64_t manifest_samples(const fs::path& manifest, const std::string& stream) {
    auto bytes = read_file(manifest);
    std::string text(bytes.begin(), bytes.end());
    std::uint64_t total = 0;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        auto entry = audio::read_chunk_manifest_entry(text.substr(start, lf - start));
        if (entry.ok() && entry->stream == stream) total += entry->byte_length / 2;
    }
    return total;
}

TEST(KilledWriter, FolderLeftBySigkillFinalises) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const fs::path data_dir = dir / "data";
        const fs::path folder = data_dir / "active_recordings" / "killed";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) record_until_killed(data_dir);

        // Kill it mid-stream: before its first periodic write-out (the manifest still in its
        // buffer), and after one or two.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(folder / "input.pcm") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int run_ms[] = {300, 1700, 2600};
        std::this_thread::sleep_for(std::chrono::milliseconds(run_ms[round]));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;

        const fs::path out = data_dir / "local_recordings" / "killed.ogg";
        auto result = finalize_ogg(folder, out);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->mimeType, "audio/ogg");
        // The merged WAV holds each stream's audio in order: every sample that is not silence
        // continues the stream's sequence, and nothing a complete manifest line covers is lost
        // unless the PCM file ends before it.
        auto wav_result = finalize_wav(folder, data_dir / "local_recordings" / "killed.wav");
        ASSERT_TRUE(wav_result.ok()) << wav_result.error();
        WavFile wav = read_wav(data_dir / "local_recordings" / "killed.wav");
        ASSERT_EQ(wav.channels, 2);
        // The Ogg file decodes to exactly the merged recording's length.
        OpusCheck check = check_with_opus_tools(out, dir.path());
        EXPECT_TRUE(check.opusinfoClean) << check.opusinfoOutput;
        EXPECT_EQ(check.decoded.size(), wav.samples.size() / 2);
        for (int channel = 0; channel < 2; ++channel) {
            const std::string stream = channel == 0 ? "input" : "output";
            const std::uint64_t pcm_samples = fs::file_size(folder / (stream + ".pcm")) / 2;
            const std::uint64_t covered = manifest_samples(folder / "chunks.ndjson", stream);
            std::uint64_t next = 0;
            for (std::size_t f = channel; f < wav.samples.size(); f += 2) {
                if (wav.samples[f] == 0) continue;
                const std::int16_t want_sample =
                    channel == 0 ? input_sample(next) : output_sample(next);
                ASSERT_EQ(wav.samples[f], want_sample) << stream << " frame " << f / 2;
                ++next;
            }
            // Without a single complete line the folder is salvaged: the whole PCM file.
            EXPECT_EQ(next, covered == 0 ? pcm_samples : std::min(covered, pcm_samples)) << stream;
            EXPECT_GT(next, 0u) << stream;
            if (round > 0) {
                EXPECT_GT(covered, 0u) << stream;
            }
        }
    }
}

// The same damage, laid out by hand: a half-written manifest line, PCM bytes that no line
// covers (the writer died between the two writes), a stream whose PCM file ends inside its last
// chunk (the manifest reached the disk first), and session.json still saying it records.
TEST(KilledWriter, HandMadeCrashFolder) {
    TempDir dir;
    SessionFolderBuilder session(dir / "active_recordings" / "s1");
    write_text(session.folder() / "session.json",
               "{\n  \"version\": 1,\n  \"sessionId\": \"s1\",\n  \"title\": null,\n"
               "  \"userId\": null,\n  \"startedAt\": 1,\n  \"updatedAt\": 2,\n"
               "  \"recordingActive\": true\n}");
    const auto mic = ramp(4800, 1);
    const auto sys = ramp(4800, 2);
    for (int i = 0; i < 3; ++i) {
        session.chunk("input", {mic.begin() + 1600 * i, mic.begin() + 1600 * (i + 1)}, 100 * i);
        session.chunk("output", {sys.begin() + 1600 * i, sys.begin() + 1600 * (i + 1)}, 100 * i);
    }
    session.stray_pcm("input", ramp(1600, 9));  // no line for it
    session.truncate_pcm("output", 2 * 4000);   // last output chunk only partly on disk
    session.manifest_text("{\"stream\":\"input\",\"byteOffset\":9600,\"byteLe");

    ::testing::internal::CaptureStderr();
    auto r = finalize_wav(session.folder(), dir / "out.wav");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->inputChunks, 3u);
    EXPECT_EQ(r->outputChunks, 3u);
    EXPECT_EQ(r->durationMs, 300u);
    WavFile wav = read_wav(dir / "out.wav");
    ASSERT_EQ(wav.samples.size(), 2u * 4800);
    for (std::size_t f = 0; f < 4800; ++f) {
        ASSERT_EQ(wav.samples[2 * f], mic[f]) << f;
        ASSERT_EQ(wav.samples[2 * f + 1], f < 4000 ? sys[f] : 0) << f;
    }
    EXPECT_NE(log.find("Skipping invalid manifest line"), std::string::npos) << log;
    EXPECT_NE(log.find("Truncated PCM near byte_offset=6400"), std::string::npos) << log;
}

}  // namespace
}  // namespace velkin::finalize
