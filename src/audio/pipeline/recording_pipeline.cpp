/*
 * Runs recording sessions and live-only sessions. A generation counter and the SessionTiming in
 * timing_ mark the current session. Pushed audio gathers per stream into pending batches of
 * sample_rate / 5 bytes. Each batch goes to the live channels and, when a session writer is open,
 * goes to the writer as a message through its sender. session_ops_mutex_ serialises starts and
 * stops, while writer_mutex_, timing_mutex_ and each slot's mutex guard their own state. A stop
 * sends StopMessage and waits for the writer's acknowledgement, moving a writer that does not
 * answer into lingering_, to be joined later or by the destructor.
 */
#include "audio/pipeline/recording_pipeline.h"

#include <algorithm>
#include <future>

#include "audio/pipeline/session_id.h"
#include "common/log.h"

namespace velkin::audio {

namespace fs = std::filesystem;

namespace {

std::size_t slot_index(AudioStream stream) {
    return static_cast<std::size_t>(stream);
}

std::uint32_t batch_threshold(std::uint32_t sample_rate) {
    // The threshold is in bytes: at 48000 Hz a batch is submitted once it holds 9600 bytes or
    // more; rates 1 to 4 give 0, so every push is submitted at once.
    return sample_rate / 5;
}

// True when the writer sent its acknowledgement within the time-out; false on time-out and when
// the acknowledgement was dropped unsent (the writer has ended or never got the message).
bool wait_for_ack(std::future<void>& ack, std::chrono::milliseconds timeout) {
    // A promise destroyed unsent makes the future ready, and get then throws future_error, so get
    // is wrapped instead of being trusted to succeed.
    if (ack.wait_for(timeout) != std::future_status::ready) return false;
    try {
        ack.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

}  // namespace

RecordingPipeline::RecordingPipeline(PipelineDependencies deps, PipelineOptions options)
    : deps_(std::move(deps)),
      options_(options),
      reporter_(std::make_shared<PersistenceReporter>(deps_.events)) {
    // Missing dependencies fall back to a local sleep-prevention object, the POSIX file operations
    // and the system clock, so later code dereferences them without checks.
    if (!deps_.sleep_prevention)
        deps_.sleep_prevention = std::make_shared<RecordingSleepPrevention>();
    if (!deps_.files) deps_.files = make_posix_session_file_ops();
    if (!deps_.clock) deps_.clock = &SystemClock::instance();
}

// Stops an open session under session_ops_mutex_, so no start or stop can interleave, then joins
// every lingering writer thread; this can block until each detached writer ends.
RecordingPipeline::~RecordingPipeline() {
    {
        std::lock_guard ops(session_ops_mutex_);
        bool active;
        {
            std::lock_guard lock(writer_mutex_);
            active = writer_.has_value();
        }
        if (active) (void)stop_session_locked(std::nullopt);
    }
    std::lock_guard lock(lingering_mutex_);
    for (auto& writer : lingering_)
        if (writer.thread.joinable()) writer.thread.join();
}

// ---- sessions ----

void RecordingPipeline::stop_active_writer_before_start(const char* log_line) {
    // Called with session_ops_mutex_ held, so no other start or stop can clear writer_ between
    // this check and the stop below.
    bool active;
    {
        std::lock_guard lock(writer_mutex_);
        active = writer_.has_value();
    }
    if (!active) return;
    log_err(log_line);
    // The start goes on whether or not the old writer acknowledged.
    (void)stop_session_locked(std::nullopt);
}

// Also prunes the list: entries whose writer has set `ended` are joined and erased. The result
// tells whether an entry that is still running has the same id.
bool RecordingPipeline::earlier_writer_running(const std::string& session_id) {
    std::lock_guard lock(lingering_mutex_);
    bool running = false;
    for (auto it = lingering_.begin(); it != lingering_.end();) {
        if (it->ended->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = lingering_.erase(it);
            continue;
        }
        if (*it->session_id == session_id) running = true;
        ++it;
    }
    return running;
}

Status RecordingPipeline::start_session(const std::string& session_id,
                                        std::uint64_t started_at_ms) {
    std::lock_guard ops(session_ops_mutex_);
    stop_active_writer_before_start(
        "[audio pipeline] start_session called with a session already active; stopping it");

    // The new generation is taken before any check, so even a start that fails below makes batches
    // and live stops of the older generation stale; the first session gets generation 1.
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    // Drops unsent batches so that audio of the previous session never lands in the new one.
    clear_pending_batches();

    auto app_dir = deps_.app_data_dir();
    if (!app_dir) return wrap_error("Failed to resolve app data dir: ", app_dir.error());
    if (auto st = validate_session_id(session_id); !st) return st;
    // A detached writer with the same id may still be writing into the same folder, so reusing the
    // id is refused.
    if (earlier_writer_running(session_id))
        return Error{"Session writer for " + session_id +
                     " from an earlier stop is still running; wait for it to finish before "
                     "starting a session with the same id"};

    const fs::path folder = *app_dir / kActiveRecordingsDir / session_id;
    SessionFileOps& files = *deps_.files;
    if (auto st = files.create_directories(folder); !st)
        return wrap_error("Failed to create session dir: ", st.error());

    SessionMetadata metadata;
    metadata.session_id = session_id;
    metadata.started_at = started_at_ms;
    metadata.recording_active = true;
    if (auto st = write_session_json(files, folder, metadata, *deps_.clock); !st)
        return wrap_error("Failed to write session metadata: ", st.error());

    // open_replace truncates the manifest; the returned file is released when the if statement
    // ends.
    if (auto manifest = files.open_replace(folder / kManifestFile); !manifest)
        return wrap_error("Failed to initialize manifest: ", manifest.error());
    (void)files.remove_file(folder / kInputPcmFile);
    (void)files.remove_file(folder / kOutputPcmFile);

    // The backlog report goes out at most once per session; resetting the flag here re-arms it.
    backlog_warning_sent_.store(false);
    SessionWriterSetup setup;
    setup.folder = folder;
    setup.metadata = std::move(metadata);
    setup.generation = generation;
    setup.files = deps_.files;
    setup.reporter = reporter_;
    setup.clock = deps_.clock;
    setup.timings = options_.writer_timings;
    auto handle = spawn_session_writer(std::move(setup));
    if (!handle) return wrap_error("Failed to spawn session writer: ", handle.error());

    {
        // timing_ is set before writer_, so a batch submitted in between reaches the live channels
        // but finds no writer and is not saved.
        std::lock_guard lock(timing_mutex_);
        timing_ = begin_session_timing(generation, started_at_ms, deps_.clock->wall_ms(),
                                       deps_.clock->monotonic_ms());
    }
    paused_.store(false);
    {
        std::lock_guard lock(writer_mutex_);
        writer_ = std::move(*handle);
    }
    log_out("[audio pipeline] Session writer started for " + session_id);
    // Sleep prevention is enabled only after every step has succeeded; a start that fails returns
    // before this line.
    deps_.sleep_prevention->enable_sleep_prevention();
    return {};
}

Status RecordingPipeline::stop_session(const std::optional<std::string>& session_id) {
    std::lock_guard ops(session_ops_mutex_);
    return stop_session_locked(session_id);
}

Status RecordingPipeline::stop_session_locked(const std::optional<std::string>& session_id) {
    std::optional<SessionWriterHandle> handle;
    {
        std::lock_guard lock(writer_mutex_);
        // A stop naming an id other than the open writer's is ignored and reported as success; a
        // stop with no id, or with no writer open, goes on.
        if (session_id && writer_ && *writer_->session_id != *session_id) {
            log_out("[audio pipeline] Ignoring stop for " + *session_id + " (active session is " +
                    *writer_->session_id + ")");
            return {};
        }
        // swap moves the writer out, so from here writer_ is empty and new batches find no writer.
        handle.swap(writer_);
    }
    if (!handle) {
        // With no writer, pending batches are still submitted, and submit_batch forwards them to
        // the live channels before it looks for a writer.
        flush_pending_batches(nullptr);
        return {};
    }

    const WriterRef ref = ref_of(*handle);
    // The remaining batches go to this writer by explicit reference, because writer_ is already
    // empty, and they are queued ahead of StopMessage.
    flush_pending_batches(&ref);

    std::promise<void> ack;
    auto acked_future = ack.get_future();
    (void)handle->sender.send(StopMessage{std::move(ack)});
    const bool acked = wait_for_ack(acked_future, options_.stop_ack_timeout);
    const std::string id = *handle->session_id;
    if (acked) {
        // The thread is joined only after an acknowledgement, so a stop never blocks on an
        // unresponsive writer; otherwise the thread, id and ended flag move to lingering_.
        handle->thread.join();
    } else {
        log_err("[audio pipeline] Session writer for " + id +
                " did not ack stop within 10s; detaching");
        std::lock_guard lock(lingering_mutex_);
        lingering_.push_back({std::move(handle->thread), handle->session_id, handle->ended});
    }
    {
        std::lock_guard lock(timing_mutex_);
        // timing_ is cleared whether or not the writer acknowledged, which makes any later push of
        // this generation stale.
        timing_.reset();
    }
    paused_.store(false);
    log_out("[audio pipeline] Session writer stopped for " + id +
            " (acked: " + (acked ? "true" : "false") + ")");
    deps_.sleep_prevention->disable_sleep_prevention();
    if (!acked)
        return Error{"Session writer for " + id +
                     " did not acknowledge stop within 10s; recent audio may not be on disk yet"};
    return {};
}

// Sets up the same generation and timing as a recording session but opens no writer, so
// submit_batch forwards each batch live and stops there.
std::uint64_t RecordingPipeline::start_live_session(std::uint64_t started_at_ms) {
    std::lock_guard ops(session_ops_mutex_);
    stop_active_writer_before_start(
        "[audio pipeline] start_live_session called with a session writer active; stopping it");
    const std::uint64_t generation = generation_.fetch_add(1) + 1;
    clear_pending_batches();
    {
        std::lock_guard lock(timing_mutex_);
        timing_ = begin_session_timing(generation, started_at_ms, deps_.clock->wall_ms(),
                                       deps_.clock->monotonic_ms());
    }
    paused_.store(false);
    log_out("[audio pipeline] Live-only session started for generation " +
            std::to_string(generation));
    deps_.sleep_prevention->enable_sleep_prevention();
    // The returned generation lets the caller's later stop name this session.
    return generation;
}

void RecordingPipeline::stop_live_session(std::optional<std::uint64_t> generation) {
    std::lock_guard ops(session_ops_mutex_);
    // A stop is stale when it names a generation other than the current timing's, including when
    // no session runs; a stop without a generation stops whatever runs.
    auto stale = [&] { return generation && (!timing_ || timing_->generation != *generation); };
    {
        std::lock_guard lock(timing_mutex_);
        if (stale()) {
            log_out("[audio pipeline] Ignoring stale live-session stop (generation Some(" +
                    std::to_string(*generation) + "))");
            return;
        }
    }
    // Pending batches are forwarded before timing_ is cleared, because submit_batch drops them
    // once the generation is no longer current; timing_mutex_ is released meanwhile, so staleness
    // is checked again.
    flush_pending_batches(nullptr);
    {
        std::lock_guard lock(timing_mutex_);
        if (stale()) return;
        timing_.reset();
    }
    paused_.store(false);
    log_out("[audio pipeline] Live-only session stopped");
    deps_.sleep_prevention->disable_sleep_prevention();
}

// Needs only timing_, so it works for live-only sessions too; paused_ is set before the flush so
// that no new audio joins a slot once the flush has taken it.
Status RecordingPipeline::pause_session() {
    {
        std::lock_guard lock(timing_mutex_);
        if (!timing_) return Error{"No active recording session to pause"};
        paused_.store(true);
        pause_timing(*timing_, deps_.clock->monotonic_ms());
    }
    flush_pending_batches(nullptr);
    return {};
}

Status RecordingPipeline::resume_session() {
    std::lock_guard lock(timing_mutex_);
    if (!timing_) return Error{"No active recording session to resume"};
    resume_timing(*timing_, deps_.clock->monotonic_ms());
    // paused_ is cleared only after the timing has resumed, under the same lock.
    paused_.store(false);
    return {};
}

// Forwards pending batches first, then sends FlushMessage through a copy of the sender taken under
// writer_mutex_, so the wait runs without the lock; the wait's result is ignored.
void RecordingPipeline::flush_active_session() {
    flush_pending_batches(nullptr);
    WriterSender sender;
    {
        std::lock_guard lock(writer_mutex_);
        if (!writer_) return;
        sender = writer_->sender;
    }
    std::promise<void> ack;
    auto acked = ack.get_future();
    (void)sender.send(FlushMessage{std::move(ack)});
    (void)wait_for_ack(acked, options_.flush_ack_timeout);
}

bool RecordingPipeline::is_current_generation(std::uint64_t generation) const {
    std::lock_guard lock(timing_mutex_);
    return timing_ && timing_->generation == generation;
}

// ---- channels, metadata, events ----

std::uint64_t RecordingPipeline::register_stream_channel(AudioStream stream,
                                                         ByteChannelPtr channel) {
    return live_.register_channel(stream, std::move(channel));
}

void RecordingPipeline::unregister_stream_channel(AudioStream stream,
                                                  std::optional<std::uint64_t> token) {
    live_.unregister_channel(stream, token);
}

void RecordingPipeline::set_session_metadata(MetadataChange title, MetadataChange user_id) {
    std::lock_guard lock(writer_mutex_);
    // Metadata changes made while no writer is open, including during a live-only session, are
    // dropped.
    if (!writer_) return;
    (void)writer_->sender.send(MetadataMessage{std::move(title), std::move(user_id)});
}

void RecordingPipeline::store_audio_app_handle(std::shared_ptr<EventSink> events) {
    reporter_->store_sink(std::move(events));
}

// ---- batching ----

RecordingPipeline::PendingBatch RecordingPipeline::new_pending_batch(
    std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
    std::uint64_t generation) const {
    PendingBatch batch;
    // Room for a whole batch up front, so that appends do not reallocate; bounded for odd rates.
    batch.bytes.reserve(std::max<std::size_t>(
        bytes.size(), std::min<std::size_t>(batch_threshold(sample_rate), 1 << 16)));
    batch.bytes.assign(bytes.begin(), bytes.end());
    batch.generation = generation;
    // A batch's capture time is the time of its first push; submit_batch turns it into the batch's
    // timeline start.
    batch.captured_mono_ms = deps_.clock->monotonic_ms();
    batch.sample_rate = sample_rate;
    return batch;
}

void RecordingPipeline::push_captured_audio(AudioStream stream, std::span<const std::uint8_t> bytes,
                                            std::uint32_t sample_rate, std::uint64_t generation) {
    // The cheap checks come first: the atomic generation, empty input, rate 0 and paused; only
    // then does the timing check take timing_mutex_.
    if (generation != generation_.load() || bytes.empty() || sample_rate == 0 || paused_.load() ||
        !is_current_generation(generation))
        return;

    PendingSlot& slot = pending_[slot_index(stream)];
    std::lock_guard lock(slot.mutex);
    // Checked again under the slot lock, so that after a pause's flush has taken the slot no audio
    // is added to it.
    if (paused_.load()) return;

    if (!slot.batch) {
        slot.batch = new_pending_batch(bytes, sample_rate, generation);
    } else if (slot.batch->generation != generation) {
        // A batch left from an older generation is replaced and its audio dropped.
        slot.batch = new_pending_batch(bytes, sample_rate, generation);
    } else if (slot.batch->sample_rate != sample_rate) {
        // A change of rate submits the old batch on its own, so one message never mixes rates.
        PendingBatch previous = std::move(*slot.batch);
        slot.batch.reset();
        submit_batch(stream, std::move(previous), nullptr);
        slot.batch = new_pending_batch(bytes, sample_rate, generation);
    } else {
        slot.batch->bytes.insert(slot.batch->bytes.end(), bytes.begin(), bytes.end());
    }

    // The threshold uses the batch's own rate; a push larger than the threshold is submitted
    // whole, e.g. 20000 bytes at 48000 Hz as one message.
    if (slot.batch->bytes.size() >= batch_threshold(slot.batch->sample_rate)) {
        PendingBatch full = std::move(*slot.batch);
        slot.batch.reset();
        // submit_batch runs with slot.mutex held, so other pushes of this stream wait while the
        // batch is forwarded and sent.
        submit_batch(stream, std::move(full), nullptr);
    }
}

RecordingPipeline::WriterRef RecordingPipeline::ref_of(const SessionWriterHandle& handle) {
    // Copies the sender and the shared pointers, so a WriterRef stays usable after writer_ has
    // been moved out, as it is in stop_session_locked.
    return WriterRef{handle.sender, handle.queued_bytes, handle.session_id, handle.generation};
}

std::optional<RecordingPipeline::WriterRef> RecordingPipeline::clone_active_writer() const {
    std::lock_guard lock(writer_mutex_);
    if (!writer_) return std::nullopt;
    return ref_of(*writer_);
}

void RecordingPipeline::submit_batch(AudioStream stream, PendingBatch batch,
                                     const WriterRef* writer) {
    // Both generation checks are repeated, because a batch may have waited in a slot or in a
    // stop's flush while a new session began.
    if (batch.generation != generation_.load() || !is_current_generation(batch.generation)) return;

    std::optional<std::uint64_t> timeline;
    {
        std::lock_guard lock(timing_mutex_);
        // The timeline start is computed only if timing_ still belongs to this batch's generation
        // at this moment.
        if (timing_ && timing_->generation == batch.generation)
            timeline = timeline_start_ms(*timing_, batch.captured_mono_ms);
    }

    // The live channels get every current batch, whether or not a writer is open; only saving the
    // batch needs the timeline.
    live_.forward(stream, batch.bytes, batch.sample_rate);
    if (!timeline) return;

    std::optional<WriterRef> cloned;
    if (!writer) {
        cloned = clone_active_writer();
        if (!cloned) return;
        writer = &*cloned;
    }
    if (writer->generation != batch.generation) {
        // A session started between the checks above: its writer never gets older audio.
        log_err("[audio pipeline] Dropped " + std::string(stream_name(stream)) +
                " batch of generation " + std::to_string(batch.generation) +
                " because the active session writer is for generation " +
                std::to_string(writer->generation));
        return;
    }

    const std::uint64_t length = batch.bytes.size();
    // The count is raised before the send so that concurrent submits see each other's bytes; e.g.
    // with a limit of 33554432, 33550000 bytes queued and a 9600-byte batch, the total is 33559600
    // and the batch is refused.
    const std::uint64_t total = writer->queued_bytes->fetch_add(length) + length;
    if (total <= options_.writer_backlog_limit_bytes) {
        AudioBatchMessage message{stream, std::move(batch.bytes), batch.sample_rate, *timeline,
                                  batch.generation};
        if (!writer->sender.send(std::move(message))) {
            // An unsent batch gives its bytes back, so the count covers only batches handed to the
            // writer.
            writer->queued_bytes->fetch_sub(length);
            log_err("[audio pipeline] Dropped " + std::string(stream_name(stream)) +
                    " batch because the writer channel is closed");
        }
        return;
    }
    // A refused batch is missing from the saved copy but has already gone to the live channels
    // above.
    writer->queued_bytes->fetch_sub(length);
    // exchange returns the old flag, so only the first refusal in a session reports; the reported
    // total includes the refused batch.
    if (!backlog_warning_sent_.exchange(true))
        reporter_->report_writer_backlog(*writer->session_id, total,
                                         options_.writer_backlog_limit_bytes);
}

void RecordingPipeline::flush_pending_batches(const WriterRef* writer) {
    for (AudioStream stream : {AudioStream::Input, AudioStream::Output}) {
        std::optional<PendingBatch> batch;
        {
            PendingSlot& slot = pending_[slot_index(stream)];
            std::lock_guard lock(slot.mutex);
            // swap takes the batch out under the lock; it is then submitted without the slot lock
            // held.
            batch.swap(slot.batch);
        }
        if (batch) submit_batch(stream, std::move(*batch), writer);
    }
}

void RecordingPipeline::clear_pending_batches() {
    for (AudioStream stream : {AudioStream::Input, AudioStream::Output}) {
        PendingSlot& slot = pending_[slot_index(stream)];
        std::lock_guard lock(slot.mutex);
        slot.batch.reset();
    }
}

// ---- observation ----

std::optional<std::string> RecordingPipeline::active_session_id() const {
    std::lock_guard lock(writer_mutex_);
    if (!writer_) return std::nullopt;
    // Returns a copy of the id, so it stays valid after the lock is released.
    return *writer_->session_id;
}

std::uint64_t RecordingPipeline::writer_queued_bytes() const {
    std::lock_guard lock(writer_mutex_);
    // Returns 0 both when no writer is open and when the writer has nothing queued.
    return writer_ ? writer_->queued_bytes->load() : 0;
}

std::uint64_t RecordingPipeline::writer_messages_handled() const {
    std::lock_guard lock(writer_mutex_);
    return writer_ ? writer_->messages_handled->load() : 0;
}

std::optional<SessionTiming> RecordingPipeline::current_timing() const {
    std::lock_guard lock(timing_mutex_);
    return timing_;
}

}  // namespace velkin::audio
