// Tells the interface that a recording could not be saved: one standard-error line and the event
// "recording-persistence-error". Holds the event sink that the shell stores at setup and every
// capture start replaces.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/event_sink.h"

namespace velkin::audio {

inline constexpr const char* kPersistenceErrorEvent = "recording-persistence-error";
inline constexpr std::uint64_t kWriterBacklogLimitBytes = 33554432;

class PersistenceReporter {
  public:
    explicit PersistenceReporter(std::shared_ptr<EventSink> sink = nullptr)
        : sink_(std::move(sink)) {}

    void store_sink(std::shared_ptr<EventSink> sink);

    // "[audio pipeline] Recording persistence error for session {}: {}" and the event.
    void report_persistence_error(std::string_view session_id, std::string_view error);
    // The once-per-session backlog report, with the bytes already queued plus the refused batch.
    void report_writer_backlog(std::string_view session_id, std::uint64_t queued_total,
                               std::uint64_t limit = kWriterBacklogLimitBytes);

  private:
    void emit(std::string_view session_id, std::string_view error);

    std::mutex mutex_;
    std::shared_ptr<EventSink> sink_;
};

}  // namespace velkin::audio
