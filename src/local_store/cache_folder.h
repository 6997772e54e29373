// clear_app_cache: empties the "cache" folder of the application data directory.
#pragma once

#include <filesystem>
#include <functional>

#include "common/result.h"

namespace velkin::local_store {

// When the cache folder exists it is deleted with everything in it and created again; when it
// does not, nothing happens. Links inside it are removed, never followed, and a cache folder that
// is itself a link is replaced by a real folder without touching the link's target. Error texts:
// "Failed to get app data directory: <cause>", "Failed to remove cache directory: <cause>",
// "Failed to recreate cache directory: <cause>".
Status clear_app_cache(const std::function<Result<std::filesystem::path>()>& resolve_app_data_dir);

}  // namespace velkin::local_store
