#include "framework/headless/headless_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

#include "common/log.h"
#include "framework/asset_server.h"
#include "framework/headless/websocket.h"

namespace velkin {
namespace {

// Caps the request head: serve gives up on a connection whose buffer passes this size without a
// blank line.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// Bound on bytes waiting in one client's outgoing queue; enqueue closes the connection rather than
// exceed it.
constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;

// Sends until every byte is out, retrying on EINTR. MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE, and a zero-byte send also counts as failure.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips spaces and tabs at the start, and spaces, tabs and carriage returns at the end.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::map<std::string, std::string> headers;  // lower-case names
    // Looks up by the lower-case name parse_head stored. An absent header and an empty one both
    // give an empty string.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

namespace {

// The value of `key` in a query string, percent-decoded; empty when absent.
std::string query_value(std::string_view target, std::string_view key) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    // Walks the pairs split by '&', and the first pair whose raw name equals key wins. A bare name
    // without '=' yields empty. For example, in "/bridge?label=x&token=t", key "token" is reached
    // on the second pass and gives "t".
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return eq == std::string_view::npos ? std::string()
                                                : percent_decode_path(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

// Window labels are 1 to 64 characters of letters, digits, '_' or '-'.
bool valid_label(const std::string& label) {
    if (label.empty() || label.size() > 64) return false;
    return std::all_of(label.begin(), label.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

}  // namespace

// One TCP connection. After the upgrade it is also the page's bridge transport; its writer
// thread sends the queued frames in order.
struct HeadlessServer::Client : BridgeTransport, std::enable_shared_from_this<Client> {
    int fd = -1;
    std::string buffer;  // bytes read but not yet used
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> queue;
    // Sum of the frame sizes currently in queue, checked against kMaxQueuedBytes.
    std::size_t queued_bytes = 0;
    // Once set, enqueue drops new frames and the writer stops after the queue is empty.
    bool closed = false;
    std::thread writer;

    // One recv of up to 8192 bytes, appended to buffer. Returns false on end of stream or error,
    // retrying only on EINTR.
    bool read_some() {
        char chunk[8192];
        for (;;) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }
    // Takes bytes from buffer first, so bytes read past a request head, such as the first
    // WebSocket frame, are not lost. It reads more until size bytes are there.
    bool read_exact(std::uint8_t* out, std::size_t size) {
        while (buffer.size() < size)
            if (!read_some()) return false;
        std::memcpy(out, buffer.data(), size);
        buffer.erase(0, size);
        return true;
    }
    void enqueue(std::string frame) {
        std::lock_guard lock(mutex);
        if (closed) return;
        if (queued_bytes + frame.size() > kMaxQueuedBytes) {
            // The page stopped reading: drop it rather than grow without bound.
            closed = true;
            ::shutdown(fd, SHUT_RDWR);
            cv.notify_all();
            return;
        }
        queued_bytes += frame.size();
        queue.push_back(std::move(frame));
        cv.notify_all();
    }
    void start_writer() {
        // The thread holds a shared_ptr to the client, so the client stays alive while frames are
        // sent. The lock is released around write_all so enqueue is never held up by a slow
        // socket, and frames go out in queue order. A failed write marks the client closed and
        // ends the thread.
        writer = std::thread([self = shared_from_this()] {
            std::unique_lock lock(self->mutex);
            for (;;) {
                self->cv.wait(lock, [&] { return self->closed || !self->queue.empty(); });
                // The queue can only be empty here when closed is set, so the writer ends after
                // every queued frame has been taken.
                if (self->queue.empty()) return;
                std::string frame = std::move(self->queue.front());
                self->queue.pop_front();
                self->queued_bytes -= frame.size();
                lock.unlock();
                bool ok = write_all(self->fd, frame);
                lock.lock();
                if (!ok) {
                    self->closed = true;
                    return;
                }
            }
        });
    }
    // Sets closed and joins the writer. serve shuts the socket down before calling this, so any
    // frames still queued fail quickly instead of holding up the join.
    void close_writer() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        cv.notify_all();
        if (writer.joinable()) writer.join();
    }

    void send_text(std::string message) override {
        enqueue(ws::encode_frame(ws::Opcode::Text, message));
    }
    void send_channel(std::uint64_t channel, std::span<const std::uint8_t> bytes) override {
        // The binary payload is the channel id as 8 little-endian bytes followed by the data. For
        // example, channel 5 starts with 05 00 00 00 00 00 00 00.
        std::string payload(8 + bytes.size(), '\0');
        for (int i = 0; i < 8; ++i)
            payload[static_cast<std::size_t>(i)] = static_cast<char>((channel >> (8 * i)) & 0xFF);
        std::memcpy(payload.data() + 8, bytes.data(), bytes.size());
        enqueue(ws::encode_frame(ws::Opcode::Binary, payload));
    }
};

HeadlessServer::HeadlessServer(const AssetProvider& assets, BridgeHub& hub, MainThread& main_thread)
    : assets_(assets), hub_(hub), main_thread_(main_thread), token_(random_token()) {}

HeadlessServer::~HeadlessServer() {
    stop();
}

std::string HeadlessServer::announcement() const {
    return "VELKIN_HEADLESS " + origin() + "/?velkinToken=" + token_ + "&velkinLabel=main";
}

Status HeadlessServer::start() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return Error{std::string("socket: ") + std::strerror(errno)};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads the chosen one into port_.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0)
        return Error{std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno)};
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The acceptor captures this, so stop, which the destructor calls, joins it before the server
    // goes away.
    acceptor_ = std::thread([this] { accept_loop(); });
    return {};
}

void HeadlessServer::stop() {
    // exchange lets only the first caller proceed, so the destructor's call after an explicit stop
    // does nothing.
    if (stopping_.exchange(true)) return;
    // shutdown makes the acceptor's blocked accept4 fail, so its loop returns before the join.
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    std::map<int, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Shutting each client socket down ends its blocked recv, so every serve thread leaves its
        // loop. The thread map is swapped out under the lock so the joins run without holding
        // mutex_, which each serve takes at its end.
        for (auto& [fd, client] : clients_) ::shutdown(fd, SHUT_RDWR);
        threads.swap(threads_);
    }
    for (auto& [_, t] : threads)
        if (t.joinable()) t.join();
    // Threads that already moved themselves to finished_ are joined last.
    for (auto& t : finished_)
        if (t.joinable()) t.join();
}

