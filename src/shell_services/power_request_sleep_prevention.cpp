/*
 * Keeps at most one platform power request, guarded by a mutex. Enabling creates the request and
 * sets both the system-required and the execution-required types. Disabling clears both types and
 * closes the request. A failure at any step is logged.
 */
#include "shell_services/power_request_sleep_prevention.h"

#include "common/log.h"

namespace velkin::shell {

using platform::PowerRequestType;

void PowerRequestSleepPrevention::enable_sleep_prevention() {
    std::lock_guard lock(mutex_);
    if (request_) return;
    auto handle = api_->create_request(kPowerRequestReason);
    if (!handle) {
        log_err("[SleepPrevention] PowerCreateRequest failed: " + handle.error());
        return;
    }
    // If system-required cannot be set, the handle is closed and nothing is stored, so a later
    // enable starts over.
    if (auto st = api_->set_request(*handle, PowerRequestType::SystemRequired); !st) {
        log_err("[SleepPrevention] PowerSetRequest failed: " + st.error());
        (void)api_->close_request(*handle);
        return;
    }
    // A failed execution-required set is only logged; the request is still kept with its
    // system-required type.
    if (auto st = api_->set_request(*handle, PowerRequestType::ExecutionRequired); !st)
        log_err("[SleepPrevention] PowerSetRequest execution request failed: " + st.error());
    request_ = *handle;
}

void PowerRequestSleepPrevention::disable_sleep_prevention() {
    std::lock_guard lock(mutex_);
    if (!request_) return;
    std::uint64_t handle = *request_;
    // Resetting before the clears means a failing clear or close still leaves the object not
    // holding, so enable can create a fresh request.
    request_.reset();
    if (auto st = api_->clear_request(handle, PowerRequestType::ExecutionRequired); !st)
        log_err("[SleepPrevention] PowerClearRequest execution request failed: " + st.error());
    if (auto st = api_->clear_request(handle, PowerRequestType::SystemRequired); !st)
        log_err("[SleepPrevention] PowerClearRequest failed: " + st.error());
    if (auto st = api_->close_request(handle); !st)
        log_err("[SleepPrevention] CloseHandle failed: " + st.error());
}

bool PowerRequestSleepPrevention::holds_request() const {
    std::lock_guard lock(mutex_);
    return request_.has_value();
}

}  // namespace velkin::shell
