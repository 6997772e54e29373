/*
 * Makes the updater's two libcurl requests: fetch_manifest collects a JSON body in memory up to 1
 * MiB, and download_package streams a package into a file up to 2 GiB. Both go through CurlHandle,
 * which owns the easy handle and header list, and common_options, which sets URL, headers, allowed
 * protocols, redirects and timeouts. A write callback returns 0 to make curl abort, and the caller
 * maps that abort back to a size or disk error through DownloadState's flags or the manifest's
 * CURLE_WRITE_ERROR.
 */
#include "facilities/updater_transport.h"

#include <curl/curl.h>

#include <cstdio>

#include "facilities/url_pattern.h"

namespace velkin {
namespace {

// 1u << 20 is 1,048,576 bytes (1 MiB); a manifest body may reach exactly this size.
constexpr std::size_t kMaxManifestBytes = 1u << 20;
// 2ull << 30 is 2,147,483,648 bytes (2 GiB), checked against an announced Content-Length and
// against the running total written.
constexpr std::uint64_t kMaxPackageBytes = 2ull << 30;

bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// Frees the header list and the easy handle when the request's scope ends, on every return path;
// curl is null when curl_easy_init fails, which both callers check first.
struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

// Redirect protocols get the same list as the request, so a redirect cannot reach another scheme.
// The low-speed pair aborts a transfer moving under 1 byte per second for stall_timeout_s seconds.
// The header list is kept in the handle so the destructor frees it.
void common_options(CurlHandle& h, const std::string& url, const UpdaterHttpOptions& options,
                    const std::string& user_agent, const char* accept, const char* protocols) {
    h.headers = curl_slist_append(h.headers, accept);
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h.curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_s);
    if (!options.ca_file.empty()) curl_easy_setopt(h.curl, CURLOPT_CAINFO, options.ca_file.c_str());
}

// The query and fragment are dropped from the URL in the message; the error buffer's text is used
// when curl filled it, otherwise the generic text for rc (the buffer is zeroed before the
// request).
std::string request_error(const std::string& url, CURLcode rc, const char* detail) {
    std::string text = "error sending request for url (" + url_without_query(url) + "): ";
    text += (detail && *detail) ? detail : curl_easy_strerror(rc);
    return text;
}

// With 1,048,000 bytes held, a 1,000-byte chunk returns 0, curl stops with CURLE_WRITE_ERROR, and
// fetch_manifest reports the size limit.
size_t on_manifest_body(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    if (body->size() + size * n > kMaxManifestBytes) return 0;
    body->append(data, size * n);
    return size * n;
}

// One per download, shared with the write callback; the flags record why the callback returned 0,
// since curl reports every such abort as the same write error.
struct DownloadState {
    CURL* curl;
    std::FILE* out;
    const DownloadObserver* observer;
    bool started = false;
    bool too_large = false;
    bool write_failed = false;
    std::uint64_t written = 0;

    // Runs at the first body chunk, or after the transfer when there was none; started makes the
    // observer's callback fire once. A Content-Length above 2 GiB sets too_large so the first
    // chunk is refused before any byte is written; -1 means no length was sent.
    void start() {
        if (started) return;
        started = true;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> known;
        if (length >= 0) known = static_cast<std::uint64_t>(length);
        if (known && *known > kMaxPackageBytes) too_large = true;
        if (observer->started) observer->started(known);
    }
};

size_t on_package_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<DownloadState*>(user);
    s->start();
    const std::size_t len = size * n;
    // Exactly 2 GiB in total is accepted; a chunk that would pass it is refused even when the
    // server announced no length.
    if (s->too_large || s->written + len > kMaxPackageBytes) {
        s->too_large = true;
        return 0;
    }
    // A short write aborts the transfer too, and write_failed tells the caller it was the file,
    // not the network.
    if (std::fwrite(data, 1, len, s->out) != len) {
        s->write_failed = true;
        return 0;
    }
    s->written += len;
    if (s->observer->chunk) s->observer->chunk(len);
    return len;
}

}  // namespace

bool updater_endpoint_allowed(const std::string& url, const UpdaterHttpOptions& options) {
    auto parsed = parse_url(url);
    if (!parsed) return false;
    // Other schemes and URLs that do not parse are refused; http needs both the loopback option
    // and a loopback host.
    if (parsed->scheme == "https") return true;
    return parsed->scheme == "http" && options.allow_loopback_http && is_loopback(parsed->host);
}

Result<ManifestResponse> fetch_manifest(const std::string& url, const UpdaterHttpOptions& options,
                                        const std::string& user_agent) {
    CurlHandle h;
    if (!h.curl) return Error{"could not start an HTTP request"};
    ManifestResponse response;
    char detail[CURL_ERROR_SIZE] = {0};
    common_options(h, url, options, user_agent, "Accept: application/json",
                   options.allow_loopback_http ? "http,https" : "https");
    // An empty string asks curl for every encoding it supports and to decode the body, so the 1
    // MiB limit counts decoded JSON.
    curl_easy_setopt(h.curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, on_manifest_body);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, detail);
    CURLcode rc = curl_easy_perform(h.curl);
    // The only write error here comes from on_manifest_body refusing a chunk, so it is reported as
    // the size limit.
    if (rc == CURLE_WRITE_ERROR)
        return Error{"the release JSON at " + url_without_query(url) + " is larger than 1 MiB"};
    if (rc != CURLE_OK) return Error{request_error(url, rc, detail)};
    // Without FAILONERROR a 404 or 500 still arrives as a response with its status and body for
    // the caller to judge.
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

Status download_package(const std::string& url, const UpdaterHttpOptions& options,
                        const std::string& user_agent, const std::filesystem::path& file,
                        const DownloadObserver& observer) {
    auto parsed = parse_url(url);
    if (!parsed) return Error{"the update's download address is not an http(s) URL"};
    CurlHandle h;
    if (!h.curl) return Error{"could not start an HTTP request"};
    // Opened before the transfer and closed below on every path after it; a refused or failed
    // download leaves its partial file in place.
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return Error{"could not create " + file.string()};
    DownloadState state{h.curl, out, &observer};
    char detail[CURL_ERROR_SIZE] = {0};
    common_options(h, url, options, user_agent, "Accept: application/octet-stream", "http,https");
    // A final status of 400 or more then ends the transfer as CURLE_HTTP_RETURNED_ERROR without
    // the error page being written to the file.
    curl_easy_setopt(h.curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, on_package_body);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h.curl, CURLOPT_ERRORBUFFER, detail);
    CURLcode rc = curl_easy_perform(h.curl);
    long status = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
    // Closed before the checks so the file is flushed and released whatever they decide; a failed
    // close counts only when the transfer succeeded.
    bool closed = std::fclose(out) == 0;
    // Checked first because curl reports the callback's refusal as a plain write error, which
    // would otherwise read as a network failure.
    if (state.too_large) return Error{"the update package is larger than 2 GiB"};
    if (state.write_failed || (rc == CURLE_OK && !closed))
        return Error{"could not write the update package to " + file.string()};
    // Any other final status outside 200–299 that curl let through also fails, with that status
    // number.
    if (rc == CURLE_HTTP_RETURNED_ERROR || (rc == CURLE_OK && (status < 200 || status > 299)))
        return Error{"Download request failed with status: " + std::to_string(status)};
    if (rc != CURLE_OK) return Error{request_error(url, rc, detail)};
    // With an empty 2xx body the write callback never ran, so this fires the observer's started
    // callback; after a body it returns at once.
    state.start();  // an empty body still starts (and finishes) the download
    return {};
}

}  // namespace velkin
