// The argument check of "set_recording_session_metadata": the title and the user id each keep,
// clear or set, decided from a JSON object.
#pragma once

#include "audio/pipeline/writer_channel.h"
#include "common/json.h"
#include "common/result.h"

namespace velkin::audio {

struct MetadataRequest {
    MetadataChange title;
    MetadataChange user_id;
};

// "metadata must be an object"; "metadata.title must be a string or null" (then userId is not
// looked at); "metadata.userId must be a string or null". Other members are ignored.
Result<MetadataRequest> read_metadata_request(const Json& metadata);

}  // namespace velkin::audio
