/*
 * Runs one session's disk work on its own thread. spawn_session_writer builds the channel and the
 * shared counters, gives the receiving side to a SessionWriterRun and starts the thread, while the
 * handle keeps the sender. The run loop takes messages in order: batches append PCM bytes and a
 * manifest line, metadata changes and a timer rewrite session.json through write_session_json, and
 * Flush and Stop force the files to disk before acknowledging. After a failed append or sync the
 * writers are closed, the folder is repaired and the byte counts are reset from disk.
 */
#include "audio/pipeline/session_writer.h"

#include <pthread.h>

#include <array>
#include <optional>
#include <system_error>

#include "audio/pipeline/buffered_file_writer.h"
#include "audio/pipeline/session_repair.h"
#include "common/log.h"

namespace velkin::audio {

namespace fs = std::filesystem;

Status write_session_json(SessionFileOps& files, const fs::path& folder, SessionMetadata& metadata,
                          const Clock& clock) {
    metadata.updated_at = wall_time_ms(clock);
    const std::string text = format_session_json(metadata);
    const auto temp_path = folder / kSessionJsonTempFile;
    auto replace = [&]() -> Status {
        auto file = files.open_replace(temp_path);
        if (!file) return std::move(file).take_error();
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (auto st = (*file)->write_all(bytes); !st) return st;
        if (auto st = (*file)->sync_data(); !st) return st;
        file->reset();
        return files.rename_file(temp_path, folder / kSessionJsonFile);
    };
    // On any failure session.json keeps its last complete text; only the temp file is removed.
    if (auto st = replace(); !st) {
        (void)files.remove_file(temp_path);
        return st;
    }
    // The rename itself is in place now; forcing the folder only makes it survive a power cut, so
    // a failure here does not make the write a failure.
    (void)files.sync_directory(folder);
    return {};
}

namespace {

class SessionWriterRun {
  public:
    SessionWriterRun(SessionWriterSetup setup, std::shared_ptr<WriterChannel> channel,
                     std::shared_ptr<const std::string> session_id,
                     std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes,
                     std::shared_ptr<std::atomic<std::uint64_t>> messages_handled,
                     std::shared_ptr<std::atomic<bool>> ended)
        : setup_(std::move(setup)),
          channel_(std::move(channel)),
          session_id_(std::move(session_id)),
          queued_bytes_(std::move(queued_bytes)),
          messages_handled_(std::move(messages_handled)),
          ended_(std::move(ended)) {
        // Both timers start at construction, so the first rewrite and the first forced sync each
        // wait a full interval.
        last_json_write_mono_ = setup_.clock->monotonic_ms();
        last_sync_mono_ = last_json_write_mono_;
    }

    void run() {
        WriterMessage message;
        for (;;) {
            std::optional<std::chrono::milliseconds> timeout;
            // Waits without limit while nothing is unforced; with unforced data it wakes every
            // idle_poll so on_idle can force it even when no batch arrives.
            if (unsynced_) timeout = setup_.timings.idle_poll;
            auto received = channel_->receive(message, timeout);
            if (received == WriterChannel::Received::Closed) break;
            if (received == WriterChannel::Received::Timeout) {
                on_idle();
                continue;
            }
            // Counted after handling, Stop included, so a reader of messages_handled sees a
            // message as done only once its disk work is over.
            const bool go_on = std::visit([this](auto& m) { return handle(m); }, message);
            messages_handled_->fetch_add(1);
            if (!go_on) break;
        }
        // Reached on Stop or when every sender is gone: buffers are pushed out, close_receiver
        // drops anything still queued, and ended is set last.
        close_writers();
        channel_->close_receiver();
        ended_->store(true);
    }

  private:
    using WriterSlot = std::optional<BufferedFileWriter>;

