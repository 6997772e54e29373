// A pipeline over a temporary data directory, a hand-driven clock, recorded events and sleep
// switches, and file operations that can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include "audio/pipeline/recording_pipeline.h"
#include "common/json.h"
#include "pipeline_test_support.h"

namespace velkin::audio::testing {

inline PipelineOptions fast_options() {
    PipelineOptions options;
    options.stop_ack_timeout = std::chrono::milliseconds(300);
    options.flush_ack_timeout = std::chrono::milliseconds(300);
    options.writer_timings.idle_poll = std::chrono::milliseconds(5);
    return options;
}

class PipelineTest : public ::testing::Test {
  protected:
    void SetUp() override { make_pipeline(fast_options()); }
    void TearDown() override {
        files->release_writes();
        pipeline.reset();
    }

    void make_pipeline(PipelineOptions options) {
        pipeline.reset();
        PipelineDependencies deps;
        deps.events = events;
        deps.sleep_prevention = sleep;
        deps.clock = &clock;
        deps.files = files;
        auto root = data.path();
        deps.app_data_dir = [root]() -> Result<std::filesystem::path> { return root; };
        pipeline = std::make_unique<RecordingPipeline>(std::move(deps), options);
    }

    std::filesystem::path folder(const std::string& id) const {
        return data.path() / "active_recordings" / id;
    }

    // Pushes one packet of the current generation; ramp samples start at `first_sample`.
    void push(AudioStream stream, std::size_t bytes, std::uint32_t rate = 16000,
              std::uint32_t first_sample = 0) {
        auto pcm = ramp_bytes(first_sample, bytes);
        pipeline->push_captured_audio(stream, pcm, rate, pipeline->session_generation());
    }

    // Waits until the active writer has handled `count` messages in all.
    void wait_for_writer(std::uint64_t count) {
        ASSERT_TRUE(eventually([&] { return pipeline->writer_messages_handled() >= count; }))
            << "writer handled " << pipeline->writer_messages_handled() << " of " << count;
    }

    Json session_json(const std::string& id) const {
        return Json::parse(read_text(folder(id) / "session.json"));
    }

    std::size_t persistence_errors() const {
        return events->named("recording-persistence-error").size();
    }

    TempDir data;
    ManualClock clock{1'700'000'000'000};
    std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
    std::shared_ptr<RecordingSleepPrevention> sleep = std::make_shared<RecordingSleepPrevention>();
    std::shared_ptr<FaultyFileOps> files = std::make_shared<FaultyFileOps>();
    std::unique_ptr<RecordingPipeline> pipeline;
};

}  // namespace velkin::audio::testing
