// The updater's two HTTP requests, with libcurl: the manifest GET and the package download.
//
// Endpoints must be https (plain http only to a loopback host, and only when the settings allow
// it for tests); redirects are followed but may not leave https. The package may come over http
// or https: its signature, not the transport, is what makes it trusted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "facilities/updater_settings.h"

namespace velkin {

struct ManifestResponse {
    long status = 0;
    std::string body;
};

// True for https, and for http to a loopback host when `options` allow it.
bool updater_endpoint_allowed(const std::string& url, const UpdaterHttpOptions& options);

// GET asking for JSON. A transport failure is an error; any HTTP status is a response.
Result<ManifestResponse> fetch_manifest(const std::string& url, const UpdaterHttpOptions& options,
                                        const std::string& user_agent);

struct DownloadObserver {
    // Once, when the response starts: its Content-Length, when the server sent one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // For each block written to the file.
    std::function<void(std::uint64_t length)> chunk;
};

// Streams the body of a successful (2xx) response into `file`, which is created or truncated.
Status download_package(const std::string& url, const UpdaterHttpOptions& options,
                        const std::string& user_agent, const std::filesystem::path& file,
                        const DownloadObserver& observer);

}  // namespace velkin
