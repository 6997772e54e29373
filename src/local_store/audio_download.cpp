// The audio download: target settled first, then GET with redirects followed by hand (each hop
// checked against the transfer address rule), the body streamed into a temporary file in the
// target's folder, synced and renamed into place.
#include "local_store/audio_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "common/app_paths.h"
#include "common/output_paths.h"
#include "local_store/http_support.h"

namespace velkin::local_store {
namespace fs = std::filesystem;

namespace {

// The temporary file that becomes the download; removed unless it was renamed into place.
class PartFile {
  public:
    // Keeps only the folder; the file itself is made later by create(), so a PartFile that never
    // receives data leaves nothing behind.
    explicit PartFile(fs::path folder) : folder_(std::move(folder)) {}
    // Any early return from download_audio_file therefore closes and unlinks the half-written
    // file, and a file already at the target stays untouched.
    ~PartFile() { discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the file (exclusively, never through a link). Returns errno or 0.
    int create() {
        // Shared by every download in the process, so two downloads in the same process never try
        // the same name. The pid and a random number keep separate processes apart.
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            path_ =
                folder_ / (".velkin-download-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++) + "-" + std::to_string(random()) + ".part");
            // O_EXCL makes open fail with EEXIST rather than reuse an existing file or follow a
            // link at that name. Mode 0666 is still reduced by the umask.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0) return 0;
            // Only a name clash is worth another try; any other failure, such as a missing folder
            // or no permission, would repeat on every attempt.
            if (errno != EEXIST) {
                path_.clear();
                return errno;
            }
        }
        path_.clear();
        return EEXIST;
    }
    bool created() const { return fd_ >= 0; }

    // Returns errno or 0.
    int write_all(const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            // A write interrupted by a signal is retried. A short write moves data and size on and
            // loops for the rest.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return 0;
    }

    // Flushes the bytes to disk and closes the file. Returns errno or 0.
    int finish() {
        // Syncing before the rename means the name never points at a file whose bytes are still
        // only in memory.
        if (::fsync(fd_) != 0) return errno;
        int fd = fd_;
        // Cleared before close so that discard() cannot close the descriptor a second time, even
        // when close fails. path_ stays set, so a later discard still unlinks the file.
        fd_ = -1;
        return ::close(fd) != 0 ? errno : 0;
    }

    // Puts the finished file in place of `target` (a link there is replaced, not followed).
    // Returns errno or 0.
    int rename_to(const fs::path& target) {
        // The temporary file is in the target's own folder, so rename replaces the target in a
        // single step. A reader sees either the old file or the whole new one.
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        // Cleared so that the destructor's discard() no longer unlinks the file, which now lives
        // under the target name.
        path_.clear();
        return 0;
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

  private:
    fs::path folder_;
    fs::path path_;
    int fd_ = -1;
};

// State shared with receive through CURLOPT_WRITEDATA. A fresh one is made on each hop, but all
// hops point at the same PartFile. The errno fields and too_large record why receive returned 0,
// so the caller can pick the right message.
struct Transfer {
    CURL* handle;
    PartFile* part;
    std::uint64_t max_bytes;
    std::uint64_t received = 0;
    int create_errno = 0;
    int write_errno = 0;
    bool too_large = false;
    bool stopped_on_status = false;
};

bool is_success(long status) {
    return status >= 200 && status <= 299;
}
// The only codes whose Location is followed. Any other 3xx is treated as a failure status.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// receive is the libcurl write callback. Returning fewer bytes than it was given makes libcurl
// abort the transfer with a write error.
size_t receive(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(status)) return n;  // the body of a redirect is not kept
    if (!is_success(status)) {
        t->stopped_on_status = true;
        return 0;
    }
    // received only counts bytes already stored, so the sum cannot pass the limit unnoticed.
    // Example: with max_bytes 100 and received 90, a 20-byte chunk sets too_large before anything
    // is written.
    if (t->received + n > t->max_bytes) {
        t->too_large = true;
        return 0;
    }
    // The file is only created when the first body byte of a success response arrives, so error
    // and redirect responses never create one.
    if (!t->part->created()) {
        t->create_errno = t->part->create();
        if (t->create_errno) return 0;
    }
    if ((t->write_errno = t->part->write_all(data, n))) return 0;
    t->received += n;
    return n;
}

Result<fs::path> settle_target(const DownloadRequest& request) {
    // A chosen path is used as validate_output_path answers it. Otherwise the file goes into the
    // Desktop folder, which is created if it is missing.
    if (request.output_path) return validate_output_path(*request.output_path);
    auto desktop = resolve_desktop_dir();
    if (!desktop) return Error{"Unable to locate the desktop directory."};
    std::error_code ec;
    fs::create_directories(*desktop, ec);
    if (ec) return Error{"Failed to prepare desktop folder: " + ec.message()};
    // One name inside the Desktop folder: the cleaned name holds no separator and is never
    // "." or "..", so it cannot lead out of the folder.
    return *desktop / sanitize_file_name(request.filename, kDefaultAudioFileName);
}

}  // namespace

Result<std::string> download_audio_file(const DownloadRequest& request,
                                        const DownloadLimits& limits) {
    // The target is settled before any network work, so a bad path fails without a request.
    auto target = settle_target(request);
    if (!target) return std::move(target).take_error();

    std::string url = request.url;
    // Each address is redacted out of error texts, so a secret in an early hop cannot show through
    // a later error.
    std::vector<std::string> hops;  // every address visited, for scrubbing error texts
    auto scrub = [&](std::string text) {
        for (const auto& visited : hops) text = redact_url_secrets(std::move(text), visited);
        return text;
    };
    auto failed = [&](const std::string& cause) {
        return Error{"Failed to download audio: " + scrub(cause)};
    };
    // The temporary file lives in the target's folder so that rename_to stays inside one folder.
    PartFile part(target->parent_path());

    for (int hop = 0;; ++hop) {
        hops.push_back(url);
        // Every hop, the first included, is checked before connecting, so a redirect cannot lead
        // to an address the rule refuses.
        if (auto allowed = check_transfer_url(url); !allowed) return failed(allowed.error());
        CurlEasy curl;
        if (!curl) return failed("libcurl could not create a handle");
        CURL* h = curl.get();
        // received starts at 0 on each hop. Redirect bodies are never counted, so the limit
        // applies only to the final body.
        Transfer transfer{h, &part, limits.max_bytes};
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(
            h, CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(std::chrono::milliseconds(limits.connect_timeout).count()));
        // This is the time-out of one hop; each redirect starts a new clock.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
        // When the server announces a larger size, libcurl refuses the transfer up front with
        // CURLE_FILESIZE_EXCEEDED, before any body arrives.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));

        const CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // Status 0 means no response arrived at all, for example because the connection failed or
        // timed out.
        if (status == 0) {
            const char* detail =
                *curl.error_buffer() ? curl.error_buffer() : curl_easy_strerror(rc);
            return failed(detail);
        }
        if (is_redirect(status)) {
            char* location = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            // A redirect without a Location, or one whose transfer failed, is not followed. It
            // falls through to the status check below and is reported as a failed status.
            if (location && rc == CURLE_OK) {
                // hop counts from 0, so with max_redirects 10, redirects on hops 0 to 9 are
                // followed and a redirect on hop 10 fails. That allows 11 requests in all.
                if (hop >= limits.max_redirects) return failed("too many redirects");
                url = location;
                continue;
            }
        }
        if (!is_success(status))
            return Error{"Download failed with status: " + status_text(status)};

        const std::string limit_text = "the file is larger than the download limit of " +
                                       std::to_string(limits.max_bytes) + " bytes";
        // File errors are checked before rc, since curl then reports only a generic write error.
        // The real cause is the errno that receive kept.
        if (transfer.create_errno)
            return Error{std::string("Failed to create audio file: ") +
                         std::strerror(transfer.create_errno)};
        if (transfer.write_errno)
            return Error{std::string("Failed to write audio file: ") +
                         std::strerror(transfer.write_errno)};
        // The limit can be hit in two ways: by the callback counting bytes, or by libcurl acting
        // on the announced size.
        if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            return Error{"Failed to read audio data: " + limit_text};
        if (rc != CURLE_OK) {
            const char* detail =
                *curl.error_buffer() ? curl.error_buffer() : curl_easy_strerror(rc);
            return Error{"Failed to read audio data: " + scrub(detail)};
        }
        // Reached only with a success status and a complete transfer.
        break;
    }

    if (!part.created()) {  // an empty body: the file is created all the same
        if (int err = part.create())
            return Error{std::string("Failed to create audio file: ") + std::strerror(err)};
    }
    // If syncing fails, the target is not replaced, and the destructor removes the temporary file.
    if (int err = part.finish())
        return Error{std::string("Failed to write audio file: ") + std::strerror(err)};
    if (int err = part.rename_to(*target))
        return Error{std::string("Failed to create audio file: ") + std::strerror(err)};
    // The answer is the target path, never the temporary one.
    return path_text_lossy(target->string());
}

}  // namespace velkin::local_store
