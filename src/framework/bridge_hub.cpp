/*
 * The hub keeps, for each page connection, its subscribed event names and open byte channels under
 * the hub mutex. receive() parses a page's JSON message and acts on its kind. Each invoke gets a
 * shared reply-once handle and goes to the facility registry by name prefix or to the attached
 * dispatcher. deliver() fans events out to listening pages and to core listeners. Channels and
 * reply senders hold only weak references to their connection, so after disconnect they stop
 * sending. The mutex is released before any transport send or listener call.
 */
#include "framework/bridge_hub.h"

#include "common/log.h"
#include "common/task_pool.h"

namespace velkin {

// open is atomic so channel and reply senders on other threads can check it without taking the
// mutex.
struct BridgeHub::Connection {
    ConnectionId id;
    std::string label;
    std::shared_ptr<BridgeTransport> transport;
    std::atomic<bool> open{true};
    // Guarded by the hub's mutex.
    std::set<std::string, std::less<>> events;
    std::map<std::uint64_t, std::shared_ptr<Channel>> channels;
};

// The weak reference lets a command keep a channel without keeping the page's connection alive.
class BridgeHub::Channel final : public ByteChannel {
  public:
    Channel(std::weak_ptr<Connection> conn, std::uint64_t id) : conn_(std::move(conn)), id_(id) {}
    bool send(std::span<const std::uint8_t> bytes) override {
        // Sending fails once the channel was closed by channel-close, replaced by a reopen, or the
        // page disconnected.
        if (!open_.load()) return false;
        auto conn = conn_.lock();
        if (!conn || !conn->open.load()) return false;
        conn->transport->send_channel(id_, bytes);
        return true;
    }
    std::uint64_t id() const override { return id_; }
    void close() { open_.store(false); }

  private:
    std::weak_ptr<Connection> conn_;
    std::uint64_t id_;
    std::atomic<bool> open_{true};
};

namespace {

// Sends the reply of one invoke, exactly once: a reply handle dropped unanswered (a task lost
// at shutdown, a facility that forgot) still answers with an error.
class ReplyOnce {
  public:
    // Copies of the CommandReply share one instance. The first reply() or the destructor of the
    // last copy wins the exchange on done_, and later calls are ignored.
    ReplyOnce(std::function<void(std::string)> send_text, Json id)
        : send_text_(std::move(send_text)), id_(std::move(id)) {}
    ~ReplyOnce() {
        if (!done_.exchange(true)) send(Error{"the command ended without a reply"});
    }
    void reply(Result<Json> result) {
        if (done_.exchange(true)) return;
        send(std::move(result));
    }

  private:
    void send(Result<Json> result) {
        // The page's id is echoed back exactly as received, so the page can match the reply to its
        // call.
        Json message = {{"kind", "reply"}, {"id", id_}, {"ok", result.ok()}};
        if (result.ok())
            message["value"] = std::move(result).value();
        else
            message["error"] = result.error();
        // The replace handler substitutes invalid UTF-8 in strings instead of letting dump throw.
        send_text_(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    std::function<void(std::string)> send_text_;
    Json id_;
    std::atomic<bool> done_{false};
};

std::string event_message(std::string_view event, const Json& payload) {
    Json message = {{"kind", "event"}, {"event", event}, {"payload", payload}};
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const std::string* text_field(const Json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

bool channel_field(const Json& message, std::uint64_t& id) {
    auto it = message.find("channel");
    // Only unsigned integer ids count, so a negative or fractional channel id makes the caller
    // drop the message.
    if (it == message.end() || !it->is_number_unsigned()) return false;
    id = it->get<std::uint64_t>();
    return true;
}

}  // namespace

BridgeHub::ConnectionId BridgeHub::connect(std::string label,
                                           std::shared_ptr<BridgeTransport> transport) {
    auto conn = std::make_shared<Connection>();
    conn->label = std::move(label);
    conn->transport = std::move(transport);
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are handed out under the lock, and the counter only grows.
    conn->id = next_connection_++;
    connections_[conn->id] = conn;
    return conn->id;
}

// The connection is removed first so receive and deliver no longer see it. Its channels are
// closed, then open is cleared so replies still in flight are dropped.
void BridgeHub::disconnect(ConnectionId id) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        conn = it->second;
        connections_.erase(it);
        for (auto& [_, channel] : conn->channels) channel->close();
        conn->channels.clear();
        conn->events.clear();
    }
    conn->open.store(false);
}

std::shared_ptr<BridgeHub::Connection> BridgeHub::find(ConnectionId id) const {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second;
}

std::vector<std::string> BridgeHub::connected_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [_, conn] : connections_) out.push_back(conn->label);
    return out;
}

void BridgeHub::receive(ConnectionId id, std::string_view text) {
    auto conn = find(id);
    if (!conn) return;
    // Parsing runs without exceptions; malformed text yields a discarded value.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        log_err("[bridge] dropped a message that is not a JSON object from window " + conn->label);
        return;
    }
    const std::string* kind = text_field(message, "kind");
    if (!kind) {
        log_err("[bridge] dropped a message without a kind from window " + conn->label);
        return;
    }
    if (*kind == "invoke") {
        handle_invoke(conn, message);
    } else if (*kind == "listen" || *kind == "unlisten") {
        const std::string* event = text_field(message, "event");
        // A listen or unlisten without a string event is ignored. The set makes repeated listens
        // one subscription, and one unlisten removes it.
        if (!event) return;
        std::lock_guard lock(mutex_);
        if (*kind == "listen")
            conn->events.insert(*event);
        else
            conn->events.erase(*event);
    } else if (*kind == "emit") {
        const std::string* event = text_field(message, "event");
        if (!event) return;
        // A missing payload is sent as null.
        Json payload = message.value("payload", Json(nullptr));
        auto target = message.find("target");
        if (target != message.end() && target->is_string()) {
            std::string label = target->get<std::string>();
            // A string target limits delivery to pages with that label. Core listeners still
            // receive the event, with this page's label as the source.
            deliver(&label, *event, payload, conn->label);
        } else {
            deliver(nullptr, *event, payload, conn->label);
        }
    } else if (*kind == "channel-open") {
        std::uint64_t channel_id = 0;
        if (!channel_field(message, channel_id)) return;
        std::lock_guard lock(mutex_);
        // Reopening an id closes the old channel first, so anyone still holding it stops sending.
        auto& slot = conn->channels[channel_id];
        if (slot) slot->close();
        slot = std::make_shared<Channel>(conn, channel_id);
    } else if (*kind == "channel-close") {
        std::uint64_t channel_id = 0;
        if (!channel_field(message, channel_id)) return;
        std::lock_guard lock(mutex_);
        auto it = conn->channels.find(channel_id);
        if (it != conn->channels.end()) {
            it->second->close();
            conn->channels.erase(it);
        }
    } else {
        log_err("[bridge] dropped a message of unknown kind '" + *kind + "' from window " +
                conn->label);
    }
}