void HeadlessServer::accept_loop() {
    while (!stopping_.load()) {
        // Fails once stop shuts the listening socket down. EINTR and ECONNABORTED (a peer that
        // left before accept) retry, and any other error ends the loop.
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto client = std::make_shared<Client>();
        client->fd = fd;
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(mutex_);
            // finished_ only gains a thread in serve's last step, so these joins, done outside the
            // lock, wait at most for that function to return.
            ended.swap(finished_);
        }
        for (auto& t : ended) t.join();  // threads of closed connections, already at their end
        std::lock_guard lock(mutex_);
        // Checked again under the lock, so a connection accepted after stop began is closed
        // instead of served.
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        clients_[fd] = client;
        // The thread is stored while holding the same lock serve takes at its end, so serve cannot
        // look up its own entry before it exists.
        threads_[fd] = std::thread([this, client] { serve(client); });
    }
}

namespace {

// Writes a complete response with Content-Length. For HEAD, the headers still give the body's
// length but the body is left out.
bool respond(int fd, int status, const char* reason, const std::string& type,
             const std::string& body, bool head_only = false) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    out += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n\r\n";
    if (!head_only) out += body;
    return write_all(fd, out);
}

// The request line and headers of one request (the head without its blank line).
std::optional<HttpRequest> parse_head(const std::string& head) {
    HttpRequest req;
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    // The request line is split at its first and last space. For example, "GET /a?b HTTP/1.1"
    // gives method GET, target /a?b and version HTTP/1.1. A line with only one space makes sp2
    // equal sp1 and is rejected.
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return std::nullopt;
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = request_line.substr(sp2 + 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string line = head.substr(pos, next - pos);
        auto colon = line.find(':');
        // Lines without a colon are skipped. Names are trimmed and lower-cased, and a repeated
        // name keeps its last value.
        if (colon != std::string::npos)
            req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        pos = next + 2;
    }
    return req;
}

}  // namespace

