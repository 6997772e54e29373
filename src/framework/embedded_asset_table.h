// The interface files compiled into the program: each file's bytes are stored as one Brotli
// stream and decoded anew on every request. The data comes from a source file that the asset
// packer generates at build time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/asset_provider.h"

namespace velkin {

// One stored file, as the generated source lays it out.
struct EmbeddedAssetEntry {
    const char* key;  // "/" + path relative to the interface's dist folder
    std::size_t key_size;
    std::size_t offset;  // into the table's blob
    std::size_t stored_size;
};

// What the generated source defines. Entries are sorted by key byte for byte; script hashes
// are in case-insensitive key order.
struct EmbeddedAssetData {
    const EmbeddedAssetEntry* entries;
    std::size_t entry_count;
    const std::uint8_t* blob;
    const char* const* script_hashes;
    std::size_t script_hash_count;
};

class EmbeddedAssetTable final : public AssetProvider {
  public:
    explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(data) {}

    std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const override;
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets()
        const override;
    std::vector<PolicyHash> page_script_hashes(std::string_view page_key) const override;

    std::size_t size() const { return data_.entry_count; }

  private:
    const EmbeddedAssetEntry* find(std::string_view key) const;
    EmbeddedAssetData data_;
};

// Decodes one complete Brotli stream through 4096-byte windows; nothing when it does not decode.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

}  // namespace velkin
