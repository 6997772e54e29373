// The session writer's message channel: unbounded, many senders, one receiver, first in first
// out. A send never waits. The receiver learns when every sender is gone; a sender learns when
// the receiver has ended (the message is then dropped, which breaks any acknowledgement inside).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_interfaces.h"

namespace velkin::audio {

// A change of one session.json text: nullopt keeps the value, a held nullopt clears it, a held
// text sets it.
using MetadataChange = std::optional<std::optional<std::string>>;

struct AudioBatchMessage {
    AudioStream stream;
    std::vector<std::uint8_t> bytes;
    std::uint32_t sample_rate;
    std::uint64_t timeline_start_ms;
    std::uint64_t generation;  // the session generation the audio was captured for
};
struct MetadataMessage {
    MetadataChange title;
    MetadataChange user_id;
};
struct FlushMessage {
    std::promise<void> ack;
};
struct StopMessage {
    std::promise<void> ack;
};
using WriterMessage = std::variant<AudioBatchMessage, MetadataMessage, FlushMessage, StopMessage>;

class WriterChannel {
  public:
    enum class Received { Message, Timeout, Closed };

    // False when the receiver has ended; the message is then left to the caller to drop.
    bool send(WriterMessage&& message);
    // Waits for the next message, at most `timeout` when given. Closed: every sender is gone and
    // nothing is left.
    Received receive(WriterMessage& out, std::optional<std::chrono::milliseconds> timeout);
    // The receiver has ended: later sends fail, queued messages are dropped.
    void close_receiver();

    void add_sender();
    void remove_sender();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WriterMessage> queue_;
    std::size_t senders_ = 0;
    bool receiver_closed_ = false;
};

// One sending end; copies are further senders.
class WriterSender {
  public:
    WriterSender() = default;
    explicit WriterSender(std::shared_ptr<WriterChannel> channel);
    WriterSender(const WriterSender& other);
    WriterSender(WriterSender&& other) noexcept = default;
    WriterSender& operator=(const WriterSender& other);
    WriterSender& operator=(WriterSender&& other) noexcept;
    ~WriterSender();

    bool send(WriterMessage&& message) const {
        return channel_ && channel_->send(std::move(message));
    }
    explicit operator bool() const { return channel_ != nullptr; }
    void reset();

  private:
    std::shared_ptr<WriterChannel> channel_;
};

}  // namespace velkin::audio