    // Each handler answers whether the loop goes on.
    bool handle(AudioBatchMessage& batch) {
        // Subtracted before anything else, so dropped batches and failed writes also leave the
        // queued count.
        queued_bytes_->fetch_sub(batch.bytes.size());
        if (batch.generation != setup_.generation) {
            // Audio of another session never lands in this session's files.
            log_err("[audio pipeline] Dropped " + std::string(stream_name(batch.stream)) +
                    " batch of generation " + std::to_string(batch.generation) +
                    " in the writer of session " + *session_id_ + " (generation " +
                    std::to_string(setup_.generation) + ")");
            return true;
        }
        // A failure does not end the loop: after the repair, the next batch opens fresh files at
        // the repaired offsets.
        if (auto st = append_batch(batch); !st) {
            write_failure(st.error());
            return true;
        }
        if (auto st = periodic_write_out(); !st) write_failure(st.error());
        // Frees the audio now, not when the next receive overwrites the reused message.
        batch.bytes = {};
        return true;
    }

    bool handle(MetadataMessage& change) {
        if (change.title) setup_.metadata.title = *change.title;
        if (change.user_id) setup_.metadata.user_id = *change.user_id;
        // A failed metadata write is reported but starts no repair, since no audio file was
        // touched.
        if (auto st = write_json(); !st) report_once(st.error());
        return true;
    }

    bool handle(FlushMessage& flush) {
        if (auto st = sync_all(); !st) {
            report_once(st.error());
            // The ack is sent even after a failure, so a flush waiter never hangs; the
            // session.json result is ignored here.
            repair();
        }
        (void)write_json();
        flush.ack.set_value();
        return true;
    }

    bool handle(StopMessage& stop) {
        // Stop reports every failure directly, even after report_once has spoken, then ends the
        // loop by returning false.
        if (auto st = sync_all(); !st) {
            setup_.reporter->report_persistence_error(*session_id_, st.error());
            repair();
        }
        setup_.metadata.recording_active = false;
        if (auto st = write_json(); !st)
            setup_.reporter->report_persistence_error(*session_id_, st.error());
        stop.ack.set_value();
        return false;
    }

