/*
 * Both reports write one line to standard error and then go through emit. emit builds a
 * {sessionId, error} object and sends it on the stored sink under the same mutex that store_sink
 * takes, so the sink cannot be replaced in the middle of an emit.
 */
#include "audio/pipeline/persistence_reporter.h"

#include "common/json.h"
#include "common/log.h"

namespace velkin::audio {

void PersistenceReporter::store_sink(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void PersistenceReporter::report_persistence_error(std::string_view session_id,
                                                   std::string_view error) {
    log_err("[audio pipeline] Recording persistence error for session " + std::string(session_id) +
            ": " + std::string(error));
    emit(session_id, error);
}

void PersistenceReporter::report_writer_backlog(std::string_view session_id,
                                                std::uint64_t queued_total, std::uint64_t limit) {
    log_err("[audio pipeline] Writer backlog for session " + std::string(session_id) +
            " exceeded " + std::to_string(limit) + " bytes (queued: " +
            std::to_string(queued_total) + "); dropping batches until the writer catches up");
    emit(session_id,
         "recording persistence is stalled (disk too slow or unresponsive); audio batches are "
         "being dropped from the saved copy");
}

void PersistenceReporter::emit(std::string_view session_id, std::string_view error) {
    std::lock_guard lock(mutex_);
    // With no sink stored, the standard-error line is the only trace of the report.
    if (!sink_) return;
    Json payload = Json::object();
    payload["sessionId"] = std::string(session_id);
    payload["error"] = std::string(error);
    // Catching everything keeps an exception thrown by the sink from reaching the caller that
    // reported the error.
    try {
        sink_->emit(kPersistenceErrorEvent, payload);
    } catch (...) {
        // A failed emit is ignored: the standard-error line has been written.
    }
}

}  // namespace velkin::audio
