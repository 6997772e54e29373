// The bridge between pages and the core. Each page (one web view, or one WebSocket of the
// headless host) is a connection with its window label. The hub reads the pages' messages
// (invoke, listen/unlisten, emit, channel-open/close), routes invokes to the dispatcher or to a
// facility and sends exactly one reply for each, delivers events to the listening pages, and
// hands out byte channels that any core thread may write to. It is the EventSink of the cores.
//
// receive() runs on the main thread; emits, replies and channel sends may come from any thread:
// a connection's transport is responsible for getting them to its page in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "common/event_sink.h"
#include "framework/facility_registry.h"

namespace velkin {

// One page's way out. Both calls may come from any thread.
class BridgeTransport {
  public:
    virtual ~BridgeTransport() = default;
    virtual void send_text(std::string message) = 0;
    virtual void send_channel(std::uint64_t channel, std::span<const std::uint8_t> bytes) = 0;
};

class BridgeHub final : public EventSink {
  public:
    using ConnectionId = std::uint64_t;
    // A core-side listener: the sending window's label ("" for core emits) and the payload.
    using CoreListener = std::function<void(const std::string& source_label, const Json& payload)>;

    explicit BridgeHub(const FacilityRegistry& facilities) : facilities_(facilities) {}

    // Commands without a dispatcher are answered with the not-found text; start-up attaches it
    // once the bodies are bound.
    void set_dispatcher(Dispatcher* dispatcher) { dispatcher_.store(dispatcher); }

    ConnectionId connect(std::string label, std::shared_ptr<BridgeTransport> transport);
    // The page is gone: its listeners and channels go with it; later replies are dropped.
    void disconnect(ConnectionId id);
    // One text message from a page; on the main thread.
    void receive(ConnectionId id, std::string_view message);

    // EventSink: to every listening page (and core listeners), or to one window label.
    void emit(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;

    std::uint64_t listen(std::string event, CoreListener listener);
    void unlisten(std::uint64_t listener_id);

    std::vector<std::string> connected_labels() const;

  private:
    struct Connection;
    class Channel;

    std::shared_ptr<Connection> find(ConnectionId id) const;
    void handle_invoke(const std::shared_ptr<Connection>& conn, const Json& message);
    void deliver(const std::string* label, std::string_view event, const Json& payload,
                 const std::string& source_label);

    const FacilityRegistry& facilities_;
    std::atomic<Dispatcher*> dispatcher_{nullptr};

    mutable std::mutex mutex_;
    std::map<ConnectionId, std::shared_ptr<Connection>> connections_;
    ConnectionId next_connection_ = 1;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<CoreListener>>> core_listeners_;
    std::uint64_t next_listener_ = 1;
};

}  // namespace velkin
