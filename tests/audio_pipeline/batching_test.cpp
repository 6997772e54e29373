// Batching per stream, the timeline of a batch, live frames and channel registrations, and the
// writer backlog limit.
#include "audio/pipeline/live_channels.h"
#include "audio/pipeline/session_timing.h"
#include "pipeline_fixture.h"

namespace velkin::audio::testing {
namespace {

using BatchingTest = PipelineTest;

// Each collected message is a live frame whose first 8 bytes are a header (see HeaderBytes below),
// so subtracting 8 leaves the PCM byte count that the batcher submitted.
std::vector<std::size_t> payload_sizes(const CollectingChannel& channel) {
    std::vector<std::size_t> sizes;
    for (const auto& m : channel.messages()) sizes.push_back(m.size() - 8);
    return sizes;
}

// Reads the header's first four bytes as a little-endian 32-bit rate; the last byte is cast before
// its shift of 24 so the shift is done on an unsigned value. Example: 0x80 0x3E 0 0 gives 0x3E80,
// which is 16000.
std::uint32_t frame_rate(const std::vector<std::uint8_t>& frame) {
    return frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
}

// At 16 kHz a batch is submitted once it holds at least 3200 bytes, and at 8 kHz at 1600 bytes. A
// batch that crosses the threshold goes out whole rather than split. Example: 25 packets of 320
// bytes make 8000 bytes, which is two frames of 3200 with 1600 still pending.
TEST_F(BatchingTest, SubmissionThreshold) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::vector<std::size_t> packets;
        std::vector<std::size_t> frames;
    };
    const Case cases[] = {
        {"3199 bytes stay pending at 16 kHz", 16000, {3199}, {}},
        {"one more byte submits 3200", 16000, {3199, 1}, {3200}},
        {"10 ms packets gather into 100 ms",
         16000,
         std::vector<std::size_t>(25, 320),
         {3200, 3200}},
        {"one big packet goes whole", 16000, {6400}, {6400}},
        {"the batch goes whole past the threshold", 16000, {3000, 3000}, {6000}},
        {"8 kHz threshold is 1600", 8000, {1599, 1, 1600}, {1600, 1600}},
        {"rates below 5 Hz submit every packet", 4, {2, 2}, {2, 2}},
        {"rate 0 is never accepted", 0, {3200}, {}},
        {"empty packets are dropped", 16000, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = std::make_shared<CollectingChannel>();
        pipeline->register_stream_channel(AudioStream::Output, channel);
        // The channel is registered before the session starts, so each case's fresh channel
        // replaces the previous case's channel and collects only this case's frames.
        pipeline->start_live_session(1);  // clears what the previous case left pending
        for (auto size : c.packets) push(AudioStream::Output, size, c.rate);
        EXPECT_EQ(payload_sizes(*channel), c.frames);
    }
}

// 1000 bytes at 16 kHz stay below the 3200 threshold. The 8 kHz packet that follows forces them
// out in a frame tagged 16000, while its own 100 bytes wait for the flush.
TEST_F(BatchingTest, RateChangeSubmitsTheOldBatchWithItsOwnRate) {
    auto channel = std::make_shared<CollectingChannel>();
    pipeline->register_stream_channel(AudioStream::Input, channel);
    pipeline->start_live_session(1);
    push(AudioStream::Input, 1000, 16000);
    push(AudioStream::Input, 100, 8000);
    auto frames = channel->messages();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frame_rate(frames[0]), 16000u);
    EXPECT_EQ(frames[0].size(), 8u + 1000u);
    pipeline->flush_active_session();  // submits the 8 kHz remainder
    frames = channel->messages();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frame_rate(frames[1]), 8000u);
    EXPECT_EQ(frames[1].size(), 8u + 100u);
}

