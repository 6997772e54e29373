// The local asset server: maps a window's request path to an interface file with the fallbacks
// the pages rely on (path, path.html, path/index.html, then the main page) and picks its content
// type. Shared by the windowed host's scheme handler and the headless HTTP server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/asset_provider.h"

namespace velkin {

struct ServedAsset {
    std::string key;  // the table key that answered, e.g. "/index.html"
    std::string content_type;
    std::vector<std::uint8_t> body;
};

// `request_path` is the path part of the address; a query or fragment is cut off first.
// Nothing only when even "/index.html" is missing.
std::optional<ServedAsset> serve_asset(const AssetProvider& assets, std::string_view request_path);

// Percent-decodes a path; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_path(std::string_view path);

// By the key's extension; scripts are JavaScript (pages load them as modules).
std::string content_type_for(std::string_view key);

}  // namespace velkin
