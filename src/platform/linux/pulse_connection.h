// One client connection to the PulseAudio server (PipeWire's Pulse server works the same): a
// threaded main loop with its own thread and a context on it, plus the few queries the audio
// backend needs (server defaults, sinks, sources). Every capture stream owns a connection of its
// own, so stopping one stream joins only that stream's thread; listings use a short-lived one.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::platform::pulse {

struct ServerDefaults {
    std::optional<std::string> default_sink;
    std::optional<std::string> default_source;
};

struct SinkEntry {
    std::string name;
    std::optional<std::string> description;
    std::string monitor_source;
};

struct SourceEntry {
    std::string name;
    std::optional<std::string> description;
    pa_sample_spec spec{};
    bool is_monitor = false;
};

// "PulseAudio returned an error: <server text>"
std::string describe_pulse_error(int error_code);

class PulseConnection {
  public:
    // Connects (never spawning a server) and waits until the context is ready.
    static Result<std::unique_ptr<PulseConnection>> open(const std::string& client_name);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    int last_error() const { return pa_context_errno(context_); }

    // Holds the main loop's lock for a scope (never on the loop's own thread).
    class Lock {
      public:
        explicit Lock(const PulseConnection& c) : loop_(c.loop_) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: waits until `op` has finished (or was cancelled), then releases it.
    // Returns false when the operation could not be started or was cancelled.
    bool wait_for(pa_operation* op) const;

    Result<ServerDefaults> server_defaults() const;
    Result<std::vector<SinkEntry>> sinks() const;
    Result<std::vector<SourceEntry>> sources() const;

  private:
    PulseConnection() = default;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace velkin::platform::pulse