void BridgeHub::handle_invoke(const std::shared_ptr<Connection>& conn, const Json& message) {
    auto id_it = message.find("id");
    // Without a numeric id a reply could not be addressed, so the message is only logged.
    if (id_it == message.end() || !id_it->is_number()) {
        log_err("[bridge] dropped an invoke without a numeric id from window " + conn->label);
        return;
    }
    std::weak_ptr<Connection> weak = conn;
    auto send_text = [weak](std::string text) {
        auto c = weak.lock();
        if (c && c->open.load()) c->transport->send_text(std::move(text));
    };
    auto once = std::make_shared<ReplyOnce>(std::move(send_text), *id_it);
    CommandReply reply = [once](Result<Json> result) { once->reply(std::move(result)); };

    const std::string* cmd = text_field(message, "cmd");
    if (!cmd) {
        // The id is known here, so a missing command name is answered with an error rather than
        // dropped.
        reply(Error{"invoke message without a command name"});
        return;
    }
    // Args default to an empty object.
    Json args = message.contains("args") ? message["args"] : Json::object();

    // The calling page's channels, for commands that stream to one.
    ChannelResolver resolve_channel = [this, weak](std::uint64_t channel_id) -> ByteChannelPtr {
        auto c = weak.lock();
        if (!c) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = c->channels.find(channel_id);
        return it == c->channels.end() ? nullptr : it->second;
    };
    try {
        // rfind at position 0 is a prefix test. Facility commands are routed even when no
        // dispatcher is attached.
        if (cmd->rfind(FacilityRegistry::kPrefix, 0) == 0) {
            facilities_.route(*cmd, args, conn->label, reply, std::move(resolve_channel));
            return;
        }
        // The pointer stays null until set_dispatcher runs, and until then every other command
        // gets the not-found text.
        Dispatcher* dispatcher = dispatcher_.load();
        if (!dispatcher) {
            reply(Error{Dispatcher::not_found_text(*cmd)});
            return;
        }
        CommandRequest request;
        request.name = *cmd;
        request.payload = std::move(args);
        request.window_label = conn->label;
        request.resolve_channel = std::move(resolve_channel);
        dispatcher->dispatch(std::move(request), reply);
    } catch (...) {
        reply(Error{*cmd + " panicked: " + describe_exception(std::current_exception())});
    }
}

void BridgeHub::deliver(const std::string* label, std::string_view event, const Json& payload,
                        const std::string& source_label) {
    // Targets are copied under the lock and used after it is released. A transport or listener
    // that calls back into the hub, for example to emit or listen, would otherwise deadlock on the
    // non-recursive mutex.
    std::vector<std::shared_ptr<BridgeTransport>> targets;
    std::vector<std::shared_ptr<CoreListener>> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [_, conn] : connections_) {
            // The label filter applies only to pages; core listeners get every matching event
            // whatever the target.
            if (label && conn->label != *label) continue;
            if (conn->events.find(event) != conn->events.end()) targets.push_back(conn->transport);
        }
        for (const auto& [_, entry] : core_listeners_)
            if (entry.first == event) listeners.push_back(entry.second);
    }
    if (!targets.empty()) {
        // The message is serialised once and the same text goes to every target.
        std::string text = event_message(event, payload);
        for (const auto& t : targets) t->send_text(text);
    }
    for (const auto& l : listeners) {
        try {
            (*l)(source_label, payload);
        } catch (...) {
            log_err("[bridge] listener of " + std::string(event) +
                    " failed: " + describe_exception(std::current_exception()));
        }
    }
}

void BridgeHub::emit(std::string_view event, const Json& payload) {
    // Core emits carry "" as the source label.
    deliver(nullptr, event, payload, "");
}

void BridgeHub::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    std::string target(label);
    deliver(&target, event, payload, "");
}

std::uint64_t BridgeHub::listen(std::string event, CoreListener listener) {
    std::lock_guard lock(mutex_);
    // Listener ids start at 1. Stored as a shared_ptr, a listener copied by deliver can still
    // finish running after unlisten removes it.
    std::uint64_t id = next_listener_++;
    core_listeners_[id] = {std::move(event), std::make_shared<CoreListener>(std::move(listener))};
    return id;
}

void BridgeHub::unlisten(std::uint64_t listener_id) {
    std::lock_guard lock(mutex_);
    core_listeners_.erase(listener_id);
}

}  // namespace velkin
