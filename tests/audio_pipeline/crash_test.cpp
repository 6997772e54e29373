// Kills a recording process with SIGKILL at random moments and checks what it left behind: every
// folder repairs, every manifest line lies inside its PCM file, the ramps sit where they belong,
// and nothing that a completed flush had put on disk is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "audio/pipeline/session_format.h"
#include "audio/pipeline/session_repair.h"
#include "common/json.h"
#include "pipeline_test_support.h"

extern char** environ;

namespace velkin::audio::testing {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
    std::string output;
    std::uint64_t flushed_packets = 0;
};

ChildRun run_and_kill(const fs::path& data_dir, const std::string& session_id,
                      std::chrono::milliseconds after_start) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string exe = VELKIN_PIPELINE_CRASH_CHILD;
    std::string dir = data_dir.string();
    std::vector<char*> argv = {exe.data(), dir.data(), const_cast<char*>(session_id.c_str()),
                               nullptr};
    pid_t pid;
    int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn failed");

    ChildRun run;
    std::mutex mutex;
    std::thread reader([&] {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) break;
            std::lock_guard lock(mutex);
            run.output.append(buf, static_cast<std::size_t>(n));
        }
    });
    eventually(
        [&] {
            std::lock_guard lock(mutex);
            return run.output.find("started\n") != std::string::npos;
        },
        std::chrono::seconds(10));
    std::this_thread::sleep_for(after_start);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    reader.join();
    ::close(pipe_fds[0]);

    for (std::size_t pos = 0; (pos = run.output.find("flushed ", pos)) != std::string::npos;) {
        auto end = run.output.find('\n', pos);
        if (end == std::string::npos) break;  // a report cut by the kill proves nothing
        run.flushed_packets = std::stoull(run.output.substr(pos + 8, end - pos - 8));
        pos = end;
    }
    return run;
}

std::uint16_t sample_at(const std::vector<std::uint8_t>& pcm, std::uint64_t index) {
    return static_cast<std::uint16_t>(pcm[2 * index] | pcm[2 * index + 1] << 8);
}

TEST(CrashSafety, SessionFoldersSurviveSigkill) {
    TempDir data;
    std::mt19937 rng(20241217);
    std::uniform_int_distribution<int> delay_ms(5, 250);
    auto files = make_posix_session_file_ops();
    std::uint64_t runs_with_audio = 0;

    for (int run_index = 0; run_index < 20; ++run_index) {
        const std::string id = "crash-" + std::to_string(run_index);
        const auto delay = std::chrono::milliseconds(delay_ms(rng));
        SCOPED_TRACE(id + " killed " + std::to_string(delay.count()) + " ms after start");
        auto run = run_and_kill(data.path(), id, delay);
        ASSERT_NE(run.output.find("started\n"), std::string::npos) << run.output;

        const fs::path dir = data.path() / "active_recordings" / id;
        // session.json is replaced whole or not at all.
        auto meta = Json::parse(read_text(dir / kSessionJsonFile), nullptr, false);
        ASSERT_FALSE(meta.is_discarded()) << read_text(dir / kSessionJsonFile);
        EXPECT_EQ(meta["sessionId"], id);
        EXPECT_EQ(meta["recordingActive"], true);

        auto counts = repair_session_folder(*files, dir);
        const auto manifest = read_text(dir / kManifestFile);
        ASSERT_TRUE(manifest.empty() || manifest.back() == '\n');

        const std::vector<std::uint8_t> pcm[2] = {read_bytes(dir / kInputPcmFile),
                                                  read_bytes(dir / kOutputPcmFile)};
        std::uint64_t covered[2] = {0, 0};
        double last_time[2] = {0, 0};
        for (const auto& line : read_lines(dir / kManifestFile)) {
            auto entry = read_chunk_manifest_entry(line);
            ASSERT_TRUE(entry.ok()) << line;
            const int s = entry->stream == "input" ? 0 : 1;
            ASSERT_EQ(entry->stream, s == 0 ? "input" : "output");
            // Lines of a stream follow each other without gaps and lie inside the file.
            ASSERT_EQ(entry->byte_offset, covered[s]) << line;
            ASSERT_LE(entry->byte_offset + entry->byte_length, pcm[s].size()) << line;
            EXPECT_GE(entry->timeline_start_ms, last_time[s]) << line;
            last_time[s] = entry->timeline_start_ms;
            // The ramp is where it belongs: sample i of stream s holds 2i + s.
            for (std::uint64_t i = entry->byte_offset / 2;
                 i < (entry->byte_offset + entry->byte_length) / 2; ++i)
                ASSERT_EQ(sample_at(pcm[s], i), static_cast<std::uint16_t>(2 * i + s))
                    << line << " sample " << i;
            covered[s] = entry->byte_offset + entry->byte_length;
        }
        // Nothing a completed flush had put on disk is lost: the loss is bounded by what was
        // pushed after the last flush.
        for (int s = 0; s < 2; ++s) {
            EXPECT_GE(covered[s], run.flushed_packets * 320) << "stream " << s;
            EXPECT_GE(s == 0 ? counts.input : counts.output, covered[s]);
        }
        if (covered[0] > 0) ++runs_with_audio;
    }
    // The kills must have hit recordings in progress, not only start-ups.
    EXPECT_GE(runs_with_audio, 10u);
}

}  // namespace
}  // namespace velkin::audio::testing
