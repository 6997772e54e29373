// The two records that insert_and_enqueue_recording receives from the page, and their readers.
// The readers follow the JSON reader's rules for records: keys matched exactly, unknown keys
// ignored, a known key given twice refused, missing required keys refused, and the record also
// accepted as an array of its values in declared order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace velkin::local_store {

struct LocalRecordingInput {
    std::string id;
    std::string title;
    std::string created_at;
    std::optional<std::string> recording_at;
    double duration = 0;
    double size = 0;
    std::optional<Json> gradient_data;
    std::string local_audio_path;
    std::string mime_type;
    std::string upload_status;
    double upload_progress = 0;
    std::optional<std::string> last_error;
    std::int64_t retry_count = 0;
    std::optional<std::int64_t> last_attempt;
    std::optional<std::string> user_id;
    std::optional<std::string> description;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> device_path;
    std::optional<std::string> folder_id;
    std::optional<Json> meta;
};

struct QueueOperationInput {
    std::string operation_id;
    std::string operation_type;
    std::string recording_id;
    std::int64_t priority = 0;
    Json payload;  // any JSON value, null included
};

// On failure the error is the reader's complaint alone ("missing field `title`",
// "invalid type: floating point `3.0`, expected i64", "duplicate field `id`", ...); the command
// wraps it with the argument key.
Result<LocalRecordingInput> read_local_recording(const Json& value);
Result<QueueOperationInput> read_queue_operation(const Json& value);

}  // namespace velkin::local_store
