// Session starts and stops of both kinds, generations, pause and resume, session ids, writers
// that do not acknowledge, and the monotonic timeline.
#include <fstream>

#include "pipeline_fixture.h"

namespace velkin::audio::testing {
namespace {

namespace fs = std::filesystem;

using SessionsTest = PipelineTest;

// The generation starts at 0, and each start of either kind raises it by one.
TEST_F(SessionsTest, EveryStartOfEitherKindTakesTheNextGeneration) {
    EXPECT_EQ(pipeline->session_generation(), 0u);
    EXPECT_EQ(pipeline->start_live_session(1), 1u);
    EXPECT_EQ(pipeline->start_live_session(1), 2u);
    ASSERT_TRUE(pipeline->start_session("s1", 1).ok());
    EXPECT_EQ(pipeline->session_generation(), 3u);
    EXPECT_TRUE(pipeline->is_current_generation(3));
    EXPECT_FALSE(pipeline->is_current_generation(2));
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    EXPECT_EQ(pipeline->session_generation(), 3u);  // stops do not touch it
    // The counter still reads 3, but with no session running, generation 3 no longer counts as
    // current.
    EXPECT_FALSE(pipeline->is_current_generation(3));
}

// Leftover PCM files are deleted and the manifest is emptied. session.json is written fresh, and
// no .tmp file is left behind.
TEST_F(SessionsTest, StartPreparesAFolderThatExistsAlready) {
    const auto dir = folder("meeting-1");
    fs::create_directories(dir);
    std::ofstream(dir / "input.pcm") << "old audio";
    std::ofstream(dir / "output.pcm") << "old audio";
    std::ofstream(dir / "chunks.ndjson") << "{\"stream\":\"input\"}\n";

    ASSERT_TRUE(pipeline->start_session("meeting-1", 1699999999000).ok());
    EXPECT_FALSE(fs::exists(dir / "input.pcm"));
    EXPECT_FALSE(fs::exists(dir / "output.pcm"));
    EXPECT_EQ(fs::file_size(dir / "chunks.ndjson"), 0u);
    EXPECT_FALSE(fs::exists(dir / "session.json.tmp"));
    Json meta = session_json("meeting-1");
    // startedAt is the value passed to start_session, while updatedAt comes from the fixture
    // clock. title and userId start as null.
    EXPECT_EQ(meta.dump(), R"({"version":1,"sessionId":"meeting-1","title":null,"userId":null,)"
                           R"("startedAt":1699999999000,"updatedAt":1700000000000,)"
                           R"("recordingActive":true})");
    // Sleep prevention stays on while a session records, and the stop turns it off again.
    EXPECT_TRUE(sleep->enabled());
    EXPECT_EQ(pipeline->active_session_id(), "meeting-1");

    ASSERT_TRUE(pipeline->stop_session("meeting-1").ok());
    EXPECT_EQ(session_json("meeting-1")["recordingActive"], false);
    EXPECT_FALSE(sleep->enabled());
    EXPECT_FALSE(pipeline->current_timing().has_value());
    EXPECT_TRUE(fs::exists(dir));  // the folder stays for finalisation
}

// A stop naming another id only prints a notice and returns ok. Session "a" keeps its writer and
// its timing.
TEST_F(SessionsTest, StopNamesTheSessionItStops) {
    ASSERT_TRUE(pipeline->start_session("a", 1).ok());
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(pipeline->stop_session("b").ok());
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "[audio pipeline] Ignoring stop for b (active session is a)"),
              std::string::npos);
    EXPECT_EQ(pipeline->active_session_id(), "a");
    EXPECT_TRUE(pipeline->current_timing().has_value());
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    EXPECT_FALSE(pipeline->active_session_id().has_value());
}

// stop_session ends only a recording session. The live session keeps its generation and its sleep
// prevention.
TEST_F(SessionsTest, StopRecordingSessionLeavesALiveSessionRunning) {
    auto generation = pipeline->start_live_session(1);
    ASSERT_TRUE(pipeline->stop_session(std::nullopt).ok());
    EXPECT_TRUE(pipeline->is_current_generation(generation));
    EXPECT_TRUE(sleep->enabled());
}

