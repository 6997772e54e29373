// Stores a finished recording together with its upload job in velkin.db, in one transaction.
//
// The store owns one connection, opened on the first call that succeeds and kept for the life of
// the store; calls take turns on it (waiting at most 5 s). Each call runs the duplicate check and
// both inserts inside one BEGIN IMMEDIATE transaction, so two stores of one recording, in this
// process or another, enter exactly one job.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "common/clock.h"
#include "common/result.h"
#include "local_store/database.h"
#include "local_store/recording_records.h"

namespace velkin::local_store {

class RecordingStore {
  public:
    using PathResolver = std::function<Result<std::filesystem::path>()>;

    // `resolve_path` names velkin.db (the application's one resolver unless a test gives its
    // own); `clock` gives the job's times.
    RecordingStore(const Clock& clock, PathResolver resolve_path);

    // True when the recording and its 'pending' job were committed; false when a job for the
    // operation's recordingId is already pending or processing (nothing written).
    Result<bool> insert_and_enqueue(const LocalRecordingInput& recording,
                                    const QueueOperationInput& operation);

    static constexpr std::chrono::milliseconds kConnectionWait{5000};

  private:
    // Opens the connection when it is not open yet; a failed attempt leaves it closed so the
    // next call tries again.
    Result<Database*> connection();

    const Clock& clock_;
    PathResolver resolve_path_;
    std::mutex open_mutex_;
    std::unique_ptr<Database> db_;
    std::timed_mutex use_mutex_;
};

}  // namespace velkin::local_store
