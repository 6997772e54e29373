/*
 * Serves the build-time asset table held in the EmbeddedAssetData given at construction. find
 * binary-searches the sorted entry array by key, and read_asset decodes that entry's slice of the
 * shared blob with brotli_decode. list_assets returns every key with its still-compressed bytes,
 * as views into that same data. brotli_decode copies the stored span into a Brotli decoder in
 * 4096-byte windows and appends each output window to one vector. page_script_hashes ignores its
 * page argument and returns the global script hash list.
 */
#include "framework/embedded_asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace velkin {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
    // The decoder state is owned by a unique_ptr whose deleter is the library's destroy function,
    // so every return path frees it.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::vector<std::uint8_t> out;
    // Reserving the stored size is only a starting capacity; insert grows the vector past it as
    // needed.
    out.reserve(stored.size());
    constexpr std::size_t kWindow = 4096;
    std::array<std::uint8_t, kWindow> in_window{};
    std::array<std::uint8_t, kWindow> out_window{};
    std::size_t consumed = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = in_window.data();
    for (;;) {
        // The input window is refilled only after the decoder has used all of the previous chunk.
        // For example, a 10000-byte stream is fed as 4096, 4096 and 1808 bytes.
        if (avail_in == 0 && consumed < stored.size()) {
            avail_in = std::min(kWindow, stored.size() - consumed);
            std::copy_n(stored.data() + consumed, avail_in, in_window.data());
            consumed += avail_in;
            next_in = in_window.data();
        }
        // Each call gets a fresh 4096-byte output window. Whatever it wrote, up to next_out, is
        // appended before the result is examined, so output from a call that asks for more output
        // space is kept.
        std::size_t avail_out = kWindow;
        std::uint8_t* next_out = out_window.data();
        auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                    &next_out, nullptr);
        out.insert(out.end(), out_window.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Trailing bytes after the stream mean it is not one complete stream.
            if (avail_in != 0 || consumed != stored.size()) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // Needing more input is a failure only when the window is empty and the whole span has
        // been fed. Otherwise the loop refills, and NEEDS_MORE_OUTPUT simply loops for another
        // output window.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 &&
            consumed == stored.size())
            return std::nullopt;  // truncated
    }
}

// Binary search by byte-wise key comparison, which is correct only because the generated entries
// are sorted by key byte for byte. lower_bound yields the first key not less than the search key,
// so equality is checked afterwards.
const EmbeddedAssetEntry* EmbeddedAssetTable::find(std::string_view key) const {
    const EmbeddedAssetEntry* begin = data_.entries;
    const EmbeddedAssetEntry* end = data_.entries + data_.entry_count;
    auto it =
        std::lower_bound(begin, end, key, [](const EmbeddedAssetEntry& e, std::string_view k) {
            return std::string_view(e.key, e.key_size) < k;
        });
    if (it == end || std::string_view(it->key, it->key_size) != key) return nullptr;
    return it;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::read_asset(
    std::string_view key) const {
    const EmbeddedAssetEntry* entry = find(key);
    if (!entry) return std::nullopt;
    // A slice that fails to decode yields nullopt, exactly like an unknown key, so callers cannot
    // tell the two apart.
    return brotli_decode({data_.blob + entry->offset, entry->stored_size});
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
EmbeddedAssetTable::list_assets() const {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
    out.reserve(data_.entry_count);
    // The spans are the stored compressed bytes, not decoded ones.
    for (std::size_t i = 0; i < data_.entry_count; ++i) {
        const auto& e = data_.entries[i];
        out.emplace_back(std::string_view(e.key, e.key_size),
                         std::span<const std::uint8_t>(data_.blob + e.offset, e.stored_size));
    }
    return out;
}

std::vector<PolicyHash> EmbeddedAssetTable::page_script_hashes(std::string_view) const {
    // No page has a list of its own, so every page gets the global hashes alone.
    std::vector<PolicyHash> out;
    out.reserve(data_.script_hash_count);
    for (std::size_t i = 0; i < data_.script_hash_count; ++i)
        out.push_back({PolicyHash::Kind::Script, data_.script_hashes[i]});
    return out;
}

}  // namespace velkin
