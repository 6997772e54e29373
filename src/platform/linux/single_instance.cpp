// Single instance on Linux: flock() on "<id>.lock" decides who is first; the first instance
// listens on "<id>.sock" (mode 0600). A later start connects, sends one JSON line
// {"args": [...], "cwd": "..."} and waits for "ok\n" before it exits, so the hand-over is never
// lost to an early exit. The listener accepts only peers of its own user (SO_PEERCRED).
// Between a first start taking the lock and listening, a later start retries the connection for
// a few seconds.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/json.h"
#include "platform/single_instance.h"

namespace velkin::platform {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxMessage = 1 << 20;
using Acquired = std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver>;

// Fills a zeroed sockaddr_un with the path and its terminating NUL. It returns false when path
// plus NUL would not fit in sun_path, so callers report "too long" instead of binding or
// connecting to a cut-off name. With the usual 108-byte array, for example, a 108-character path
// is refused and a 107-character one fits.
bool make_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// send may write only part of the buffer, so this loops until everything is out. EINTR retries,
// while an error or a zero-byte send returns false. MSG_NOSIGNAL turns writing to a closed peer
// into an EPIPE error rather than a SIGPIPE that would end the process.
bool write_all(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Reads up to the first newline.
bool read_line(int fd, std::string& line) {
    // One byte per recv, so nothing after the newline is taken from the socket; the newline itself
    // is not stored. End of stream, an error (including an SO_RCVTIMEO timeout) or kMaxMessage
    // bytes (1 << 20 = 1,048,576) without a newline all return false.
    char c;
    while (line.size() < kMaxMessage) {
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

// Holds the flock descriptor for its whole life, so every later start keeps handing over to this
// process until the server object is destroyed.
class UnixSocketServer final : public SingleInstanceServer {
  public:
    UnixSocketServer(int lock_fd, int listen_fd, fs::path socket_path)
        : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

    // stopping_ is set and the socket shut down so the blocked accept4 returns and join can
    // finish. If listen was never called, the thread is not joinable and join is skipped. The lock
    // is closed last, after the socket file is removed.
    ~UnixSocketServer() override {
        stopping_ = true;
        shutdown(listen_fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(listen_fd_);
        unlink(socket_path_.c_str());
        close(lock_fd_);
    }

    // A single thread accepts and serves connections one at a time, so on_handover runs on that
    // thread, never the caller's. Any accept error other than EINTR or ECONNABORTED ends the loop
    // for good.
    void listen(std::function<void(InstanceHandover)> on_handover) override {
        thread_ = std::thread([this, on_handover = std::move(on_handover)] {
            while (!stopping_) {
                int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                handle(fd, on_handover);
                close(fd);
            }
        });
    }

  private:
    static void handle(int fd, const std::function<void(InstanceHandover)>& on_handover) {
        ucred cred{};
        socklen_t len = sizeof cred;
        // A peer of another user, or one whose credentials cannot be read, is dropped without a
        // reply, so its sender never sees "ok".
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
            return;
        // Bounds the wait for the message to five seconds, so a peer that connects and stays
        // silent cannot hold up the only accepting thread.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string line;
        if (!read_line(fd, line)) return;
        InstanceHandover h;
        // Any exception from parsing or conversion drops the message unacknowledged; a missing
        // "cwd" becomes an empty string.
        try {
            Json msg = Json::parse(line);
            for (const auto& a : msg.at("args")) h.args.push_back(a.get<std::string>());
            h.cwd = msg.value("cwd", "");
        } catch (const std::exception&) {
            return;
        }
        // The acknowledgement is sent before on_handover runs, and a failed write is ignored: the
        // handover is still delivered.
        write_all(fd, "ok\n");
        on_handover(std::move(h));
    }

    int lock_fd_;
    int listen_fd_;
    fs::path socket_path_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Up to 50 attempts 100 ms apart cover the gap between a first instance taking the lock and
// starting to listen. A refused connection, or one that ends without "ok", only records last_error
// and tries again.
Result<HandedOver> hand_over(const fs::path& socket_path, const InstanceHandover& ours) {
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) return Error{"single-instance socket path is too long"};
    Json msg = {{"args", ours.args}, {"cwd", ours.cwd}};
    std::string last_error = "no answer";
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return Error{std::string("socket: ") + strerror(errno)};
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string reply;
            // Compared with "ok" because read_line strips the newline.
            bool ok = write_all(fd, msg.dump() + "\n") && read_line(fd, reply) && reply == "ok";
            close(fd);
            if (ok) return HandedOver{};
            last_error = "the running instance did not acknowledge";
        } else {
            last_error = strerror(errno);
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Error{"could not hand over to the running instance: " + last_error};
}

}  // namespace

// XDG_RUNTIME_DIR counts only when it is an absolute path; unset, empty or relative values give
// the fallback.
fs::path single_instance_dir(const fs::path& fallback) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && dir[0] == '/') return dir;
    return fallback;
}

Result<std::variant<std::unique_ptr<SingleInstanceServer>, HandedOver>> acquire_single_instance(
    const fs::path& runtime_dir, const std::string& id, const InstanceHandover& ours) {
    // A failure here is ignored; it surfaces as the open error below.
    std::error_code ec;
    fs::create_directories(runtime_dir, ec);
    const fs::path lock_path = runtime_dir / (id + ".lock");
    const fs::path socket_path = runtime_dir / (id + ".sock");
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return Error{"cannot open " + lock_path.string() + ": " + strerror(errno)};
    // With LOCK_NB, a lock held elsewhere fails at once instead of blocking, and this start hands
    // over; other flock errors are reported.
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        close(lock_fd);
        if (errno != EWOULDBLOCK) return Error{std::string("flock: ") + strerror(errno)};
        auto handed = hand_over(socket_path, ours);
        if (!handed) return std::move(handed).take_error();
        return Acquired{HandedOver{}};
    }
    // First instance. A socket file left by a crashed instance is stale: we hold the lock.
    unlink(socket_path.c_str());
    sockaddr_un addr;
    if (!make_address(socket_path, addr)) {
        close(lock_fd);
        return Error{"single-instance socket path is too long"};
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // umask 0077 during bind gives the socket file owner-only permissions. umask is process-wide,
    // so it is restored right after bind.
    mode_t old = umask(0077);
    int bound = fd >= 0 ? bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) : -1;
    umask(old);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        std::string why = strerror(errno);
        if (fd >= 0) close(fd);
        close(lock_fd);
        return Error{"cannot listen on " + socket_path.string() + ": " + why};
    }
    // Both descriptors now belong to the server; accepting starts only once listen is called.
    return Acquired{std::unique_ptr<SingleInstanceServer>(
        std::make_unique<UnixSocketServer>(lock_fd, fd, socket_path))};
}

}  // namespace velkin::platform
