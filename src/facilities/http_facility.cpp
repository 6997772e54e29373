/*
 * Carries page HTTP requests through libcurl as a small state machine keyed by request id. fetch
 * validates a client configuration and stores a Request in requests_ under the mutex; send looks
 * it up, performs it and keeps the response body on the Request; read_body hands that body out
 * once and drops the entry; cancel raises the shared cancelled flag and drops the entry. Redirects
 * are resolved in send's own loop, and each hop builds a fresh easy handle with the same headers.
 * The Request is held by shared_ptr, so an entry removed by cancel stays alive for a send that is
 * still running.
 */
#include "facilities/http_facility.h"

#include <curl/curl.h>

#include "facilities/url_pattern.h"
#include "framework/base64.h"

namespace velkin {
namespace {

constexpr int kMaxRedirects = 10;
// 256 << 20 is 268435456 bytes, that is 256 MiB of response body per hop.
constexpr size_t kMaxResponseBytes = 256u << 20;

// Per-hop receive state passed to all three libcurl callbacks; cancelled is shared with the
// Request so cancel can reach a transfer that is already running.
struct Received {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<Received*>(user);
    // Returning fewer bytes than offered makes libcurl abort the transfer with a write error, so a
    // body over the limit ends the request instead of being truncated silently.
    if (r->body.size() + size * n > kMaxResponseBytes) return 0;
    r->body.append(data, size * n);
    return size * n;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<Received*>(user);
    std::string line(data, size * n);
    // A status line starts each response, so earlier headers, for example those of a 100 Continue,
    // are discarded and only the final response's headers remain.
    if (line.rfind("HTTP/", 0) == 0) {
        r->headers.clear();  // a new response (after a 100 Continue or a redirect hop)
        return size * n;
    }
    auto colon = line.find(':');
    // Lines without a colon, such as the blank line ending the header block, are skipped.
    if (colon == std::string::npos) return size * n;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    auto trim = [](std::string& s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t\r\n") + 1);
    };
    trim(name);
    trim(value);
    r->headers.emplace_back(name, value);
    return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl abort the transfer, which is how cancel stops a request that
    // is in flight.
    return static_cast<Received*>(user)->cancelled->load() ? 1 : 0;
}

// Only the listed codes get a phrase; any other status, such as 418, gives an empty statusText.
std::string reason_phrase(long status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "";
    }
}

}  // namespace

HttpFacility::HttpFacility(std::shared_ptr<FacilityEnvironment> env)
    : FacilityBase("http", std::move(env)) {
    on("fetch", [this](const Json& a, const FacilityCall& c) { return fetch(a, c); });
    on("fetch_send", [this](const Json& a, const FacilityCall& c) { return send(a, c); });
    on("fetch_read_body", [this](const Json& a, const FacilityCall& c) { return read_body(a, c); });
    on("fetch_cancel", [this](const Json& a, const FacilityCall& c) { return cancel(a, c); });
}

// Deny entries from every scope are checked before any allow entry, so a deny match wins even when
// another scope allows the URL; a URL that matches nothing is refused.
bool HttpFacility::url_allowed(const std::string& url,
                               const std::vector<const ScopeLists*>& scopes) {
    for (const auto* scope : scopes) {
        for (const auto& e : scope->deny)
            if (e.contains("url") && url_pattern_matches(e["url"].get<std::string>(), url))
                return false;
    }
    for (const auto* scope : scopes) {
        for (const auto& e : scope->allow)
            if (e.contains("url") && url_pattern_matches(e["url"].get<std::string>(), url))
                return true;
    }
    return false;
}

Result<Json> HttpFacility::fetch(const Json& args, const FacilityCall& call) {
    // A missing clientConfig becomes an empty object, which then fails on its empty url; a
    // clientConfig that is not an object is refused.
    const Json config = args.value("clientConfig", Json::object());
    if (!config.is_object()) return Error{"clientConfig must be an object"};
    auto req = std::make_shared<Request>();
    req->method = config.value("method", "GET");
    req->url = config.value("url", "");
    if (!parse_url(req->url)) return Error{"invalid url: " + url_without_query(req->url)};
    // The call's scopes are stored with the request so that send can check redirect targets
    // against the same lists after this call has returned.
    req->scopes = call.scopes;
    if (!url_allowed(req->url, req->scopes))
        return Error{"url not allowed on the configured scope: " + url_without_query(req->url)};
    // Headers as a list of [name, value] pairs, or as an object.
    if (config.contains("headers") && config["headers"].is_array()) {
        for (const auto& h : config["headers"])
            if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
                req->headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    } else if (config.contains("headers") && config["headers"].is_object()) {
        for (const auto& [k, v] : config["headers"].items())
            if (v.is_string()) req->headers.emplace_back(k, v.get<std::string>());
    }
    // CR or LF in a name or value, or a colon in a name, rejects the whole request, so each pair
    // stays exactly one header line.
    for (const auto& [k, v] : req->headers)
        if (k.find_first_of("\r\n:") != std::string::npos ||
            v.find_first_of("\r\n") != std::string::npos)
            return Error{"invalid header " + k};
    if (config.contains("data") && config["data"].is_string()) {
        auto bytes = base64_decode(config["data"].get<std::string>());
        if (!bytes) return Error{"request body is not valid Base64"};
        req->body.assign(bytes->begin(), bytes->end());
    }
    // A zero or negative timeout is stored as is and later leaves libcurl's default connect
    // timeout in place.
    if (config.contains("connectTimeout") && config["connectTimeout"].is_number())
        req->connect_timeout_ms = config["connectTimeout"].get<long>();
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so an id is never reused while the facility lives.
    std::int64_t id = next_id_++;
    requests_[id] = req;
    return Json(id);
}

