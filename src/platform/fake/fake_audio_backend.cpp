// Scripted audio backend; see fake_audio_backend.h.
#include "platform/fake/fake_audio_backend.h"

#include <chrono>

namespace velkin::platform::fake {

// open_ is set under the lock and waiters are notified after unlocking. open_ is never reset, so
// every present and later wait() passes.
void Gate::release() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    cv_.notify_all();
}
void Gate::wait() {
    std::unique_lock lock(mutex_);
    // entered_ is set before sleeping, so a test can poll entered() to learn that open_loopback
    // has reached the gate, then release it.
    entered_ = true;
    cv_.wait(lock, [this] { return open_; });
}
bool Gate::entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
}

// Appending also wakes a stream sleeping in wait_for_packet, so fed audio ends an idle wait early.
void LoopbackFeed::add(LoopbackStep step) {
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    cv_.notify_all();
}
bool LoopbackFeed::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}
std::size_t LoopbackFeed::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

// All mutable stream state lives in the shared feed under the feed's mutex, so the test's side and
// the stream see the same queue, flags and counters.
class FakeLoopbackStream final : public LoopbackStream {
  public:
    FakeLoopbackStream(std::shared_ptr<LoopbackFeed> feed, ManualClock* clock)
        : feed_(std::move(feed)), clock_(clock) {}
    // The flag is set under the feed's lock, so closed() tells a test that the capture code
    // dropped the stream.
    ~FakeLoopbackStream() override {
        std::lock_guard lock(feed_->mutex_);
        feed_->closed_ = true;
    }

    // Every call is counted first. The stream sleeps only when no step is queued and no wake is
    // pending. A real time-out advances the clock by the full timeout_ms.
    PacketWait wait_for_packet(std::uint32_t timeout_ms) override {
        std::unique_lock lock(feed_->mutex_);
        ++feed_->waits_;
        if (feed_->steps_.empty() && !feed_->woken_) {
            // Nothing plays: sleep until audio comes, a wake-up, or the time-out.
            bool any = feed_->cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                           [&] { return !feed_->steps_.empty() || feed_->woken_; });
            if (!any) {
                advance(timeout_ms);
                return PacketWait::TimedOut;
            }
        }
        // A pending wake wins over queued steps and is consumed here. The queued step stays for
        // the next wait.
        if (feed_->woken_) {
            feed_->woken_ = false;
            return PacketWait::Woken;
        }
        LoopbackStep step = std::move(feed_->steps_.front());
        feed_->steps_.pop_front();
        // TimeOut advances the clock by the caller's timeout, and Failure by its own elapsed_ms.
        // Packet and ReadFailure are parked in current_ and reported as Signalled, so a read
        // failure surfaces only in read_packet.
        switch (step.kind) {
            case LoopbackStep::Kind::TimeOut:
                advance(timeout_ms);
                return PacketWait::TimedOut;
            case LoopbackStep::Kind::Failure:
                advance(step.elapsed_ms);
                return PacketWait::Failed;
            default:
                feed_->current_ = std::move(step);
                return PacketWait::Signalled;
        }
    }

    // Reading consumes current_. A read without a preceding Signalled wait, or a second read,
    // yields an empty vector.
    Result<std::vector<float>> read_packet() override {
        std::lock_guard lock(feed_->mutex_);
        if (!feed_->current_) return std::vector<float>{};
        LoopbackStep step = std::move(*feed_->current_);
        feed_->current_.reset();
        if (step.kind == LoopbackStep::Kind::ReadFailure) return Error{step.error};
        return std::move(step.samples);
    }

    // Setting a flag, not only notifying, makes a wake that arrives before any wait still cut the
    // next wait short.
    void wake() override {
        {
            std::lock_guard lock(feed_->mutex_);
            feed_->woken_ = true;
        }
        feed_->cv_.notify_all();
    }

  private:
    // With no ManualClock, waits still return as scripted, but no time is recorded.
    void advance(std::uint32_t ms) {
        if (clock_) clock_->advance(ms);
    }

    std::shared_ptr<LoopbackFeed> feed_;
    ManualClock* clock_;
};

// The callback runs while the feed's mutex is held, so the stream's destructor cannot finish
// during a delivery. Nothing is delivered before play() or after release.
void InputStreamFeed::deliver(const InputBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (playing_ && !released_ && on_data_) on_data_(buffer);
}
// Unlike deliver, errors reach the callback even when the stream was never played.
void InputStreamFeed::raise_error(const std::string& description) {
    std::lock_guard lock(mutex_);
    if (!released_ && on_error_) on_error_(description);
}
bool InputStreamFeed::playing() const {
    std::lock_guard lock(mutex_);
    return playing_;
}
bool InputStreamFeed::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

class FakeInputStream final : public InputStream {
  public:
    FakeInputStream(std::shared_ptr<InputStreamFeed> feed, std::optional<std::string> play_error)
        : feed_(std::move(feed)), play_error_(std::move(play_error)) {}
    // The callbacks are dropped here, so buffers fed after release reach nothing.
    ~FakeInputStream() override {
        // Waits for a delivery in progress, like joining the stream's thread.
        std::lock_guard lock(feed_->mutex_);
        feed_->released_ = true;
        feed_->playing_ = false;
        feed_->on_data_ = nullptr;
        feed_->on_error_ = nullptr;
    }
    // A failing play leaves playing_ false, so later deliver calls do nothing.
    Status play() override {
        if (play_error_) return Error{*play_error_};
        std::lock_guard lock(feed_->mutex_);
        feed_->playing_ = true;
        return {};
    }

