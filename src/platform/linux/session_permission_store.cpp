// The consent store on Linux: there is no operating-system record to write, so entries live in
// this process only, the latest per key.
#include <map>
#include <mutex>

#include "platform/permission_store.h"

namespace velkin::platform {
namespace {

class SessionPermissionStore final : public PermissionStore {
  public:
    Status write(const ConsentRecord& record) override {
        std::lock_guard lock(mutex_);
        auto& entry = entries_[record.key];
        auto value = record.value ? record.value : entry.value;
        entry = record;
        entry.value = std::move(value);
        return {};
    }

  private:
    std::mutex mutex_;
    std::map<std::string, ConsentRecord> entries_;
};

}  // namespace

std::shared_ptr<PermissionStore> make_session_permission_store() {
    return std::make_shared<SessionPermissionStore>();
}

}  // namespace velkin::platform
