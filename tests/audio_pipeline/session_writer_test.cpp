// The session writer on a real folder: manifest lines and PCM bytes, the periodic write-out, the
// forced writes every couple of seconds, metadata, Flush and Stop, and the generation tag.
#include "audio/pipeline/session_writer.h"
#include "pipeline_fixture.h"

namespace velkin::audio::testing {
namespace {

namespace fs = std::filesystem;

using SessionWriterTest = PipelineTest;

// Each stream keeps its own byte offset, so the output line starts at 0 even though 3200 input
// bytes came first. Both later pushes follow the clock advance, so their timelineStartMs is 100.
TEST_F(SessionWriterTest, LinesOfBothStreamsCountTheirOffsetsSeparately) {
    ASSERT_TRUE(pipeline->start_session("lines", clock.wall_ms()).ok());
    push(AudioStream::Input, 3200, 16000, 0);
    clock.advance(100);
    push(AudioStream::Output, 3200, 16000, 5000);
    // The second input batch continues the ramp at 1600, so both input batches together equal one
    // 6400-byte ramp from 0.
    push(AudioStream::Input, 3200, 16000, 1600);
    ASSERT_TRUE(pipeline->stop_session("lines").ok());

    // Lines of both streams share one manifest and appear in the order the batches arrived.
    EXPECT_EQ(
        read_text(folder("lines") / "chunks.ndjson"),
        R"({"stream":"input","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":0})"
        "\n"
        R"({"stream":"output","byteOffset":0,"byteLength":3200,"sampleRate":16000,"timelineStartMs":100})"
        "\n"
        R"({"stream":"input","byteOffset":3200,"byteLength":3200,"sampleRate":16000,"timelineStartMs":100})"
        "\n");
    EXPECT_EQ(read_bytes(folder("lines") / "input.pcm"), ramp_bytes(0, 6400));
    EXPECT_EQ(read_bytes(folder("lines") / "output.pcm"), ramp_bytes(5000, 3200));
}

// Only input audio is pushed, so no output.pcm appears and every manifest line names the input
// stream.
TEST_F(SessionWriterTest, MicrophoneOnlySessionHasNoOutputFile) {
    ASSERT_TRUE(pipeline->start_session("mic", 1).ok());
    push(AudioStream::Input, 3200);
    // A stop without an id stops whichever recording session is active.
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    EXPECT_FALSE(fs::exists(folder("mic") / "output.pcm"));
    for (const auto& line : read_lines(folder("mic") / "chunks.ndjson"))
        EXPECT_EQ(read_chunk_manifest_entry(line)->stream, "input");
}

// At 999 ms after the start nothing is written out and updatedAt is unchanged. At 1000 ms both
// batches land together and updatedAt moves by exactly 1000.
TEST_F(SessionWriterTest, PeriodicWriteOutStartsAtOneSecond) {
    ASSERT_TRUE(pipeline->start_session("periodic", 1).ok());
    const auto started = session_json("periodic")["updatedAt"].get<std::int64_t>();
    const auto pcm = folder("periodic") / "input.pcm";

    clock.advance(999);
    push(AudioStream::Input, 3200);
    wait_for_writer(1);
    EXPECT_EQ(fs::file_size(pcm), 0u);  // still in the write buffer
    EXPECT_EQ(session_json("periodic")["updatedAt"], started);

    clock.advance(1);
    push(AudioStream::Input, 3200);
    wait_for_writer(2);
    // 6400 is the two 3200-byte batches, and there is one manifest line for each.
    EXPECT_EQ(fs::file_size(pcm), 6400u);
    EXPECT_EQ(read_lines(folder("periodic") / "chunks.ndjson").size(), 2u);
    EXPECT_EQ(session_json("periodic")["updatedAt"], started + 1000);
}

TEST_F(SessionWriterTest, FilesAreForcedToDiskEveryTwoSecondsNotEveryBatch) {
    ASSERT_TRUE(pipeline->start_session("durable", 1).ok());
    using Op = FaultyFileOps::Op;
    // The 50 pushes at 100 ms apart span five seconds. Only the 2 s and 4 s marks force the files,
    // so each file is synced twice rather than 50 times.
    for (int i = 0; i < 50; ++i) {  // five seconds of audio, 100 ms apart
        push(AudioStream::Input, 3200);
        wait_for_writer(i + 1);
        clock.advance(100);
    }
    // Forced at 2 s and 4 s: PCM and manifest alike.
    EXPECT_EQ(files->calls(Op::Sync, "input.pcm"), 2);
    EXPECT_EQ(files->calls(Op::Sync, "chunks.ndjson"), 2);

    // An idle writer forces what it holds once the interval has passed, without a new batch.
    push(AudioStream::Input, 3200);
    wait_for_writer(51);
    // No batch follows this advance. The third sync of input.pcm must come from the idle writer
    // itself, and the file then holds all 51 batches.
    clock.advance(2000);
    EXPECT_TRUE(eventually([&] { return files->calls(Op::Sync, "input.pcm") == 3; }));
    EXPECT_EQ(fs::file_size(folder("durable") / "input.pcm"), 51u * 3200u);
}

// A flush with nothing pending must reply within 250 ms. It rewrites session.json with the current
// wall time (start plus 5), and it neither creates nor syncs input.pcm.
TEST_F(SessionWriterTest, FlushWithoutAudioRewritesSessionJsonAndAcknowledges) {
    ASSERT_TRUE(pipeline->start_session("flush", 1).ok());
    clock.advance(5);
    const auto before = std::chrono::steady_clock::now();
    pipeline->flush_active_session();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_EQ(session_json("flush")["updatedAt"], clock.wall_ms());
    EXPECT_FALSE(fs::exists(folder("flush") / "input.pcm"));
    EXPECT_EQ(files->calls(FaultyFileOps::Op::Sync, "input.pcm"), 0);
}

TEST_F(SessionWriterTest, FlushPutsPendingAudioOnDisk) {
    ASSERT_TRUE(pipeline->start_session("flush2", 1).ok());
    // The 1000 bytes stay pending until the flush, which writes them, adds their one manifest line
    // and syncs output.pcm once.
    push(AudioStream::Output, 1000);  // below the threshold: still pending
    pipeline->flush_active_session();
    EXPECT_EQ(fs::file_size(folder("flush2") / "output.pcm"), 1000u);
    EXPECT_EQ(read_lines(folder("flush2") / "chunks.ndjson").size(), 1u);
    EXPECT_EQ(files->calls(FaultyFileOps::Op::Sync, "output.pcm"), 1);
}

TEST_F(SessionWriterTest, MetadataChanges) {
    ASSERT_TRUE(pipeline->start_session("meta", 1).ok());
    std::uint64_t handled = 0;
    // Each call moves the clock 10 ms before the change, so every rewrite carries a distinct
    // updatedAt. It then waits for one more handled message.
    auto apply = [&](MetadataChange title, MetadataChange user) {
        clock.advance(10);
        pipeline->set_session_metadata(std::move(title), std::move(user));
        wait_for_writer(++handled);
        return session_json("meta");
    };
    using Text = std::optional<std::string>;
    auto m = apply(Text("Standup"), Text("user-1"));
    EXPECT_EQ(m["title"], "Standup");
    EXPECT_EQ(m["userId"], "user-1");
    m = apply(Text("Retro"), std::nullopt);  // title only: the user id stays
    EXPECT_EQ(m["title"], "Retro");
    EXPECT_EQ(m["userId"], "user-1");
    m = apply(Text(std::nullopt), std::nullopt);  // title null: cleared
    EXPECT_TRUE(m["title"].is_null());
    EXPECT_EQ(m["userId"], "user-1");
    const auto before = m["updatedAt"];
    m = apply(std::nullopt, std::nullopt);  // nothing to change: still rewritten
    EXPECT_EQ(m["userId"], "user-1");
    // The 10 here is the advance made inside apply, so even a change that alters nothing rewrites
    // session.json.
    EXPECT_EQ(m["updatedAt"], before.get<std::int64_t>() + 10);

    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    pipeline->set_session_metadata(Text("late"), std::nullopt);  // no writer: dropped
    EXPECT_TRUE(session_json("meta")["title"].is_null());
}

// Spawns a writer directly with generation 5, without the pipeline, to drive its message channel
// by hand.
TEST_F(SessionWriterTest, StoppedWriterEndsAndRefusesMessages) {
    auto reporter = std::make_shared<PersistenceReporter>(events);
    TempDir dir;
    SessionWriterSetup setup;
    setup.folder = dir.path();
    setup.metadata.session_id = "direct";
    setup.generation = 5;
    setup.files = files;
    setup.reporter = reporter;
    setup.clock = &clock;
    auto handle = spawn_session_writer(std::move(setup));
    ASSERT_TRUE(handle.ok());

    // The writer records only audio of its own generation.
    handle->queued_bytes->fetch_add(6400);
    // This batch carries generation 4 and bytes of 7. Only the generation-5 batch of 9s may reach
    // input.pcm.
    ASSERT_TRUE(handle->sender.send(
        AudioBatchMessage{AudioStream::Input, std::vector<std::uint8_t>(3200, 7), 16000, 0, 4}));
    ASSERT_TRUE(handle->sender.send(
        AudioBatchMessage{AudioStream::Input, std::vector<std::uint8_t>(3200, 9), 16000, 0, 5}));

    std::promise<void> ack;
    auto acked = ack.get_future();
    // The stop carries a promise. The writer fulfils it after its final write-out, and the test
    // waits up to five seconds.
    ASSERT_TRUE(handle->sender.send(StopMessage{std::move(ack)}));
    ASSERT_EQ(acked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Joining after the acknowledgement shows the thread really ends, after which ended is set and
    // session.json says the recording is no longer active.
    handle->thread.join();
    EXPECT_TRUE(handle->ended->load());
    EXPECT_EQ(handle->queued_bytes->load(), 0u);
    EXPECT_EQ(read_bytes(dir.path() / "input.pcm"), std::vector<std::uint8_t>(3200, 9));
    EXPECT_EQ(read_lines(dir.path() / "chunks.ndjson").size(), 1u);
    EXPECT_EQ(Json::parse(read_text(dir.path() / "session.json"))["recordingActive"], false);

    std::promise<void> late;
    auto late_ack = late.get_future();
    // Once the writer has ended, send returns false instead of queuing the flush.
    EXPECT_FALSE(handle->sender.send(FlushMessage{std::move(late)}));
}

}  // namespace
}  // namespace velkin::audio::testing