// A second start first stops the open session, logs a warning to stderr, and marks the first
// session.json inactive.
TEST_F(SessionsTest, StartStopsTheOpenSessionFirst) {
    ASSERT_TRUE(pipeline->start_session("first", 1).ok());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(pipeline->start_session("second", 1).ok());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[audio pipeline] start_session called with a session already active; "
                  "stopping it"),
              std::string::npos);
    EXPECT_EQ(session_json("first")["recordingActive"], false);
    EXPECT_EQ(pipeline->active_session_id(), "second");
}

TEST_F(SessionsTest, LiveSessionStopsIgnoreStaleGenerations) {
    auto generation = pipeline->start_live_session(1);
    ::testing::internal::CaptureStdout();
    // The fixture starts fresh, so the live session holds generation 1, and 1 plus 2 gives the 3
    // printed in the notice.
    pipeline->stop_live_session(generation + 2);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "[audio pipeline] Ignoring stale live-session stop (generation Some(3))"),
              std::string::npos);
    EXPECT_TRUE(pipeline->is_current_generation(generation));
    pipeline->stop_live_session(generation);
    EXPECT_FALSE(pipeline->current_timing().has_value());
    EXPECT_FALSE(sleep->enabled());
    pipeline->stop_live_session(generation);  // no session: stale, nothing changes
}

// A live stop without a generation ends the timing and sleep prevention, but the recording writer
// and its session id remain until stop_session.
TEST_F(SessionsTest, LiveStopWithoutGenerationEndsTimingButKeepsTheWriter) {
    ASSERT_TRUE(pipeline->start_session("kept", 1).ok());
    pipeline->stop_live_session(std::nullopt);
    EXPECT_FALSE(pipeline->current_timing().has_value());
    EXPECT_FALSE(sleep->enabled());
    EXPECT_EQ(pipeline->active_session_id(), "kept");
    ASSERT_TRUE(pipeline->stop_session("kept").ok());
}

TEST_F(SessionsTest, PauseAndResume) {
    // Each call fails with its own message while no session of either kind is open.
    EXPECT_EQ(pipeline->pause_session().error(), "No active recording session to pause");
    EXPECT_EQ(pipeline->resume_session().error(), "No active recording session to resume");

    // A live session alone is enough to pause and resume.
    pipeline->start_live_session(1);
    ASSERT_TRUE(pipeline->resume_session().ok());  // running: nothing changes
    EXPECT_EQ(pipeline->current_timing()->paused_total_ms, 0u);

    ASSERT_TRUE(pipeline->pause_session().ok());
    EXPECT_TRUE(pipeline->paused());
    clock.advance(700);
    ASSERT_TRUE(pipeline->pause_session().ok());  // the first pause's start stands
    clock.advance(300);
    ASSERT_TRUE(pipeline->resume_session().ok());
    EXPECT_FALSE(pipeline->paused());
    // 700 plus 300 ms since the first pause gives 1000.
    EXPECT_EQ(pipeline->current_timing()->paused_total_ms, 1000u);

    ASSERT_TRUE(pipeline->pause_session().ok());
    // The pause time ignores the wall clock. Stepping it back an hour still adds only the 250 ms
    // advance, giving 1250.
    clock.set_wall(clock.wall_ms() - 3'600'000);  // a wall-clock step back changes nothing
    clock.advance(250);
    ASSERT_TRUE(pipeline->resume_session().ok());
    EXPECT_EQ(pipeline->current_timing()->paused_total_ms, 1250u);
}

