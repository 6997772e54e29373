// Test doubles for the capture tests: a sink that records every push, a log that records every
// line with its stream, and a polling wait for what capture threads do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_interfaces.h"
#include "audio/capture/capture_log.h"

namespace velkin::audio::testing {

// Stands in for the capture's sample sink. Every push is kept under a mutex, because capture
// threads push while the test thread reads. The generation begins at 7, which is what the
// end-to-end test expects when nothing changes it.
class RecordingSink final : public AudioSampleSink {
  public:
    struct Push {
        AudioStream stream;
        std::vector<std::uint8_t> bytes;
        std::uint32_t sample_rate;
        std::uint64_t generation;
    };
    // `session_generation` returns this value. Tests change it after a start to find out when the
    // capture reads it.
    std::atomic<std::uint64_t> generation{7};

    std::uint64_t session_generation() const override { return generation.load(); }
    void push_captured_audio(AudioStream stream, std::span<const std::uint8_t> bytes,
                             std::uint32_t rate, std::uint64_t gen) override {
        std::lock_guard lock(mutex_);
        // The bytes are copied into the record because the span is only valid during this call.
        pushes_.push_back({stream, {bytes.begin(), bytes.end()}, rate, gen});
    }
    std::vector<Push> pushes() const {
        std::lock_guard lock(mutex_);
        return pushes_;
    }
    // All samples pushed for one stream, in order.
    std::vector<std::int16_t> samples(AudioStream stream) const {
        std::lock_guard lock(mutex_);
        std::vector<std::int16_t> out;
        for (const auto& p : pushes_) {
            if (p.stream != stream) continue;
            // Decodes little-endian 16-bit pairs. An odd trailing byte is dropped by the `i + 1 <
            // size` bound. For example, bytes 0x00, 0x80 give -32768.
            for (std::size_t i = 0; i + 1 < p.bytes.size(); i += 2) {
                out.push_back(static_cast<std::int16_t>(p.bytes[i] | (p.bytes[i + 1] << 8)));
            }
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Push> pushes_;
};

// Records each log line together with the stream it went to. Queries work on a copied snapshot, so
// they can run while capture threads are still logging.
class LogRecorder {
  public:
    struct Line {
        bool to_stderr;
        std::string text;
    };
    // The lambdas capture `this`, so the recorder must outlive every `CaptureLog` handed out.
    // `out` lines are recorded with `to_stderr` false and `err` lines with true.
    CaptureLog log() {
        CaptureLog l;
        l.out = [this](std::string_view s) { add(false, s); };
        l.err = [this](std::string_view s) { add(true, s); };
        return l;
    }
    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Takes one locked snapshot through `lines()`. `count`, `count_prefix` and `index_of` then
    // work on that copy without holding the lock.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines()) out.push_back(l.text);
        return out;
    }
    std::size_t count(const std::string& text) const {
        auto t = texts();
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), text));
    }
    std::size_t count_prefix(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& t : texts()) n += t.starts_with(prefix) ? 1 : 0;
        return n;
    }
    bool has(const std::string& text, bool to_stderr) const {
        for (const auto& l : lines()) {
            if (l.text == text && l.to_stderr == to_stderr) return true;
        }
        return false;
    }
    // Index of the first line equal to `text`, or -1.
    int index_of(const std::string& text) const {
        auto t = texts();
        auto it = std::find(t.begin(), t.end(), text);
        return it == t.end() ? -1 : int(it - t.begin());
    }
    int index_of_prefix(const std::string& prefix) const {
        auto t = texts();
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i].starts_with(prefix)) return int(i);
        }
        return -1;
    }

  private:
    void add(bool err, std::string_view s) {
        std::lock_guard lock(mutex_);
        lines_.push_back({err, std::string(s)});
    }
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Polls `done` until it holds or `limit` passes; returns whether it held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The deadline uses the steady clock, so changes to wall time cannot stretch or cut the wait.
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        // Sleeps 2 ms between checks, so a test waits at most a few milliseconds past the moment
        // the condition becomes true.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check after the deadline. A condition that became true during the final sleep still
    // counts, and a zero limit still evaluates `done` once.
    return done();
}

}  // namespace velkin::audio::testing
