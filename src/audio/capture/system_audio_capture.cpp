/*
 * Runs loopback capture of an output device on a thread of its own and gives each start call an
 * answer within a bounded wait. A start spawns the thread through spawn_and_wait, which blocks on
 * a StartReport until the thread sends its sample rate or set-up error, or the wait runs out. The
 * thread then loops in capture_loop, pushing PCM to the sink until its Control's flag is set. A
 * started thread and its Control sit in state_ under state_mutex_; threads from failed or
 * timed-out starts go to orphans_ and are joined later by reap_orphans.
 */
#include "audio/capture/system_audio_capture.h"

#include <chrono>
#include <condition_variable>
#include <limits>

#include "audio/capture/device_ids.h"
#include "audio/capture/sample_conversion.h"

namespace velkin::audio {

// The stop flag shared by the stored record and its capture thread. Besides setting the flag, a
// stop wakes the thread's current wait, so it sees the flag at once instead of after the wait's
// time-out.
struct SystemAudioCapture::Control {
    std::atomic<bool> shutdown{false};
    std::mutex mutex;
    // Non-null only while capture_loop runs; it is reset before the stream is destroyed, and is
    // always read and written under mutex.
    platform::LoopbackStream* stream = nullptr;

    // The flag is stored before the lock is taken and attach reads it under the same lock, so
    // whichever of the two runs second does the wake and no stop is lost.
    void request_shutdown() {
        shutdown.store(true);
        std::lock_guard lock(mutex);
        if (stream) stream->wake();
    }
    void attach(platform::LoopbackStream* s) {
        std::lock_guard lock(mutex);
        stream = s;
        if (s && shutdown.load()) s->wake();
    }
};

// The one report from a capture thread to the start call that created it: the sample rate or
// the set-up failure. A start call that gives up marks the report abandoned; a thread whose
// set-up finishes after that closes its stream instead of capturing with no one to stop it.
struct SystemAudioCapture::StartReport {
    std::mutex mutex;
    std::condition_variable cv;
    // Holds at most one report; send fills it and the start call moves it out.
    std::optional<Result<std::uint32_t>> result;
    bool closed = false;     // the thread has ended
    bool abandoned = false;  // the start call has stopped waiting

    // Returns false once the start call has abandoned the report, which tells the thread to close
    // its stream instead of capturing.
    bool send(Result<std::uint32_t> r) {
        std::lock_guard lock(mutex);
        if (abandoned) return false;
        result = std::move(r);
        cv.notify_all();
        return true;
    }
    // Lets a waiting start call return as soon as the thread ends, even if nothing was sent.
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        cv.notify_all();
    }
};

SystemAudioCapture::SystemAudioCapture(std::shared_ptr<platform::AudioBackend> backend,
                                       std::shared_ptr<AudioSampleSink> sink, const Clock& clock,
                                       CaptureLog log, SystemCaptureTimings timings)
    : backend_(std::move(backend)),
      sink_(std::move(sink)),
      clock_(clock),
      log_(std::move(log)),
      timings_(timings) {}

// The running capture is stopped first; then every orphan is joined, including one still in
// set-up, so this can block until a slow open returns.
SystemAudioCapture::~SystemAudioCapture() {
    stop_system_audio_capture();
    reap_orphans(true);
}

// Stays true from a successful start until stop, even if the capture loop has already left on
// repeated wait failures.
bool SystemAudioCapture::is_capturing() {
    std::lock_guard lock(state_mutex_);
    return state_.has_value();
}

Status SystemAudioCapture::start_capture_all() {
    const std::int64_t started = clock_.monotonic_ms();
    log_.err("[windows audio] start_capture_all called");
    if (is_capturing()) {
        log_.err("[windows audio] Already capturing audio, returning early");
        return Error{"Already capturing audio"};
    }
    std::string failure;
    switch (spawn_and_wait(Target{}, failure)) {
        case StartOutcome::Started:
            log_.out(
                "[windows audio] \xE2\x9C\x85 System audio capture started successfully (output: " +
                std::to_string(timings_.sample_rate) + " Hz)");
            log_.err("[windows audio] System audio start total: " +
                     std::to_string(clock_.monotonic_ms() - started) + " ms");
            return {};
        case StartOutcome::Failed:
            log_.err("[windows audio] Audio initialization failed: " + failure);
            return Error{"Audio initialization failed: " + failure};
        case StartOutcome::TimedOut:
            break;
    }
    log_.err("[windows audio] Audio initialization timeout!");
    return Error{"Audio initialization timeout"};
}