    Status append_batch(const AudioBatchMessage& batch) {
        const bool input = batch.stream == AudioStream::Input;
        WriterSlot& pcm = input ? input_writer_ : output_writer_;
        std::uint64_t& written = input ? input_bytes_ : output_bytes_;
        // The manifest offset is the stream's count before this batch: after two 4096-byte input
        // batches the third gets byteOffset 8192.
        const std::uint64_t byte_offset = written;

        if (auto st = open_if_needed(pcm, pcm_file_name(batch.stream)); !st) return st;
        // Set before the write, since a write that fails halfway may still leave unforced bytes.
        unsynced_ = true;
        if (auto st = pcm->write(batch.bytes); !st) return st;

        std::string line = format_manifest_line(batch.stream, byte_offset, batch.bytes.size(),
                                                batch.sample_rate, batch.timeline_start_ms);
        if (auto st = open_if_needed(manifest_writer_, kManifestFile); !st) return st;
        if (auto st = manifest_writer_->write(
                std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
            !st)
            return st;
        static constexpr std::uint8_t kLineFeed[] = {'\n'};
        if (auto st = manifest_writer_->write(kLineFeed); !st) return st;
        // The count grows only after both the PCM bytes and the whole manifest line are written;
        // after an earlier failure repair() resets it from disk.
        written += batch.bytes.size();
        return {};
    }

    Status open_if_needed(WriterSlot& slot, const char* file_name) {
        if (slot) return {};
        auto file = setup_.files->open_append(setup_.folder / file_name);
        if (!file) return std::move(file).take_error();
        slot.emplace(std::move(*file));
        return {};
    }

    Status periodic_write_out() {
        const auto now = setup_.clock->monotonic_ms();
        // Nothing happens until write_out_interval_ms after the last successful session.json
        // write; since that time moves only on success, a failing rewrite is tried again with each
        // batch.
        if (now - last_json_write_mono_ < setup_.timings.write_out_interval_ms) return {};
        // When the durable interval has also passed, a full sync takes the place of the plain
        // write-out; either way session.json follows.
        if (now - last_sync_mono_ >= setup_.timings.durable_sync_interval_ms) {
            if (auto st = sync_all(); !st) return st;
        } else {
            for (WriterSlot* slot : writers())
                if (*slot)
                    if (auto st = (*slot)->write_out(); !st) return st;
        }
        return write_json();
    }

    void on_idle() {
        const auto now = setup_.clock->monotonic_ms();
        if (now - last_sync_mono_ < setup_.timings.durable_sync_interval_ms) return;
        if (auto st = sync_all(); !st) write_failure(st.error());
    }

    // Each open file in turn: buffer out, then forced to the disk (PCM before the manifest, so
    // that a forced manifest line never points at audio that is not forced yet). Stops at the
    // first failure.
    Status sync_all() {
        for (WriterSlot* slot : writers())
            if (*slot)
                if (auto st = (*slot)->sync(); !st) return st;
        // Cleared, and the time taken, only once every open file has synced.
        unsynced_ = false;
        last_sync_mono_ = setup_.clock->monotonic_ms();
        return {};
    }

    Status write_json() {
        auto st = write_session_json(*setup_.files, setup_.folder, setup_.metadata, *setup_.clock);
        if (st) last_json_write_mono_ = setup_.clock->monotonic_ms();
        return st;
    }

    void write_failure(const std::string& error) {
        report_once(error);
        repair();
    }

    // Only the first error reaches the reporter through here; later ones stay silent.
    void report_once(const std::string& error) {
        if (error_reported_) return;
        error_reported_ = true;
        setup_.reporter->report_persistence_error(*session_id_, error);
    }

    void repair() {
        // Writers are pushed out and closed first, so the repair sees every buffered byte and
        // later appends reopen the files.
        close_writers();
        auto counts = repair_session_folder(*setup_.files, setup_.folder);
        // New offsets: the larger of each file's size and its manifest coverage.
        input_bytes_ = counts.input;
        output_bytes_ = counts.output;
        unsynced_ = false;
    }

    void close_writers() {
        for (WriterSlot* slot : writers()) {
            if (*slot) (void)(*slot)->write_out();
            slot->reset();
        }
    }

    // Both PCM slots come before the manifest, the order sync_all relies on.
    std::array<WriterSlot*, 3> writers() {
        return {&input_writer_, &output_writer_, &manifest_writer_};
    }

    SessionWriterSetup setup_;
    std::shared_ptr<WriterChannel> channel_;
    std::shared_ptr<const std::string> session_id_;
    std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes_;
    std::shared_ptr<std::atomic<std::uint64_t>> messages_handled_;
    std::shared_ptr<std::atomic<bool>> ended_;

    WriterSlot input_writer_;
    WriterSlot output_writer_;
    WriterSlot manifest_writer_;
    std::uint64_t input_bytes_ = 0;
    std::uint64_t output_bytes_ = 0;
    std::int64_t last_json_write_mono_ = 0;
    std::int64_t last_sync_mono_ = 0;
    bool unsynced_ = false;
    bool error_reported_ = false;
};

}  // namespace

Result<SessionWriterHandle> spawn_session_writer(SessionWriterSetup setup) {
    auto channel = std::make_shared<WriterChannel>();
    SessionWriterHandle handle;
    // The sender is counted before the thread starts, so the receiver cannot find zero senders and
    // close before the first message.
    handle.sender = WriterSender(channel);
    handle.session_id = std::make_shared<const std::string>(setup.metadata.session_id);
    handle.generation = setup.generation;
    handle.queued_bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
    handle.messages_handled = std::make_shared<std::atomic<std::uint64_t>>(0);
    handle.ended = std::make_shared<std::atomic<bool>>(false);

    auto run = std::make_unique<SessionWriterRun>(std::move(setup), channel, handle.session_id,
                                                  handle.queued_bytes, handle.messages_handled,
                                                  handle.ended);
    try {
        handle.thread = std::thread([run = std::move(run)] {
            // Thread names are limited to 15 characters: "recording-session-writer" is cut.
            pthread_setname_np(pthread_self(), "recording-sessi");
            run->run();
        });
    } catch (const std::system_error& e) {
        return Error{e.what()};
    }
    return handle;
}

}  // namespace velkin::audio
