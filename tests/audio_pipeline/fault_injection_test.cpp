// Failures of the file layer while a session records: one report per session, a repair after each
// failed batch, and recording going on once the disk works again.
#include <cerrno>

#include "pipeline_fixture.h"

namespace velkin::audio::testing {
namespace {

using Op = FaultyFileOps::Op;
using FaultInjectionTest = PipelineTest;

// Reads the session's chunk manifest line by line. Each line that does not parse counts as a test
// failure, reported with the line itself, but reading goes on. Only the entries that parsed are
// returned, so callers can still count and inspect the good ones.
std::vector<ChunkManifestEntry> entries(const std::filesystem::path& manifest) {
    std::vector<ChunkManifestEntry> out;
    for (const auto& line : read_lines(manifest)) {
        auto entry = read_chunk_manifest_entry(line);
        EXPECT_TRUE(entry.ok()) << line;
        if (entry) out.push_back(*entry);
    }
    return out;
}

// Every line lies inside its PCM file.
void expect_lines_inside_files(const std::filesystem::path& dir) {
    // The stream name picks the file "<stream>.pcm" in the same folder. An entry passes when its
    // offset plus its length fits inside that file. For example, offset 9600 with length 9600
    // needs a file of at least 19200 bytes.
    for (const auto& e : entries(dir / "chunks.ndjson")) {
        auto size = std::filesystem::file_size(dir / (e.stream + ".pcm"));
        EXPECT_LE(e.byte_offset + e.byte_length, size) << e.stream << " at " << e.byte_offset;
    }
}

TEST_F(FaultInjectionTest, FullDiskReportsOnceRepairsEachTimeAndRecordingGoesOn) {
    ASSERT_TRUE(pipeline->start_session("full", 1).ok());
    push(AudioStream::Input, 9600, 16000, 0);  // written straight through, bypassing the buffer
    pipeline->flush_active_session();

    // No count is given, so the fault stays armed until cleared and every following input write
    // fails with ENOSPC.
    files->fail(Op::Write, "input.pcm", ENOSPC);
    ::testing::internal::CaptureStderr();
    // The batches start at samples 4800, 9600 and 14400, which makes each ramp distinct; 9600
    // bytes are 4800 16-bit samples.
    for (int i = 1; i <= 3; ++i) push(AudioStream::Input, 9600, 16000, 4800 * i);
    push(AudioStream::Output, 3200);  // the other stream's buffered batch is unaffected
    // Six messages in all: the first push and the flush, then the three failing input batches and
    // the output packet.
    wait_for_writer(2 + 4);
    std::string err = ::testing::internal::GetCapturedStderr();

    // Three writes failed, but only the first failure in the session may raise an event.
    auto reports = events->named("recording-persistence-error");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].payload["sessionId"], "full");
    EXPECT_NE(reports[0].payload["error"].get<std::string>().find("No space left on device"),
              std::string::npos);
    EXPECT_EQ(err.find("[audio pipeline] Recording persistence error for session full: "), 0u)
        << err;
    // The 17-character tag ends at index 17, where the first message begins, so a search from
    // index 30 can only find a second message.
    EXPECT_EQ(err.find("Recording persistence error", 30), std::string::npos);  // one line only

    // With the faults gone, the next batch can land right after the last good byte.
    files->clear_faults();
    push(AudioStream::Input, 9600, 16000, 50000);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    // Neither the recovered write nor the stop adds a report, so the session total stays at one.
    EXPECT_EQ(persistence_errors(), 1u);

    const auto dir = folder("full");
    auto lines = entries(dir / "chunks.ndjson");
    // The three lines are the flushed input batch, the output batch and the recovered input batch;
    // the three failed batches left no line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].stream, "input");
    EXPECT_EQ(lines[0].byte_offset, 0u);
    EXPECT_EQ(lines[1].stream, "output");
    EXPECT_EQ(lines[2].byte_offset, 9600u);  // right after the last good batch
    auto pcm = read_bytes(dir / "input.pcm");
    // 19200 is 9600 good bytes plus 9600 recovered bytes, so the failed batches left no bytes
    // behind in the file.
    ASSERT_EQ(pcm.size(), 19200u);
    // The tail must be exactly the ramp that starts at sample 50000, the batch pushed after the
    // faults were cleared.
    EXPECT_EQ(std::vector<std::uint8_t>(pcm.begin() + 9600, pcm.end()), ramp_bytes(50000, 9600));
    expect_lines_inside_files(dir);
}

