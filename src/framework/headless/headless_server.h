// The headless host's server: the embedded pages over HTTP and the bridge over a WebSocket, on
// 127.0.0.1 with a random port and a random token. Each TCP connection has its own reader
// thread; each bridge connection also has a writer thread, so a slow page never blocks the core
// thread that emits to it. Page messages are handed to the bridge hub on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/random_token.h"
#include "framework/asset_provider.h"
#include "framework/bridge_hub.h"
#include "framework/main_thread.h"

namespace velkin {

struct HttpRequest;  // one parsed request (headless_server.cpp)

class HeadlessServer {
  public:
    HeadlessServer(const AssetProvider& assets, BridgeHub& hub, MainThread& main_thread);
    ~HeadlessServer();
    HeadlessServer(const HeadlessServer&) = delete;
    HeadlessServer& operator=(const HeadlessServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts accepting.
    Status start();
    void stop();

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // "VELKIN_HEADLESS http://127.0.0.1:<port>/?velkinToken=<token>&velkinLabel=main"
    std::string announcement() const;

    static constexpr std::size_t kMaxMessageSize = 64 * 1024 * 1024;

  private:
    struct Client;
    void accept_loop();
    void serve(std::shared_ptr<Client> client);
    // One plain HTTP request; false when the connection should end.
    bool serve_page(int fd, const HttpRequest& request);
    void run_bridge(const std::shared_ptr<Client>& client, const HttpRequest& request);

    const AssetProvider& assets_;
    BridgeHub& hub_;
    MainThread& main_thread_;
    std::string token_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Client>> clients_;
    std::map<int, std::thread> threads_;
    std::vector<std::thread> finished_;
};


}  // namespace velkin