// 3200 bytes is exactly one 16 kHz threshold, so each accepted push yields one frame. A push
// counts only if its generation is the current one and the session is not paused.
TEST_F(BatchingTest, AudioIsDroppedUnlessItsSessionIsCurrentAndRunning) {
    auto channel = std::make_shared<CollectingChannel>();
    pipeline->register_stream_channel(AudioStream::Input, channel);
    std::vector<std::uint8_t> pcm(3200, 1);

    pipeline->push_captured_audio(AudioStream::Input, pcm, 16000, 0);  // no session yet
    auto generation = pipeline->start_live_session(1);
    pipeline->push_captured_audio(AudioStream::Input, pcm, 16000, generation - 1);  // older capture
    pipeline->push_captured_audio(AudioStream::Input, pcm, 16000, generation + 1);  // not started
    ASSERT_TRUE(pipeline->pause_session().ok());
    pipeline->push_captured_audio(AudioStream::Input, pcm, 16000, generation);  // paused
    EXPECT_TRUE(channel->messages().empty());
    ASSERT_TRUE(pipeline->resume_session().ok());
    pipeline->push_captured_audio(AudioStream::Input, pcm, 16000, generation);
    EXPECT_EQ(channel->messages().size(), 1u);

    // A batch still pending when its session ends is dropped by the next flush, without a frame.
    pipeline->push_captured_audio(AudioStream::Input, std::span(pcm).first(100), 16000, generation);
    // Starting another live session leaves the 100 pending bytes belonging to an ended session, so
    // stopping it and flushing produces no second frame.
    auto next = pipeline->start_live_session(1);
    pipeline->stop_live_session(next);
    pipeline->flush_active_session();
    EXPECT_EQ(channel->messages().size(), 1u);
}

// 1600 bytes is half a 16 kHz batch, so only the pause submits it. The 5000 ms spent paused is
// taken off the timeline, leaving only the 200 ms after resume. The second line's byteOffset
// continues at 1600, where the first line ended.
TEST_F(BatchingTest, PauseSubmitsWhatWasGatheredAndTheTimelineSkipsThePause) {
    ASSERT_TRUE(pipeline->start_session("paused", clock.wall_ms()).ok());
    push(AudioStream::Input, 1600);
    ASSERT_TRUE(pipeline->pause_session().ok());  // submits the half batch at timeline 0
    clock.advance(5000);
    ASSERT_TRUE(pipeline->resume_session().ok());
    clock.advance(200);
    push(AudioStream::Input, 3200);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    auto lines = read_lines(folder("paused") / "chunks.ndjson");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        R"({"stream":"input","byteOffset":0,"byteLength":1600,"sampleRate":16000,"timelineStartMs":0})");
    EXPECT_EQ(
        lines[1],
        R"({"stream":"input","byteOffset":1600,"byteLength":3200,"sampleRate":16000,"timelineStartMs":200})");
}

// The expected value is the caller's earlier start (never negative, bounded by kMaxStartOffsetMs)
// plus the monotonic time since the anchor, minus pauses, clamped at 0. Example: a start 40 ms
// early plus 1000 ms elapsed gives 1040, and 10000 ms elapsed with 4000 ms paused gives 6000.
TEST(SessionTimeline, Table) {
    struct Case {
        const char* name;
        std::int64_t caller_start_before_core_ms;  // negative: the caller's clock is ahead
        std::int64_t captured_after_start_ms;      // on the monotonic clock
        std::uint64_t paused_total_ms;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"start of the session", 0, 0, 0, 0},
        {"elapsed time", 0, 1234, 0, 1234},
        {"the caller's start a little earlier", 40, 1000, 0, 1040},
        {"a start time later than the core's clock", -5000, 1000, 0, 1000},
        {"pauses are taken off", 0, 10000, 4000, 6000},
        {"pauses longer than the session clamp at 0", 0, 1000, 4000, 0},
        {"audio stamped before the anchor", 0, -50, 0, 0},
        {"an hour-old start time is bounded", 3'600'000, 100, 0, kMaxStartOffsetMs + 100},
    };
    // These are arbitrary base readings of the wall and monotonic clocks. Subtracting the case's
    // offset from wall makes a positive offset mean that the caller started earlier than the
    // core's clock.
    const std::int64_t wall = 1'700'000'000'000, mono = 50'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = begin_session_timing(
            1, static_cast<std::uint64_t>(wall - c.caller_start_before_core_ms), wall, mono);
        // The pause total is set directly, so the pause bookkeeping is not involved and only the
        // arithmetic is tested.
        t.paused_total_ms = c.paused_total_ms;
        EXPECT_EQ(timeline_start_ms(t, mono + c.captured_after_start_ms), c.expected);
    }
}

