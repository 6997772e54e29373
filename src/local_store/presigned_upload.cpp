// The presigned upload. The file is opened once and everything after that (its type, its real
// location, its size, the bytes sent) comes from that one open file, so a path swapped for
// another file or a link half-way cannot change what is sent.
#include "local_store/presigned_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "commands/error_text.h"
#include "local_store/http_support.h"

namespace velkin::local_store {
namespace fs = std::filesystem;

namespace {

// The largest error body kept for the message; presigned stores answer errors in a few hundred
// bytes.
constexpr size_t kMaxErrorBody = 1 << 20;

// Owns one descriptor and closes it once, when it is destroyed; copying is deleted so no second
// close can happen. A negative value (a failed open) is never closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Read state shared with libcurl through CURLOPT_READDATA. remaining starts at the fstat size and
// counts down to zero.
struct BodySource {
    int fd;
    std::uint64_t remaining;
    std::string failure;  // why the stream stopped early, for the error chain
};

// Each call hands libcurl at most the smallest of its buffer, 4096 bytes and what remains. For
// example, with 10,000 bytes and a 65,536-byte buffer, the calls return 4096, 4096 and 1808, then
// 0, which ends the body.
size_t read_piece(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<BodySource*>(user);
    size_t want =
        std::min({size * count, kUploadPieceBytes,
                  static_cast<size_t>(std::min<std::uint64_t>(source->remaining, SIZE_MAX))});
    if (want == 0) return 0;
    for (;;) {
        ssize_t got = ::read(source->fd, buffer, want);
        // A read interrupted by a signal is retried rather than reported as an error.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            source->failure = std::string("reading the file failed: ") + std::strerror(errno);
            return CURL_READFUNC_ABORT;
        }
        // End of file before remaining reaches zero means the file shrank after fstat; aborting
        // stops a body shorter than the declared length from being sent.
        if (got == 0) {
            source->failure = "the file ended before its declared length";
            return CURL_READFUNC_ABORT;
        }
        // A file that grew after fstat sends only its first size bytes, because want never exceeds
        // remaining.
        source->remaining -= static_cast<std::uint64_t>(got);
        return static_cast<size_t>(got);
    }
}

struct Response {
    std::string body;
    std::string content_type;
    std::optional<std::uint64_t> content_length;
};

// At most 1 MiB is kept, but n is always returned, because returning less makes libcurl fail the
// transfer; a longer error body is cut short, not treated as a transfer error.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<Response*>(user);
    const size_t n = size * count;
    if (response->body.size() < kMaxErrorBody)
        response->body.append(data, std::min(n, kMaxErrorBody - response->body.size()));
    return n;
}

// Called for each header line, the status line included. A new status line after a redirect clears
// everything, the earlier body too, so only the final response's headers and body remain.
size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<Response*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) *response = Response{};  // a new response begins
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // Header names are matched case-insensitively.
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        if (name == "content-type") response->content_type = value;
        if (name == "content-length") {
            try {
                // An unparsable length leaves content_length unset, so the body then counts as
                // complete only when the whole transfer succeeded.
                response->content_length = std::stoull(value);
            } catch (...) {
            }
        }
    }
    return size * count;
}

// Control characters other than tab, and DEL, are refused, so the value cannot end the header line
// and start another.
bool is_valid_header_value(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

// The path of the file behind `fd`, links resolved, as the kernel sees it.
std::optional<fs::path> real_path_of(int fd) {
    std::error_code ec;
    // The /proc fd link names the file the kernel actually opened. Where /proc is unavailable the
    // result is empty, and the upload is refused.
    fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return target;
}

// Compares whole path components, not characters: root "/data/app" does not contain
// "/data/application/x". Empty components, such as the one a trailing slash in the root produces,
// are skipped.
bool lies_within(const fs::path& candidate, const fs::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;
        if (c == candidate.end() || *c != *r) return false;
    }
    return true;
}

bool inside_allowed_roots(const fs::path& real, const std::vector<fs::path>& roots) {
    for (const auto& root : roots) {
        std::error_code ec;
        // Roots are resolved on every check, so a root reached through a link is compared by its
        // real path. A root that does not exist is skipped.
        fs::path canonical_root = fs::canonical(root, ec);
        if (!ec && lies_within(real, canonical_root)) return true;
    }
    return false;
}

