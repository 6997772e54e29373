// The session writer: one thread per file-backed session ("recording-session-writer") that does
// all of the session folder's disk work. It appends each batch to its stream's PCM file and a
// manifest line to chunks.ndjson, rewrites session.json about once a second (atomically), forces
// the files to the disk every couple of seconds and on Flush and Stop, and after a failed write
// reports once, repairs the folder and goes on with freshly opened files.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "audio/pipeline/persistence_reporter.h"
#include "audio/pipeline/session_file_ops.h"
#include "audio/pipeline/session_format.h"
#include "audio/pipeline/writer_channel.h"
#include "common/clock.h"
#include "common/result.h"

namespace velkin::audio {

struct SessionWriterTimings {
    // Buffered bytes reach the operating system and session.json is rewritten when a batch
    // arrives this long after the last session.json write.
    std::int64_t write_out_interval_ms = 1000;
    // The files are forced to the disk at most this long after their first unforced write, so a
    // power cut loses seconds, not the session since the last explicit flush.
    std::int64_t durable_sync_interval_ms = 2000;
    // How often an idle writer with unforced data looks at the clock.
    std::chrono::milliseconds idle_poll{250};
};

struct SessionWriterSetup {
    std::filesystem::path folder;
    SessionMetadata metadata;  // as session.json was last written by start_session
    std::uint64_t generation = 0;
    std::shared_ptr<SessionFileOps> files;
    std::shared_ptr<PersistenceReporter> reporter;
    const Clock* clock = nullptr;
    SessionWriterTimings timings;
};

// What stays outside the writer thread.
struct SessionWriterHandle {
    WriterSender sender;
    std::shared_ptr<const std::string> session_id;
    std::uint64_t generation = 0;
    std::thread thread;
    // Bytes sent as batches and not yet taken by the writer.
    std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes;
    // Messages the writer has finished handling.
    std::shared_ptr<std::atomic<std::uint64_t>> messages_handled;
    // Set by the thread as its last action.
    std::shared_ptr<std::atomic<bool>> ended;
};

// Starts the thread. Fails with the system's text when the thread cannot be started; then no
// file is touched.
Result<SessionWriterHandle> spawn_session_writer(SessionWriterSetup setup);

// Writes session.json from `metadata`, stamping updated_at with the clock's time: the text goes to
// session.json.tmp, is forced to the disk and renamed over session.json, so a reader or a crash
// only ever sees a complete file.
Status write_session_json(SessionFileOps& files, const std::filesystem::path& folder,
                          SessionMetadata& metadata, const Clock& clock);

// Milliseconds since 1970 from the clock; 0 for a clock before 1970.
inline std::uint64_t wall_time_ms(const Clock& clock) {
    auto ms = clock.wall_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace velkin::audio