// The expected times 0, 100 and 200 follow the clock's advance steps only. The three-hour and
// one-day wall jumps from set_wall leave no trace on the timeline.
TEST_F(BatchingTest, AWallClockStepDoesNotMoveTheTimeline) {
    ASSERT_TRUE(pipeline->start_session("steps", clock.wall_ms()).ok());
    push(AudioStream::Output, 3200);
    clock.advance(100);
    clock.set_wall(clock.wall_ms() + 3 * 3'600'000);  // forward three hours
    push(AudioStream::Output, 3200);
    clock.advance(100);
    clock.set_wall(clock.wall_ms() - 24 * 3'600'000);  // back a day
    push(AudioStream::Output, 3200);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    std::vector<double> times;
    for (const auto& line : read_lines(folder("steps") / "chunks.ndjson"))
        times.push_back(read_chunk_manifest_entry(line)->timeline_start_ms);
    EXPECT_EQ(times, (std::vector<double>{0, 100, 200}));
}

// A frame is the rate as four little-endian bytes, then four zero bytes, then the PCM. 16000 is
// 0x3E80 and 48000 is 0xBB80; empty PCM yields the 8-byte header alone.
TEST(LiveAudioFrame, HeaderBytes) {
    const std::uint8_t pcm[] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(build_live_audio_frame(16000, pcm),
              (std::vector<std::uint8_t>{0x80, 0x3E, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(build_live_audio_frame(48000, {}),
              (std::vector<std::uint8_t>{0x80, 0xBB, 0, 0, 0, 0, 0, 0}));
}

// Tokens come from one counter shared by all streams, so they run 1, 2, 3, 4 across Input and
// Output. An unregister takes effect only when its token matches the stream's current one, or when
// no token is given.
TEST(LiveChannelRegistry, TokensAndStaleUnregisters) {
    LiveChannelRegistry registry;
    auto first = std::make_shared<CollectingChannel>();
    auto output = std::make_shared<CollectingChannel>();
    auto second = std::make_shared<CollectingChannel>();
    const std::uint8_t pcm[] = {1, 2};

    // Unregistering a stream that has none does nothing, whatever the token.
    ::testing::internal::CaptureStdout();
    registry.unregister_channel(AudioStream::Input, 99);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(registry.register_channel(AudioStream::Input, first), 1u);
    EXPECT_EQ(registry.register_channel(AudioStream::Output, output), 2u);
    EXPECT_EQ(registry.register_channel(AudioStream::Input, second), 3u);
    // A use count of 1 means the test holds the only reference, so replacing the Input channel
    // dropped the registry's reference to it.
    EXPECT_EQ(first.use_count(), 1);  // the replaced channel was released

    ::testing::internal::CaptureStdout();
    registry.unregister_channel(AudioStream::Input, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[audio pipeline] Ignoring stale unregister for 'input' (token 1 != current 3)\n");
    registry.forward(AudioStream::Input, pcm, 16000);
    EXPECT_EQ(second->messages().size(), 1u);

    registry.unregister_channel(AudioStream::Input, 3);
    registry.forward(AudioStream::Input, pcm, 16000);
    EXPECT_EQ(second->messages().size(), 1u);
    // After the matching token removed it, forwarding no longer reaches this channel and the
    // registry no longer holds it.
    EXPECT_EQ(second.use_count(), 1);

    registry.unregister_channel(AudioStream::Output, std::nullopt);  // no token: removed
    registry.forward(AudioStream::Output, pcm, 16000);
    EXPECT_TRUE(output->messages().empty());
    // The fresh token is 4, not a reused value, so tokens keep rising after removals.
    EXPECT_EQ(registry.register_channel(AudioStream::Output, output), 4u);
}

// A live-only session creates no active_recordings folder. A file-backed session writes one
// manifest line per 3200-byte batch even with no channel registered.
TEST_F(BatchingTest, LiveOnlySessionsPersistNothingAndFileSessionsNeedNoChannel) {
    auto channel = std::make_shared<CollectingChannel>();
    pipeline->register_stream_channel(AudioStream::Input, channel);
    pipeline->start_live_session(1);
    push(AudioStream::Input, 3200);
    EXPECT_EQ(channel->messages().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "active_recordings"));

    // The channel is removed before the file session starts, so its message count must stay at the
    // single live frame from the first session.
    pipeline->unregister_stream_channel(AudioStream::Input, std::nullopt);
    ASSERT_TRUE(pipeline->start_session("quiet", 1).ok());
    push(AudioStream::Input, 3200);
    push(AudioStream::Input, 3200);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    EXPECT_EQ(read_lines(folder("quiet") / "chunks.ndjson").size(), 2u);
    EXPECT_EQ(channel->messages().size(), 1u);
}

// The limit counts bytes queued for the writer but not yet taken by it. The blocked 9600-byte
// batch has already been taken, so it no longer counts once the queue reads 0.
TEST_F(BatchingTest, BacklogLimitRefusesBatchesAndReportsOnce) {
    auto options = fast_options();
    options.writer_backlog_limit_bytes = 10000;
    make_pipeline(options);
    auto channel = std::make_shared<CollectingChannel>();
    pipeline->register_stream_channel(AudioStream::Input, channel);
    ASSERT_TRUE(pipeline->start_session("backlog", 1).ok());

    // The writer takes a large batch and hangs writing it: everything after it stays queued.
    files->block_writes("input.pcm");
    push(AudioStream::Input, 9600);
    ASSERT_TRUE(eventually([&] { return pipeline->writer_queued_bytes() == 0; }));

    // At 500 Hz the threshold is 100 bytes, so each 100-byte push becomes one batch: 99 of them
    // queue 9900 bytes.
    for (int i = 0; i < 99; ++i) push(AudioStream::Input, 100, 500);  // threshold 100 bytes
    EXPECT_EQ(pipeline->writer_queued_bytes(), 9900u);
    push(AudioStream::Input, 100, 500);  // exactly at the limit: accepted
    EXPECT_EQ(pipeline->writer_queued_bytes(), 10000u);
    EXPECT_EQ(persistence_errors(), 0u);

    ::testing::internal::CaptureStderr();
    push(AudioStream::Input, 101, 500);  // one byte over: refused, reported
    push(AudioStream::Input, 101, 500);  // refused silently
    // The log reports 10101 queued bytes, which is the 10000 already queued plus the refused 101.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pipeline->writer_queued_bytes(), 10000u);
    auto reports = events->named("recording-persistence-error");
    ASSERT_EQ(reports.size(), 1u);
    // The two raw literals join into one string: the first ends after "slow ", so the text reads
    // "(disk too slow or unresponsive)". The parentheses around the quoted text only delimit the
    // raw strings.
    EXPECT_EQ(reports[0].payload.dump(),
              R"({"sessionId":"backlog","error":"recording persistence is stalled (disk too slow )"
              R"(or unresponsive); audio batches are being dropped from the saved copy"})");
    EXPECT_NE(err.find("[audio pipeline] Writer backlog for session backlog exceeded 10000 bytes "
                       "(queued: 10101); dropping batches until the writer catches up"),
              std::string::npos);
    // There are 103 live frames: the 9600-byte batch, 100 accepted small batches and the 2 refused
    // ones. Refusal affects only the saved copy.
    EXPECT_EQ(channel->messages().size(), 103u);  // every batch still went live

    files->release_writes();
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    auto lines = read_lines(folder("backlog") / "chunks.ndjson");
    ASSERT_EQ(lines.size(), 101u);
    // Refused batches get no manifest line and take no bytes, so the 101 lines are the large batch
    // plus 100 accepted ones. The last line starts at 9600 + 99 × 100.
    EXPECT_EQ(read_chunk_manifest_entry(lines.back())->byte_offset, 9600u + 9900u);

    // The next session may report again.
    ASSERT_TRUE(pipeline->start_session("backlog2", 1).ok());
    files->block_writes("input.pcm");
    push(AudioStream::Input, 9600);
    ASSERT_TRUE(eventually([&] { return pipeline->writer_queued_bytes() == 0; }));
    ::testing::internal::CaptureStderr();
    push(AudioStream::Input, 10001, 500);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(persistence_errors(), 2u);
    files->release_writes();
}

}  // namespace
}  // namespace velkin::audio::testing