void HeadlessServer::serve(std::shared_ptr<Client> client) {
    for (;;) {
        std::size_t end;
        bool complete = true;
        // Reads until the buffer holds the blank line that ends a head. Going past kMaxHeaderBytes
        // without one, or a closed peer, ends the connection.
        while ((end = client->buffer.find("\r\n\r\n")) == std::string::npos) {
            if (client->buffer.size() > kMaxHeaderBytes || !client->read_some()) {
                complete = false;
                break;
            }
        }
        if (!complete) break;
        auto req = parse_head(client->buffer.substr(0, end));
        // Only the head and its blank line are removed; later bytes stay in buffer for the next
        // request or the WebSocket reader.
        client->buffer.erase(0, end + 4);
        if (!req) {
            respond(client->fd, 400, "Bad Request", "text/plain", "bad request");
            break;
        }
        // The path before any query decides. "/bridge?token=..." goes to the bridge, and the
        // connection ends when the bridge returns.
        if (req->target.substr(0, req->target.find('?')) == "/bridge") {
            run_bridge(client, *req);
            break;
        }
        if (!serve_page(client->fd, *req)) break;
    }
    ::shutdown(client->fd, SHUT_RDWR);
    client->close_writer();
    // The fd is closed and erased under the lock that accept_loop also inserts under, so a reused
    // fd number never meets a stale map entry. The thread object moves to finished_ because a
    // thread cannot join itself.
    std::lock_guard lock(mutex_);
    ::close(client->fd);
    clients_.erase(client->fd);
    auto it = threads_.find(client->fd);
    if (it != threads_.end()) {
        finished_.push_back(std::move(it->second));
        threads_.erase(it);
    }
}

bool HeadlessServer::serve_page(int fd, const HttpRequest& req) {
    if (req.method != "GET" && req.method != "HEAD") {
        respond(fd, 405, "Method Not Allowed", "text/plain", "method not allowed");
        return false;
    }
    auto served = serve_asset(assets_, req.target);
    bool ok = served ? respond(fd, 200, "OK", served->content_type,
                               std::string(served->body.begin(), served->body.end()),
                               req.method == "HEAD")
                     : respond(fd, 404, "Not Found", "text/plain", "asset not found");
    // The connection stays open unless the write failed or the client sent "Connection: close" in
    // any letter case.
    return ok && lower(req.header("connection")) != "close";
}

// The bridge: only with the token, and only from our own origin when a browser says where it
// comes from. Returns when the page is gone.
void HeadlessServer::run_bridge(const std::shared_ptr<Client>& client, const HttpRequest& req) {
    std::string token = query_value(req.target, "token");
    std::string label = query_value(req.target, "label");
    // A missing or empty label means the main window.
    if (label.empty()) label = "main";
    std::string origin = req.header("origin");
    // The length is checked first, then CRYPTO_memcmp compares the bytes in constant time.
    bool token_ok = token.size() == token_.size() &&
                    CRYPTO_memcmp(token.data(), token_.data(), token.size()) == 0;
    bool origin_ok = origin.empty() || origin == this->origin() ||
                     origin == "http://localhost:" + std::to_string(port_);
    if (!token_ok || !origin_ok) {
        respond(client->fd, 403, "Forbidden", "text/plain", "forbidden");
        return;
    }
    if (lower(req.header("upgrade")) != "websocket" || req.header("sec-websocket-key").empty() ||
        !valid_label(label)) {
        respond(client->fd, 400, "Bad Request", "text/plain", "websocket upgrade expected");
        return;
    }
    std::string accept =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
        "Upgrade\r\nSec-WebSocket-Accept: " +
        ws::accept_key(req.header("sec-websocket-key")) + "\r\n\r\n";
    // The 101 response is written directly, before the writer thread starts, so no queued frame
    // can go out ahead of the handshake.
    if (!write_all(client->fd, accept)) return;
    client->start_writer();
    // The client becomes the hub's transport for this label, and the returned id tags incoming
    // messages and the later disconnect.
    auto id = hub_.connect(label, client);
    // The reader starts with whatever followed the upgrade request in buffer, and pings are
    // answered by queueing a pong for the writer. The lambdas capture by reference, which holds
    // because reader lives only inside this call.
    ws::MessageReader reader(
        [&](std::uint8_t* out, std::size_t n) { return client->read_exact(out, n); },
        [&](std::string payload) { client->enqueue(ws::encode_frame(ws::Opcode::Pong, payload)); },
        kMaxMessageSize);
    for (;;) {
        auto message = reader.next();
        // An error (peer gone, protocol violation, oversized message) or a close frame ends the
        // bridge.
        if (!message || message->opcode == ws::Opcode::Close) break;
        if (message->opcode != ws::Opcode::Text) continue;  // pages send no bytes
        // The text is moved into the task, and the hub receives it on the main thread rather than
        // on this reader thread.
        main_thread_.post(
            [&hub = hub_, id, text = std::move(message->payload)] { hub.receive(id, text); });
    }
    hub_.disconnect(id);
    // The close frame is queued only after the hub has dropped the connection.
    client->enqueue(ws::encode_frame(ws::Opcode::Close, std::string_view()));
}

}  // namespace velkin
