/*
 * Turns the metadata JSON object into a MetadataRequest, reading title and then userId through one
 * helper, and returns at the first error.
 */
#include "audio/pipeline/metadata_request.h"

namespace velkin::audio {

namespace {
Result<MetadataChange> read_change(const Json& metadata, const char* key) {
    auto it = metadata.find(key);
    // An absent key gives a default MetadataChange, null gives an empty optional, and a string
    // gives its value; any other JSON type is an error.
    if (it == metadata.end()) return MetadataChange{};
    if (it->is_null()) return MetadataChange{std::optional<std::string>{}};
    if (it->is_string()) return MetadataChange{std::optional<std::string>{it->get<std::string>()}};
    return Error{std::string("metadata.") + key + " must be a string or null"};
}
}  // namespace

Result<MetadataRequest> read_metadata_request(const Json& metadata) {
    if (!metadata.is_object()) return Error{"metadata must be an object"};
    auto title = read_change(metadata, "title");
    if (!title) return std::move(title).take_error();
    auto user_id = read_change(metadata, "userId");
    if (!user_id) return std::move(user_id).take_error();
    return MetadataRequest{std::move(*title), std::move(*user_id)};
}

}  // namespace velkin::audio
