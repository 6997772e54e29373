// The release manifest that the update endpoints serve, and the endpoint URL templates.
//
//   {"version": "0.3.78", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 .minisig>"}}}
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "facilities/semver.h"

namespace velkin {

inline constexpr const char* kNoReleaseJsonText =
    "Could not fetch a valid release JSON from the remote";

struct ReleaseManifest {
    SemVer version;
    std::string version_text;  // as the manifest wrote it
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    Json platforms = Json::object();
};

struct PlatformRelease {
    std::string url;
    std::string signature;  // Base64 of the .minisig file's text
};

// Fails when the text is not JSON, `version` is missing or not a semantic version, or
// `notes`, `pub_date` or `platforms` have the wrong type.
Result<ReleaseManifest> parse_release_manifest(const std::string& body);

// The entry of `platform_key` ("linux-x86_64"), with the texts the interface shows when it is
// missing or incomplete.
Result<PlatformRelease> platform_release(const ReleaseManifest& manifest,
                                         const std::string& platform_key);

// Replaces {{target}}, {{arch}} and {{current_version}}, also in their percent-encoded forms
// ("%7B%7Btarget%7D%7D"), which a template takes on once it has been through a URL parser.
std::string expand_endpoint(std::string url_template, const std::string& target,
                            const std::string& arch, const std::string& current_version);

}  // namespace velkin
