/*
 * Carries writer messages from any number of senders to one receiving thread through a deque
 * guarded by one mutex. WriterSender copies raise a sender count and destruction lowers it; at
 * zero the receiver is woken and, once the queue is empty, sees Closed. close_receiver makes later
 * sends fail and discards what is queued.
 */
#include "audio/pipeline/writer_channel.h"

namespace velkin::audio {

bool WriterChannel::send(WriterMessage&& message) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_closed_) return false;
        queue_.push_back(std::move(message));
    }
    // Notified after the lock is released, so the woken receiver need not block on the mutex.
    ready_.notify_one();
    return true;
}

WriterChannel::Received WriterChannel::receive(WriterMessage& out,
                                               std::optional<std::chrono::milliseconds> timeout) {
    std::unique_lock lock(mutex_);
    // Queued messages are still delivered after the last sender leaves; Closed comes only once the
    // queue is empty.
    auto has_news = [&] { return !queue_.empty() || senders_ == 0; };
    if (timeout) {
        if (!ready_.wait_for(lock, *timeout, has_news)) return Received::Timeout;
    } else {
        ready_.wait(lock, has_news);
    }
    if (queue_.empty()) return Received::Closed;
    out = std::move(queue_.front());
    queue_.pop_front();
    return Received::Message;
}

void WriterChannel::close_receiver() {
    std::deque<WriterMessage> dropped;
    {
        std::lock_guard lock(mutex_);
        receiver_closed_ = true;
        dropped.swap(queue_);
    }
    // Dropped outside the lock: their acknowledgements break, which wakes their waiters.
}

void WriterChannel::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void WriterChannel::remove_sender() {
    bool last;
    {
        std::lock_guard lock(mutex_);
        last = --senders_ == 0;
    }
    // Wakes the receiver so that a wait without a timeout can return Closed.
    if (last) ready_.notify_all();
}

WriterSender::WriterSender(std::shared_ptr<WriterChannel> channel) : channel_(std::move(channel)) {
    if (channel_) channel_->add_sender();
}

WriterSender::WriterSender(const WriterSender& other) : channel_(other.channel_) {
    if (channel_) channel_->add_sender();
}

WriterSender& WriterSender::operator=(const WriterSender& other) {
    if (this != &other) {
        reset();
        channel_ = other.channel_;
        if (channel_) channel_->add_sender();
    }
    return *this;
}

// The source is left without a channel, so its destructor removes nothing and the count stays
// right.
WriterSender& WriterSender::operator=(WriterSender&& other) noexcept {
    if (this != &other) {
        reset();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

WriterSender::~WriterSender() {
    reset();
}

void WriterSender::reset() {
    if (channel_) {
        channel_->remove_sender();
        channel_.reset();
    }
}

}  // namespace velkin::audio