// With remove false the entry stays for later calls; with remove true the caller gets the last
// reference the map held.
Result<std::shared_ptr<HttpFacility::Request>> HttpFacility::take_request(std::int64_t rid,
                                                                       bool remove) {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(rid);
    if (it == requests_.end()) return Error{"unknown request id " + std::to_string(rid)};
    auto req = it->second;
    if (remove) requests_.erase(it);
    return req;
}

Result<Json> HttpFacility::send(const Json& args, const FacilityCall& call) {
    auto rid = integer_arg(args, "rid", call);
    if (!rid) return std::move(rid).take_error();
    auto found = take_request(*rid, false);
    if (!found) return std::move(found).take_error();
    std::shared_ptr<Request> req = *found;
    // The flag is set before the transfer, so a second fetch_send fails even when the first one
    // failed.
    if (req->sent) return Error{"request " + std::to_string(*rid) + " was already sent"};
    req->sent = true;

    std::string url = req->url;
    std::string method = req->method;
    std::string body = req->body;
    Received received{{}, {}, req->cancelled};
    long status = 0;
    for (int hop = 0;; ++hop) {
        CURL* curl = curl_easy_init();
        if (!curl) return Error{"could not start an HTTP request"};
        curl_slist* headers = nullptr;
        for (const auto& [k, v] : req->headers)
            headers = curl_slist_append(headers, (k + ": " + v).c_str());
        received.body.clear();
        received.headers.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Automatic following is off so that every hop passes url_allowed before any connection to
        // the new host is made.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &received);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // An empty string makes libcurl advertise every encoding it supports and decode the body
        // before on_body sees it.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        if (req->connect_timeout_ms > 0)
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, req->connect_timeout_ms);
        if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        // Methods other than GET and HEAD always carry a body, possibly empty; libcurl reads from
        // the buffer without copying it, which is why body must outlive curl_easy_perform.
        if (!body.empty() || (method != "GET" && method != "HEAD")) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        CURLcode rc = curl_easy_perform(curl);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // libcurl still reports the Location target here, resolved against the current URL, even
        // though it does not follow it.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        std::string next = location ? location : "";
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK) {
            // An abort caused by on_progress is told apart from network errors by the cancelled
            // flag, so the page sees a plain cancellation message.
            if (req->cancelled->load()) return Error{"Request canceled"};
            return Error{std::string("error sending request for url (") + url_without_query(url) +
                         "): " + curl_easy_strerror(rc)};
        }
        bool redirect =
            (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
            !next.empty();
        if (!redirect) break;
        // Hop 0 is the first request, so a response at hop 9 that is still a redirect fails here:
        // nine redirects are followed at most.
        if (hop + 1 >= kMaxRedirects) return Error{"too many redirects"};
        if (!url_allowed(next, req->scopes))
            return Error{"url not allowed on the configured scope: " + url_without_query(next)};
        // A 303, or a 301 or 302 answering a POST, continues as a GET without body; 307 and 308
        // keep both method and body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        url = next;
    }
    // The body is kept on the Request until fetch_read_body; the reply carries only status,
    // headers and the final URL.
    req->response_body = std::move(received.body);
    Json headers = Json::array();
    for (const auto& [k, v] : received.headers) headers.push_back(Json::array({k, v}));
    return Json{{"status", status},
                {"statusText", reason_phrase(status)},
                {"url", url},
                {"headers", headers},
                {"rid", *rid}};
}

Result<Json> HttpFacility::read_body(const Json& args, const FacilityCall& call) {
    auto rid = integer_arg(args, "rid", call);
    if (!rid) return std::move(rid).take_error();
    // Because the entry is removed here, a second read for the same id fails as an unknown request
    // id.
    auto found = take_request(*rid, true);  // the body is read once
    if (!found) return std::move(found).take_error();
    std::shared_ptr<Request> req = *found;
    return Json{{"data", base64_encode(std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(req->response_body.data()),
                             req->response_body.size()))}};
}

Result<Json> HttpFacility::cancel(const Json& args, const FacilityCall& call) {
    auto rid = integer_arg(args, "rid", call);
    if (!rid) return std::move(rid).take_error();
    // An unknown id is not an error, so cancelling twice or after the body was read returns null
    // as well.
    std::lock_guard lock(mutex_);
    auto it = requests_.find(*rid);
    if (it != requests_.end()) {
        it->second->cancelled->store(true);
        requests_.erase(it);
    }
    return Json(nullptr);
}

}  // namespace velkin