TEST_F(FaultInjectionTest, ManifestThatCannotBeOpenedLosesOneBatch) {
    ASSERT_TRUE(pipeline->start_session("manifest", 1).ok());
    // A count of 1 means only the first append-open of the manifest fails; later opens succeed.
    files->fail(Op::OpenAppend, "chunks.ndjson", EACCES, 1);
    ::testing::internal::CaptureStderr();
    push(AudioStream::Input, 3200, 16000, 0);
    // The second ramp starts at sample 1600, right where the first 3200 bytes (1600 samples)
    // ended.
    push(AudioStream::Input, 3200, 16000, 1600);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(persistence_errors(), 1u);
    // The first batch's bytes reached the file without a line; the next line starts after them.
    auto lines = entries(folder("manifest") / "chunks.ndjson");
    ASSERT_EQ(lines.size(), 1u);
    // The offset 3200 shows that byte positions still count the first batch, even though it has no
    // line.
    EXPECT_EQ(lines[0].byte_offset, 3200u);
    auto pcm = read_bytes(folder("manifest") / "input.pcm");
    EXPECT_EQ(std::vector<std::uint8_t>(pcm.begin() + 3200, pcm.end()), ramp_bytes(1600, 3200));
}

TEST_F(FaultInjectionTest, PcmFileThatCannotBeOpenedReportsOnce) {
    ASSERT_TRUE(pipeline->start_session("open", 1).ok());
    // The first two opens of output.pcm fail with EMFILE; the third batch opens the file normally.
    files->fail(Op::OpenAppend, "output.pcm", EMFILE, 2);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) push(AudioStream::Output, 3200, 16000, 1600 * i);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(persistence_errors(), 1u);
    auto lines = entries(folder("open") / "chunks.ndjson");
    // Only the third batch is stored. The file was empty before it, so its line starts at 0 and
    // the file holds exactly its ramp from sample 3200.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].byte_offset, 0u);
    EXPECT_EQ(read_bytes(folder("open") / "output.pcm"), ramp_bytes(3200, 3200));
}

TEST_F(FaultInjectionTest, FailuresWhileStoppingAreAlwaysReported) {
    ASSERT_TRUE(pipeline->start_session("stop", 1).ok());
    // The write fault is unlimited, so both the direct write and the write-out at the stop fail.
    files->fail(Op::Write, "input.pcm", EIO);
    ::testing::internal::CaptureStderr();
    push(AudioStream::Input, 9600);  // first failure: reported
    push(AudioStream::Input, 3200);  // buffered; its write-out fails at the stop
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    ::testing::internal::GetCapturedStderr();
    // Two reports: the one-per-session limit does not silence failures that happen during the
    // stop.
    EXPECT_EQ(persistence_errors(), 2u);
    // The session is still marked inactive even though its last write-out failed.
    EXPECT_EQ(session_json("stop")["recordingActive"], false);
    expect_lines_inside_files(folder("stop"));
}