TEST_F(SessionsTest, SessionIdsMustBePlainFolderNames) {
    ASSERT_TRUE(pipeline->start_session("running", 1).ok());
    // Refused ids include separators, a drive colon, dots, a space, a non-ASCII letter, a tab, 65
    // characters, and an embedded NUL. The NUL is kept by the length-5 string constructor.
    const std::string refused[] = {"",
                                   ".",
                                   "..",
                                   "a/b",
                                   "a\\b",
                                   "c:",
                                   "../x",
                                   "with space",
                                   "é",
                                   "a.b",
                                   "tab\t",
                                   std::string(65, 'a'),
                                   std::string("nul\0x", 5)};
    // Every refused start still takes a generation and stops the running session before the id is
    // checked.
    auto generation = pipeline->session_generation();
    for (const auto& id : refused) {
        auto st = pipeline->start_session(id, 1);
        ASSERT_FALSE(st.ok()) << id;
        EXPECT_EQ(st.error(),
                  "Invalid session id: use 1 to 64 characters, each a letter (A-Z, a-z), a digit, "
                  "'_' or '-'");
        EXPECT_EQ(pipeline->session_generation(), ++generation);
    }
    // The running session was stopped by the first attempt, and nothing was created.
    EXPECT_FALSE(pipeline->active_session_id().has_value());
    std::size_t entries = 0;
    // Only the folder of the stopped session exists. "../x" created nothing beside
    // active_recordings either.
    for (auto& e : fs::directory_iterator(data.path() / "active_recordings")) {
        EXPECT_EQ(e.path().filename(), "running");
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(fs::exists(data.path() / "x"));

    // Ids at the edges are accepted: one character, 64 characters, and a mix of letters, digits,
    // '-' and '_'.
    for (const std::string& ok : {std::string("a"), std::string(64, 'Z'), std::string("A-z_09")})
        EXPECT_TRUE(pipeline->start_session(ok, 1).ok()) << ok;
}

// Builds a pipeline whose app data lookup fails. The start reports the wrapped error but has still
// taken generation 1.
TEST_F(SessionsTest, AppDataDirFailureIsReported) {
    PipelineDependencies deps;
    deps.events = events;
    deps.sleep_prevention = sleep;
    deps.clock = &clock;
    deps.files = files;
    deps.app_data_dir = []() -> Result<fs::path> { return Error{"no home"}; };
    RecordingPipeline broken(std::move(deps), fast_options());
    EXPECT_EQ(broken.start_session("s", 1).error(), "Failed to resolve app data dir: no home");
    EXPECT_EQ(broken.session_generation(), 1u);
}

TEST_F(SessionsTest, FolderCreationFailureIsReported) {
    // A regular file sits where the active_recordings folder belongs, so creating the session
    // folder fails. Timing and sleep prevention are left off.
    std::ofstream(data.path() / "active_recordings") << "a file where the folder belongs";
    auto st = pipeline->start_session("s", 1);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().rfind("Failed to create session dir: ", 0), 0u) << st.error();
    EXPECT_FALSE(pipeline->current_timing().has_value());
    EXPECT_FALSE(sleep->enabled());
}

TEST_F(SessionsTest, UnacknowledgedStopDetachesAndBlocksTheSameIdUntilTheWriterEnds) {
    ASSERT_TRUE(pipeline->start_session("slow", 1).ok());
    push(AudioStream::Input, 3200);
    // The writer hangs while writing input.pcm during its stop, so it never acknowledges.
    files->block_writes("input.pcm");  // the writer hangs in its stop's write-out

    ::testing::internal::CaptureStderr();
    // The stop returns an error and logs that it is detaching the writer. Even so, timing and
    // sleep prevention are cleared as for a normal stop.
    auto st = pipeline->stop_session("slow");
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(),
              "Session writer for slow did not acknowledge stop within 10s; recent audio may not "
              "be on disk yet");
    EXPECT_NE(err.find("[audio pipeline] Session writer for slow did not ack stop within 10s; "
                       "detaching"),
              std::string::npos);
    EXPECT_FALSE(pipeline->current_timing().has_value());
    EXPECT_FALSE(sleep->enabled());

    // The old writer still holds the folder's files: the same id is refused, another id works.
    auto again = pipeline->start_session("slow", 2);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(),
              "Session writer for slow from an earlier stop is still running; wait for it to "
              "finish before starting a session with the same id");
    ASSERT_TRUE(pipeline->start_session("other", 2).ok());

    // Once writes resume, the detached writer completes its stop and marks session.json inactive.
    // The same id can then start again, and startedAt 3 shows the folder was prepared anew.
    files->release_writes();
    ASSERT_TRUE(eventually([&] { return session_json("slow")["recordingActive"] == false; }));
    ASSERT_TRUE(eventually([&] { return pipeline->start_session("slow", 3).ok(); }));
    EXPECT_EQ(session_json("slow")["startedAt"], 3);
}

// A start does not wait on an old writer that never acknowledges. The new session becomes active
// regardless.
TEST_F(SessionsTest, StartGoesOnWhenTheOldWriterDoesNotAcknowledge) {
    ASSERT_TRUE(pipeline->start_session("old", 1).ok());
    push(AudioStream::Input, 3200);
    files->block_writes("input.pcm");
    ASSERT_TRUE(pipeline->start_session("new", 1).ok());
    EXPECT_EQ(pipeline->active_session_id(), "new");
    files->release_writes();
}

}  // namespace
}  // namespace velkin::audio::testing
