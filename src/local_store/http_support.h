// What the upload and the download share: libcurl set-up, the address rule for transfers, status
// texts, error chains without secrets, and response text decoding.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::local_store {

// One easy handle for one transfer; libcurl's process set-up runs once before the first.
class CurlEasy {
  public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    char* error_buffer() { return error_; }

  private:
    CURL* handle_;
    char error_[CURL_ERROR_SIZE] = {};
};

// Transfers go to https addresses only; plain http is allowed to this computer alone (localhost,
// 127.0.0.0/8, ::1), which is what the local stand-ins of the tests use. Credentials in the
// address are refused. The error names the reason without repeating the address.
Status check_transfer_url(const std::string& url);

// "403 Forbidden"; "499 <unknown status code>" for a code without a standard phrase.
std::string status_text(long code);

// The client's error as a chain, outermost first: the error kind, then the detail libcurl wrote
// into the error buffer (when it says more).
std::vector<std::string> curl_error_chain(CURLcode code, const char* error_buffer);

// Removes the secret parts of `url` (its query string, each query value, user information) from
// a text that is about to leave as an error message, raw or percent-decoded.
std::string redact_url_secrets(std::string text, const std::string& url);

// Response bytes as text: a byte-order mark decides the encoding and is dropped; otherwise the
// "charset" of `content_type` (UTF-8, ISO-8859-1/Latin-1/US-ASCII, UTF-16LE/BE),
// UTF-8 when none is named. Bytes that do not decode become U+FFFD.
std::string decode_response_text(const std::string& bytes, const std::string& content_type);

// A path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text_lossy(const std::string& native);

}  // namespace velkin::local_store
