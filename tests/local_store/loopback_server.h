// A cpp-httplib server on 127.0.0.1 with a random port, running on its own thread for one test.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace velkin::test {

class LoopbackServer {
  public:
    httplib::Server server;

    // Call after registering the handlers.
    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: bound once by the system's choice, then closed.
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Accepts one connection, keeps the request's bytes as they arrived, answers 200 and closes:
// for checking header lines that a parsing server would tidy away.
class RawOneShotServer {
  public:
    RawOneShotServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawOneShotServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // The request's head and body; valid once the client has its answer.
    std::string request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

  private:
    void serve() {
        int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        char buffer[65536];
        size_t expected = std::string::npos;
        while (expected == std::string::npos || request_.size() < expected) {
            ssize_t n = ::recv(c, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            request_.append(buffer, static_cast<size_t>(n));
            auto head_end = request_.find("\r\n\r\n");
            if (expected == std::string::npos && head_end != std::string::npos) {
                auto at = request_.find("Content-Length: ");
                size_t length = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
                expected = head_end + 4 + length;
            }
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, answer, sizeof(answer) - 1, 0);
        ::close(c);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

}  // namespace velkin::test