// The busy check runs before the ID is parsed, so a running capture is reported ahead of an
// invalid ID.
Status SystemAudioCapture::start_output_device_capture(const std::string& device_id) {
    if (is_capturing()) return Error{"Already capturing audio"};
    const std::int64_t started = clock_.monotonic_ms();
    auto index = parse_output_device_id(device_id);
    if (!index) return Error{"Invalid device ID"};
    std::string failure;
    switch (spawn_and_wait(Target{*index}, failure)) {
        case StartOutcome::Started:
            log_.out("[windows audio] Capture started successfully for device " + device_id +
                     " (output: " + std::to_string(timings_.sample_rate) + " Hz)");
            log_.err("[windows audio] System audio start total: " +
                     std::to_string(clock_.monotonic_ms() - started) + " ms");
            return {};
        case StartOutcome::Failed:
            return Error{"Audio initialization failed: " + failure};
        case StartOutcome::TimedOut:
            break;
    }
    return Error{"Audio initialization timeout"};
}

SystemAudioCapture::StartOutcome SystemAudioCapture::spawn_and_wait(Target target,
                                                                    std::string& failure) {
    // Finished orphans are joined first, so orphans_ does not grow across repeated failing starts.
    reap_orphans(false);
    auto control = std::make_shared<Control>();
    auto report = std::make_shared<StartReport>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Read once here, so all audio of this capture carries the generation current when it started.
    const std::uint64_t generation = sink_->session_generation();

    if (!target.index) log_.err("[windows audio] Spawning capture thread...");
    // The shared pointers keep Control, StartReport and the finished flag alive for whichever side
    // ends last; `this` is captured, which the destructor's joins allow.
    std::thread thread([this, target, control, report, generation, finished] {
        if (!target.index) log_.err("[windows audio] Capture thread started");
        run_capture_loop(target, control, report, generation);
        if (!target.index) log_.err("[windows audio] Capture thread exiting");
        report->close();
        // Set after close, so a reaped thread has nothing left but to return and its join ends
        // promptly.
        finished->store(true);
    });

    if (!target.index) log_.err("[windows audio] Waiting for initialization (5s timeout)...");
    std::optional<Result<std::uint32_t>> result;
    {
        std::unique_lock lock(report->mutex);
        report->cv.wait_for(lock, std::chrono::milliseconds(timings_.start_report_wait_ms),
                            [&] { return report->result.has_value() || report->closed; });
        if (report->result) {
            result = std::move(report->result);
        } else {
            // Set under the mutex that send takes, so exactly one of two things happens: this call
            // takes the result, or the thread's send returns false.
            report->abandoned = true;
        }
    }
    // Also reached when the thread ended without sending anything; that case is reported as a
    // time-out too.
    if (!result) {
        // The thread may still be opening its stream; once open, its send fails and it returns,
        // and a later reap joins it.
        keep_orphan(std::move(thread), finished);
        return StartOutcome::TimedOut;
    }
    if (!result->ok()) {
        failure = result->error();
        keep_orphan(std::move(thread), finished);  // it has ended by itself
        return StartOutcome::Failed;
    }
    if (!target.index) {
        log_.err("[windows audio] Initialization successful, sample rate: " +
                 std::to_string(result->value()) + " Hz");
    }
    // The record is stored only after success, while the thread is already in capture_loop.
    std::lock_guard lock(state_mutex_);
    state_ = CaptureState{control, std::move(thread)};
    return StartOutcome::Started;
}

void SystemAudioCapture::run_capture_loop(Target target, std::shared_ptr<Control> control,
                                          std::shared_ptr<StartReport> report,
                                          std::uint64_t generation) {
    std::optional<std::uint32_t> index;
    // The default value is the error reported when an index does not fit in 32 bits, for example
    // 4294967296.
    Result<std::unique_ptr<platform::LoopbackStream>> opened =
        Error{"out of range integral type conversion attempted"};
    if (target.index && *target.index > std::numeric_limits<std::uint32_t>::max()) {
        // stays the conversion failure
    } else {
        if (target.index) index = static_cast<std::uint32_t>(*target.index);
        opened = backend_->open_loopback(index);
    }
    if (!opened) {
        log_.err("[windows audio] Failed to initialize capture: " + opened.error());
        report->send(Error{opened.error()});
        return;
    }
    // Owned here and destroyed on return, after attach(nullptr), so a stop never wakes a destroyed
    // stream.
    std::unique_ptr<platform::LoopbackStream> stream = std::move(*opened);

    log_.err("[windows audio] Capture loop initialized, sending sample rate: " +
             std::to_string(timings_.sample_rate));
    if (!report->send(timings_.sample_rate)) {
        // The start call gave up before the set-up finished; nobody could ever stop this
        // capture, so it ends here instead of pushing audio.
        log_.err("[windows audio] Start call no longer waiting; closing late capture");
        return;
    }
    control->attach(stream.get());
    capture_loop(*stream, *control, generation);
    control->attach(nullptr);
}

