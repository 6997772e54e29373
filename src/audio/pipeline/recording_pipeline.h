// The recording pipeline: sessions (file-backed and live-only) with their generation, timing and
// pause state; batching of captured audio per stream into batches of about 100 ms; live delivery
// of every batch to the interface's channels; and the session writer of a file-backed session.
//
// Locks, outermost first: the session-operation lock (starts and stops of either kind run one at
// a time), then a stream's pending-batch lock, then at most one of the timing lock, the writer
// slot lock, the live-channel lock and the reporter's lock. None of the inner locks is held while
// another is taken.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_interfaces.h"
#include "audio/pipeline/live_channels.h"
#include "audio/pipeline/persistence_reporter.h"
#include "audio/pipeline/session_file_ops.h"
#include "audio/pipeline/session_timing.h"
#include "audio/pipeline/session_writer.h"
#include "audio/pipeline/writer_channel.h"
#include "common/app_paths.h"
#include "common/byte_channel.h"
#include "common/clock.h"
#include "common/event_sink.h"
#include "common/recording_power.h"
#include "common/result.h"

namespace velkin::audio {

inline constexpr const char* kActiveRecordingsDir = "active_recordings";

struct PipelineDependencies {
    std::shared_ptr<EventSink> events;
    std::shared_ptr<SleepPrevention> sleep_prevention;
    const Clock* clock = &SystemClock::instance();
    std::shared_ptr<SessionFileOps> files = make_posix_session_file_ops();
    std::function<Result<std::filesystem::path>()> app_data_dir = [] {
        return resolve_app_data_dir();
    };
};

struct PipelineOptions {
    std::chrono::milliseconds stop_ack_timeout{10000};
    std::chrono::milliseconds flush_ack_timeout{5000};
    std::uint64_t writer_backlog_limit_bytes = kWriterBacklogLimitBytes;
    SessionWriterTimings writer_timings;
};

class RecordingPipeline final : public AudioSampleSink {
  public:
    explicit RecordingPipeline(PipelineDependencies deps, PipelineOptions options = {});
    // Stops an open file-backed session and waits for every writer thread to end.
    ~RecordingPipeline() override;
    RecordingPipeline(const RecordingPipeline&) = delete;
    RecordingPipeline& operator=(const RecordingPipeline&) = delete;

    // Sessions. Starts and stops may wait for a writer (up to the stop time-out).
    Status start_session(const std::string& session_id, std::uint64_t started_at_ms);
    Status stop_session(const std::optional<std::string>& session_id);
    std::uint64_t start_live_session(std::uint64_t started_at_ms);
    void stop_live_session(std::optional<std::uint64_t> generation);
    Status pause_session();
    Status resume_session();
    // Submits the pending batches and, with a file-backed session open, has its writer force its
    // files to the disk, waiting up to the flush time-out. Reports nothing.
    void flush_active_session();
    bool is_current_generation(std::uint64_t generation) const;

    // Live channels.
    std::uint64_t register_stream_channel(AudioStream stream, ByteChannelPtr channel);
    void unregister_stream_channel(AudioStream stream, std::optional<std::uint64_t> token);

    // Queues a session.json change to the active writer; dropped when none is active.
    void set_session_metadata(MetadataChange title, MetadataChange user_id);

    // Replaces the sink through which persistence errors reach the interface.
    void store_audio_app_handle(std::shared_ptr<EventSink> events);

    // AudioSampleSink.
    std::uint64_t session_generation() const override { return generation_.load(); }
    void push_captured_audio(AudioStream stream, std::span<const std::uint8_t> bytes,
                             std::uint32_t sample_rate, std::uint64_t generation) override;

    // Observation, for the shell's logs, tests and the benchmark.
    std::optional<std::string> active_session_id() const;
    std::uint64_t writer_queued_bytes() const;
    // Messages the active writer has finished handling (0 without one): lets a caller wait until
    // the writer has caught up with what it sent.
    std::uint64_t writer_messages_handled() const;
    std::optional<SessionTiming> current_timing() const;
    bool paused() const { return paused_.load(); }

  private:
    struct PendingBatch {
        std::vector<std::uint8_t> bytes;
        std::uint64_t generation = 0;
        std::int64_t captured_mono_ms = 0;
        std::uint32_t sample_rate = 0;
    };
    struct PendingSlot {
        std::mutex mutex;
        std::optional<PendingBatch> batch;
    };
    // A further sender of a writer with what a submission needs of it.
    struct WriterRef {
        WriterSender sender;
        std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes;
        std::shared_ptr<const std::string> session_id;
        std::uint64_t generation = 0;
    };
    // A writer whose stop was not acknowledged in time: it runs on, and no new session may use
    // its folder until it has ended.
    struct LingeringWriter {
        std::thread thread;
        std::shared_ptr<const std::string> session_id;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    Status stop_session_locked(const std::optional<std::string>& session_id);
    void stop_active_writer_before_start(const char* log_line);
    bool earlier_writer_running(const std::string& session_id);

    PendingBatch new_pending_batch(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
                                   std::uint64_t generation) const;
    void submit_batch(AudioStream stream, PendingBatch batch, const WriterRef* writer);
    void flush_pending_batches(const WriterRef* writer);
    void clear_pending_batches();
    std::optional<WriterRef> clone_active_writer() const;
    static WriterRef ref_of(const SessionWriterHandle& handle);

    PipelineDependencies deps_;
    PipelineOptions options_;
    std::shared_ptr<PersistenceReporter> reporter_;

    std::mutex session_ops_mutex_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> backlog_warning_sent_{false};

    mutable std::mutex timing_mutex_;
    std::optional<SessionTiming> timing_;

    mutable std::mutex writer_mutex_;
    std::optional<SessionWriterHandle> writer_;

    std::mutex lingering_mutex_;
    std::vector<LingeringWriter> lingering_;

    PendingSlot pending_[2];
    LiveChannelRegistry live_;
};

}  // namespace velkin::audio
