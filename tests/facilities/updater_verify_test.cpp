// The updater's pure parts: version precedence, minisign verification against signatures made
// by the minisign tool (fixtures), the manifest reader and the endpoint templates.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "facilities/minisign_verify.h"
#include "facilities/semver.h"
#include "facilities/updater_manifest.h"
#include "facilities/updater_settings.h"
#include "framework/base64.h"
#include "updater_fixtures.h"

namespace velkin {
namespace {

namespace fs = std::filesystem;
using namespace updater_fixtures;

// Each row gives the expected sign of compare_semver(a, b); the last row uses 2^64-1, so each
// version part must hold a full unsigned 64-bit value.
TEST(SemVer, PrecedenceTable) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of compare(a, b)
    };
    const Case cases[] = {
        {"0.3.78", "0.3.77", 1},
        {"0.3.77", "0.3.77", 0},
        {"0.3.76", "0.3.77", -1},
        {"0.4.0", "0.3.99", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.3.100", "0.3.99", 1},  // numeric, not textual
        {"0.3.78-beta.1", "0.3.77", 1},
        {"0.3.78-beta.1", "0.3.78", -1},  // a pre-release comes before its release
        {"0.3.77-rc.1", "0.3.77", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numeric identifiers by value
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0+build.5", "1.0.0+build.9", 0},  // build metadata is ignored
        {"v0.3.78", "0.3.77", 1},
        {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    };
    for (const auto& c : cases) {
        auto a = parse_semver(c.a);
        auto b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        int got = compare_semver(*a, *b);
        // compare_semver may return any magnitude, so the result is reduced to -1, 0 or 1 before
        // comparing.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so each row also checks compare(b, a).
        EXPECT_EQ(-((got > 0) - (got < 0)),
                  [&] {
                      int r = compare_semver(*b, *a);
                      return (r > 0) - (r < 0);
                  }())
            << "antisymmetric: " << c.a << " vs " << c.b;
    }
}

TEST(SemVer, RejectsWhatIsNotAVersion) {
    // Refused inputs include: too few or too many parts, leading zeros, letters in a number, empty
    // or leading-zero pre-release identifiers, an empty build part, trailing space and a part too
    // large for 64 bits.
    for (const char* bad :
         {"", "0.3", "0.3.77.1", "01.3.77", "0.3.7x", "0.3.77-", "0.3.77-beta..1", "0.3.77-01",
          "0.3.77+", "0.3.77 ", "a.b.c", "0.-3.77", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
    auto v = parse_semver("1.2.3-rc.1+exp.sha.5114f85");
    ASSERT_TRUE(v);
    // to_string reproduces the pre-release and build parts exactly as parsed.
    EXPECT_EQ(v->to_string(), "1.2.3-rc.1+exp.sha.5114f85");
}

class MinisignTest : public testing::Test {
  protected:
    MinisignPublicKey key() {
        auto k = parse_minisign_public_key(read_text(kFixtures / "test_key.pub"));
        EXPECT_TRUE(k.ok()) << k.error();
        return *k;
    }
    MinisignSignature sig(const char* name) {
        auto s = parse_minisign_signature(read_text(kFixtures / name));
        EXPECT_TRUE(s.ok()) << s.error();
        return *s;
    }
    // The package bytes are read once for each test that uses the fixture.
    std::vector<std::uint8_t> package = read_bytes(kFixtures / "package.bin");
};

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignaturesOfTheTool) {
    auto prehashed = sig("package.bin.prehashed.minisig");
    auto legacy = sig("package.bin.legacy.minisig");
    // The prehashed flag set when parsing tells the two signature forms apart.
    EXPECT_TRUE(prehashed.prehashed);
    EXPECT_FALSE(legacy.prehashed);
    EXPECT_TRUE(minisign_verify(key(), prehashed, package).ok());
    EXPECT_TRUE(minisign_verify(key(), legacy, package).ok());
    // The file variants read the package from its path and must agree with the in-memory check.
    EXPECT_TRUE(minisign_verify_file(key(), prehashed, kFixtures / "package.bin").ok());
    EXPECT_TRUE(minisign_verify_file(key(), legacy, kFixtures / "package.bin").ok());
}

TEST_F(MinisignTest, RefusesTamperedPackagesCommentsAndForeignKeys) {
    for (const char* name : {"package.bin.prehashed.minisig", "package.bin.legacy.minisig"}) {
        auto tampered = package;
        // Flips the lowest bit of the middle byte; the next case drops the last byte.
        tampered[tampered.size() / 2] ^= 0x01;
        auto r = minisign_verify(key(), sig(name), tampered);
        EXPECT_EQ(r.error(), kSignatureFailedText) << name;

        auto truncated = package;
        truncated.pop_back();
        EXPECT_EQ(minisign_verify(key(), sig(name), truncated).error(), kSignatureFailedText);

        // The trusted comment is covered by the global signature.
        auto changed = sig(name);
        // The trusted comment is signed as well, so editing it alone must fail.
        changed.trusted_comment += " (edited)";
        EXPECT_EQ(minisign_verify(key(), changed, package).error(), kSignatureFailedText);

        // A forged signature that names our key id still fails on the key itself.
        auto forged = sig(name);
        // Flipping the top bit of the first signature byte keeps the key id but breaks the
        // signature.
        forged.signature[0] ^= 0x80;
        EXPECT_EQ(minisign_verify(key(), forged, package).error(), kSignatureFailedText);
    }
    auto foreign = sig("package.bin.foreign.minisig");
    // A key id that differs from the public key's gives the other-key text, not the verification
    // failure.
    EXPECT_EQ(minisign_verify(key(), foreign, package).error(), kSignatureOtherKeyText);
    EXPECT_EQ(minisign_verify_file(key(), foreign, kFixtures / "package.bin").error(),
              kSignatureOtherKeyText);
}

TEST_F(MinisignTest, ReadsTheKeyInEveryFormAndRefusesMalformedInput) {
    const std::string file = read_text(kFixtures / "test_key.pub");
    // The 56 characters after the first newline are the bare key line, without the file's comment
    // line.
    const std::string line = file.substr(file.find('\n') + 1, 56);
    // The whole key file base64-encoded, the form the facility tests pass in settings.
    const std::string wrapped = base64_encode(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    // All three forms must yield the same key bytes and key id.
    for (const auto& form : {file, line, wrapped}) {
        auto k = parse_minisign_public_key(form);
        ASSERT_TRUE(k.ok()) << form << ": " << k.error();
        EXPECT_EQ(k->key, key().key);
        EXPECT_EQ(k->key_id, key().key_id);
    }
    EXPECT_FALSE(parse_minisign_public_key("not a key").ok());
    // A truncated key line is refused.
    EXPECT_FALSE(parse_minisign_public_key(line.substr(0, 40)).ok());
    EXPECT_TRUE(parse_minisign_public_key(kDefaultUpdatePublicKey).ok())
        << "the product's own key must parse";

    const std::string sig_text = read_text(kFixtures / "package.bin.prehashed.minisig");
    EXPECT_FALSE(parse_minisign_signature("").ok());
    EXPECT_FALSE(parse_minisign_signature(sig_text.substr(0, sig_text.size() / 2)).ok());
    std::string wrong_alg = sig_text;
    auto second = wrong_alg.find('\n') + 1;
    // The three characters at the start of the second line are overwritten, so the algorithm bytes
    // no longer match and parsing must fail.
    wrong_alg.replace(second, 3, "AAA");  // the algorithm bytes are no longer "ED"/"Ed"
    EXPECT_FALSE(parse_minisign_signature(wrong_alg).ok());
}

TEST(UpdaterManifest, ReadsFieldsAndPlatformEntries) {
    auto m = parse_release_manifest(R"({"version":"0.3.78","notes":"Fixes","pub_date":
        "2026-12-01T10:00:00Z","platforms":{"linux-x86_64":{"url":"https://x/p.tar.gz",
        "signature":"c2ln"}}})");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->version_text, "0.3.78");
    EXPECT_EQ(m->notes, "Fixes");
    EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
    // Selects the entry for the given platform key.
    auto p = platform_release(*m, "linux-x86_64");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->url, "https://x/p.tar.gz");
    EXPECT_EQ(p->signature, "c2ln");

    struct Entry {
        const char* platforms;
        const char* error;
    };
    // An empty url counts as missing, and so does a signature that is not a string.
    const Entry entries[] = {
        {R"({"windows-x86_64":{"url":"u","signature":"s"}})",
         "the platform `linux-x86_64` was not found on the response `platforms` object"},
        {R"({"linux-x86_64":{"signature":"s"}})",
         "the `url` field was not set on the updater response"},
        {R"({"linux-x86_64":{"url":"","signature":"s"}})",
         "the `url` field was not set on the updater response"},
        {R"({"linux-x86_64":{"url":"u"}})",
         "the `signature` field was not set on the updater response"},
        {R"({"linux-x86_64":{"url":"u","signature":7}})",
         "the `signature` field was not set on the updater response"},
    };
    for (const auto& e : entries) {
        // Each platforms object is wrapped in a valid manifest, so any error comes from
        // platform_release alone.
        auto doc = parse_release_manifest(std::string(R"({"version":"1.0.0","platforms":)") +
                                          e.platforms + "}");
        ASSERT_TRUE(doc.ok()) << doc.error();
        EXPECT_EQ(platform_release(*doc, "linux-x86_64").error(), e.error) << e.platforms;
    }
}

TEST(UpdaterManifest, RefusesWhatIsNotAManifest) {
    // Refused: non-objects, a missing or non-semver version, missing or array `platforms`, and
    // notes that are not a string.
    for (const char* body :
         {"", "<html>", "[]", R"({"platforms":{}})", R"({"version":"latest","platforms":{}})",
          R"({"version":"0.3.78"})", R"({"version":"0.3.78","platforms":[]})",
          R"({"version":"0.3.78","notes":5,"platforms":{}})"})
        EXPECT_FALSE(parse_release_manifest(body).ok()) << body;
    // Notes and pub_date are optional and stay empty when they are absent.
    auto no_extras = parse_release_manifest(R"({"version":"0.3.78","platforms":{}})");
    ASSERT_TRUE(no_extras.ok());
    EXPECT_FALSE(no_extras->notes);
    EXPECT_FALSE(no_extras->pub_date);
}

TEST(UpdaterManifest, ExpandsPlainAndPercentEncodedPlaceholders) {
    EXPECT_EQ(
        expand_endpoint("https://h/latest-{{target}}-{{arch}}.json", "linux", "x86_64", "0.3.77"),
        "https://h/latest-linux-x86_64.json");
    // Percent-encoded braces are expanded too, with either upper- or lower-case hex, next to plain
    // placeholders.
    EXPECT_EQ(expand_endpoint("https://h/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d?v=%7B%7Bcurrent_"
                              "version%7D%7D&w={{current_version}}",
                              "linux", "x86_64", "0.3.77"),
              "https://h/linux/x86_64?v=0.3.77&w=0.3.77");
    // A value never adds URL syntax of its own.
    EXPECT_EQ(expand_endpoint("https://h/{{current_version}}", "linux", "x86_64", "1.0.0+a/b?c"),
              "https://h/1.0.0%2Ba%2Fb%3Fc");
}

TEST(UpdaterSettingsConfig, ConfigurationEntryOverridesOnlyWhatItSets) {
    // A null configuration gives the defaults: two https endpoints with the platform template and
    // a 152-character public key.
    auto defaults = updater_settings_from_config(Json(nullptr));
    EXPECT_EQ(defaults.endpoints.size(), 2u);
    for (const auto& e : defaults.endpoints) {
        EXPECT_EQ(e.rfind("https://", 0), 0u) << e;
        EXPECT_NE(e.find("/latest-{{target}}-{{arch}}.json"), std::string::npos) << e;
    }
    EXPECT_EQ(defaults.pubkey.size(), 152u);
    // An empty endpoint list and an empty key count as unset and keep the defaults.
    auto empty = updater_settings_from_config(Json{{"endpoints", Json::array()}, {"pubkey", ""}});
    EXPECT_EQ(empty.endpoints, defaults.endpoints);
    EXPECT_EQ(empty.pubkey, defaults.pubkey);
    // Values that are set replace the defaults as given.
    auto set = updater_settings_from_config(
        Json{{"endpoints", {"https://a/{{target}}.json"}}, {"pubkey", "K"}});
    EXPECT_EQ(set.endpoints, std::vector<std::string>{"https://a/{{target}}.json"});
    EXPECT_EQ(set.pubkey, "K");
}

}  // namespace
}  // namespace velkin
