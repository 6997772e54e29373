// Scripted power requests for tests: counts live requests and fails the calls a test names.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/power_requests.h"

namespace velkin::platform {

class FakePowerRequests final : public PowerRequestApi {
  public:
    struct State {
        std::mutex mutex;
        bool fail_create = false;
        bool fail_set_system = false;
        bool fail_set_execution = false;
        bool fail_clear = false;
        bool fail_close = false;
        // Counts successful creates only, and each new handle is this count after the increment,
        // so handles run 1, 2, 3 and are never reused after a close.
        int created = 0;
        std::map<std::uint64_t, std::set<PowerRequestType>> live;  // open handles and set types
        std::vector<std::string> reasons;
    };

    // The State is shared with the test, which flips the fail flags and reads live and reasons
    // while the fake belongs to the code under test.
    explicit FakePowerRequests(std::shared_ptr<State> state) : state_(std::move(state)) {}

    Result<std::uint64_t> create_request(const std::string& reason) override {
        std::lock_guard lock(state_->mutex);
        if (state_->fail_create) return Error{"Access is denied. (os error 5)"};
        std::uint64_t h = static_cast<std::uint64_t>(++state_->created);
        // Registers the handle as open with no types set yet.
        state_->live[h];
        state_->reasons.push_back(reason);
        return h;
    }
    Status set_request(std::uint64_t h, PowerRequestType t) override {
        std::lock_guard lock(state_->mutex);
        if ((t == PowerRequestType::SystemRequired && state_->fail_set_system) ||
            (t == PowerRequestType::ExecutionRequired && state_->fail_set_execution))
            return Error{"The request is not supported. (os error 50)"};
        // Indexing with operator[] makes a handle live here even if it was never created or was
        // already closed; types other than the two scripted ones never fail.
        state_->live[h].insert(t);
        return {};
    }
    Status clear_request(std::uint64_t h, PowerRequestType t) override {
        std::lock_guard lock(state_->mutex);
        if (state_->fail_clear) return Error{"The handle is invalid. (os error 6)"};
        // An unknown handle is likewise added to live with an empty set, and a scripted clear
        // failure leaves the type in place.
        state_->live[h].erase(t);
        return {};
    }
    Status close_request(std::uint64_t h) override {
        std::lock_guard lock(state_->mutex);
        // The handle leaves live before the failure check, so a scripted close failure still
        // counts as closed.
        state_->live.erase(h);
        if (state_->fail_close) return Error{"The handle is invalid. (os error 6)"};
        return {};
    }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace velkin::platform
