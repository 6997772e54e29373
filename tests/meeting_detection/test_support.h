// Shared fixtures of the meeting detection tests: a temporary data folder, a captured log and
// short-hands for candidates and desktop elements.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "meeting_detection/detection_loop.h"
#include "meeting_detection/discovery.h"

namespace velkin::meetings::testing {

// mkdtemp makes a fresh folder on construction, and the destructor removes it with everything in
// it. The error_code overload keeps a removal failure from throwing out of the destructor.
class TempDir {
  public:
    TempDir() {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/velkin-meetings-test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Points XDG_DATA_HOME at a temporary folder for the test's lifetime.
class ScopedDataHome {
  public:
    // Saves any earlier value before overriding it. The destructor then puts that value back, or
    // unsets the variable when there was none.
    ScopedDataHome() {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) old_ = old;
        setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    }
    ~ScopedDataHome() {
        if (old_) {
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    // Members are destroyed after the destructor body has restored the variable, so this folder is
    // deleted only once the environment no longer points at it.
    TempDir dir_;
    std::optional<std::string> old_;
};

// Splits lines from a MeetingLog sink into error and normal lists. The mutex lets detection
// threads write while the test reads, and each reader gets a copy.
class CapturedLog {
  public:
    MeetingLog sink() {
        // The lambda captures this, so the CapturedLog must outlive every holder of the sink.
        return [this](bool error, const std::string& line) {
            std::lock_guard lock(mutex_);
            (error ? err_ : out_).push_back(line);
        };
    }
    std::vector<std::string> out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::vector<std::string> err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> out_, err_;
};

inline MeetingCandidate candidate(std::string app, std::uint32_t pid, std::string platform,
                                  std::size_t profile, std::size_t signal_count, bool matched,
                                  std::optional<std::string> url = std::nullopt) {
    MeetingCandidate c;
    c.app = std::move(app);
    c.pid = pid;
    c.platform_id = std::move(platform);
    c.profile_index = profile;
    c.signal_count = signal_count;
    c.matched = matched;
    c.url = std::move(url);
    return c;
}

// Brace-initializes AccessibleNode in the order name, id, role, which is not this helper's
// argument order of name, role, id.
inline platform::AccessibleNode element(std::optional<std::string> name, std::string role = "",
                                        std::optional<std::string> id = std::nullopt) {
    return {std::move(name), std::move(id), std::move(role)};
}

// Polls `done` for up to `timeout`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    // Checks done every 5 ms until the deadline and then once more after it, so a condition that
    // turns true right at the deadline still counts.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

}  // namespace velkin::meetings::testing