void SystemAudioCapture::capture_loop(platform::LoopbackStream& stream, Control& control,
                                      std::uint64_t generation) {
    // Shared by the statistics line and the silence notice; whichever of the two logs resets it.
    std::int64_t report_clock = clock_.monotonic_ms();
    std::uint32_t emits = 0;
    std::uint64_t total_samples = 0;
    unsigned quick_failures = 0;

    for (;;) {
        // Checked before every wait; a wait lasts at most event_wait_ms, so even an unwoken stop
        // is seen within 3000 ms.
        if (control.shutdown.load()) {
            log_.err("[windows audio] Shutdown signal received, exiting loop");
            break;
        }
        const std::int64_t t0 = clock_.monotonic_ms();
        platform::PacketWait wait = stream.wait_for_packet(timings_.event_wait_ms);
        if (wait == platform::PacketWait::Signalled) {
            quick_failures = 0;
            auto packet = stream.read_packet();
            if (!packet) {
                log_.err("[windows audio] Failed to read audio data: " + packet.error());
                // A read failure goes straight back to the flag and the next wait; it is not
                // counted as a quick failure.
                continue;
            }
            if (packet->empty()) continue;
            total_samples += packet->size();
            auto pcm = samples_to_pcm16_bytes(*packet);
            sink_->push_captured_audio(AudioStream::Output, pcm, timings_.sample_rate, generation);
            ++emits;
            // Only emits is reset each period; total_samples keeps counting for the whole capture.
            if (clock_.monotonic_ms() - report_clock > timings_.statistics_ms) {
                log_.err("[windows audio] System audio: " + std::to_string(emits) + " emits, " +
                         std::to_string(total_samples) + " total samples");
                report_clock = clock_.monotonic_ms();
                emits = 0;
            }
            continue;
        }
        // A wait cut short by a stop is no failure of the device: back to the stop flag.
        if (wait == platform::PacketWait::Woken) continue;
        // A wait that neither delivered a packet nor was woken and returned in under 250 ms counts
        // as quick; with the defaults, 50 such waits in a row end the loop, while state_ keeps the
        // record until stop.
        if (clock_.monotonic_ms() - t0 < timings_.quick_failure_ms) {
            if (++quick_failures >= timings_.quick_failure_limit) {
                log_.err("[windows audio] Audio event wait failed repeatedly, stopping capture");
                break;
            }
            continue;
        }
        // A wait that used its full time breaks the streak.
        quick_failures = 0;
        // With the shared clock, the notice appears about 10 s after the last statistics line or
        // notice.
        if (clock_.monotonic_ms() - report_clock > timings_.silence_notice_ms) {
            log_.err(
                "[windows audio] No audio events for a while (system silent?), still capturing");
            report_clock = clock_.monotonic_ms();
        }
    }
    log_.err("[windows audio] Capture loop exited, total samples captured: " +
             std::to_string(total_samples));
}

void SystemAudioCapture::stop_system_audio_capture() {
    // The lock stays held through the join, so is_capturing and the start calls block until the
    // thread has ended.
    std::lock_guard lock(state_mutex_);
    if (!state_) return;
    CaptureState record = std::move(*state_);
    state_.reset();
    record.control->request_shutdown();
    if (record.thread.joinable()) record.thread.join();
    log_.out("[windows audio] Capture stopped");
}

// IDs follow enumeration position: with names at 0 and 2 and an unreadable one at 1, only IDs for
// 0 and 2 are listed.
std::vector<AudioApp> SystemAudioCapture::list_output_devices() {
    std::vector<AudioApp> apps;
    auto endpoints = backend_->list_output_endpoints();
    if (!endpoints) {
        log_.err("[windows audio] Failed to enumerate devices: " + endpoints.error());
    } else {
        for (std::size_t i = 0; i < endpoints->size(); ++i) {
            const auto& name = (*endpoints)[i].name;
            if (!name) continue;  // unreadable: left out, its index skipped
            apps.push_back({output_device_id(i), *name, 0});
        }
    }
    // Also logged after an enumeration failure, since the list is then empty.
    if (apps.empty()) log_.err("[windows audio] No output devices found");
    return apps;
}

std::optional<std::string> SystemAudioCapture::default_output_device_name() {
    return backend_->default_output_device_name();
}

void SystemAudioCapture::keep_orphan(std::thread thread,
                                     std::shared_ptr<std::atomic<bool>> finished) {
    std::lock_guard lock(orphans_mutex_);
    orphans_.push_back({std::move(thread), std::move(finished)});
}

// Orphans are moved out under the lock and joined after it is released, so keep_orphan is not held
// up by a join; with `all`, unfinished threads are joined too.
void SystemAudioCapture::reap_orphans(bool all) {
    std::vector<Orphan> to_join;
    {
        std::lock_guard lock(orphans_mutex_);
        for (auto it = orphans_.begin(); it != orphans_.end();) {
            if (all || it->finished->load()) {
                to_join.push_back(std::move(*it));
                it = orphans_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& o : to_join) {
        if (o.thread.joinable()) o.thread.join();
    }
}

}  // namespace velkin::audio