  private:
    std::shared_ptr<InputStreamFeed> feed_;
    std::optional<std::string> play_error_;
};

namespace {
class FakeInputDevice final : public InputDevice {
  public:
    // The device keeps its own copy of the FakeMicDevice, so later edits to mic_devices do not
    // change devices already handed out.
    explicit FakeInputDevice(FakeMicDevice d) : d_(std::move(d)) {}
    Result<std::string> name() const override {
        if (!d_.name) return Error{"name unreadable"};
        return *d_.name;
    }
    Result<InputConfig> default_input_config() const override { return d_.config; }

  private:
    FakeMicDevice d_;
};
}  // namespace

// Scripts are used in the order queued, one per open_loopback call.
void FakeAudioBackend::queue_loopback(LoopbackScript script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

std::vector<std::optional<std::uint32_t>> FakeAudioBackend::loopback_opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}
// i counts only opens that produced a stream, while loopback_opens records every attempt, failures
// included. An index past the end gives nullptr.
std::shared_ptr<LoopbackFeed> FakeAudioBackend::loopback(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < feeds_.size() ? feeds_[i] : nullptr;
}
std::size_t FakeAudioBackend::open_loopback_count() const {
    std::lock_guard lock(mutex_);
    return opens_.size();
}
std::shared_ptr<InputStreamFeed> FakeAudioBackend::input_stream(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < input_streams_.size() ? input_streams_[i] : nullptr;
}
std::size_t FakeAudioBackend::input_stream_count() const {
    std::lock_guard lock(mutex_);
    return input_streams_.size();
}

Result<std::vector<OutputEndpoint>> FakeAudioBackend::list_output_endpoints() {
    if (output_enumeration_error) return Error{*output_enumeration_error};
    return output_endpoints;
}

std::optional<std::string> FakeAudioBackend::default_output_device_name() {
    return default_output_name;
}

// The requested index is recorded before anything can fail. With no queued script, the default
// empty script gives a stream that never delivers a packet.
Result<std::unique_ptr<LoopbackStream>> FakeAudioBackend::open_loopback(
    std::optional<std::uint32_t> index) {
    LoopbackScript script;
    {
        std::lock_guard lock(mutex_);
        opens_.push_back(index);
        if (!scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
        }
    }
    // The gate is waited on outside the backend's mutex, so a test can still call the observation
    // methods while open_loopback is held.
    if (script.gate) script.gate->wait();
    if (script.open_error) return Error{*script.open_error};
    // The script's open_error is checked first, then the index. With two endpoints, index 2 fails
    // with "No such entity".
    if (index && *index >= output_endpoints.size()) return Error{"No such entity"};
    auto feed = std::make_shared<LoopbackFeed>();
    for (auto& step : script.steps) feed->steps_.push_back(std::move(step));
    {
        std::lock_guard lock(mutex_);
        feeds_.push_back(feed);
    }
    return std::unique_ptr<LoopbackStream>(std::make_unique<FakeLoopbackStream>(feed, clock_));
}

// Each call builds fresh device objects from the current mic_devices.
Result<std::vector<InputDevicePtr>> FakeAudioBackend::input_devices() {
    if (mic_enumeration_error) return Error{*mic_enumeration_error};
    std::vector<InputDevicePtr> devices;
    for (const auto& d : mic_devices) devices.push_back(std::make_shared<FakeInputDevice>(d));
    return devices;
}

InputDevicePtr FakeAudioBackend::default_input_device() {
    // An index past mic_devices is treated like having no default device.
    if (!default_mic || *default_mic >= mic_devices.size()) return nullptr;
    return std::make_shared<FakeInputDevice>(mic_devices[*default_mic]);
}

Result<std::unique_ptr<InputStream>> FakeAudioBackend::build_input_stream(
    const InputDevice& device, const InputConfig& config, InputDataCallback on_data,
    InputErrorCallback on_error) {
    // build_error is one-shot: it is cleared when used, so the next build succeeds. A failed build
    // records no stream and leaves play_error for the next build.
    if (build_error) {
        std::string e = *build_error;
        build_error.reset();
        return Error{e};
    }
    auto feed = std::make_shared<InputStreamFeed>();
    auto name = device.name();
    // An unreadable device name is recorded as an empty string.
    feed->device_name = name ? *name : "";
    feed->config = config;
    feed->on_data_ = std::move(on_data);
    feed->on_error_ = std::move(on_error);
    {
        std::lock_guard lock(mutex_);
        input_streams_.push_back(feed);
    }
    // play_error is also one-shot. It goes to this stream alone and is reported when its play() is
    // called.
    std::optional<std::string> play_failure = std::move(play_error);
    play_error.reset();
    return std::unique_ptr<InputStream>(std::make_unique<FakeInputStream>(feed, play_failure));
}

}  // namespace velkin::platform::fake
