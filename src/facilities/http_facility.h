// The HTTP facility: requests from the pages to the service and to storage, with libcurl.
//
// The URL must match the fetch scope before any connection is made. Redirects are followed by
// hand, up to 10, and each new address is checked against the scope again, so a redirect cannot
// lead a request (or its headers) to a host the scope does not allow. A request goes through
// four calls: fetch (check and remember, gives a request id), fetch_send (perform, gives the
// status and headers), fetch_read_body (the body, Base64), fetch_cancel.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "facilities/facility_base.h"

namespace velkin {

class HttpFacility final : public FacilityBase {
  public:
    explicit HttpFacility(std::shared_ptr<FacilityEnvironment> env);

  private:
    struct Request {
        std::string method = "GET";
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        long connect_timeout_ms = 0;
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
        std::string response_body;
        bool sent = false;
        std::vector<const ScopeLists*> scopes;  // of the fetch call: redirects are checked too
    };

    Result<std::shared_ptr<Request>> take_request(std::int64_t rid, bool remove);
    Result<Json> fetch(const Json& args, const FacilityCall& call);
    Result<Json> send(const Json& args, const FacilityCall& call);
    Result<Json> read_body(const Json& args, const FacilityCall& call);
    Result<Json> cancel(const Json& args, const FacilityCall& call);
    static bool url_allowed(const std::string& url, const std::vector<const ScopeLists*>& scopes);

    std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<Request>> requests_;
    std::int64_t next_id_ = 1;
};

}  // namespace velkin
