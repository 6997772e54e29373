// The embedded table built from the fixture pages by the real packer.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>

#include "fixture_assets.h"
#include "framework/base64.h"

namespace velkin {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Walks the fixture directory and requires every regular file under "/" plus its generic relative
// path. Comparing `size()` with the file count rules out extra entries.
TEST(EmbeddedAssetTable, DecodesEveryFileByteForByteUnderItsExactKey) {
    EmbeddedAssetTable table(fixture_asset_data());
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(VELKIN_FIXTURE_PAGES)) {
        if (!e.is_regular_file()) continue;
        ++files;
        std::string rel =
            std::filesystem::relative(e.path(), VELKIN_FIXTURE_PAGES).generic_string();
        auto bytes = table.read_asset("/" + rel);
        ASSERT_TRUE(bytes) << rel;
        EXPECT_EQ(as_text(*bytes), read_fixture_file(rel)) << rel;
    }
    EXPECT_EQ(table.size(), files);
    // Keys may contain spaces as they stand.
    EXPECT_TRUE(table.read_asset("/sp ace.txt"));
    // `read_asset` matches only exact keys. A missing leading slash, a different case, a query or
    // a bare "/" all miss, because any fallback belongs to `serve_asset`.
    EXPECT_FALSE(table.read_asset("index.html"));
    EXPECT_FALSE(table.read_asset("/Index.html"));
    EXPECT_FALSE(table.read_asset("/index.html?x=1"));
    EXPECT_FALSE(table.read_asset("/"));
}

// Listed keys must be strictly increasing. Each stored stream must decode with Brotli to the bytes
// that `read_asset` returns, and must differ from them, which shows the listing returns the
// compressed form.
TEST(EmbeddedAssetTable, ListsStoredCompressedBytesInTableOrder) {
    EmbeddedAssetTable table(fixture_asset_data());
    auto listed = table.list_assets();
    ASSERT_EQ(listed.size(), table.size());
    for (std::size_t i = 1; i < listed.size(); ++i) EXPECT_LT(listed[i - 1].first, listed[i].first);
    for (const auto& [key, stored] : listed) {
        auto decoded = brotli_decode(stored);
        ASSERT_TRUE(decoded) << key;
        EXPECT_EQ(*decoded, *table.read_asset(key));
        EXPECT_NE(std::vector<std::uint8_t>(stored.begin(), stored.end()), *decoded) << key;
    }
}

// The hash text is "'sha256-", then the base64 of the 32-byte digest, then "'". The digest takes
// 44 characters and the rest adds 9, which gives 53.
TEST(EmbeddedAssetTable, PageScriptHashesAreTheSha256OfEachJsFile) {
    EmbeddedAssetTable table(fixture_asset_data());
    auto hashes = table.page_script_hashes("/index.html");
    // Only files ending in ".js" are hashed.
    ASSERT_EQ(hashes.size(), 1u);  // app.js; lib.mjs is no ".js" file
    auto js = *table.read_asset("/assets/app.js");
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(js.data(), js.size(), digest);
    EXPECT_EQ(hashes[0].text, "'sha256-" + base64_encode({digest, sizeof digest}) + "'");
    EXPECT_EQ(hashes[0].text.size(), 53u);
    EXPECT_EQ(hashes[0].kind, PolicyHash::Kind::Script);
    EXPECT_EQ(table.page_script_hashes("/overlay.html").size(), 1u);
}

TEST(EmbeddedAssetTable, AStreamThatNoLongerDecodesIsMissing) {
    // Builds private copies of the entries and the blob, so the shared fixture data is never
    // altered.
    const EmbeddedAssetData& real = fixture_asset_data();
    std::vector<EmbeddedAssetEntry> entries(real.entries, real.entries + real.entry_count);
    std::size_t blob_size = 0;
    // The blob's length is taken as the largest end offset among the entries.
    for (const auto& e : entries) blob_size = std::max(blob_size, e.offset + e.stored_size);
    std::vector<std::uint8_t> blob(real.blob, real.blob + blob_size);
    const EmbeddedAssetEntry* index = nullptr;
    for (const auto& e : entries)
        if (std::string_view(e.key, e.key_size) == "/index.html") index = &e;
    ASSERT_NE(index, nullptr);
    // Cut the stream short, then corrupt it: both read as missing.
    std::vector<EmbeddedAssetEntry> truncated = entries;
    for (auto& e : truncated)
        if (&e - truncated.data() == index - entries.data()) e.stored_size -= 3;
    EmbeddedAssetTable cut({truncated.data(), truncated.size(), blob.data(), nullptr, 0});
    EXPECT_FALSE(cut.read_asset("/index.html"));
    // Flips every byte of the index stream in the copied blob, while the other streams stay
    // intact.
    for (std::size_t i = 0; i < index->stored_size; ++i) blob[index->offset + i] ^= 0x5A;
    EmbeddedAssetTable broken({entries.data(), entries.size(), blob.data(), nullptr, 0});
    EXPECT_FALSE(broken.read_asset("/index.html"));
    // Damage to one stream leaves the other entries readable.
    EXPECT_TRUE(broken.read_asset("/overlay.html"));
}

}  // namespace
}  // namespace velkin