TEST_F(FaultInjectionTest, FailedFlushIsReportedOnceAndStillAcknowledged) {
    ASSERT_TRUE(pipeline->start_session("flush", 1).ok());
    push(AudioStream::Input, 3200);
    push(AudioStream::Output, 3200);
    // Only the sync of input.pcm fails; writes and the other files' syncs are left alone.
    files->fail(Op::Sync, "input.pcm", EIO);
    // Moving the clock by 7 ms makes the rewrite of updatedAt visible.
    clock.advance(7);
    ::testing::internal::CaptureStderr();
    const auto before = std::chrono::steady_clock::now();
    pipeline->flush_active_session();
    pipeline->flush_active_session();
    // The fixture's flush acknowledgement timeout is 300 ms, so finishing both flushes in under
    // 250 ms shows the failed flush is acknowledged rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(persistence_errors(), 1u);
    // The other files were skipped, session.json was still rewritten.
    EXPECT_EQ(files->calls(Op::Sync, "output.pcm"), 0);
    // updatedAt matches the advanced clock, so the metadata rewrite happened after the sync
    // failure.
    EXPECT_EQ(session_json("flush")["updatedAt"], clock.wall_ms());

    files->clear_faults();
    push(AudioStream::Input, 3200, 16000, 7777);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    auto lines = entries(folder("flush") / "chunks.ndjson");
    ASSERT_EQ(lines.size(), 3u);
    // The two pre-fault batches keep their lines, and the new input line follows the first 3200
    // input bytes.
    EXPECT_EQ(lines[2].byte_offset, 3200u);
    expect_lines_inside_files(folder("flush"));
}

TEST_F(FaultInjectionTest, SessionJsonIsNeverLeftHalfWritten) {
    ASSERT_TRUE(pipeline->start_session("atomic", 1).ok());
    pipeline->set_session_metadata(std::optional<std::string>("Kept"), std::nullopt);
    // Waiting for the first message puts "Kept" on disk before any fault is armed.
    wait_for_writer(1);

    // A full disk while session.json is rewritten: the previous copy stays whole.
    files->fail(Op::Write, "session.json.tmp", ENOSPC);
    ::testing::internal::CaptureStderr();
    pipeline->set_session_metadata(std::optional<std::string>("Lost"), std::nullopt);
    wait_for_writer(2);
    pipeline->set_session_metadata(std::nullopt, std::optional<std::string>("u"));
    wait_for_writer(3);
    // Both failed rewrites left the earlier complete file in place.
    EXPECT_EQ(session_json("atomic")["title"], "Kept");
    // The temporary file from the failed write has been removed.
    EXPECT_FALSE(std::filesystem::exists(folder("atomic") / "session.json.tmp"));
    EXPECT_EQ(persistence_errors(), 1u);  // metadata failures count toward the one report

    // The values stay in memory and go into the next successful write.
    files->clear_faults();
    // The rename is checked by its destination name, so this fails the single rename of
    // session.json.tmp onto session.json.
    files->fail(Op::Rename, "session.json", EIO, 1);
    pipeline->flush_active_session();  // its session.json failure is not reported
    // The failed rename leaves the old file visible.
    EXPECT_EQ(session_json("atomic")["title"], "Kept");
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    ::testing::internal::GetCapturedStderr();
    auto meta = session_json("atomic");
    // The rename fault was used up, so the stop writes the title and user id that failed to reach
    // disk earlier.
    EXPECT_EQ(meta["title"], "Lost");
    EXPECT_EQ(meta["userId"], "u");
    EXPECT_EQ(meta["recordingActive"], false);
    // The whole session raised one report, from the first metadata failure.
    EXPECT_EQ(persistence_errors(), 1u);
}

TEST_F(FaultInjectionTest, StartFailuresNameTheirStep) {
    // The fault fires once, on the first write of the temporary metadata file.
    files->fail(Op::Write, "session.json.tmp", ENOSPC, 1);
    auto st = pipeline->start_session("start1", 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Failed to write session metadata: ", 0), 0u) << st.error();

    // Replacing the manifest file fails, so the second start stops at the manifest step.
    files->fail(Op::OpenReplace, "chunks.ndjson", EROFS, 1);
    st = pipeline->start_session("start2", 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Failed to initialize manifest: ", 0), 0u) << st.error();
    // A failed start leaves no live timing and turns sleep prevention off.
    EXPECT_FALSE(pipeline->current_timing().has_value());
    EXPECT_FALSE(sleep->enabled());
    // Both faults were one-shot, so a third start succeeds.
    EXPECT_TRUE(pipeline->start_session("start3", 1).ok());
}

}  // namespace
}  // namespace velkin::audio::testing
