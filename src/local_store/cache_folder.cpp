// Clearing the cache folder.
#include "local_store/cache_folder.h"

#include <system_error>

namespace velkin::local_store {
namespace fs = std::filesystem;

Status clear_app_cache(const std::function<Result<fs::path>()>& resolve_app_data_dir) {
    auto dir = resolve_app_data_dir();
    if (!dir) return Error{"Failed to get app data directory: " + dir.error()};
    const fs::path cache = *dir / "cache";

    std::error_code ec;
    const auto status = fs::status(cache, ec);
    if (ec || status.type() == fs::file_type::not_found) return {};

    // remove_all deletes links as entries and does not descend through them; a cache path that
    // is itself a link is likewise removed as a link.
    fs::remove_all(cache, ec);
    if (ec) return Error{"Failed to remove cache directory: " + ec.message()};
    fs::create_directories(cache, ec);
    if (ec) return Error{"Failed to recreate cache directory: " + ec.message()};
    return {};
}

}  // namespace velkin::local_store
