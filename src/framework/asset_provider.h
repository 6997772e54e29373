// The interface the hosts hold the interface files by: lookup by exact key, listing, and the
// script hashes a content-security policy would use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkin {

struct PolicyHash {
    enum class Kind { Script, Style };
    Kind kind = Kind::Script;
    std::string text;  // "'sha256-<base64 digest>'"
};

class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    // Called once when the application is built; nothing to do for compiled-in files.
    virtual void prepare_assets() {}
    // The decoded file for `key` ("/index.html"), or nothing on a miss or a broken stream.
    virtual std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const = 0;
    // (key, stored bytes) pairs in table order; the bytes are as stored (compressed).
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets()
        const = 0;
    // Every global script hash, then the page's own list.
    virtual std::vector<PolicyHash> page_script_hashes(std::string_view page_key) const = 0;
};

}  // namespace velkin