Error request_failed(const std::vector<std::string>& chain, const std::string& url) {
    return Error{"Upload request failed: " + redact_url_secrets(format_error_chain(chain), url)};
}

}  // namespace

// Example: 50,000,000 bytes give 2,000 s; 1,000,000 bytes give 40, which is raised to 300;
// 200,000,000 bytes give 8,000, which is cut to 3,600.
std::int64_t upload_timeout_seconds(std::uint64_t size) {
    return static_cast<std::int64_t>(std::clamp<std::uint64_t>(size / 25'000, 300, 3'600));
}

Status upload_file_to_url(const UploadRequest& request, const UploadLimits& limits) {
    const std::string& path = request.file_path;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the regular-file check below
    // then refuses it. O_NOCTTY stops a terminal from becoming the controlling one.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return Error{"Failed to open file '" + path + "': " + std::strerror(errno)};
    struct stat info {};
    // Type and size come from the open descriptor, not the path, so they describe the same file
    // that is read later.
    if (::fstat(file.get(), &info) != 0)
        return Error{"Failed to read file metadata '" + path + "': " + std::strerror(errno)};
    if (!S_ISREG(info.st_mode))
        return Error{"Failed to open file '" + path + "': not a regular file"};
    // The root check runs on the opened file, so replacing the path after this point cannot change
    // which file is sent.
    auto real = real_path_of(file.get());
    if (!real || !inside_allowed_roots(*real, limits.allowed_roots))
        return Error{"Failed to open file '" + path +
                     "': only files in the application data folder or on the recorder drive "
                     "can be uploaded"};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size == 0) return Error{"File is empty: " + path};

    const std::string& url = request.url;
    // URL and header are checked before a handle is built. Their errors go through request_failed,
    // which removes the address's secrets.
    if (auto allowed = check_transfer_url(url); !allowed)
        return request_failed({"builder error", allowed.error()}, url);
    if (!is_valid_header_value(request.content_type))
        return request_failed({"builder error", "invalid HTTP header value for Content-Type"}, url);

    CurlEasy curl;
    if (!curl) return Error{"Failed to build HTTP client: libcurl could not create a handle"};
    CURL* h = curl.get();

    BodySource source{file.get(), size, {}};
    Response response;
    // An explicit request_timeout, in milliseconds, replaces the size-based time-out entirely.
    const auto timeout =
        limits.request_timeout.value_or(std::chrono::seconds(upload_timeout_seconds(size)));
    curl_slist* headers = nullptr;
    // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would drop it).
    headers = curl_slist_append(headers, request.content_type.empty()
                                             ? "Content-Type;"
                                             : ("Content-Type: " + request.content_type).c_str());
    headers = curl_slist_append(headers, "Expect:");  // send the body at once, no 100-continue
    struct FreeHeaders {
        curl_slist* list;
        ~FreeHeaders() { curl_slist_free_all(list); }
    } free_headers{headers};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);  // PUT with a body from the read callback
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_piece);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(limits.connect_timeout).count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));

    // Blocks until the exchange ends, fails, times out or is aborted by read_piece.
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Status 0 means no response arrived, as after a failed connect, a time-out or an aborted
    // read; read_piece's reason is added to the chain.
    if (status == 0) {
        auto chain = curl_error_chain(rc, curl.error_buffer());
        if (!source.failure.empty()) chain.push_back(source.failure);
        return request_failed(chain, url);
    }
    // Any 2xx answer counts as success even when libcurl reports an error after the status line.
    if (status >= 200 && status <= 299) return {};

    // The body counts only when it arrived whole; a failure while reading it leaves the text
    // empty.
    const bool body_complete = rc == CURLE_OK || (response.content_length &&
                                                  *response.content_length == response.body.size());
    const std::string text =
        body_complete ? decode_response_text(response.body, response.content_type) : "";
    return Error{"S3 upload failed with status " + status_text(status) + ": " +
                 redact_url_secrets(text, url)};
}

}  // namespace velkin::local_store
