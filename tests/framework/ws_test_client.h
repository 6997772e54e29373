// A blocking WebSocket client for tests of the headless host.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "common/json.h"
#include "framework/headless/websocket.h"

namespace velkin::testing_ws {

inline int connect_local(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends one HTTP request and returns the whole response head plus body (until close).
inline std::string http_exchange(std::uint16_t port, const std::string& request) {
    int fd = connect_local(port);
    if (fd < 0) return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

class Client {
  public:
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The status line of the server's answer ("HTTP/1.1 101 Switching Protocols").
    std::string open(std::uint16_t port, const std::string& target,
                     const std::string& origin = "") {
        fd_ = connect_local(port);
        if (fd_ < 0) return "connect failed";
        std::string req = "GET " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
                          "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
        if (!origin.empty()) req += "Origin: " + origin + "\r\n";
        req += "\r\n";
        ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
        while (buffer_.find("\r\n\r\n") == std::string::npos)
            if (!read_some()) break;
        auto end = buffer_.find("\r\n\r\n");
        std::string head = buffer_.substr(0, end);
        buffer_.erase(0, end == std::string::npos ? buffer_.size() : end + 4);
        head_ = head;
        return head.substr(0, head.find("\r\n"));
    }
    const std::string& head() const { return head_; }
    void send_text(const std::string& text) {
        std::string frame = ws::encode_client_frame(ws::Opcode::Text, text, 0x12345678);
        ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    void send_json(const Json& j) { send_text(j.dump()); }
    void send_raw(const std::string& bytes) {
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    std::optional<ws::Message> next() {
        ws::MessageReader reader(
            [this](std::uint8_t* out, std::size_t n) {
                while (buffer_.size() < n)
                    if (!read_some()) return false;
                std::memcpy(out, buffer_.data(), n);
                buffer_.erase(0, n);
                return true;
            },
            [](std::string) {}, 1 << 26, false);
        auto m = reader.next();
        if (!m) return std::nullopt;
        return *m;
    }
    // The next text message as JSON (binary messages are skipped into `binary`).
    std::optional<Json> next_json() {
        for (;;) {
            auto m = next();
            if (!m) return std::nullopt;
            if (m->opcode == ws::Opcode::Binary) {
                binary.push_back(m->payload);
                continue;
            }
            if (m->opcode != ws::Opcode::Text) return std::nullopt;
            return Json::parse(m->payload);
        }
    }
    std::vector<std::string> binary;

  private:
    bool read_some() {
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_ = -1;
    std::string buffer_;
    std::string head_;
};

}  // namespace velkin::testing_ws
