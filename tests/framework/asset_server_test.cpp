// The asset server's fallback order and content types.
#include <gtest/gtest.h>

#include <map>

#include "fixture_assets.h"
#include "framework/asset_server.h"

namespace velkin {
namespace {

// Each request path must resolve to the expected table key, and the body served must equal the
// fixture file on disk under that key.
TEST(AssetServer, FallbackOrderAndExactKeys) {
    EmbeddedAssetTable table(fixture_asset_data());
    // Per these cases, a query and a fragment are dropped. A path without an extension tries
    // ".html" and then "/index.html". Paths are percent-decoded before lookup. Unknown paths,
    // paths in the wrong case and undecodable bytes all fall back to "/index.html".
    const std::pair<const char*, const char*> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/overlay", "/overlay.html"},
        {"/overlay.html", "/overlay.html"},
        {"/overlay/", "/overlay.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/auto-record-popup.html?platform=zoom&platformDisplayName=Zoom", "/index.html"},
        {"/overlay.html?platform=zoom#top", "/overlay.html"},
        {"/app/settings", "/index.html"},
        {"/Overlay.html", "/index.html"},
        {"/sp%20ace.txt", "/sp ace.txt"},
        {"/sp ace.txt", "/sp ace.txt"},
        {"/%FF%FE", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets/%61pp.js", "/assets/app.js"},
        {"/assets/lib.mjs", "/assets/lib.mjs"},
    };
    for (const auto& [path, key] : cases) {
        auto served = serve_asset(table, path);
        ASSERT_TRUE(served) << path;
        EXPECT_EQ(served->key, key) << path;
        // The key without its leading slash is the file's path relative to the fixture pages.
        EXPECT_EQ(std::string(served->body.begin(), served->body.end()),
                  read_fixture_file(std::string(key).substr(1)))
            << path;
    }
}

// A provider without a main page: only then does a request fail.
class MapProvider final : public AssetProvider {
  public:
    // The transparent comparator lets `find` take the `string_view` key without building a string.
    std::map<std::string, std::string, std::less<>> files;
    std::vector<std::string> asked;
    std::optional<std::vector<std::uint8_t>> read_asset(std::string_view key) const override {
        // `read_asset` is const in the interface, so the cast lets the provider log each key it is
        // asked for.
        const_cast<MapProvider*>(this)->asked.emplace_back(key);
        auto it = files.find(key);
        if (it == files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets()
        const override {
        return {};
    }
    std::vector<PolicyHash> page_script_hashes(std::string_view) const override { return {}; }
};

// For "/app/settings/" the trailing slash is stripped. Then the exact path, the ".html" form, the
// directory index and finally "/index.html" are asked, in that order, and serving fails only
// because the last one is absent too.
TEST(AssetServer, AsksInOrderAndFailsOnlyWithoutTheMainPage) {
    MapProvider provider;
    provider.files["/a.css"] = "x";
    EXPECT_FALSE(serve_asset(provider, "/app/settings/"));
    EXPECT_EQ(provider.asked,
              (std::vector<std::string>{"/app/settings", "/app/settings.html",
                                        "/app/settings/index.html", "/index.html"}));
    // A present exact key is served without any fallback.
    EXPECT_TRUE(serve_asset(provider, "/a.css"));
}

// Extensions are matched without regard to case (".MJS"), and an unknown extension is served as
// generic binary.
TEST(AssetServer, ContentTypes) {
    EXPECT_EQ(content_type_for("/assets/main-abc.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/x.MJS"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/assets/index-1.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/fonts/Inter-Regular.ttf"), "font/ttf");
    EXPECT_EQ(content_type_for("/assets/KaTeX_Main-x.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("/logo.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/favicon.ico"), "image/x-icon");
    EXPECT_EQ(content_type_for("/favicon.webp"), "image/webp");
    EXPECT_EQ(content_type_for("/robots.txt"), "text/plain; charset=utf-8");
    EXPECT_EQ(content_type_for("/animations/empty.riv"), "application/octet-stream");
}

// An encoded slash decodes to a real slash. A byte that is not valid UTF-8 becomes the replacement
// character's three bytes, and malformed escapes are kept literally.
TEST(AssetServer, PercentDecodingReplacesInvalidUtf8) {
    EXPECT_EQ(percent_decode_path("/a%2Fb"), "/a/b");
    EXPECT_EQ(percent_decode_path("/%C3%A9"), "/\xC3\xA9");
    EXPECT_EQ(percent_decode_path("/%FF"), "/\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_path("/%zz%4"), "/%zz%4");
}

}  // namespace
}  // namespace velkin
