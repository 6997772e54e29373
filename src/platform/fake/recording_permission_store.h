// A consent store that keeps every write in order and can be told to fail.
#pragma once

#include <mutex>
#include <vector>

#include "platform/permission_store.h"

namespace velkin::platform {

class RecordingPermissionStore final : public PermissionStore {
  public:
    Status write(const ConsentRecord& record) override {
        std::lock_guard lock(mutex_);
        if (fail) return Error{"consent store is not writable"};
        writes_.push_back(record);
        return {};
    }
    std::vector<ConsentRecord> writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    bool fail = false;

  private:
    mutable std::mutex mutex_;
    std::vector<ConsentRecord> writes_;
};

}  // namespace velkin::platform
