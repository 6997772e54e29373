// Outward events of the cores. The shell wires in the framework's emitter; tests use a recorder.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace velkin {

class EventSink {
public:
    virtual ~EventSink() = default;
    // To every listener in every window (and to core-side listeners).
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // To the listeners of one window label only.
    virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
};

class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
    void emit_to(std::string_view, std::string_view, const Json&) override {}
};

// Keeps every event, for tests and for the in-process `velkin invoke` runner.
class RecordingEventSink final : public EventSink {
public:
    struct Entry {
        std::string target;  // empty: to all windows
        std::string event;
        Json payload;
    };
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({"", std::string(event), payload});
    }
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::string(label), std::string(event), payload});
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<Entry> named(std::string_view event) const {
        std::lock_guard lock(mutex_);
        std::vector<Entry> out;
        for (const auto& e : entries_)
            if (e.event == event) out.push_back(e);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace velkin
