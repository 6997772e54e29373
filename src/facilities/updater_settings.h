// What the update facility works with: where it looks for releases, the key that signs them, who
// is asking, where verified packages wait for the next start, and the knobs tests turn.
//
// The product's defaults live here and nowhere else: the two manifest endpoints and the public
// half of the release-signing minisign key pair (the secret half never enters the repository).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/byte_channel.h"
#include "common/clock.h"
#include "common/json.h"

namespace velkin {

inline constexpr const char* kDefaultUpdateEndpoint1 =
    "https://releases.quorvane.com/velkin-desktop/latest-{{target}}-{{arch}}.json";
inline constexpr const char* kDefaultUpdateEndpoint2 =
    "https://quorvane-velkin-releases.s3.amazonaws.com/desktop/latest-{{target}}-{{arch}}.json";
// Base64 of the minisign public-key file (key id 2121566A423D0C71).
inline constexpr const char* kDefaultUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjEyMTU2NkE0MjNEMEM3MQpSV1J4REQxQ2FsWWhJ"
    "ZHUwakx4eWJIZUx4OVVSc0MyYUd2Z2tibHZ4ejlQQllBbVJHZ0ZRaFF5MQo=";
inline constexpr const char* kUpdaterAppVersion = "0.3.77";
inline constexpr const char* kUpdaterTarget = "linux";
inline constexpr const char* kUpdaterArch = "x86_64";

struct UpdaterHttpOptions {
    // A PEM file of extra trust anchors (the tests' own CA). Empty: the system's store only.
    std::string ca_file;
    // Plain http to a loopback host (127.0.0.1, ::1, localhost). Only tests turn this on; the
    // product accepts https endpoints only.
    bool allow_loopback_http = false;
    long connect_timeout_ms = 30'000;
    // A transfer slower than 1 byte/s for this long is given up.
    long stall_timeout_s = 60;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints{kDefaultUpdateEndpoint1, kDefaultUpdateEndpoint2};
    std::string pubkey = kDefaultUpdatePublicKey;
    std::string current_version = kUpdaterAppVersion;
    std::string target = kUpdaterTarget;
    std::string arch = kUpdaterArch;
    // Verified packages wait here for the next start. Empty: "updates" in the app data dir.
    std::filesystem::path staging_dir;
    const Clock* clock = &SystemClock::instance();
    UpdaterHttpOptions http;
};

// The settings from the configuration's "updater" entry ({endpoints, pubkey}); what the entry
// leaves out or leaves empty keeps its default.
UpdaterSettings updater_settings_from_config(const Json& entry);

// "linux-x86_64": the key of the running platform in a manifest's `platforms`.
inline std::string updater_platform_key(const UpdaterSettings& s) {
    return s.target + "-" + s.arch;
}

}  // namespace velkin
